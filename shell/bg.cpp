#include "shell/bg.h"

#include "data/datacontext.h"
#include "data/reservations.h"
#include "dossier/main_trelvane.h"
#include "base/errormanager.h"
#include "platform/dialogunits.h"
#include "platform/localloop.h"
#include "platform/menustyle.h"
#include "search/search.h"
#include "shell/exchangemenu.h"
#include "shell/splash2.h"
#include "platform/tabletmode.h"
#include "shell/upgradedatafiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

namespace trelvane {

namespace {
QPointer<Bg> g_current;

const QString &procedureName()
{
    static const QString name = QStringLiteral("BG");
    return name;
}

struct ButtonDef {
    const char *name;
    const char *text;
    const char *icon;
    int left;
};

constexpr ButtonDef kButtons[] = {
    {"EXIT", "Exit", ":/logout.png", 5},
    {"MINIMIZE", "Minimize", ":/minimize.png", 81},
    {"LaunchTrelvane", "Trelvane", ":/Trelvane.png", 156},
    {"SEARCH", "Search", ":/search.png", 231},
};

const QString &toolbarStyle()
{
    static const QString sheet = QStringLiteral(
        "QToolButton { color: #f2f2f2; background: rgba(20, 24, 30, 150); border: 1px solid rgba(255, 255, 255, 60);"
        " border-radius: 3px; padding: 1px 4px; }"
        "QToolButton:hover { background: rgba(80, 120, 160, 170); border-color: rgba(255, 255, 255, 120); }"
        "QToolButton:pressed { background: rgba(40, 70, 100, 200); }"
        "QToolButton:focus { border-color: #9cc6ee; }");
    return sheet;
}
} // namespace

Bg::Bg(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("BG"));
    setAttribute(Qt::WA_QuitOnClose, false); // the program ends through its close-down path
}

Bg::~Bg()
{
    if (m_setUp && !m_closed)
        closeDown();
}

Bg *Bg::current() { return g_current; }

void Bg::open()
{
    if (m_setUp)
        return;
    m_setUp = true;

    step(QStringLiteral("upgrade data files"));
    bool closedDown = false;
    upgradeDataFiles(&closedDown); // a failure has shown its own message; the frame opens all the same
    if (closedDown) {
        // The program was told to end while a file was copied: the frame
        // never opens, and the program ends once the upgrade has returned.
        step(QStringLiteral("closed down"));
        m_closed = true;
        return;
    }
    // Records reserved by inserts of copies that ended without finishing
    // them (killed, crashed) go now; those of copies still running stay.
    {
        DataContext context;
        Reservations::removeAbandoned(context);
    }

    step(QStringLiteral("register BG"));
    ErrorManager::instance().pushProcedure(procedureName());

    step(QStringLiteral("open window"));
    buildWindow();

    step(QStringLiteral("wheel on"));
    m_wheel.init(this);

    step(QStringLiteral("icon"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));
    setWindowIcon(QApplication::windowIcon());

    step(QStringLiteral("no title bar"));
    setWindowFlag(Qt::FramelessWindowHint, true);

    step(QStringLiteral("session end"));
    // The session manager may always end the session: the program asks for
    // no interaction when the session is saved, which answers yes at once.
    // A save alone (a checkpoint, or a log-off another program then cancels)
    // leaves the program running. Only the session's real end closes it: the
    // toolkit then quits, which closes this frame through its normal path.

    step(QStringLiteral("menu style"));
    MenuStyle::apply(QStringLiteral("VistaBlack"));

    g_current = this;
    // Without a title bar the frame cannot be moved or resized by hand: it
    // covers the screen's free area, and its design size is the smallest it gets.
    // It is shown maximized, not as a plain window of the screen's size: window
    // managers take an undecorated window of the screen's size for an old-style
    // full-screen program and stack it over every other window while it has the
    // focus, the on-screen keyboard included.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
}

