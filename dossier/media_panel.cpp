/*
 * Drives one dossier window's media player. The constructor puts a black video surface into the
 * pictures panel's media host and connects the player buttons it finds among the window's direct
 * children. createPlayer and releasePlayer bound the player's life, and every button handler
 * checks m_player at click time. showItem and stop switch back from the media host to the main
 * view. While the host is shown, an application-wide event filter queues clipVideo, which masks
 * the surface to the part that no sibling widget covers.
 */
#include "dossier/media_panel.h"

#include "data/datacontext.h"
#include "dossier/pictures_panel.h"
#include "platform/placeholders.h"
#include "forms/add_media.h"
#include "platform/imageview.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace trelvane {

const QStringList &MediaPanel::buttonNames()
{
    // Same names and order as the constructor's button table; built once on the first call and
    // shared by every panel.
    static const QStringList names{
        QStringLiteral("INITIALPLAY"), QStringLiteral("PAUSE"), QStringLiteral("STOP"),     QStringLiteral("3SBACK"),
        QStringLiteral("3SFORWARD"),   QStringLiteral("MUTE"),  QStringLiteral("MINUSVOL"), QStringLiteral("MOREVOL"),
    };
    return names;
}

MediaPanel::MediaPanel(DataContext &ctx, QWidget *window, PicturesPanel &pictures)
    : QObject(window), m_ctx(ctx), m_window(window), m_pictures(pictures)
{
    // The video is drawn into a surface filling ?MEDIA.
    QWidget *host = pictures.mediaHost();
    // The surface is the host's only widget and fills it through a layout without margins, so the
    // video area matches the main view's rectangle.
    m_surface = new QWidget(host);
    m_surface->setObjectName(QStringLiteral("MEDIA:VIDEO"));
    m_surface->setAttribute(Qt::WA_OpaquePaintEvent);
    m_surface->setAutoFillBackground(true);
    QPalette black = m_surface->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_surface->setPalette(black);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surface);

    // Each row holds the button's object name, an icon file used only if it exists, a tooltip
    // passed through tr(), and an optional member slot. Rows with a null slot get their click from
    // onPlayer below.
    const struct {
        const char *name;
        const char *image;
        const char *tip;
        void (MediaPanel::*action)();
    } buttons[] = {
        {"INITIALPLAY", ":/play.jpg", "Play", &MediaPanel::initialPlay},
        {"PAUSE", ":/pause.jpg", "Pause", nullptr},
        {"STOP", ":/stop.jpg", "Stop", &MediaPanel::stopButton},
        {"3SBACK", ":/3sback.jpg", "Back 3 seconds", nullptr},
        {"3SFORWARD", ":/3sforward.jpg", "Forward 3 seconds", nullptr},
        {"MUTE", ":/mute.jpg", "Sound on or off", nullptr},
        {"MINUSVOL", ":/-vol.jpg", "Softer", nullptr},
        {"MOREVOL", ":/+vol.jpg", "Louder", nullptr},
    };
    for (const auto &b : buttons) {
        // A button is looked up by its name, and a window without it simply skips its row.
        QPushButton *control = button(QLatin1String(b.name));
        if (!control)
            continue;
        const QString image = QLatin1String(b.image);
        if (QFile::exists(image))
            control->setIcon(QIcon(image));
        control->setToolTip(tr(b.tip));
        if (b.action)
            connect(control, &QPushButton::clicked, this, b.action);
    }
    // The player's own operations.
    const auto onPlayer = [this](const char *name, auto operation) {
        // The lambda checks m_player when the button is clicked, not when it is connected, so a
        // click before createPlayer or after releasePlayer does nothing.
        if (QPushButton *control = button(QLatin1String(name)))
            connect(control, &QPushButton::clicked, this, [this, operation] {
                if (m_player)
                    operation(*m_player);
            });
    };
    onPlayer("PAUSE", [](MediaPlayer &p) { p.pause(); });
    onPlayer("3SBACK", [](MediaPlayer &p) { p.jump(-MediaPlayer::ShortJump); });
    onPlayer("3SFORWARD", [](MediaPlayer &p) { p.jump(MediaPlayer::ShortJump); });
    onPlayer("MUTE", [](MediaPlayer &p) { p.toggleMute(); });
    onPlayer("MINUSVOL", [](MediaPlayer &p) { p.changeVolume(-MediaPlayer::VolumeStep); });
    onPlayer("MOREVOL", [](MediaPlayer &p) { p.changeVolume(MediaPlayer::VolumeStep); });
    if (QPushButton *add = button(QStringLiteral("ADD_MEDIA")))
        connect(add, &QPushButton::clicked, this, &MediaPanel::addMedia);
}

MediaPanel::~MediaPanel()
{
    releasePlayer();
}

QPushButton *MediaPanel::button(const QString &name) const
{
    // Only direct children of the window are searched, so a button of the same name nested inside
    // another widget is not found.
    return m_window->findChild<QPushButton *>(name, Qt::FindDirectChildrenOnly);
}

