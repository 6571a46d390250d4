// The data folder: created at first start, made the working directory, so
// the tables land there; a folder that cannot be created or written is
// reported through the message layer naming it, and the program ends
// without opening a window.
//
// The whole-program cases run this test program again as a child with
// TRELVANE_DATAFOLDER_CHILD set: the child runs the program's entry with its
// arguments, prints every message it is shown ("message: caption: text") and
// answers it with its default; once the frame has opened its first dossier it
// closes the frame, so the program ends through its normal path. Permission
// cases run the child as an ordinary user (root writes anywhere).

#include "base/messages.h"
#include "shell/datafolder.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

// Made by the start-up upgrade check and the first dossier.
const QString kTables[] = {u"Events.tps"_s, u"Pic_Inf.tps"_s, u"Pictures.tps"_s};

// In the child: polled from the program's own event loop, which exists only
// once the entry has made the application.
void closeFrameInChild()
{
    if (qEnvironmentVariableIsSet("TRELVANE_DATAFOLDER_CHILD"))
        test::closeFrameOnceOpened();
}
Q_COREAPP_STARTUP_FUNCTION(closeFrameInChild)

using test::ChildRun;

// `user`: run as the ordinary user 65534 instead of as this process's user.
ChildRun runProgram(const QStringList &arguments, const QString &workingDirectory, const QString &dataHome, bool user)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, workingDirectory + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, dataHome);
    env.insert(u"TRELVANE_DATAFOLDER_CHILD"_s, u"1"_s);
    ChildRun run = test::runThisProgram(arguments, env, workingDirectory, user, 60000);
    if (run.exitCode != 0)
        run.output += run.errors;
    return run;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultFollowsXdgDataHome()
    {
        const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] { had ? qputenv("XDG_DATA_HOME", old) : qunsetenv("XDG_DATA_HOME"); });
        qputenv("XDG_DATA_HOME", "/srv/share");
        const QString folder = defaultDataFolder();
        QCOMPARE(folder, u"/srv/share/Trelvane"_s);
    }

    void entersAndCreates_data()
    {
        QTest::addColumn<QString>("given"); // "@" stands for the test folder
        QTest::addColumn<QString>("entered");
        QTest::newRow("missing, with missing parents") << u"@/a/b/Trelvane"_s << u"@/a/b/Trelvane"_s;
        QTest::newRow("relative to the working directory") << u"rel/dossiers"_s << u"@/rel/dossiers"_s;
        QTest::newRow("existing") << u"@"_s << u"@"_s;
        QTest::newRow("with dots and a trailing slash") << u"@/x/../y/"_s << u"@/y"_s;
    }
    void entersAndCreates()
    {
        QFETCH(QString, given);
        QFETCH(QString, entered);
        test::TestDir dir;
        QFile::remove(dir.file(u"config"_s)); // only the folders the test makes
        QDir().rmdir(dir.file(u"config"_s));
        test::ScriptedPresenter presenter;
        given.replace(u"@"_s, dir.path());
        entered.replace(u"@"_s, dir.path());

        QVERIFY(enterDataFolder(given));
        QCOMPARE(presenter.shown().size(), 0);
        QCOMPARE(QDir::currentPath(), entered);
        // The probe file is gone again; the lock a running copy holds stays.
        QCOMPARE(entries(entered), QStringList{QString::fromLatin1(kInUseFile)});
    }

    void refusesAndStays_data()
    {
        QTest::addColumn<QString>("given");  // under the test folder, which holds the file "file"
        QTest::addColumn<QString>("reason"); // how the second line of the message starts
        QTest::newRow("a file") << u"file"_s << u"It cannot be created: "_s;
        QTest::newRow("a folder under a file") << u"file/sub"_s << u"It cannot be created: "_s;
    }
    void refusesAndStays()
    {
        QFETCH(QString, given);
        QFETCH(QString, reason);
        test::TestDir dir;
        QFile file(dir.file(u"file"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        test::ScriptedPresenter presenter;

        QVERIFY(!enterDataFolder(given));
        QCOMPARE(QDir::currentPath(), dir.path());
        QCOMPARE(presenter.shown().size(), 1);
        const Message &m = presenter.shown().constFirst();
        QCOMPARE(m.caption, u"Trelvane"_s);
        QCOMPARE(m.icon, MessageIcon::Exclamation);
        const QString expected = u"Cannot use the data folder "_s + dir.file(given) + u"|"_s + reason;
        QVERIFY2(m.text.startsWith(expected) && m.text.size() > expected.size(), qPrintable(m.text));
    }

    // The whole program: the tables land in the data folder, nothing in the
    // folder it was started in unless it already held data files. A start
    // without --data names the folder it uses on standard error.
    void programWorksInTheDataFolder_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "@" stands for the test folder
        QTest::addColumn<QString>("heldBefore");    // a data file the working directory holds, if any
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<bool>("named");
        QTest::newRow("no --data, data files here: the working directory")
            << QStringList{u"SENDDELAY=5"_s} << u"Events.tps"_s << u"@/cwd"_s << true;
        QTest::newRow("no --data, only the pictures' file here: the working directory")
            << QStringList{} << u"Pictures.tps"_s << u"@/cwd"_s << true;
        QTest::newRow("no --data, no data files here: the default folder")
            << QStringList{u"SENDDELAY=5"_s} << QString() << u"@/share/Trelvane"_s << true;
        QTest::newRow("no --data, a look-alike here: the default folder")
            << QStringList{} << u"persons.tps.bak"_s << u"@/share/Trelvane"_s << true;
        QTest::newRow("--data DIR") << QStringList{u"--data"_s, u"@/elsewhere/dossiers"_s} << u"Events.tps"_s
                                    << u"@/elsewhere/dossiers"_s << false;
        QTest::newRow("--data: the default folder")
            << QStringList{u"--data"_s, u"SENDDELAY=5"_s} << u"Events.tps"_s << u"@/share/Trelvane"_s << false;
    }
    void programWorksInTheDataFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, heldBefore);
        QFETCH(QString, dataFolder);
        QFETCH(bool, named);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"cwd"_s));
        arguments.replaceInStrings(u"@"_s, dir.path());
        dataFolder.replace(u"@"_s, dir.path());
        if (!heldBefore.isEmpty() && heldBefore.endsWith(u".tps"_s)) {
            // A data file made by the program itself, in the working directory.
            const ChildRun first = runProgram({u"--data=."_s}, dir.filePath(u"cwd"_s), dir.filePath(u"share"_s), false);
            QVERIFY2(first.exitCode == 0, qPrintable(first.output));
            for (const QString &made : entries(dir.filePath(u"cwd"_s)))
                if (made != heldBefore && made != u"config"_s)
                    QVERIFY(QFile::remove(dir.filePath(u"cwd/"_s + made)));
            QVERIFY2(entries(dir.filePath(u"cwd"_s)).contains(heldBefore), qPrintable(heldBefore));
        } else if (!heldBefore.isEmpty()) {
            QFile lookAlike(dir.filePath(u"cwd/"_s + heldBefore));
            QVERIFY(lookAlike.open(QIODevice::WriteOnly));
        }

        QStringList before = entries(dir.filePath(u"cwd"_s));
        before.removeAll(u"config"_s);
        const ChildRun run = runProgram(arguments, dir.filePath(u"cwd"_s), dir.filePath(u"share"_s), false);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(!run.output.contains(u"data folder"_s), qPrintable(run.output));
        const QString line = u"Trelvane uses the data folder "_s + dataFolder + u"\n"_s;
        QVERIFY2(run.errors.contains(line) == named, qPrintable(run.errors));
        for (const QString &table : kTables)
            QVERIFY2(QFile::exists(dataFolder + u"/"_s + table), qPrintable(table + u" in "_s + dataFolder));
        if (dataFolder != dir.filePath(u"cwd"_s)) { // nothing new where it was started but the settings
            QStringList after = entries(dir.filePath(u"cwd"_s));
            after.removeAll(u"config"_s);
            QCOMPARE(after, before);
        }
    }

    // The dossiers are this user's alone: with the usual umask 022 the
    // folders the program makes and its data files give others no access,
    // and an ordinary user cannot read a data file even where the folders
    // let them in. Folders that were there keep their mode and group.
    void newFoldersAndFilesAreTheUsersAlone_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "@" stands for the test folder
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QStringList>("made");    // folders the program makes
        QTest::addColumn<int>("existingMode");    // of the data folder made by the test, 0: none
        QTest::addColumn<bool>("othersGroup");    // the existing folder belongs to group 65534
        QTest::newRow("open working directory") << QStringList{u"--data=@/cwd"_s} << u"@/cwd"_s << QStringList()
                                                << 0755 << false;
        QTest::newRow("--data with missing parents")
            << QStringList{u"--data"_s, u"@/new/a/dossiers"_s} << u"@/new/a/dossiers"_s
            << QStringList{u"@/new"_s, u"@/new/a"_s, u"@/new/a/dossiers"_s} << 0 << false;
        QTest::newRow("--data: the default folder") << QStringList{u"--data"_s} << u"@/share/Trelvane"_s
                                                    << QStringList{u"@/share"_s, u"@/share/Trelvane"_s} << 0 << false;
        QTest::newRow("shared group folder") << QStringList{u"--data=@/shared"_s} << u"@/shared"_s << QStringList()
                                             << 02775 << true;
    }
    void newFoldersAndFilesAreTheUsersAlone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, dataFolder);
        QFETCH(QStringList, made);
        QFETCH(int, existingMode);
        QFETCH(bool, othersGroup);
        if (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("setpriv is not installed");
        const mode_t oldMask = ::umask(022);
        const auto restore = qScopeGuard([&] { ::umask(oldMask); });
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(QDir(dir.path()).mkpath(u"cwd"_s));
        arguments.replaceInStrings(u"@"_s, dir.path());
        dataFolder.replace(u"@"_s, dir.path());
        made.replaceInStrings(u"@"_s, dir.path());
        const QByteArray folder = QFile::encodeName(dataFolder);
        if (existingMode != 0) {
            QVERIFY(QDir().mkpath(dataFolder));
            if (othersGroup)
                QVERIFY(::chown(folder.constData(), uid_t(-1), 65534) == 0);
            QVERIFY(::chmod(folder.constData(), mode_t(existingMode)) == 0);
        }

        const ChildRun run = runProgram(arguments, dir.filePath(u"cwd"_s), dir.filePath(u"share"_s), false);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));

        struct stat info;
        for (const QString &path : std::as_const(made)) {
            QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
            QVERIFY2((info.st_mode & 07777) == 0700, qPrintable(path + u" "_s + QString::number(info.st_mode, 8)));
        }
        if (existingMode != 0) {
            QVERIFY(::stat(folder.constData(), &info) == 0);
            QCOMPARE(int(info.st_mode & 07777), existingMode);
            QCOMPARE(info.st_gid, othersGroup ? gid_t(65534) : ::getegid());
        }
        for (const QString &table : kTables) {
            const QString path = dataFolder + u"/"_s + table;
            QVERIFY2(::stat(QFile::encodeName(path).constData(), &info) == 0, qPrintable(path));
            QVERIFY2((info.st_mode & 07777) == 0600, qPrintable(path + u" "_s + QString::number(info.st_mode, 8)));
            QProcess reader;
            reader.start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"cat"_s, path});
            QVERIFY(reader.waitForFinished(30000));
            QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() != 0, qPrintable(path));
            QCOMPARE(reader.readAllStandardOutput(), QByteArray());
        }
    }

    // As an ordinary user: the message names the folder, the program ends
    // with status 1 and writes nothing.
    void unusableFolderEndsTheProgram_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "@" stands for the test folder
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cannot be created") << QStringList{u"--data"_s, u"@/locked/new/sub"_s} << u"@/locked/new/sub"_s
                                           << u"It cannot be created: Permission denied"_s;
        QTest::newRow("cannot be written") << QStringList{u"--data=@/locked/readonly"_s} << u"@/locked/readonly"_s
                                           << u"It cannot be written: Permission denied"_s;
        QTest::newRow("default folder cannot be created")
            << QStringList{u"--data"_s} << u"@/locked/Trelvane"_s << u"It cannot be created: Permission denied"_s;
    }
    void unusableFolderEndsTheProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString locked = dir.filePath(u"locked"_s);
        QVERIFY(QDir(dir.path()).mkpath(u"locked/readonly"_s));
        QVERIFY(QDir(dir.path()).mkpath(u"cwd/config"_s));
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
        const auto readOnly = open & ~QFile::Permissions(QFile::WriteOwner);
        QVERIFY(QFile::setPermissions(dir.path(), open));
        QVERIFY(QFile::setPermissions(locked, open));
        QVERIFY(QFile::setPermissions(dir.filePath(u"locked/readonly"_s), readOnly));
        QVERIFY(QFile::setPermissions(dir.filePath(u"cwd"_s), open | QFile::WriteOther));
        QVERIFY(QFile::setPermissions(dir.filePath(u"cwd/config"_s), open | QFile::WriteOther));
        arguments.replaceInStrings(u"@"_s, dir.path());
        named.replace(u"@"_s, dir.path());

        const ChildRun run = runProgram(arguments, dir.filePath(u"cwd"_s), locked, true);
        QVERIFY2(run.exitCode == 1, qPrintable(run.output));
        const QString expected = u"message: Trelvane: Cannot use the data folder "_s + named + u"\n"_s + reason;
        QVERIFY2(run.output.startsWith(expected), qPrintable(run.output));
        QCOMPARE(run.output.count(u"message: "_s), 1);
        QCOMPARE(entries(dir.filePath(u"locked/readonly"_s)), QStringList{});
        QCOMPARE(entries(dir.filePath(u"cwd"_s)), QStringList{u"config"_s});
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TRELVANE_DATAFOLDER_CHILD"))
        return test::runProgramPrinting(argc, argv);
    QApplication app(argc, argv);
    TestDataFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datafolder.moc"
