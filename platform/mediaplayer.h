#pragma once
// The media engine (one libvlc instance for the program) and the media
// player (one per dossier window) that plays a video or audio file inside a
// host widget.
//
// The engine is set up once at start, before any window opens, and released
// at the end, after every player is gone. Without a set-up engine a player
// is inert: it plays nothing and every operation does nothing.
//
// Video is embedded into the host only on the X11 (xcb) platform; on any
// other platform (offscreen tests, headless runs) the engine is started with
// its video output off, so it never opens a window of its own.
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

class QWidget;

namespace trelvane {

namespace MediaEngine {

// Starts the engine with the program's options plus `extraOptions` (e.g.
// "--aout=alsa"). Returns whether the engine runs (also when it ran already).
bool setUp(const QStringList &extraOptions = {});
// Stops the engine. Requires every player to be released.
void release();
bool isSetUp();
// The options the engine is started with on the current Qt platform.
QStringList options(const QStringList &extraOptions = {});

} // namespace MediaEngine

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Opening, Buffering, Playing, Paused, Stopped, Ended, Error };

    // Volume scale of the engine and the step of one volume button.
    static constexpr int MaxVolume = 200;
    static constexpr int VolumeStep = 25;
    // Length of a short jump, in milliseconds.
    static constexpr qint64 ShortJump = 3000;

    // Creates the player inside `host` (video drawn into the host's native
    // window on xcb). Inert when the engine is not set up.
    explicit MediaPlayer(QWidget *host, QObject *parent = nullptr);
    // Stops playback and releases the player.
    ~MediaPlayer() override;

    bool isValid() const { return m_player != nullptr; }

    // Plays the local file `path` from its beginning (a playing file is
    // stopped first). A missing or unplayable file ends in State::Error or
    // State::Ended; nothing is reported.
    void play(const QString &path);
    // Pauses a playing file; pressed again it goes on.
    void pause();
    // Stops at once; returns when the playback has ended.
    void stop();
    // Moves the play position by `milliseconds` (negative: backwards),
    // within the file.
    void jump(qint64 milliseconds);
    void toggleMute();
    // Changes the volume by `delta` within 0..MaxVolume.
    void changeVolume(int delta);

    State state() const;
    bool isPlaying() const { return state() == State::Playing; }
    // Play position and length in milliseconds (-1: unknown).
    qint64 time() const;
    qint64 length() const;
    // The engine's volume and mute state (the wanted ones while no sound
    // output is open).
    int volume() const;
    bool isMuted() const;
    // The file last handed to play().
    QString path() const { return m_path; }

Q_SIGNALS:
    // The engine opened a video output: the first frame is on its way.
    void videoStarted();
    // The engine started playing (sound output open, if the file has sound).
    void started();

private:
    static void onEvent(const libvlc_event_t *event, void *self);
    void applyAudio();
    void attach(bool on);

    libvlc_media_player_t *m_player = nullptr;
    QPointer<QWidget> m_host;
    QString m_path;
    int m_volume = 100;
    bool m_muted = false;
};

} // namespace trelvane