void Bg::buildWindow()
{
    setWindowTitle(QStringLiteral("Trelvane"));
    setFont(designFont(QStringLiteral("MS Sans Serif")));
    const DialogUnits du(font());
    setMinimumSize(du.size(505, 266));
    resize(du.size(505, 266));

    const QPixmap pattern(QStringLiteral(":/pat5.jpg"));

    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MENUBAR1"));
    setMenuBar(menu);

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("TOOLBAR1"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setFont(designFont(QStringLiteral("Microsoft Sans Serif")));
    toolbar->layout()->setContentsMargins(0, 0, 0, 0);
    toolbar->setStyleSheet(QStringLiteral("QToolBar#TOOLBAR1 { border: none; padding: 0px; spacing: 0px;"
                                          " background-image: url(:/pat5.jpg);"
                                          " border-bottom: 2px solid rgba(58, 160, 216, 150); }")
                           + toolbarStyle());
    const DialogUnits barUnits(toolbar->font());
    auto *strip = new QWidget(toolbar);
    strip->setObjectName(QStringLiteral("toolbarStrip"));
    strip->setFixedHeight(barUnits.y(30));
    strip->setMinimumWidth(barUnits.x(231 + 70 + 5));
    for (const ButtonDef &def : kButtons) {
        auto *button = new QToolButton(strip);
        button->setObjectName(QString::fromLatin1(def.name));
        button->setText(QString::fromLatin1(def.text));
        button->setIcon(QIcon(QString::fromLatin1(def.icon)));
        button->setIconSize(QSize(barUnits.y(14), barUnits.y(14)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setGeometry(barUnits.rect(def.left, 4, 70, 23));
    }
    toolbar->addWidget(strip);
    addToolBar(Qt::TopToolBarArea, toolbar);

    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("area"));
    if (!pattern.isNull())
        m_area->setBackground(QBrush(pattern));
    setCentralWidget(m_area);
    addExchangeMenu(m_area);

    connect(button(QStringLiteral("EXIT")), &QToolButton::clicked, this, &Bg::postCloseDown);
    connect(button(QStringLiteral("MINIMIZE")), &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(button(QStringLiteral("LaunchTrelvane")), &QToolButton::clicked, this, &Bg::launchDossier);
    connect(button(QStringLiteral("SEARCH")), &QToolButton::clicked, this, &Bg::launchSearch);
}

QToolButton *Bg::button(const QString &name) const { return findChild<QToolButton *>(name); }

void Bg::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_openEventSeen || !m_setUp)
        return;
    m_openEventSeen = true;
    // After the window system's own handling of the opening.
    QMetaObject::invokeMethod(this, &Bg::onOpened, Qt::QueuedConnection);
}

void Bg::onOpened()
{
    if (m_closing)
        return;
    step(QStringLiteral("tablet question"));
    askTabletMode(this);
    if (m_closing)
        return;
    step(QStringLiteral("splash"));
    Splash2::run(this); // modal: the toolbar does not react meanwhile
    if (m_closing)
        return;
    step(QStringLiteral("first dossier"));
    MainTrelvane::start(m_area);
    m_opened = true;
    Q_EMIT opened();
}

void Bg::launchDossier() { MainTrelvane::start(m_area); }

void Bg::launchSearch() { Search::start(m_area); }

void Bg::postCloseDown() { QMetaObject::invokeMethod(this, &Bg::closeDown, Qt::QueuedConnection); }

void Bg::closeDown()
{
    if (m_closed)
        return;
    close();
    if (!m_closed) {
        // A window that refused to close does not keep the program alive.
        QCloseEvent forced;
        closeEvent(&forced);
        hide();
    }
}

void Bg::closeEvent(QCloseEvent *event)
{
    if (m_closed || !m_setUp) {
        QMainWindow::closeEvent(event);
        return;
    }
    m_closing = true;

    step(QStringLiteral("close windows"));
    // Forms, person lists and viewers still open end first (as cancelled);
    // the window each of them blocked closes once its loop has returned.
    // A window that refuses goes when the frame itself is destroyed.
    LocalLoop::endAll();
    if (m_area)
        m_area->closeAllSubWindows();

    step(QStringLiteral("restore filters"));

    step(QStringLiteral("wheel off"));
    m_wheel.kill();

    step(QStringLiteral("unregister BG"));
    ErrorManager::instance().popProcedure(procedureName());

    m_closed = true;
    if (g_current == this)
        g_current = nullptr;
    event->accept();
    Q_EMIT closed();
}

} // namespace trelvane
