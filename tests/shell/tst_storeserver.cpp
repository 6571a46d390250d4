// Choosing the store at start: TRELVANE_SERVER wins over the settings
// file's [Store] Server, neither means the data files; a named server is
// tried first, and one that cannot be used is named in a message with the
// server's reason, after which the program ends with nothing left open and
// without a window. A password never appears in what is shown, logged or
// written to the settings file.
//
// The whole-program case runs this test program again as a child with
// TRELVANE_STORESERVER_CHILD set: it runs the program's entry, prints every
// message it is shown ("message: caption: text"), prints "opened" and closes
// the frame should it ever open.

#include "data/datacontext.h"
#include "data/filemanager.h"
#include "data/tables.h"
#include "base/globals.h"
#include "base/messages.h"
#include "platform/mediaplayer.h"
#include "platform/messagebox.h"
#include "shell/settingsmanager.h"
#include "shell/startup.h"
#include "shell/storeserver.h"
#include "support/pgserver.h"
#include "support/programchild.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace trelvane;
using namespace Qt::StringLiterals;
using trelvane::test::PgTestServer;
using trelvane::test::ScriptedPresenter;
using trelvane::test::TestDir;

namespace {

const QString kPassword = u"Wh1sper"_s;

void closeFrameInChild()
{
    if (qEnvironmentVariableIsSet("TRELVANE_STORESERVER_CHILD"))
        test::closeFrameOnceOpened();
}
Q_COREAPP_STARTUP_FUNCTION(closeFrameInChild)

QString settingsFile(const TestDir &dir) { return dir.file(u"config/Corvantis/Trelvane.conf"_s); }

void storeSetting(const TestDir &dir, const QString &server)
{
    QSettings file(settingsFile(dir), QSettings::IniFormat);
    file.setValue(u"Store/Server"_s, server);
}

// An environment variable set ("-": unset) for the guard's lifetime.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const QString &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value == u"-"_s)
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~EnvironmentVariable() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A start-up with the server named in the environment or in the settings
// file of a fresh test folder, its messages answered by a script.
struct StartWith {
    StartWith(const QString &server, bool fromEnvironment)
        : environment("TRELVANE_SERVER", fromEnvironment ? server : u"-"_s)
    {
        if (!fromEnvironment)
            storeSetting(dir, server);
        startup.setMediaChecks({});
    }
    TestDir dir;
    EnvironmentVariable environment;
    ScriptedPresenter presenter;
    Startup startup;
};

// The message boxes recorded and answered with their default; the wait
// notices are the program's own windows.
struct ShownMessages : MessageBoxPresenter {
    ShownMessages() : previous(Messages::setPresenter(this)) {}
    ~ShownMessages() override { Messages::setPresenter(previous); }
    MessageButton present(const Message &message) override
    {
        texts.append(message.caption + u": "_s + message.text);
        return MessageButton::Ok;
    }
    MessagePresenter *previous;
    QStringList texts;
};

struct PaintCounter : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TestStoreServer : public QObject {
    Q_OBJECT

    std::unique_ptr<PgTestServer> m_server;
    QString m_database; // "t1", the first database made
    std::unique_ptr<PgTestServer> m_locked; // asks for the password "Sesame"

    // Connection strings in the tables below: see PgTestServer::expand.
private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<PgTestServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
        m_database = m_server->createDatabase();
        QVERIFY2(!m_database.isEmpty(), qPrintable(m_server->errorString()));
    }
    void cleanupTestCase()
    {
        m_locked.reset();
        m_server.reset();
    }
    void init()
    {
        Glo::reset();
        DataContext::setServer(QString());
    }
    void cleanup() { DataContext::setServer(QString()); }

