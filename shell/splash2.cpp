/*
 * Shows a frameless, modal credits dialog: a background picture scaled to fill the window, with
 * plain-text credit and link labels placed in dialog units. Each link label is covered by a
 * ClickRegion with its address as tooltip; a press on one opens that address through Launcher. A
 * press on the picture region, or the single-shot timer started at the first show, queues a
 * reject. Construction pushes a procedure name on ErrorManager and starts m_wheel; done(), or the
 * destructor when done() never ran, stops the wheel and pops that name once, guarded by
 * m_closedDown.
 */
#include "shell/splash2.h"

#include "base/errormanager.h"
#include "platform/dialogunits.h"
#include "platform/launcher.h"
#include "shell/clickregion.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace trelvane {

namespace {
constexpr int CloseAfterMs = 3000; // 300 hundredths of a second

struct LinkDef {
    int region;
    const char *address;
};

// Maps each link region id to its address; address() and the raising in showEvent both walk this
// table.
constexpr LinkDef kLinks[] = {
    {Splash2::MakerLink, "www.corvantis.example"},
    {Splash2::PartnerLink, "www.lumet.example"},
    {Splash2::LinkedInLink, "www.linkedin.example/company/corvantis"},
    {Splash2::TwitterLink, "www.twitter.example/corvantis"},
    {Splash2::YouTubeLink, "www.youtube.example/@corvantis"},
};
} // namespace

QString Splash2::address(int region)
{
    // A linear search; an id not in the table yields an empty string.
    for (const LinkDef &link : kLinks) {
        if (link.region == region)
            return QString::fromLatin1(link.address);
    }
    return {};
}

Splash2::Splash2(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_background(QStringLiteral(":/Corvantis_splash.jpg"))
    , m_timer(new QTimer(this))
{
    // Paired with the single pop in done() or the destructor.
    ErrorManager::instance().pushProcedure(QStringLiteral("Splash2"));

    setObjectName(QStringLiteral("Splash2"));
    setWindowTitle(QString());
    setModal(true);
    setFont(designFont(QStringLiteral("Microsoft Sans Serif")));
    const DialogUnits du(font());
    // The size is given in dialog units, so the window grows or shrinks with the font.
    setFixedSize(du.size(510, 275));

    // Text controls in window order.
    QLabel *makerLink = addText(address(MakerLink), 144, 224, 0, 0, true);
    addText(QStringLiteral("Trelvane is made by Corvantis:"), 16, 224);
    addText(QStringLiteral("In collaboration with"), 325, 263);
    QLabel *partnerLink = addText(address(PartnerLink), 437, 263, 0, 0, true);
    addText(QStringLiteral("LinkedIn"), 19, 236, 119, 10);
    QLabel *linkedIn = addText(address(LinkedInLink), 144, 236, 148, 10, true);
    QLabel *twitter = addText(address(TwitterLink), 144, 250, 142, 10, true);
    addText(QStringLiteral("Twitter"), 19, 250, 119, 10);
    addText(QStringLiteral("YouTube"), 19, 263, 119, 10);
    QLabel *youTube = addText(address(YouTubeLink), 144, 263, 142, 10, true);

    m_wheel.init(this);

    // The application icon, which a window without an icon of its own shows.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));

    // Placed after every label exists, because each region copies its label's final geometry.
    addLinkRegion(MakerLink, makerLink);
    addLinkRegion(PartnerLink, partnerLink);
    addLinkRegion(LinkedInLink, linkedIn);
    addLinkRegion(TwitterLink, twitter);
    addLinkRegion(YouTubeLink, youTube);

    m_timer->setSingleShot(true);
    m_timer->setInterval(CloseAfterMs);
    connect(m_timer, &QTimer::timeout, this, &Splash2::postClose);
}

Splash2::~Splash2()
{
    if (!m_closedDown) {
        m_wheel.kill();
        ErrorManager::instance().popProcedure(QStringLiteral("Splash2"));
    }
}

void Splash2::run(QWidget *parent)
{
    Splash2 splash(parent);
    splash.exec();
}

QLabel *Splash2::addText(const QString &text, int x, int y, int width, int height, bool link)
{
    const DialogUnits du(font());
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(link ? QStringLiteral("link") : QStringLiteral("credit"));
    label->setStyleSheet(link ? QStringLiteral("color: #8fc8ff; text-decoration: underline; background: transparent;")
                              : QStringLiteral("color: #e4e8ee; background: transparent;"));
    label->move(du.point(x, y));
    if (width > 0 && height > 0)
        label->resize(du.size(width, height));
    else
        label->adjustSize(); // as the text needs
    return label;
}

void Splash2::addLinkRegion(int id, const QLabel *text)
{
    auto *region = new ClickRegion(id, text->geometry(), this);
    region->setToolTip(address(id));
    connect(region, &ClickRegion::pressed, this, &Splash2::regionPressed);
}

ClickRegion *Splash2::region(int id) const
{
    // Finds only a direct child whose object name is the id written as a number.
    return findChild<ClickRegion *>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void Splash2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The picture region and the timer are set up on the first show only.
    if (m_opened)
        return;
    m_opened = true;
    const DialogUnits du(font());
    // Covers the upper 245 of the 275 dialog units and is made after the link regions, so it lies
    // above them until they are raised.
    auto *picture = new ClickRegion(Picture, du.rect(0, 0, 510, 245), this);
    connect(picture, &ClickRegion::pressed, this, &Splash2::regionPressed);
    // Where the picture and a link overlap, the link takes the press.
    for (const LinkDef &link : kLinks)
        region(link.region)->raise();
    // Counting starts at the first show, not at construction.
    m_timer->start();
}

void Splash2::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_background.isNull())
        painter.fillRect(rect(), QColor(0x14, 0x18, 0x20));
    else {
        // Fill the window, keeping the picture's proportions (centred, cropped).
        const QSize shown = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // For example, a 200x100 picture in a 400x300 window scales to 600x300 and sits at x =
        // -100, so 100 pixels are cropped on each side.
        const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, m_background);
    }
}

void Splash2::regionPressed(int id)
{
    // The picture closes the dialog; any other region opens its address.
    if (id == Picture)
        postClose();
    else
        Launcher::openLink(this, address(id));
}

// Queued, so reject runs after the press handler or timer slot that asked for it has returned.
void Splash2::postClose() { QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection); }

void Splash2::done(int result)
{
    // Stopped so that a later timeout cannot post a second close.
    m_timer->stop();
    QDialog::done(result);
    // The clean-up runs once; m_closedDown also makes the destructor skip it.
    if (!m_closedDown) {
        m_closedDown = true;
        m_wheel.kill();
        ErrorManager::instance().popProcedure(QStringLiteral("Splash2"));
    }
}

} // namespace trelvane
