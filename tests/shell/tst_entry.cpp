// The whole program in a process of its own: a termination signal (as sent
// when the session ends) closes it down through its normal path, which
// saves the preserved setting, and the process ends with status 0.
//
// The child is this test program started again with TRELVANE_ENTRY_CHILD set:
// it installs a presenter that answers the tablet question from
// TRELVANE_ENTRY_ANSWER ("yes" or "no"), prints "asked" once it has been asked
// and answers every other message with its default; it prints "opened" once
// the frame has opened its first dossier window. Then it runs the program's
// entry exactly as main() does.

#include "base/messages.h"
#include "shell/bg.h"
#include "shell/entry.h"
#include "support/testdir.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>

using namespace trelvane;
using namespace Qt::StringLiterals;

namespace {

class ChildPresenter : public MessagePresenter {
public:
    MessageButton present(const Message &m) override
    {
        std::printf("message: %s: %s\n", qPrintable(m.caption), qPrintable(m.displayText()));
        if (m.text == u"Would you like to use tablet mode?"_s) {
            const bool yes = qgetenv("TRELVANE_ENTRY_ANSWER") == "yes";
            std::printf("asked\n");
            std::fflush(stdout);
            return yes ? MessageButton::Yes : MessageButton::No;
        }
        std::fflush(stdout);
        return m.defaultButton != MessageButton::None ? m.defaultButton : MessageButton::Ok;
    }
};

// In the child: reports once the frame has opened (polled from the
// program's own event loop, which exists only once the entry has made the application).
void watchFrame()
{
    if (!qEnvironmentVariableIsSet("TRELVANE_ENTRY_CHILD"))
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (Bg *frame = Bg::current(); frame && frame->isOpened()) {
            std::printf("opened\n");
            std::fflush(stdout);
            timer->stop();
        }
    });
    timer->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(watchFrame)

int runChild(int argc, char **argv)
{
    ChildPresenter presenter;
    Messages::setPresenter(&presenter);
    const int status = runTrelvane(argc, argv);
    Messages::setPresenter(nullptr);
    std::printf("ended %d\n", status);
    std::fflush(stdout);
    return status;
}

} // namespace

class TestEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void terminationClosesDownAndSaves_data()
    {
        QTest::addColumn<QString>("stored"); // "-": none yet
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QByteArray>("sendAfter"); // the child's line after which the signal goes
        QTest::addColumn<QString>("written");
        QTest::newRow("first run, yes, SIGTERM at the question")
            << u"-"_s << u"yes"_s << int(SIGTERM) << QByteArray("asked\n") << u"1"_s;
        QTest::newRow("on, no, SIGTERM at the question")
            << u"1"_s << u"no"_s << int(SIGTERM) << QByteArray("asked\n") << u"0"_s;
        QTest::newRow("off, yes, SIGHUP at the question")
            << u"0"_s << u"yes"_s << int(SIGHUP) << QByteArray("asked\n") << u"1"_s;
        QTest::newRow("on, no, SIGTERM with a dossier open")
            << u"1"_s << u"no"_s << int(SIGTERM) << QByteArray("opened\n") << u"0"_s;
        QTest::newRow("first run, yes, SIGHUP with a dossier open")
            << u"-"_s << u"yes"_s << int(SIGHUP) << QByteArray("opened\n") << u"1"_s;
    }
    void terminationClosesDownAndSaves()
    {
        QFETCH(QString, stored);
        QFETCH(QString, answer);
        QFETCH(int, signalNumber);
        QFETCH(QByteArray, sendAfter);
        QFETCH(QString, written);

        test::TestDir dir;
        const QString settingsFile = dir.file(u"config/Corvantis/Trelvane.conf"_s);
        if (stored != u"-"_s) {
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue(u"Preserved/GLO:TabletMode"_s, stored);
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, dir.file(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, dir.file(u"share"_s)); // an empty start folder uses the default one
        env.insert(u"TRELVANE_ENTRY_CHILD"_s, u"1"_s);
        env.insert(u"TRELVANE_ENTRY_ANSWER"_s, answer);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(dir.path());
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());

        QByteArray output;
        while (!output.contains(sendAfter)) {
            QVERIFY2(child.waitForReadyRead(60000), output.constData());
            output += child.readAllStandardOutput();
        }
        QVERIFY(::kill(pid_t(child.processId()), signalNumber) == 0);
        QVERIFY(child.waitForFinished(60000));
        output += child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        QVERIFY2(output.contains("ended 0\n"), output.constData());

        QVERIFY(QFile::exists(settingsFile));
        QSettings settings(settingsFile, QSettings::IniFormat);
        QCOMPARE(settings.value(u"Preserved/GLO:TabletMode"_s).toString(), written);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TRELVANE_ENTRY_CHILD"))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestEntry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entry.moc"
