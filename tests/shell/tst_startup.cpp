// Start-up and shutdown of the program's services: their order, the preserved
// tablet mode in the settings file, the media engine and its file checks.

#include "data/datacontext.h"
#include "data/hooks.h"
#include "platform/core/errormanager.h"
#include "platform/core/globals.h"
#include "platform/mediaplayer.h"
#include "search/core/fuzzymatcher.h"
#include "shell/settingsmanager.h"
#include "shell/startup.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSettings>
#include <QTest>

using namespace trelvane;
using namespace Qt::StringLiterals;
using trelvane::test::ScriptedPresenter;
using trelvane::test::TestDir;

namespace {
QString settingsFile(const TestDir &dir) { return dir.file(u"config/Corvantis/Trelvane.conf"_s); }

QVariant storedMode(const TestDir &dir)
{
    QSettings file(settingsFile(dir), QSettings::IniFormat);
    return file.value(u"Preserved/GLO:TabletMode"_s);
}

void storeMode(const TestDir &dir, const QString &text)
{
    QDir().mkpath(QFileInfo(settingsFile(dir)).path());
    QSettings file(settingsFile(dir), QSettings::IniFormat);
    file.setValue(u"Preserved/GLO:TabletMode"_s, text);
}
} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Glo::reset(); }

    void startsAndShutsDownInOrder()
    {
        TestDir dir;
        ScriptedPresenter presenter;
        FuzzyMatcher::setOptions(FuzzyOptions{false, true});
        Startup startup({u"trelvane"_s});
        startup.setMediaChecks({});
        QApplication::setWindowIcon(QIcon());

        startup.start();
        const QStringList started{u"error manager"_s, u"fuzzy matcher"_s, u"settings"_s, u"store"_s, u"data context"_s,
                                  u"application icon"_s, u"key sender"_s, u"media engine"_s, u"media checks"_s};
        QCOMPARE(startup.trace(), started);
        QCOMPARE(FuzzyMatcher::options(), (FuzzyOptions{true, false})); // case-insensitive, not whole words
        QVERIFY(startup.settings().isOpen());
        QVERIFY(startup.context());
        QCOMPARE(QDir(startup.context()->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(startup.keySender().isRunning());
        QCOMPARE(startup.keySender().delay(), 3);
        QCOMPARE(startup.keySender().delimiters(), u"[]"_s);
        QVERIFY(presenter.shown().isEmpty());
        QVERIFY(MediaEngine::isSetUp()); // before any window opens
        // Long store work shows the wait cursor.
        StoreHooks::setBusy(true);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        StoreHooks::setBusy(false);
        QVERIFY(!QApplication::overrideCursor());

        startup.shutdown();
        const QStringList stopped{u"save setting"_s, u"stop key sender"_s, u"close settings"_s,
                                  u"release fuzzy matcher"_s, u"release media engine"_s, u"release data context"_s};
        QCOMPARE(startup.trace(), started + stopped);
        QVERIFY(!startup.keySender().isRunning());
        QVERIFY(!startup.settings().isOpen());
        QVERIFY(!startup.context());
        QVERIFY(!MediaEngine::isSetUp());
        StoreHooks::setBusy(true); // no window left to show a cursor on
        QVERIFY(!QApplication::overrideCursor());
        startup.shutdown(); // only once
        QCOMPARE(startup.trace().size(), started.size() + stopped.size());
    }

    void sendDelayFromArguments()
    {
        TestDir dir;
        Startup startup({u"trelvane"_s, u"SENDDELAY=12"_s});
        startup.setMediaChecks({});
        startup.start();
        QCOMPARE(startup.keySender().delay(), 12);
    }

    void restoresTabletMode_data()
    {
        QTest::addColumn<QString>("stored"); // "-" : no value
        QTest::addColumn<int>("mode");
        QTest::newRow("missing") << u"-"_s << 0;
        QTest::newRow("0") << u"0"_s << 0;
        QTest::newRow("1") << u"1"_s << 1;
        QTest::newRow("junk") << u"yes"_s << 0;
    }
    void restoresTabletMode()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        TestDir dir;
        if (stored != u"-"_s)
            storeMode(dir, stored);
        Glo::setTabletMode(1 - mode);
        Startup startup;
        startup.setMediaChecks({});
        startup.start();
        QCOMPARE(Glo::tabletMode(), mode);
    }

    void shutdownWritesTabletMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("written");
        QTest::newRow("first run, on") << u"-"_s << 1 << u"1"_s;
        QTest::newRow("first run, off") << u"-"_s << 0 << u"0"_s;
        QTest::newRow("on to off") << u"1"_s << 0 << u"0"_s;
        QTest::newRow("unchanged") << u"1"_s << 1 << u"1"_s;
    }
    void shutdownWritesTabletMode()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        QFETCH(QString, written);
        TestDir dir;
        if (stored != u"-"_s)
            storeMode(dir, stored);
        {
            Startup startup;
            startup.setMediaChecks({});
            startup.start();
            Glo::setTabletMode(mode);
        } // shut down by going out of scope
        QVERIFY(QFile::exists(settingsFile(dir)));
        QCOMPARE(storedMode(dir), QVariant(written));
    }

    void emptyTextRemovesAValue()
    {
        TestDir dir;
        SettingsManager settings;
        settings.open();
        settings.update(u"Preserved"_s, u"Other"_s, u"x"_s);
        QCOMPARE(settings.fetch(u"Preserved"_s, u"Other"_s, u"none"_s), u"x"_s);
        settings.update(u"Preserved"_s, u"Other"_s, QString());
        QCOMPARE(settings.fetch(u"Preserved"_s, u"Other"_s, u"none"_s), u"none"_s);
        settings.close();
        QSettings file(settingsFile(dir), QSettings::IniFormat);
        QVERIFY(!file.contains(u"Preserved/Other"_s));
    }

    void mediaChecks_data()
    {
        QTest::addColumn<QList<bool>>("present");
        QTest::newRow("all present") << QList<bool>{true, true, true};
        QTest::newRow("all missing") << QList<bool>{false, false, false};
        QTest::newRow("plugins missing") << QList<bool>{true, true, false};
        QTest::newRow("library missing") << QList<bool>{false, true, true};
    }
    void mediaChecks()
    {
        QFETCH(QList<bool>, present);
        TestDir dir;
        QDir(dir.path()).mkpath(u"engine/plugins/demux"_s);
        const QString engine = dir.file(u"engine"_s);
        const QList<MediaFileCheck> checks{
            {engine + u"/libvlc.so.5"_s, engine + u"/libvlc.so.5"_s},
            {engine + u"/libvlccore.so.9"_s, engine + u"/libvlccore.so.9"_s},
            {engine + u"/plugins/demux/libavi_plugin.so"_s, engine + u"/plugins"_s},
        };
        QStringList expected;
        for (int i = 0; i < checks.size(); ++i) {
            if (present.at(i)) {
                QFile f(checks.at(i).file);
                QVERIFY(f.open(QIODevice::WriteOnly));
            } else {
                expected << u"Cannot find "_s + checks.at(i).reported;
            }
        }
        ScriptedPresenter presenter;
        Startup startup;
        startup.setMediaChecks(checks);
        startup.start();

        QStringList shown;
        for (const Message &m : presenter.shown()) {
            shown << m.text;
            QCOMPARE(m.caption, u"J-Media Error"_s);
            QCOMPARE(m.icon, MessageIcon::Exclamation);
            QCOMPARE(m.buttons, int(MessageButton::Ok));
        }
        QCOMPARE(shown, expected);
        QCOMPARE(startup.trace().constLast(), u"media checks"_s); // and start-up went on to its end
    }

    void defaultChecksNameTheInstalledEngine()
    {
        const QList<MediaFileCheck> checks = Startup::defaultMediaChecks();
        QVERIFY(!checks.isEmpty());
        for (const MediaFileCheck &check : checks) {
            QVERIFY(check.file.startsWith(u"/usr/lib/x86_64-linux-gnu/"_s));
            QVERIFY(check.file.startsWith(check.reported));
        }
        QCOMPARE(checks.constLast().reported, u"/usr/lib/x86_64-linux-gnu/vlc/plugins"_s);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
