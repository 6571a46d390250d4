// The frame window: its set-up and opening in order, the toolbar, the
// tablet question's outcome in the settings file, and closing down.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "data/datacontext.h"
#include "dossier/dossier_window.h"
#include "input/windowfilterstack.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/dialogunits.h"
#include "platform/localloop.h"
#include "search/search.h"
#include "shell/bg.h"
#include "shell/clickregion.h"
#include "shell/splash2.h"
#include "shell/startup.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QtGui/private/qguiapplication_p.h>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace trelvane;
using namespace Qt::StringLiterals;
using trelvane::test::ScriptedPresenter;
using trelvane::test::TestDir;

namespace {
const QString kQuestion = u"Would you like to use tablet mode?"_s;

Splash2 *openSplash()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *splash = qobject_cast<Splash2 *>(w); splash && splash->isVisible())
            return splash;
    }
    return nullptr;
}

// Runs `whileSplashShows` once the splash window is up (its modal loop is
// running), then closes it with a press on the picture.
void whenSplashShows(ScriptedPresenter &presenter, std::function<void(Splash2 *)> whileSplashShows = {})
{
    presenter.onMessage([whileSplashShows](const Message &m) {
        if (m.text != kQuestion)
            return;
        QTimer::singleShot(0, [whileSplashShows] {
            Splash2 *splash = openSplash();
            QVERIFY(splash);
            if (whileSplashShows)
                whileSplashShows(splash);
            if (splash->isVisible())
                QTest::mouseClick(splash->region(Splash2::Picture), Qt::LeftButton, {}, QPoint(5, 5));
        });
    });
}

QStringList setUpSteps()
{
    return {u"upgrade data files"_s, u"register BG"_s, u"open window"_s, u"wheel on"_s,
            u"icon"_s,               u"no title bar"_s, u"session end"_s, u"menu style"_s};
}

QStringList closeSteps() { return {u"close windows"_s, u"restore filters"_s, u"wheel off"_s, u"unregister BG"_s}; }

// Opens `frame`, answering the tablet question and closing the splash
// window, and waits until its first dossier is open.
void openFrame(Bg &frame, ScriptedPresenter &presenter)
{
    whenSplashShows(presenter);
    frame.open();
    QTRY_VERIFY(frame.isOpened());
}

QMdiSubWindow *subWindowOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(p))
            return sub;
    }
    return nullptr;
}

// A left click on `w` as the window system delivers it to the frame: blocked
// when a modal window blocks the frame, ignored when `w` is disabled.
void clickInFrame(Bg &frame, QWidget *w)
{
    QVERIFY(w);
    if (QMdiSubWindow *sub = subWindowOf(w)) {
        // In front of the other windows of the area, with `w` inside the area, so the click reaches it.
        sub->raise();
        QWidget *area = sub->parentWidget();
        const QPoint centre = w->mapTo(area, w->rect().center());
        if (!area->rect().adjusted(10, 10, -10, -10).contains(centre))
            sub->move(sub->pos() + area->rect().center() - centre);
    }
    const QPoint at = w->mapTo(&frame, w->rect().center());
    QWidget *hit = frame.childAt(at);
    QVERIFY2(hit == w || w->isAncestorOf(hit), qPrintable(w->objectName() + u" is not under the mouse"_s));
    QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {}, at);
}

} // namespace

