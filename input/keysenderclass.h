#pragma once
// The sender thread: a worker started once at start-up and stopped at the
// end, which watches for the end of the session. When the session ends or
// the program is told to terminate (SIGTERM, SIGHUP), the worker ends itself
// and asks the program's main thread to close down through its close-down
// handler.
//
// The signals must be blocked in every thread of the process, so that only
// the worker receives them: call blockTerminationSignals() first thing in
// main(), before any thread exists.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <thread>

namespace trelvane {

class KeySenderClass {
public:
    KeySenderClass();
    virtual ~KeySenderClass(); // stop(); a subclass overriding status() calls stop() in its own destructor

    KeySenderClass(const KeySenderClass &) = delete;
    KeySenderClass &operator=(const KeySenderClass &) = delete;

    // Blocks SIGTERM and SIGHUP in the calling thread (and the threads it
    // starts afterwards).
    static void blockTerminationSignals();

    // The delay given by "SENDDELAY=<n>" or "SENDDELAY <n>" among the program
    // arguments when it is greater than 0, otherwise `delay`.
    static int sendDelay(const QStringList &arguments, int delay);

    // Called on the worker thread when the session ends; it must only post
    // work to the main thread (e.g. a queued call).
    using CloseDownHandler = std::function<void()>;
    void setCloseDownHandler(CloseDownHandler handler);

    // Sets the delay (tens of milliseconds; "SENDDELAY" among `arguments`
    // replaces it) and the delimiters, and starts the worker. Returns once
    // the worker watches for the signals. Does nothing while running.
    void start(int delay, const QString &delimiters, const QStringList &arguments = {});
    // Asks the worker to end and waits for it. Does nothing when not running.
    void stop();

    bool isRunning() const; // THREAD set
    bool isBusy() const;    // BUSY
    int delay() const;
    QString delimiters() const;
    // The statuses reported so far, in order ("Initialized", "Uninitialized").
    QStringList statusHistory() const;

protected:
    // Called on the worker thread as it starts and ends; no behaviour of its own.
    virtual void status(const QString &text);

private:
    void run(int signalFd, int wakeFd);
    void report(const QString &text);

    mutable QMutex m_ics; // guards everything below
    std::thread m_thread;
    bool m_running = false; // THREAD
    bool m_busy = false;    // BUSY: no command is ever queued, so it stays false
    int m_delay = 0;        // DELAY
    QString m_delimiters;   // DELIMITERS
    int m_wakeFd = -1;      // tells the worker to end
    CloseDownHandler m_closeDown;
    QStringList m_statuses;
};

} // namespace trelvane