    void environmentWinsOverSettings_data()
    {
        QTest::addColumn<QString>("environment"); // "-": unset
        QTest::addColumn<QString>("setting");     // "-": none
        QTest::addColumn<QString>("chosen");
        QTest::newRow("both: the environment") << u"host=env"_s << u"host=file"_s << u"host=env"_s;
        QTest::newRow("the environment alone") << u"postgresql://env/db"_s << u"-"_s << u"postgresql://env/db"_s;
        QTest::newRow("the settings alone") << u"-"_s << u"postgresql://file/db"_s << u"postgresql://file/db"_s;
        QTest::newRow("an empty variable: the settings") << u""_s << u"host=file"_s << u"host=file"_s;
        QTest::newRow("neither: the data files") << u"-"_s << u"-"_s << QString();
        QTest::newRow("blanks around it") << u"  host=env  "_s << u"-"_s << u"host=env"_s;
        QTest::newRow("several hosts in the settings")
            << u"-"_s << u"postgresql://a:5432,b:5433/db"_s << u"postgresql://a:5432,b:5433/db"_s;
    }
    void environmentWinsOverSettings()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(QString, chosen);
        TestDir dir;
        if (setting != u"-"_s)
            storeSetting(dir, setting);
        const EnvironmentVariable restore("TRELVANE_SERVER", environment);
        SettingsManager settings;
        settings.open();
        QCOMPARE(chosenServer(settings), chosen);
    }

    // A settings file written by hand: a subsection whose name sorts before
    // the value's name ([Store/Backup] before Server) must not hide the
    // section's own values, at this start and at the next one, after
    // shutdown has written the preserved setting back.
    void handWrittenSettingsFile_data()
    {
        QTest::addColumn<QString>("text"); // %1: the server
        QTest::addColumn<int>("tabletMode");
        QTest::newRow("plain") << u"[Preserved]\nGLO:TabletMode=1\n\n[Store]\nServer=%1\n"_s << 1;
        QTest::newRow("a subsection of the store")
            << u"[Store]\nServer=%1\n\n[Store/Backup]\nServer=host=elsewhere\n"_s << 0;
        QTest::newRow("a subsection of the preserved setting")
            << u"[Preserved]\nGLO:TabletMode=1\n\n[Preserved/Earlier]\nGLO:TabletMode=0\n\n[Store]\nServer=%1\n"_s << 1;
    }
    void handWrittenSettingsFile()
    {
        QFETCH(QString, text);
        QFETCH(int, tabletMode);
        const QString server = m_server->connectionString(m_database);
        TestDir dir;
        const EnvironmentVariable environment("TRELVANE_SERVER", u"-"_s);
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile(dir)).absolutePath()));
        QFile file(settingsFile(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.arg(server).toUtf8());
        file.close();
        for (int run = 1; run <= 2; ++run) { // the second start reads what the first wrote back
            Glo::reset();
            DataContext::setServer(QString());
            ScriptedPresenter presenter;
            Startup startup;
            startup.setMediaChecks({});
            QVERIFY(startup.start());
            QVERIFY(presenter.shown().isEmpty());
            QCOMPARE(DataContext::server(), server);
            QCOMPARE(Glo::tabletMode(), tabletMode);
            startup.shutdown();
        }
    }

    void withoutServerTheDataFiles()
    {
        DataContext::setServer(u"host=left-over"_s);
        StartWith run(QString(), false);
        QVERIFY(run.startup.start());
        QCOMPARE(DataContext::server(), QString());
        QVERIFY(run.startup.context());
        QVERIFY(run.presenter.shown().isEmpty());
    }

    void usesAReachableServer_data()
    {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("from the environment") << true;
        QTest::newRow("from the settings") << false;
    }
    void usesAReachableServer()
    {
        QFETCH(bool, fromEnvironment);
        // The server does not ask for it; it must only never be shown or written.
        const QString server = m_server->connectionString(m_database) + u" password="_s + kPassword;
        StartWith run(server, fromEnvironment);
        QVERIFY(run.startup.start());
        QVERIFY(run.presenter.shown().isEmpty());
        QCOMPARE(DataContext::server(), server);
        QVERIFY(run.startup.context());
        run.startup.shutdown();

        // The file holds the user's setting without its password, and the
        // preserved tablet mode, nothing else.
        QSettings file(settingsFile(run.dir), QSettings::IniFormat);
        QStringList keys = file.allKeys();
        keys.sort();
        QStringList expected{u"Preserved/GLO:TabletMode"_s};
        if (!fromEnvironment)
            expected.append(u"Store/Server"_s);
        QCOMPARE(keys, expected);
        if (!fromEnvironment)
            QCOMPARE(file.value(u"Store/Server"_s).toString(), m_server->connectionString(m_database));
        QFile raw(settingsFile(run.dir));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains(kPassword.toUtf8()));
    }

    // What is saved of a server setting with a password in it.
    void passwordIsNotSaved_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("saved"); // empty: the setting is gone
        QTest::newRow("keyword form") << u"host=db password=Wh1sper dbname=t"_s << u"host=db dbname=t"_s;
        QTest::newRow("quoted, last") << u"host=db password = 'Wh1 \\'sper'"_s << u"host=db"_s;
        QTest::newRow("URI user information") << u"postgresql://ann:Wh1sper@db:5432/t"_s << u"postgresql://ann@db:5432/t"_s;
        QTest::newRow("URI parameter")
            << u"postgresql://ann@db/t?password=Wh1sper&sslmode=require"_s << u"postgresql://ann@db/t?sslmode=require"_s;
        QTest::newRow("URI parameter, last") << u"postgresql://db/t?sslmode=require&password=Wh1sper"_s
                                             << u"postgresql://db/t?sslmode=require"_s;
        QTest::newRow("no password") << u"host=db dbname=t"_s << u"host=db dbname=t"_s;
    }
    void passwordIsNotSaved()
    {
        QFETCH(QString, written);
        QFETCH(QString, saved);
        TestDir dir;
        storeSetting(dir, written);
        {
            SettingsManager settings;
            settings.open();
            QCOMPARE(chosenServer(settings), written); // in memory as written
            settings.savePreserved();
            settings.close();
        }
        QSettings file(settingsFile(dir), QSettings::IniFormat);
        QCOMPARE(file.value(u"Store/Server"_s).toString(), saved);
        QFile raw(settingsFile(dir));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("Wh1"));
    }

    void failingServerIsNamedAndNothingStaysOpen_data()
    {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("reason"); // a part of it
        QTest::newRow("a socket folder without a server")
            << true << u"host={sock}/none dbname=d"_s << u"{sock}/none"_s << u"No such file or directory"_s;
        QTest::newRow("a refused port, with a password")
            << false << u"postgresql://ann:Wh1sper@127.0.0.1:{port}/d"_s << u"127.0.0.1"_s
            << u"Connection refused"_s;
        QTest::newRow("a role the server does not know")
            << false << u"host={sock} user=stranger dbname=postgres"_s << u"{sock}"_s
            << u"role \"stranger\" does not exist"_s;
        QTest::newRow("a badly encoded password")
            << true << u"postgresql://ann:Wh1sper%zz@127.0.0.1/d"_s << QString() << u"percent-encoded"_s;
    }
    void failingServerIsNamedAndNothingStaysOpen()
    {
        QFETCH(bool, fromEnvironment);
        QFETCH(QString, server);
        QFETCH(QString, host);
        QFETCH(QString, reason);
        server = m_server->expand(server);
        host = m_server->expand(host);
        StartWith run(server, fromEnvironment);
        Startup &startup = run.startup;
        QVERIFY(!startup.start());

        QCOMPARE(run.presenter.shown().size(), 1);
        const Message &m = run.presenter.shown().constFirst();
        QCOMPARE(m.caption, u"Trelvane"_s);
        QCOMPARE(m.icon, MessageIcon::Critical);
        const QString first = host.isEmpty() ? u"Cannot connect to the database server|"_s
                                             : u"Cannot connect to the database server on "_s + host + u"|"_s;
        QVERIFY2(m.text.startsWith(first), qPrintable(m.text));
        QVERIFY2(m.text.contains(reason), qPrintable(m.text));
        QVERIFY2(m.text.endsWith(u"  Press OK to end this application"_s), qPrintable(m.text));
        QVERIFY2(!m.text.contains(kPassword), qPrintable(m.text));

        // The store was left alone and nothing is open.
        QCOMPARE(DataContext::server(), QString());
        QVERIFY(!startup.context());
        QVERIFY(!startup.settings().isOpen());
        QVERIFY(!startup.keySender().isRunning());
        QVERIFY(!MediaEngine::isSetUp());
        QCOMPARE(startup.trace().constLast(), u"abandon start"_s);
        const qsizetype steps = startup.trace().size();
        startup.shutdown();
        QCOMPARE(startup.trace().size(), steps);
    }

    // A server that asks for a password: libpq finds it in the password file
    // or PGPASSWORD; a missing or wrong one is named with where it belongs.
    void passwordsComeFromLibpq_data()
    {
        QTest::addColumn<QString>("passwordFile"); // its line, "-": none
        QTest::addColumn<QString>("environment");  // PGPASSWORD, "-": unset
        QTest::addColumn<QString>("inString");     // password= in the string, "-": none
        QTest::addColumn<QString>("typed");        // into the password window, "-": none asked, "": Cancel
        QTest::addColumn<QString>("reason");       // a part of the message; empty: connected
        QTest::newRow("the password file") << u"*:*:*:trelvane:Sesame"_s << u"-"_s << u"-"_s << u"-"_s << QString();
        QTest::newRow("PGPASSWORD") << u"-"_s << u"Sesame"_s << u"-"_s << u"-"_s << QString();
        QTest::newRow("none, typed") << u"-"_s << u"-"_s << u"-"_s << u"Sesame"_s << QString();
        QTest::newRow("none, the window cancelled")
            << u"-"_s << u"-"_s << u"-"_s << QString() << u"no password supplied"_s;
        QTest::newRow("none, a wrong one typed")
            << u"-"_s << u"-"_s << u"-"_s << kPassword << u"password authentication failed"_s;
        QTest::newRow("a wrong one in the file")
            << u"*:*:*:trelvane:Wh1sper"_s << u"-"_s << u"-"_s << u"-"_s << u"password authentication failed"_s;
        QTest::newRow("a wrong one in the string")
            << u"-"_s << u"-"_s << kPassword << u"-"_s << u"password authentication failed"_s;
    }
    void passwordsComeFromLibpq()
    {
        QFETCH(QString, passwordFile);
        QFETCH(QString, environment);
        QFETCH(QString, inString);
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        if (!m_locked) { // one for all rows
            m_locked = std::make_unique<PgTestServer>();
            QVERIFY2(m_locked->isRunning(), qPrintable(m_locked->errorString()));
            QVERIFY2(!m_locked->createDatabase().isEmpty(), qPrintable(m_locked->errorString()));
            QVERIFY2(m_locked->requirePassword(u"Sesame"_s), qPrintable(m_locked->errorString()));
        }

        TestDir dir;
        QFile file(dir.file(u"pgpass"_s));
        if (passwordFile != u"-"_s) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(passwordFile.toUtf8() + '\n');
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        const EnvironmentVariable passFile("PGPASSFILE", file.fileName());
        const EnvironmentVariable passWord("PGPASSWORD", environment);
        QString connection = m_locked->connectionString(u"t1"_s);
        if (inString != u"-"_s)
            connection += u" password="_s + inString;
        ScriptedPresenter presenter;
        // The password window: its field hides what is typed.
        bool asked = false;
        QTimer answer;
        answer.setInterval(50);
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget *window = QApplication::activeModalWidget();
            if (asked || !window || window->objectName() != u"PasswordWindow"_s)
                return;
            asked = true;
            auto *field = window->findChild<QLineEdit *>(u"PASSWORD"_s);
            QVERIFY(field);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QTest::keyClicks(field, typed);
            QTest::keyClick(field, typed.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        });
        answer.start();

        QCOMPARE(chooseStore(connection), reason.isEmpty());
        answer.stop();
        QCOMPARE(asked, typed != u"-"_s);
        QCOMPARE(DataContext::server().isEmpty(), !reason.isEmpty());
        if (reason.isEmpty()) // the typed password is kept for this run
            QCOMPARE(DataContext::server(), typed == u"-"_s ? connection : connection + u" password='Sesame'"_s);
        QCOMPARE(presenter.shown().size(), reason.isEmpty() ? 0 : 1);
        if (reason.isEmpty())
            return;
        const QString text = presenter.shown().constFirst().text;
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(text.contains(u"|The password is read from ~/.pgpass or PGPASSWORD."_s), qPrintable(text));
        QVERIFY2(!text.contains(kPassword), qPrintable(text));
    }

    // A server slow to answer: while the trial connection waits, a window
    // names the server; when the answer comes (here the timeout) it is gone
    // and the message says why.
    void slowServerShowsWhatTheProgramWaitsFor()
    {
        // A socket that listens and never answers: the system takes the
        // connection, nobody reads from it.
        const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(silent >= 0);
        const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(silent, 4) == 0);
        QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const QString connection =
            u"host=127.0.0.1 port=%1 user=ann dbname=d connect_timeout=2"_s.arg(ntohs(address.sin_port));
        ScriptedPresenter presenter;
        QStringList seen;
        auto shown = [] {
            QList<QLabel *> labels;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *label = window->findChild<QLabel *>(u"CONNECTING"_s); label && window->isVisible())
                    labels.append(label);
            }
            return labels;
        };
        QTimer look;
        look.setInterval(100);
        connect(&look, &QTimer::timeout, this, [&] {
            for (QLabel *label : shown())
                seen.append(label->text());
        });
        look.start();
        QVERIFY(!chooseStore(connection));
        look.stop();

        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.constFirst(), u"Connecting to the database server on 127.0.0.1\u2026"_s);
        QVERIFY(shown().isEmpty());
        QCOMPARE(presenter.shown().size(), 1);
        const QString text = presenter.shown().constFirst().text;
        QVERIFY2(text.startsWith(u"Cannot connect to the database server on 127.0.0.1|"_s), qPrintable(text));
        QVERIFY2(text.contains(u"timeout expired"_s), qPrintable(text));
        QCOMPARE(DataContext::server(), QString());
    }

    // A server that stops answering while the program reads: after the
    // notice delay a small window says what the program waits for, the other
    // windows go on repainting, and its Cancel ends the read with the read
    // failure; the window is gone afterwards.
    void stalledServerWaitNoticeCancels()
    {
        const QString database = m_server->createDatabase();
        QVERIFY2(!database.isEmpty(), qPrintable(m_server->errorString()));
        DataContext::setServer(m_server->connectionString(database));
        ShownMessages presenter;
        DataContext context;
        FileManager &persons = context.persons();
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        persons.buffer().setText(Per::TITLE, u"Anna"_s);
        QCOMPARE(persons.insert(), StoreStatus::Ok);
        const qint32 anna = persons.buffer().number(Per::ID_PERSON);

        const pid_t backend = pid_t(m_server->sessionProcess(database));
        QVERIFY2(backend > 0, qPrintable(m_server->errorString()));
        DataContext::setServerWaitLimits(300, 20000);
        const auto resume = qScopeGuard([backend] {
            ::kill(backend, SIGCONT);
            DataContext::setServerWaitLimits(DataContext::kServerNoticeAfterMs, DataContext::kServerGiveUpAfterMs);
        });
        QCOMPARE(::kill(backend, SIGSTOP), 0);

        PaintCounter window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString noticeText;
        QString noticeTitle;
        int paintsWithNotice = -1;
        QTimer act;
        act.setInterval(30);
        connect(&act, &QTimer::timeout, this, [&] {
            window.update();
            auto *notice = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!notice || notice->objectName() != u"trelvaneWaitNotice"_s)
                return;
            if (paintsWithNotice < 0) { // first seen: let the frame repaint a few times first
                paintsWithNotice = window.paints;
                noticeText = notice->labelText();
                noticeTitle = notice->windowTitle();
                return;
            }
            if (window.paints >= paintsWithNotice + 2) {
                auto *cancel = notice->findChild<QPushButton *>();
                QVERIFY(cancel);
                QCOMPARE(cancel->text(), u"Cancel"_s);
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        act.start();
        persons.buffer().setNumber(Per::ID_PERSON, anna);
        QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Failed);
        act.stop();

        QCOMPARE(noticeTitle, u"Database Server"_s);
        QCOMPARE(noticeText, u"Waiting for the database server to answer\u2026"_s);
        QVERIFY(window.paints >= paintsWithNotice + 2);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(presenter.texts,
                 QStringList{u"File Access Error: File Persons could not be opened.  Error: the wait for the database "
                             "server was cancelled."_s});
    }

    // The whole program: status 1, the message, no window and no data file.
    void programEndsOnAFailingServer()
    {
        TestDir dir;
        const QString server = u"host=127.0.0.1 port=%1 user=ann password=%2"_s
                                   .arg(PgTestServer::unusedTcpPort())
                                   .arg(kPassword);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, dir.file(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, dir.file(u"share"_s)); // an empty start folder uses the default one
        env.insert(u"TRELVANE_STORESERVER_CHILD"_s, u"1"_s);
        env.insert(u"TRELVANE_SERVER"_s, server);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(dir.path());
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the program did not end");
        }
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 1, qPrintable(output + errors));
        QVERIFY2(output.startsWith(u"message: Trelvane: Cannot connect to the database server on 127.0.0.1\n"_s),
                 qPrintable(output));
        QVERIFY2(output.contains(u"Connection refused"_s), qPrintable(output));
        QCOMPARE(output.count(u"message: "_s), 1);
        QVERIFY(!output.contains(u"opened"_s));
        QVERIFY2(!output.contains(kPassword) && !errors.contains(kPassword), qPrintable(output + errors));
        QCOMPARE(QDir(dir.path()).entryList({u"*.tps"_s}, QDir::Files), QStringList());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TRELVANE_STORESERVER_CHILD"))
        return test::runProgramPrinting(argc, argv);
    QApplication app(argc, argv);
    TestStoreServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storeserver.moc"