void MediaPanel::createPlayer()
{
    // A second call keeps the player that already exists.
    if (!m_player)
        m_player = std::make_unique<MediaPlayer>(m_surface);
}

void MediaPanel::releasePlayer()
{
    m_player.reset(); // stops first
}

bool MediaPanel::isPlayerShown() const
{
    // Reads the host's own hidden flag, so the result stays true while the whole window is hidden
    // or minimized.
    return !m_pictures.mediaHost()->isHidden();
}

void MediaPanel::showPlayer(bool on)
{
    // The main view and the media host occupy one rectangle, and exactly one of them is visible.
    m_pictures.mainView()->setVisible(!on);
    m_pictures.mediaHost()->setVisible(on);
    // While the video shows, windows moving over it (another dossier in the
    // frame's area) clip it.
    if (on) {
        // Installed application-wide so that any widget moving or restacking triggers a reclip;
        // the filter is removed while the host is hidden, so the events are not watched then.
        qApp->installEventFilter(this);
        clipVideo();
    } else {
        qApp->removeEventFilter(this);
    }
}

QRegion MediaPanel::uncoveredSurface() const
{
    // Starts from the whole surface and, one level at a time up to the top-level window, subtracts
    // each visible later sibling's geometry mapped into surface coordinates. Example: for a
    // 400x200 surface at (0,0) of its parent, a sibling at (300,0) sized 200x50 removes the
    // top-right 100x50.
    QRegion uncovered(m_surface->rect());
    // Each widget stacked above the surface or above one of its ancestors
    // (a later sibling) covers its part.
    for (QWidget *w = m_surface; w && !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        const QObjectList &siblings = parent->children();
        // Later children of a parent are stacked above earlier ones, so only siblings after w can
        // cover it.
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto *sibling = qobject_cast<QWidget *>(siblings.at(i));
            // Hidden widgets cover nothing, and top-level windows are skipped because their
            // geometry is not in the parent's coordinates.
            if (!sibling || sibling->isHidden() || sibling->isWindow())
                continue;
            const QRect over = sibling->geometry();
            uncovered -= QRect(m_surface->mapFrom(parent, over.topLeft()), over.size());
        }
    }
    return uncovered;
}

void MediaPanel::clipVideo()
{
    // Cleared first, so an event that arrives during or after this pass can queue another one.
    m_clipPending = false;
    const QRegion uncovered = uncoveredSurface();
    m_surface->setVisible(!uncovered.isEmpty()); // an empty mask would be no mask
    // A surface that is fully uncovered drops its mask instead of keeping one equal to its own
    // rectangle.
    if (uncovered == QRegion(m_surface->rect()))
        m_surface->clearMask();
    else if (!uncovered.isEmpty())
        m_surface->setMask(uncovered);
}

bool MediaPanel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        // A change in any widget's geometry, visibility or stacking may cover or uncover the
        // video, and non-widget objects are ignored. m_clipPending collapses a burst of such
        // events into one queued call.
        if (watched->isWidgetType() && !m_clipPending) {
            m_clipPending = true; // once per turn of the event loop
            QMetaObject::invokeMethod(this, &MediaPanel::clipVideo, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    // Always returns false: the filter only observes, and the watched widget still gets every
    // event.
    return false;
}

void MediaPanel::stop()
{
    if (m_player)
        m_player->stop();
    // Also removes the application-wide filter and hides the media host, even when there is no
    // player.
    showPlayer(false);
}

void MediaPanel::showItem(int kind)
{
    // Stopping comes first, so a playing video never stays over the newly shown item.
    stop();
    m_kind = kind;
    // Kind 1 is the media item, and the placeholder is fitted to the width only if it loaded.
    if (kind == 1 && Placeholders::load(m_pictures.mainView(), Placeholders::Media))
        m_pictures.mainView()->zoomToFitWidth();
    for (const QString &name : buttonNames()) {
        if (QPushButton *control = button(name))
            control->setVisible(kind == 1);
    }
}

void MediaPanel::initialPlay()
{
    // The item on show, which a click on a pin slot may have taken from
    // another row than the highlighted one (or from another dossier).
    const QString path = m_pictures.itemPath();
    showPlayer(true);
    // showPlayer has already shown the host, even when there is no player or the item is not
    // media; playback starts only for kind 1 with a live player.
    if (m_kind == 1 && m_player)
        m_player->play(path); // stops what plays, then starts from the beginning
}

void MediaPanel::stopButton()
{
    // The callback that the window sets takes precedence; without one, showItem redraws the kind
    // on show, which also stops playback.
    if (m_showCurrentPicture)
        m_showCurrentPicture();
    else
        showItem(m_kind);
}

void MediaPanel::addMedia()
{
    // The form starts on the shared context with an empty pictures buffer and an insert request;
    // mediaAdded is emitted after every run of it.
    m_ctx.pictures().buffer().clear();
    m_ctx.request = InsertRecord;
    AddMedia::run(m_ctx, m_window);
    Q_EMIT mediaAdded();
}

} // namespace trelvane
