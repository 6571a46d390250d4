#pragma once
// The splash window shown once at start: a picture with credits and five web
// links. It closes by itself after three seconds or at once when the picture
// is pressed; a press on a link opens that page and leaves it open.

#include "input/vsmousewheelclass.h"

#include <QDialog>
#include <QPixmap>

class QLabel;
class QTimer;

namespace trelvane {

class ClickRegion;

class Splash2 : public QDialog {
    Q_OBJECT
public:
    // Region numbers: the five links and the picture.
    enum Region { MakerLink = 1000, PartnerLink = 1001, LinkedInLink = 1002, TwitterLink = 1003,
                  YouTubeLink = 1004, Picture = 1100 };

    explicit Splash2(QWidget *parent = nullptr);
    ~Splash2() override;

    // Shows the splash window modally on `parent` and returns when it has closed.
    static void run(QWidget *parent);

    // The address a link region opens (empty for the picture region).
    static QString address(int region);
    // A region; the picture region exists once the window has opened.
    ClickRegion *region(int id) const;
    // The timer that closes the window, started when the window opens.
    QTimer *closeTimer() const { return m_timer; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *addText(const QString &text, int x, int y, int width = 0, int height = 0, bool link = false);
    void addLinkRegion(int id, const QLabel *text);
    void regionPressed(int id);
    void postClose();

    QPixmap m_background;
    QTimer *m_timer;
    VsMouseWheelClass m_wheel;
    bool m_opened = false;
    bool m_closedDown = false;
};

} // namespace trelvane
