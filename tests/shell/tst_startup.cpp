// Start-up and shutdown of the program's services: their order, the preserved
// tablet mode in the settings file, the media engine and its file checks.

#include "data/datacontext.h"
#include "data/hooks.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/mediaplayer.h"
#include "search/core/fuzzymatcher.h"
#include "shell/settingsmanager.h"
#include "shell/startup.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace trelvane;
using namespace Qt::StringLiterals;
using trelvane::test::ScriptedPresenter;
using trelvane::test::TestDir;

namespace {
QString settingsFile(const TestDir &dir) { return dir.file(u"config/Corvantis/Trelvane.conf"_s); }

// The files this process has mapped, as the kernel names them.
QStringList mappedFiles()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf(" /");
        if (slash >= 0)
            files << QString::fromLocal8Bit(line.mid(slash + 1));
    }
    return files;
}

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
                                  u"application icon"_s, u"key sender"_s, u"media engine"_s, u"media checks"_s,
                                  u"picture metadata"_s};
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
        const QStringList stopped{u"stop picture metadata"_s, u"save setting"_s, u"stop key sender"_s, u"close settings"_s,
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

    // A FIFO or a folder in the settings file's place gives the defaults and
    // is left as it is; neither the start nor the shutdown waits on it. A
    // watchdog opens a FIFO for writing after 5 seconds, which ends a wait
    // in its reading, so that the fault shows as a failure, not a hang.
    void unusableSettingsFileGivesTheDefaults_data()
    {
        QTest::addColumn<bool>("fifo"); // else a folder
        QTest::newRow("FIFO") << true;
        QTest::newRow("folder") << false;
    }
    void unusableSettingsFileGivesTheDefaults()
    {
        QFETCH(bool, fifo);
        TestDir dir;
        const QString path = settingsFile(dir);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const QByteArray name = QFile::encodeName(path);
        if (fifo)
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(path));
        std::atomic<bool> done = false;
        std::atomic<bool> unblocked = false;
        std::thread watchdog([&] {
            for (int waited = 0; !done; waited += 100) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (waited < 5000 || !fifo)
                    continue;
                if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                    unblocked = true;
                    ::close(fd);
                }
            }
        });
        Glo::setTabletMode(1);
        {
            Startup startup;
            startup.setMediaChecks({});
            startup.start();
            QCOMPARE(Glo::tabletMode(), 0);
            Glo::setTabletMode(1);
        } // shut down by going out of scope
        done = true;
        watchdog.join();
        QVERIFY(!unblocked);
        struct stat status {};
        QCOMPARE(::stat(name.constData(), &status), 0);
        QVERIFY(fifo ? S_ISFIFO(status.st_mode) : S_ISDIR(status.st_mode));
    }

    // A settings file holding a serialized value, which the program never
    // writes and which could make the settings layer allocate without bound
    // (its length is the file's to claim), gives the defaults and is left as
    // it is, however the value is escaped.
    void serializedValueGivesTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("@Variant(\\0\\0\\0\\tx7f)");
        QTest::newRow("escaped at sign") << QByteArray("\\x40Variant(\\0\\0\\0\\tx7f)");
        QTest::newRow("octal at sign in a list") << QByteArray("a, \\100Variant(\\0\\0\\0\\tx7f)");
        QTest::newRow("quoted date") << QByteArray("\"@DateTime(\\0\\x7f\\xff\\xff\\xff)\"");
    }
    void serializedValueGivesTheDefaults()
    {
        QFETCH(QByteArray, value);
        TestDir dir;
        const QString path = settingsFile(dir);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        const QByteArray content = "[Preserved]\nGLO%3ATabletMode=1\n[Other]\nKey=" + value + "\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        {
            Startup startup;
            startup.setMediaChecks({});
            startup.start();
            QCOMPARE(Glo::tabletMode(), 0);
            Glo::setTabletMode(1);
        } // shut down by going out of scope
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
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
        QCOMPARE(startup.trace().constLast(), u"picture metadata"_s); // and start-up went on to its end
    }

    // The checks name the engine files this process has loaded (as the
    // kernel maps them, links resolved), and find them.
    void defaultChecksNameTheLoadedEngine()
    {
        const QStringList mapped = mappedFiles();
        const QList<MediaFileCheck> checks = Startup::defaultMediaChecks();
        QCOMPARE(checks.size(), 3);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(checks.at(i).reported, checks.at(i).file);
            QVERIFY2(mapped.contains(QFileInfo(checks.at(i).file).canonicalFilePath()), qPrintable(checks.at(i).file));
        }
        QVERIFY(QFileInfo(checks.at(0).file).fileName().startsWith(u"libvlc.so"_s));
        QVERIFY(QFileInfo(checks.at(1).file).fileName().startsWith(u"libvlccore.so"_s));
        QCOMPARE(checks.at(2).reported, QFileInfo(checks.at(1).file).path() + u"/vlc/plugins"_s);
        QVERIFY(checks.at(2).file.startsWith(checks.at(2).reported + u'/'));

        TestDir dir;
        ScriptedPresenter presenter;
        Startup startup;
        startup.start();
        QCOMPARE(presenter.captions(), QStringList());
    }

    // The engine loaded from another folder (as on another architecture or
    // with another engine build): the checks follow it there.
    void engineLoadedFromAnotherFolder_data()
    {
        QTest::addColumn<bool>("plugins");
        QTest::newRow("with its plugins") << true;
        QTest::newRow("without plugins") << false;
    }
    void engineLoadedFromAnotherFolder()
    {
        QFETCH(bool, plugins);
        const QList<MediaFileCheck> installed = Startup::defaultMediaChecks();
        QTemporaryDir engine;
        QVERIFY(engine.isValid());
        const QString folder = QDir(engine.path()).canonicalPath();
        QStringList expected;
        for (int i = 0; i < 2; ++i) {
            const QString copy = folder + u'/' + QFileInfo(installed.at(i).file).fileName();
            QVERIFY(QFile::copy(installed.at(i).file, copy));
            expected << u"check: "_s + copy;
        }
        expected << u"check: "_s + folder + u"/vlc/plugins"_s;
        if (plugins) {
            QVERIFY(QDir(folder).mkpath(u"vlc"_s));
            QVERIFY(QFile::link(installed.at(2).reported, folder + u"/vlc/plugins"_s));
        } else {
            expected << u"message: J-Media Error: Cannot find "_s + folder + u"/vlc/plugins"_s;
        }
        expected << u"started"_s;

        TestDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TRELVANE_STARTUP_CHILD"_s, u"1"_s);
        env.insert(u"XDG_DATA_HOME"_s, dir.file(u"share"_s)); // an empty start folder uses the default one
        env.insert(u"LD_LIBRARY_PATH"_s, folder);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(dir.path());
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output + QString::fromLocal8Bit(child.readAllStandardError())));
        QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts), expected);
    }
};

// The child of engineLoadedFromAnotherFolder: prints the checks' reported
// paths ("check: path") and every message start-up shows ("message: caption:
// text"), then "started".
int startInChild()
{
    test::PrintingPresenter presenter;
    Messages::setPresenter(&presenter);
    for (const MediaFileCheck &check : Startup::defaultMediaChecks())
        std::printf("check: %s\n", qPrintable(check.reported));
    {
        Startup startup;
        startup.start();
        std::printf("started\n");
    }
    Messages::setPresenter(nullptr);
    return 0;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TRELVANE_STARTUP_CHILD"))
        return startInChild();
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
