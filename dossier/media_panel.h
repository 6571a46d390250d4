#pragma once
// The dossier's media panel: the player of the window, playing the media
// item on show inside ?MEDIA (which covers the main view), the eight player
// buttons under the main view and ?ADD_MEDIA.
//
//   - The player is created as the window opens (createPlayer) and released
//     as it closes, before its tables close (releasePlayer).
//   - showItem(kind) is the media part of showing the current picture: the
//     player stops, ?MEDIA gives way to ?VIEWER, and for a media item
//     (kind 1) ".\media.jpg" is shown in the main view with the eight buttons;
//     for any other kind the buttons are hidden.
//   - ?INITIALPLAY plays PIC:PATH of the media item on show (also when a pin
//     slot showed it while the pictures list highlights another row) inside
//     ?MEDIA, from its beginning; ?STOP shows the current picture
//     again; a new current picture, a click on a pin slot and the window's
//     closing stop playback at once (stop()).
//   - A missing or unplayable file is not reported; the window stays usable
//     and ?STOP returns to the placeholder.
// GUI thread only.

#include "platform/mediaplayer.h"

#include <QObject>
#include <QRegion>
#include <functional>
#include <memory>

class QPushButton;
class QWidget;

namespace trelvane {

class DataContext;
class PicturesPanel;

class MediaPanel : public QObject {
    Q_OBJECT
public:
    // The eight buttons shown while a media item is on show, in their row's order.
    static const QStringList &buttonNames();

    // Takes over ?MEDIA, ?ADD_MEDIA and the media buttons of `pictures`.
    MediaPanel(DataContext &ctx, QWidget *window, PicturesPanel &pictures);
    ~MediaPanel() override;

    void createPlayer();
    void releasePlayer();
    // Null before createPlayer() and after releasePlayer().
    MediaPlayer *player() const { return m_player.get(); }
    QWidget *videoSurface() const { return m_surface; }
    QPushButton *button(const QString &name) const;

    // What ?STOP runs to show the current picture again (default: showItem
    // of the kind on show).
    void setShowCurrentPicture(std::function<void()> show) { m_showCurrentPicture = std::move(show); }

    void showItem(int kind);
    int kindOnShow() const { return m_kind; }
    // The window has shown an item of `kind` itself (placeholder and buttons
    // included); ?INITIALPLAY plays only while it is a media item.
    void setKindOnShow(int kind) { m_kind = kind; }
    // Stops playback at once; ?VIEWER comes back in place of ?MEDIA.
    void stop();
    bool isPlayerShown() const;
    // The part of the video surface that no other window covers: the video
    // is drawn outside the window's own painting, so it is clipped to it.
    QRegion uncoveredSurface() const;

    // The buttons' actions.
    void initialPlay();
    void stopButton();
    void addMedia();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // Add_Media stored a new media item: the window re-reads its lists.
    void mediaAdded();

private:
    void showPlayer(bool on);
    void clipVideo();

    DataContext &m_ctx;
    QWidget *m_window = nullptr;
    PicturesPanel &m_pictures;
    QWidget *m_surface = nullptr;
    std::unique_ptr<MediaPlayer> m_player;
    std::function<void()> m_showCurrentPicture;
    int m_kind = 0;
    bool m_clipPending = false;
};

} // namespace trelvane
