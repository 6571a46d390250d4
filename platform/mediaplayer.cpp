#include "platform/mediaplayer.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <vector>
#include <vlc/vlc.h>

namespace trelvane {

namespace {

libvlc_instance_t *g_engine = nullptr; // GUI thread only

bool embedsVideo()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The sound events tell that a sound output came up (or changed) and may
// not have the volume and mute state the user chose.
constexpr libvlc_event_e WatchedEvents[] = {
    libvlc_MediaPlayerVout,  libvlc_MediaPlayerPlaying, libvlc_MediaPlayerAudioVolume,
    libvlc_MediaPlayerMuted, libvlc_MediaPlayerUnmuted, libvlc_MediaPlayerAudioDevice,
};

} // namespace

QStringList MediaEngine::options(const QStringList &extraOptions)
{
    QStringList options{QStringLiteral("--quiet"), QStringLiteral("--no-video-title-show")};
    if (embedsVideo())
        options << QStringLiteral("--no-xlib"); // xcb outputs only: Xlib is not set up for threads
    else
        options << QStringLiteral("--vout=dummy"); // never a window or terminal output of its own
    return options + extraOptions;
}

bool MediaEngine::setUp(const QStringList &extraOptions)
{
    if (g_engine)
        return true;
    const QStringList texts = options(extraOptions);
    std::vector<QByteArray> bytes;
    std::vector<const char *> argv;
    bytes.reserve(size_t(texts.size()));
    for (const QString &text : texts) {
        bytes.push_back(text.toLocal8Bit());
        argv.push_back(bytes.back().constData());
    }
    g_engine = libvlc_new(int(argv.size()), argv.data());
    return g_engine != nullptr;
}

void MediaEngine::release()
{
    if (!g_engine)
        return;
    libvlc_release(g_engine); // a player still alive keeps its own reference
    g_engine = nullptr;
}

bool MediaEngine::isSetUp()
{
    return g_engine != nullptr;
}

MediaPlayer::MediaPlayer(QWidget *host, QObject *parent) : QObject(parent), m_host(host)
{
    if (!g_engine)
        return;
    m_player = libvlc_media_player_new(g_engine);
    if (!m_player)
        return;
    // The window gets the mouse and the keys, not the video.
    libvlc_video_set_mouse_input(m_player, 0);
    libvlc_video_set_key_input(m_player, 0);
    if (host && embedsVideo()) {
        // Only the host becomes a native window, not the window around it.
        host->setAttribute(Qt::WA_DontCreateNativeAncestors);
        host->setAttribute(Qt::WA_NativeWindow);
        libvlc_media_player_set_xwindow(m_player, uint32_t(host->winId()));
    }
    attach(true);
}

MediaPlayer::~MediaPlayer()
{
    if (!m_player)
        return;
    attach(false); // no event of this player is delivered after this
    libvlc_media_player_stop(m_player);
    libvlc_media_player_release(m_player);
}

void MediaPlayer::attach(bool on)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    for (libvlc_event_e type : WatchedEvents) {
        if (on)
            libvlc_event_attach(events, type, &MediaPlayer::onEvent, this);
        else
            libvlc_event_detach(events, type, &MediaPlayer::onEvent, this);
    }
}

// On one of the engine's threads: hand over to the GUI thread.
void MediaPlayer::onEvent(const libvlc_event_t *event, void *self)
{
    auto *player = static_cast<MediaPlayer *>(self);
    switch (event->type) {
    case libvlc_MediaPlayerVout:
        if (event->u.media_player_vout.new_count > 0)
            QMetaObject::invokeMethod(player, &MediaPlayer::videoStarted, Qt::QueuedConnection);
        break;
    case libvlc_MediaPlayerPlaying:
        QMetaObject::invokeMethod(
            player,
            [player] {
                player->applyAudio();
                Q_EMIT player->started();
            },
            Qt::QueuedConnection);
        break;
    default:
        QMetaObject::invokeMethod(player, &MediaPlayer::applyAudio, Qt::QueuedConnection);
        break;
    }
}

// Gives an open sound output the volume and mute state the user chose.
void MediaPlayer::applyAudio()
{
    if (!m_player)
        return;
    const int volume = libvlc_audio_get_volume(m_player);
    if (volume >= 0 && volume != m_volume)
        libvlc_audio_set_volume(m_player, m_volume);
    const int muted = libvlc_audio_get_mute(m_player);
    if (muted >= 0 && (muted != 0) != m_muted)
        libvlc_audio_set_mute(m_player, m_muted ? 1 : 0);
}

void MediaPlayer::play(const QString &path)
{
    m_path = path;
    if (!m_player)
        return;
    libvlc_media_player_stop(m_player);
    if (path.isEmpty())
        return; // nothing to play
    // A stored path names a local file, never a network address.
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    libvlc_media_t *media = libvlc_media_new_path(g_engine, file.constData());
    if (!media)
        return;
    libvlc_media_player_set_media(m_player, media);
    libvlc_media_release(media);
    libvlc_media_player_play(m_player);
}

void MediaPlayer::pause()
{
    if (m_player)
        libvlc_media_player_pause(m_player);
}

void MediaPlayer::stop()
{
    if (m_player)
        libvlc_media_player_stop(m_player);
}

void MediaPlayer::jump(qint64 milliseconds)
{
    if (!m_player || !libvlc_media_player_is_seekable(m_player))
        return;
    const qint64 now = time();
    if (now < 0)
        return;
    qint64 target = std::max<qint64>(0, now + milliseconds);
    const qint64 end = length();
    if (end > 0)
        target = std::min(target, end);
    libvlc_media_player_set_time(m_player, target);
}

void MediaPlayer::toggleMute()
{
    m_muted = !m_muted;
    if (m_player)
        libvlc_audio_set_mute(m_player, m_muted ? 1 : 0);
}

void MediaPlayer::changeVolume(int delta)
{
    // From the volume chosen last: the engine may not show it yet.
    m_volume = std::clamp(m_volume + delta, 0, MaxVolume);
    if (m_player)
        libvlc_audio_set_volume(m_player, m_volume);
}

MediaPlayer::State MediaPlayer::state() const
{
    if (!m_player)
        return State::Idle;
    switch (libvlc_media_player_get_state(m_player)) {
    case libvlc_Opening:
        return State::Opening;
    case libvlc_Buffering:
        return State::Buffering;
    case libvlc_Playing:
        return State::Playing;
    case libvlc_Paused:
        return State::Paused;
    case libvlc_Stopped:
        return State::Stopped;
    case libvlc_Ended:
        return State::Ended;
    case libvlc_Error:
        return State::Error;
    case libvlc_NothingSpecial:
        break;
    }
    return State::Idle;
}

qint64 MediaPlayer::time() const
{
    return m_player ? qint64(libvlc_media_player_get_time(m_player)) : -1;
}

qint64 MediaPlayer::length() const
{
    return m_player ? qint64(libvlc_media_player_get_length(m_player)) : -1;
}

int MediaPlayer::volume() const
{
    const int engine = m_player ? libvlc_audio_get_volume(m_player) : -1;
    return engine >= 0 ? engine : m_volume;
}

bool MediaPlayer::isMuted() const
{
    const int engine = m_player ? libvlc_audio_get_mute(m_player) : -1;
    return engine >= 0 ? engine != 0 : m_muted;
}

} // namespace trelvane
