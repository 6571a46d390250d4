// The sender thread: start and stop, the SENDDELAY option, and the end of the
// session (SIGTERM, SIGHUP) reaching the main thread as a close-down request.

#include "input/keysenderclass.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <csignal>
#include <unistd.h>

using namespace trelvane;

namespace {
// Receives the close-down request on the main thread.
class CloseDownReceiver : public QObject {
    Q_OBJECT
public:
    // The thread closeDown ran on, so the test can check that the request reached the main thread.
    QThread *handledOn = nullptr;
Q_SIGNALS:
    void closeDownRequested();

public:
    // Reached through a queued invocation, it runs on the receiver's thread, records that thread,
    // then emits the signal the spy waits for.
    void closeDown()
    {
        handledOn = QThread::currentThread();
        Q_EMIT closeDownRequested();
    }
};
} // namespace

class TestKeySenderClass : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startAndStop()
    {
        KeySenderClass sender;
        QVERIFY(!sender.isRunning());
        // start() keeps the delay and delimiters it is given, and records "Initialized" in the
        // status history.
        sender.start(3, QStringLiteral("[]"));
        QVERIFY(sender.isRunning());
        QVERIFY(!sender.isBusy());
        QCOMPARE(sender.delay(), 3);
        QCOMPARE(sender.delimiters(), QStringLiteral("[]"));
        QCOMPARE(sender.statusHistory(), QStringList{QStringLiteral("Initialized")});
        sender.start(9, QStringLiteral("<>")); // already running: nothing changes
        QCOMPARE(sender.delay(), 3);
        sender.stop();
        QVERIFY(!sender.isRunning());
        // stop() appends "Uninitialized" to the history rather than replacing it.
        QCOMPARE(sender.statusHistory(), (QStringList{QStringLiteral("Initialized"), QStringLiteral("Uninitialized")}));
        sender.stop(); // twice is harmless
        sender.start(3, QStringLiteral("[]")); // and it starts again
        QVERIFY(sender.isRunning());
    } // the destructor stops it

    void sendDelay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("delay");
        // 3 is the default passed in. Zero, negative and non-numeric values fall back to it. The
        // name matches in any case, and the value may follow '=', a blank, or come as the next
        // argument. A longer name is a different option.
        QTest::newRow("none") << QStringList{QStringLiteral("trelvane")} << 3;
        QTest::newRow("zero") << QStringList{QStringLiteral("trelvane"), QStringLiteral("SENDDELAY=0")} << 3;
        QTest::newRow("negative") << QStringList{QStringLiteral("trelvane"), QStringLiteral("SENDDELAY=-1")} << 3;
        QTest::newRow("five") << QStringList{QStringLiteral("trelvane"), QStringLiteral("SENDDELAY=5")} << 5;
        QTest::newRow("junk") << QStringList{QStringLiteral("trelvane"), QStringLiteral("SENDDELAY=abc")} << 3;
        QTest::newRow("with a blank") << QStringList{QStringLiteral("trelvane"), QStringLiteral("SENDDELAY 7")} << 7;
        QTest::newRow("two arguments") << QStringList{QStringLiteral("trelvane"), QStringLiteral("senddelay"),
                                                      QStringLiteral("9")} << 9;
        QTest::newRow("other option") << QStringList{QStringLiteral("trelvane"), QStringLiteral("SENDDELAYS=8")} << 3;
    }
    void sendDelay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, delay);
        // The static reader and start() with the same arguments must give the same delay.
        QCOMPARE(KeySenderClass::sendDelay(arguments, 3), delay);
        KeySenderClass sender;
        sender.start(3, QStringLiteral("[]"), arguments);
        QCOMPARE(sender.delay(), delay);
    }

    void endOfSessionClosesDown_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endOfSessionClosesDown()
    {
        QFETCH(int, signalNumber);
        CloseDownReceiver receiver;
        QSignalSpy requested(&receiver, &CloseDownReceiver::closeDownRequested);
        KeySenderClass sender;
        // The handler is not run on the main thread, so it only queues closeDown there. The spy's
        // wait runs the event loop that delivers it.
        sender.setCloseDownHandler([&receiver] {
            QMetaObject::invokeMethod(&receiver, &CloseDownReceiver::closeDown, Qt::QueuedConnection);
        });
        sender.start(3, QStringLiteral("[]"));
        QVERIFY(::kill(getpid(), signalNumber) == 0); // blocked in every thread: only the sender takes it
        QVERIFY(requested.wait(10000));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(receiver.handledOn, QThread::currentThread()); // on the main thread
        // The sender ends on its own after the request, so the check is retried until it has
        // stopped.
        QTRY_VERIFY(!sender.isRunning()); // the sender ended itself
        QCOMPARE(sender.statusHistory(), (QStringList{QStringLiteral("Initialized"), QStringLiteral("Uninitialized")}));
        // Stopping a sender that has already ended must change nothing.
        sender.stop();
    }

    void stopWithoutSignalAsksNothing()
    {
        int calls = 0;
        {
            KeySenderClass sender;
            // Leaving the block destroys the sender, which stops it. The handler answers only the
            // signals, so it must not be called.
            sender.setCloseDownHandler([&calls] { ++calls; });
            sender.start(3, QStringLiteral("[]"));
        }
        QCOMPARE(calls, 0);
    }
};

int main(int argc, char **argv)
{
    // As the program does: before any thread exists.
    KeySenderClass::blockTerminationSignals();
    QCoreApplication app(argc, argv);
    TestKeySenderClass test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keysenderclass.moc"