class TestBg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Glo::reset(); }

    void setsUpAndOpensInOrder()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        presenter.answer(MessageButton::No);
        const QString before = ErrorManager::instance().procedure();
        QString procedureDuringQuestion;
        int subWindowsDuringSplash = -1;
        Bg frame;
        presenter.onMessage([&](const Message &m) {
            if (m.text != kQuestion)
                return;
            procedureDuringQuestion = ErrorManager::instance().procedure();
            QTimer::singleShot(0, [&] {
                Splash2 *splash = openSplash();
                QVERIFY(splash);
                QCOMPARE(QApplication::activeModalWidget(), splash);
                QCOMPARE(splash->parentWidget(), &frame);
                // The toolbar does not react while the splash window is up
                // (the press comes through the window system, which knows modality).
                QToolButton *launch = frame.button(u"LaunchTrelvane"_s);
                QTest::mouseClick(frame.windowHandle(), Qt::LeftButton, {},
                                  launch->mapTo(&frame, launch->rect().center()));
                subWindowsDuringSplash = int(frame.area()->subWindowList().size());
                QTest::mouseClick(splash->region(Splash2::Picture), Qt::LeftButton, {}, QPoint(5, 5));
            });
        });

        frame.open();
        QTRY_VERIFY(frame.isOpened());
        QCOMPARE(frame.trace(), setUpSteps() + QStringList({u"tablet question"_s, u"splash"_s, u"first dossier"_s}));
        QCOMPARE(procedureDuringQuestion, u"BG"_s);
        QCOMPARE(subWindowsDuringSplash, 0);
        QCOMPARE(frame.area()->subWindowList().size(), 1);
        QCOMPARE(Glo::keyboardPath(), u"onboard"_s);
        QCOMPARE(presenter.shown().size(), 1);

        QVERIFY(frame.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(frame.windowTitle(), u"Trelvane"_s);
        QVERIFY(!frame.windowIcon().isNull());
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(qApp->styleSheet().contains(u"VistaBlack"_s));
        const DialogUnits du(frame.font());
        QVERIFY(frame.minimumSize() == du.size(505, 266));

        QMenuBar *menu = frame.menuBar();
        QCOMPARE(menu->objectName(), u"MENUBAR1"_s);
        QVERIFY(menu->actions().isEmpty());
        auto *toolbar = frame.findChild<QToolBar *>(u"TOOLBAR1"_s);
        QVERIFY(toolbar);
        const DialogUnits bar(toolbar->font());
        const struct {
            const char16_t *name;
            const char16_t *text;
            int left;
        } buttons[] = {{u"EXIT", u"Exit", 5}, {u"MINIMIZE", u"Minimize", 81},
                       {u"LaunchTrelvane", u"Trelvane", 156}, {u"SEARCH", u"Search", 231}};
        for (const auto &b : buttons) {
            QToolButton *button = frame.button(QString::fromUtf16(b.name));
            QVERIFY(button);
            QCOMPARE(button->text(), QString::fromUtf16(b.text));
            QVERIFY(!button->icon().isNull());
            QCOMPARE(button->geometry(), bar.rect(b.left, 4, 70, 23));
            QVERIFY(button->parentWidget()->height() >= bar.y(30));
        }

        frame.closeDown();
        QTRY_COMPARE(ErrorManager::instance().procedure(), before); // the dossier goes once deleted
    }

    void trelvaneOpensOneMoreDossierPerPress()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        whenSplashShows(presenter);
        Bg frame;
        frame.open();
        QTRY_VERIFY(frame.isOpened());
        QCOMPARE(frame.area()->subWindowList().size(), 1);
        QTest::mouseClick(frame.button(u"LaunchTrelvane"_s), Qt::LeftButton);
        QCOMPARE(frame.area()->subWindowList().size(), 2);
        QTest::mouseClick(frame.button(u"LaunchTrelvane"_s), Qt::LeftButton);
        QCOMPARE(frame.area()->subWindowList().size(), 3);
        // Search opens a search window beside the dossiers, one more per press.
        QTest::mouseClick(frame.button(u"SEARCH"_s), Qt::LeftButton);
        QCOMPARE(frame.area()->subWindowList().size(), 4);
        QVERIFY(qobject_cast<SearchWindow *>(frame.area()->subWindowList().last()->widget()));
        QTest::mouseClick(frame.button(u"SEARCH"_s), Qt::LeftButton);
        QCOMPARE(frame.area()->subWindowList().size(), 5);
        QVERIFY(qobject_cast<SearchWindow *>(frame.area()->subWindowList().last()->widget()));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The frame covers the screen's free area as a maximized window. A plain
    // undecorated window of the screen's size is taken by window managers for
    // an old-style full-screen program and stacked over every other window,
    // so the on-screen keyboard opened behind it.
    void maximizedAndMinimizes()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        whenSplashShows(presenter);
        Bg frame;
        frame.open();
        QTRY_VERIFY(frame.isOpened());
        QVERIFY(frame.windowState() & Qt::WindowMaximized);
        QVERIFY(!(frame.windowState() & Qt::WindowFullScreen));
        QVERIFY(frame.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(frame.windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(frame.frameGeometry(), frame.screen()->availableGeometry());
        QVERIFY(!frame.isMinimized());
        QTest::mouseClick(frame.button(u"MINIMIZE"_s), Qt::LeftButton);
        QTRY_VERIFY(frame.isMinimized());
        QVERIFY(frame.windowState() & Qt::WindowMaximized); // to come back in
        QVERIFY(!frame.isClosed());
    }

    void exitClosesEverythingInOrder()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        Bg frame;
        QSignalSpy closed(&frame, &Bg::closed);
        openFrame(frame, presenter);
        QVERIFY(frame.isOpened());
        QTest::mouseClick(frame.button(u"LaunchTrelvane"_s), Qt::LeftButton);
        QCOMPARE(frame.area()->subWindowList().size(), 2);
        const int stepsBefore = int(frame.trace().size());

        QTest::mouseClick(frame.button(u"EXIT"_s), Qt::LeftButton);
        QVERIFY(!frame.isClosed()); // posted, not done inside the press
        QTRY_VERIFY(frame.isClosed());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(frame.trace().mid(stepsBefore), closeSteps());
        QVERIFY(!frame.isVisible());
        QVERIFY(frame.area()->subWindowList().isEmpty());
        QCOMPARE(Bg::current(), nullptr);
        QVERIFY(WindowFilterStack::filters(&frame).isEmpty());
        frame.closeDown(); // once only
        QCOMPARE(closed.size(), 1);
    }

    // A session save is not the session's end: the frame stays open and
    // keeps taking input. The quit the toolkit sends when the session really
    // ends closes it through the normal path.
    void sessionSaveKeepsTheProgramOpen()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        Bg frame;
        QSignalSpy closed(&frame, &Bg::closed);
        openFrame(frame, presenter);
        QVERIFY(frame.isOpened());
        const int stepsBefore = int(frame.trace().size());

        QGuiApplicationPrivate::instance()->commitData(); // what the session manager's save request runs
        QTest::qWait(50);
        QVERIFY(!frame.isClosed());
        QTest::mouseClick(frame.button(u"LaunchTrelvane"_s), Qt::LeftButton);
        QCOMPARE(frame.area()->subWindowList().size(), 2);

        QEvent quit(QEvent::Quit); // the session ends
        QCoreApplication::sendEvent(qApp, &quit);
        QTRY_VERIFY(frame.isClosed());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(frame.trace().mid(stepsBefore), closeSteps());
        // The quit leaves the application ended, so that no further event
        // loop would run; one run of its own loop starts it again for the
        // tests that follow.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    // A viewer, the person list or a record form opened in one dossier
    // blocks that dossier only: the other dossier, a search and the toolbar
    // take clicks, the other dossier opens one of its own at the same time,
    // and Exit ends both loops, then closes the dossiers.
    void windowsBlockOnlyTheirOwnDossier_data()
    {
        QTest::addColumn<QString>("button"); // pressed in each dossier
        QTest::addColumn<QString>("window"); // the window it opens
        QTest::newRow("viewer") << u"ANALIZE"_s << u"Viewer"_s;
        QTest::newRow("person list") << u"PERSONS"_s << u"Persons_List_Window"_s;
        QTest::newRow("event form") << u"INSERT"_s << u"Update_Events"_s;
    }

    void windowsBlockOnlyTheirOwnDossier()
    {
        QFETCH(QString, button);
        QFETCH(QString, window);
        TestDir dir;
        {
            // A person on show, to whom an event may be added.
            DataContext store(dir.path());
            const qint32 person = test::addPerson(store, u"Harbour Office"_s);
            QVERIFY(person > 0);
            Glo::setCurrentPerson(person, u"Harbour Office"_s);
        }
        ScriptedPresenter presenter;
        Bg frame;
        openFrame(frame, presenter);
        QVERIFY(frame.isOpened());
        // A second dossier and a search beside the first.
        for (const QString &name : {u"LaunchTrelvane"_s, u"SEARCH"_s})
            QTest::mouseClick(frame.button(name), Qt::LeftButton);
        const QList<QMdiSubWindow *> subs = frame.area()->subWindowList();
        QCOMPARE(subs.size(), 3);
        auto *dossierA = qobject_cast<DossierWindow *>(subs[0]->widget());
        auto *dossierB = qobject_cast<DossierWindow *>(subs[1]->widget());
        auto *search = qobject_cast<SearchWindow *>(subs[2]->widget());
        QVERIFY(dossierA && dossierB && search);

        QPointer<QDialog> first;
        QPointer<QDialog> second;
        bool bothOpen = false;
        bool searchTookTheClick = false;
        bool toolbarTookTheClick = false;
        test::whenOpen([&](QDialog *d) { return d->objectName() == window; }, [&](QDialog *dialog) {
            first = dialog;
            QCOMPARE(LocalLoop::current(), dialog);
            // The search takes a click.
            search->findChild<QLineEdit *>(u"FUZZYQUERY:2"_s)->setText(u"harbour"_s);
            clickInFrame(frame, search->findChild<QPushButton *>(u"FUZZYGO:2"_s));
            searchTookTheClick = search->query() == u"harbour"_s;
            // The toolbar takes a click: one more dossier.
            clickInFrame(frame, frame.button(u"LaunchTrelvane"_s));
            toolbarTookTheClick = frame.area()->subWindowList().size() == 4;
            QVERIFY(searchTookTheClick);
            QVERIFY(toolbarTookTheClick);
            QVERIFY(!subs[0]->isEnabled()); // its own dossier is blocked...
            QVERIFY(subs[1]->isEnabled());  // ... the others are not
            QVERIFY(!QApplication::activeModalWidget());
            // A click in the first dossier does nothing while its window is open.
            const int before = int(frame.area()->subWindowList().size());
            clickInFrame(frame, dossierA->findChild<QWidget *>(button));
            QCOMPARE(LocalLoop::current(), dialog);
            QCOMPARE(int(frame.area()->subWindowList().size()), before);

            // The other dossier opens one of its own: both are open at once.
            test::whenOpen([&](QDialog *d) { return d->objectName() == window && d != first; }, [&](QDialog *inner) {
                second = inner;
                bothOpen = first && first->isVisible() && inner != first.data() && inner->isVisible();
                QVERIFY(!subs[1]->isEnabled());
                QVERIFY(subWindowOf(inner) == nullptr && inner->isWindow());
                // Exit on the toolbar ends both loops.
                clickInFrame(frame, frame.button(u"EXIT"_s));
                QTRY_VERIFY(frame.isClosed());
                QVERIFY(!inner->isVisible());
                QVERIFY(!first->isVisible());
            });
            QWidget *openB = dossierB->findChild<QWidget *>(button);
            QVERIFY2(openB->isEnabled(), "the other dossier's button is disabled");
            clickInFrame(frame, openB);
            QVERIFY(second.isNull()); // its loop has returned
        });
        clickInFrame(frame, dossierA->findChild<QWidget *>(button));
        QVERIFY(first.isNull());
        QVERIFY(bothOpen);
        QVERIFY(searchTookTheClick);
        QVERIFY(toolbarTookTheClick);
        QVERIFY(frame.isClosed());
        QCOMPARE(LocalLoop::current(), nullptr);
        // The dossiers that waited on their windows close once those have returned.
        QTRY_VERIFY(frame.area()->subWindowList().isEmpty());
        // An insert ended by the close-down leaves nothing behind.
        DataContext ctx(dir.path());
        ctx.events().open();
        QCOMPARE(ctx.events().count(), qint64(0));
        ctx.events().close();
    }

    void tabletAnswerIsSavedAtExit_data()
    {
        QTest::addColumn<QString>("stored"); // "-": no value yet
        QTest::addColumn<MessageButton>("answer");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("messages");
        QTest::newRow("first run, yes") << u"-"_s << MessageButton::Yes << u"1"_s << 2;
        QTest::newRow("first run, no") << u"-"_s << MessageButton::No << u"0"_s << 1;
        QTest::newRow("on, no") << u"1"_s << MessageButton::No << u"0"_s << 1;
        QTest::newRow("on, closed") << u"1"_s << MessageButton::None << u"1"_s << 1;
        QTest::newRow("off, closed") << u"0"_s << MessageButton::None << u"0"_s << 1;
    }
    void tabletAnswerIsSavedAtExit()
    {
        QFETCH(QString, stored);
        QFETCH(MessageButton, answer);
        QFETCH(QString, written);
        QFETCH(int, messages);
        TestDir dir;
        const QString file = dir.file(u"config/Corvantis/Trelvane.conf"_s);
        if (stored != u"-"_s) {
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(u"Preserved/GLO:TabletMode"_s, stored);
        }
        ScriptedPresenter presenter;
        presenter.answer(answer);
        whenSplashShows(presenter);
        {
            Startup startup;
            startup.setMediaChecks({});
            startup.start();
            Bg frame;
            frame.open();
            QTRY_VERIFY(frame.isOpened());
            QTest::mouseClick(frame.button(u"EXIT"_s), Qt::LeftButton);
            QTRY_VERIFY(frame.isClosed());
            startup.shutdown();
        }
        QCOMPARE(presenter.shown().size(), messages);
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(settings.value(u"Preserved/GLO:TabletMode"_s).toString(), written);
    }

    void closeDownWhileSplashShowsStartsNoDossier()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        Bg frame;
        whenSplashShows(presenter, [&frame](Splash2 *) {
            frame.postCloseDown();
            QTRY_VERIFY(frame.isClosed()); // handled inside the splash window's loop
        });
        frame.open();
        QTRY_VERIFY(!openSplash() && frame.isClosed());
        QCoreApplication::processEvents();
        QVERIFY(!frame.isOpened());
        QVERIFY(frame.area()->subWindowList().isEmpty());
        QVERIFY(!frame.trace().contains(u"first dossier"_s));
    }
};

QTEST_MAIN(TestBg)
#include "tst_bg.moc"
