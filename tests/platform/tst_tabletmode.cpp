// The tablet-mode question, the keyboard commands and the launcher they go through.

#include "base/globals.h"
#include "platform/launcher.h"
#include "platform/tabletmode.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace trelvane;
using trelvane::test::ScriptedPresenter;

namespace {
// One launch as the recorder saw it: the program and its argument list exactly as the launcher
// handed them to the program starter.
struct Started {
    QString program;
    QStringList arguments;
};
} // namespace

// Each test runs with recorders installed in init, so program starts and opened links are
// collected in m_started and m_links instead of happening. cleanup puts empty functions back,
// which is what the real-start tests also do to reach the launcher's own starting.
class TestTabletMode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Resetting the globals first keeps tablet mode and keyboard path from leaking between
        // tests. keyboardBeforeQuestionStartsNothing counts on the path not having been set by
        // askTabletMode.
        Glo::reset();
        m_started.clear();
        m_links.clear();
        // The lambdas capture this, so cleanup must replace them before the test object goes away.
        Launcher::setProgramStarter([this](const QString &p, const QStringList &a) { m_started.append({p, a}); });
        Launcher::setLinkOpener([this](const QString &address) { m_links.append(address); });
    }
    void cleanup()
    {
        Launcher::setProgramStarter({});
        Launcher::setLinkOpener({});
    }

    // Columns: the tablet mode restored before the question, the button the presenter returns, the
    // mode expected afterwards and how many messages appear. Only Yes adds a second message, the
    // notice. A dialog closed without a button (None) keeps whatever mode was restored.
    void questionOutcome_data()
    {
        QTest::addColumn<int>("restored");
        QTest::addColumn<MessageButton>("answer");
        QTest::addColumn<int>("expectedMode");
        QTest::addColumn<int>("expectedMessages");
        QTest::newRow("yes from off") << 0 << MessageButton::Yes << 1 << 2;
        QTest::newRow("no from on") << 1 << MessageButton::No << 0 << 1;
        QTest::newRow("closed keeps on") << 1 << MessageButton::None << 1 << 1;
        QTest::newRow("closed keeps off") << 0 << MessageButton::None << 0 << 1;
    }
    void questionOutcome()
    {
        QFETCH(int, restored);
        QFETCH(MessageButton, answer);
        QFETCH(int, expectedMode);
        QFETCH(int, expectedMessages);
        // The presenter lives for the whole call, so askTabletMode shows its messages through it
        // and gets the scripted button back.
        Glo::setTabletMode(restored);
        ScriptedPresenter presenter;
        presenter.answer(answer);
        askTabletMode(nullptr);
        QCOMPARE(Glo::tabletMode(), expectedMode);
        // The keyboard path becomes "onboard" whatever the answer, even when the dialog was
        // closed.
        QCOMPARE(Glo::keyboardPath(), QStringLiteral("onboard"));
        QCOMPARE(presenter.shown().size(), expectedMessages);

        const Message &question = presenter.shown().at(0);
        QCOMPARE(question.caption, QStringLiteral("Question"));
        QCOMPARE(question.text, QStringLiteral("Would you like to use tablet mode?"));
        QCOMPARE(question.icon, MessageIcon::Question);
        // Buttons are a bit mask, so Yes and No are compared as the int of both flags together.
        QCOMPARE(question.buttons, int(MessageButton::Yes) | int(MessageButton::No));
        QCOMPARE(question.defaultButton, MessageButton::No);
        if (expectedMessages == 2) {
            const Message &notice = presenter.shown().at(1);
            QCOMPARE(notice.caption, QString());
            QCOMPARE(notice.text, QStringLiteral("Tablet mode selected"));
            QCOMPARE(notice.icon, MessageIcon::None);
            QCOMPARE(notice.buttons, int(MessageButton::Ok));
        }
    }

    // Tablet mode is on, but the question never ran, so no keyboard path is set and neither call
    // starts anything.
    void keyboardBeforeQuestionStartsNothing()
    {
        Glo::setTabletMode(1);
        showKeyboard();
        showKeyboardInTabletMode();
        QVERIFY(m_started.isEmpty());
    }

    // startsInTabletMode is how many starts showKeyboardInTabletMode alone makes: 0 with the mode
    // off, 1 with it on.
    void keyboardFollowsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("startsInTabletMode");
        QTest::newRow("off") << 0 << 0;
        QTest::newRow("on") << 1 << 1;
    }
    void keyboardFollowsMode()
    {
        QFETCH(int, mode);
        QFETCH(int, startsInTabletMode);
        Glo::setKeyboardPath(QStringLiteral("onboard"));
        Glo::setTabletMode(mode);
        showKeyboardInTabletMode();
        QCOMPARE(m_started.size(), startsInTabletMode);
        showKeyboard(); // the keyboard buttons work in both modes
        // showKeyboard always adds exactly one start, so the count is the tablet-mode count plus
        // one, and the last start is the bare keyboard program.
        QCOMPARE(m_started.size(), startsInTabletMode + 1);
        QCOMPARE(m_started.constLast().program, QStringLiteral("onboard"));
        QVERIFY(m_started.constLast().arguments.isEmpty());
    }

    // Hiding does not depend on the mode or on the keyboard path, which is never set here. It is
    // always one dbus-send method call to the keyboard's Hide.
    void hideKeyboardInEveryMode()
    {
        for (int mode : {0, 1}) {
            // The list is cleared for each mode, so each pass counts its own single start.
            m_started.clear();
            Glo::setTabletMode(mode);
            hideKeyboard();
            QCOMPARE(m_started.size(), 1);
            QCOMPARE(m_started.at(0).program, QStringLiteral("dbus-send"));
            QCOMPARE(m_started.at(0).arguments,
                     QStringList({QStringLiteral("--type=method_call"), QStringLiteral("--dest=org.onboard.Onboard"),
                                  QStringLiteral("/org/onboard/Onboard/Keyboard"),
                                  QStringLiteral("org.onboard.Onboard.Keyboard.Hide")}));
        }
    }

    // startDetached splits the line into words, honouring double quotes, and hands the first word
    // over as the program. Nothing else in the line is interpreted.
    void commandLineIsSplitNotShelled()
    {
        Launcher::startDetached(QStringLiteral("prog \"two words\" ; rm -rf x"));
        QCOMPARE(m_started.size(), 1);
        QCOMPARE(m_started.at(0).program, QStringLiteral("prog"));
        // A shell's separators are plain arguments.
        QCOMPARE(m_started.at(0).arguments,
                 QStringList({QStringLiteral("two words"), QStringLiteral(";"), QStringLiteral("rm"),
                              QStringLiteral("-rf"), QStringLiteral("x")}));
        // A line of blanks starts nothing, so the count stays at 1.
        Launcher::startDetached(QStringLiteral("   "));
        QCOMPARE(m_started.size(), 1);
    }

    // Without a recorder the launcher really starts programs, directly and
    // detached: a program that exists runs with its arguments as given.
    void realStartRunsTheProgram()
    {
        Launcher::setProgramStarter({});
        test::TestDir dir;
        // The marker name holds a blank and a semicolon, so it only reaches touch as one file name
        // if the quoting is kept.
        const QString marker = dir.file(QStringLiteral("started; really"));
        Launcher::startDetached(QStringLiteral("touch \"%1\"").arg(marker));
        // A detached process finishes on its own time, so QTRY_VERIFY polls until the file
        // appears.
        QTRY_VERIFY(QFileInfo::exists(marker));
        QVERIFY(m_started.isEmpty()); // the recorder is gone: this was the real start
    }

    // A program that does not exist is ignored: no message, no warning, and
    // the caller goes on at once.
    void realStartOfMissingProgramIsSilent()
    {
        Launcher::setProgramStarter({});
        ScriptedPresenter presenter;
        // Any warning logged from here on fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QElapsedTimer clock;
        clock.start();
        Launcher::startDetached(QStringLiteral("/nonexistent/trelvane-no-such-program --flag"));
        // The five-second bound checks that a failed start does not hold up the caller.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(presenter.shown().isEmpty());
    }

    // Each row pairs the address given to openLink with the list the link opener receives.
    // Trailing blanks are trimmed and web addresses without a scheme pass through. File URLs, bare
    // paths and blank input open nothing.
    void linkAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("plain") << QStringLiteral("https://www.corvantis.example/")
                               << QStringList{QStringLiteral("https://www.corvantis.example/")};
        QTest::newRow("trailing blanks") << QStringLiteral("https://www.corvantis.example/a   ")
                                         << QStringList{QStringLiteral("https://www.corvantis.example/a")};
        QTest::newRow("without scheme") << QStringLiteral("www.corvantis.example")
                                        << QStringList{QStringLiteral("www.corvantis.example")};
        const QString longAddress = QStringLiteral("https://www.corvantis.example/") + QString(300, QLatin1Char('x'));
        // 30 characters of prefix plus 300 make 330; the opener gets only the first 255.
        QTest::newRow("cut to 255") << longAddress << QStringList{longAddress.left(255)};
        QTest::newRow("local file") << QStringLiteral("file:///bin/sh") << QStringList{};
        QTest::newRow("path") << QStringLiteral("/usr/bin/xterm") << QStringList{};
        QTest::newRow("empty") << QStringLiteral("   ") << QStringList{};
    }
    void linkAddress()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, opened);
        Launcher::openLink(nullptr, address);
        QCOMPARE(m_links, opened);
    }

private:
    // One entry per program start the recorder caught, in order.
    QList<Started> m_started;
    // Every address that reached the link opener, in order.
    QStringList m_links;
};

QTEST_MAIN(TestTabletMode)
#include "tst_tabletmode.moc"
