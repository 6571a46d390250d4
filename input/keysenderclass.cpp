/*
 * Runs one worker thread that waits on a signalfd for SIGTERM or SIGHUP and on an eventfd that
 * stop() writes to. start blocks the signals, creates both descriptors, and returns only once the
 * worker has reported "Initialized". The worker ends on a signal, on a wake-up or when poll fails;
 * it then reports "Uninitialized", clears m_running, and calls the close-down handler only when a
 * signal ended it. m_ics guards all shared state, and it is never held while joining or while
 * calling status or the handler.
 */
#include "input/keysenderclass.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <future>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcKeySender, "trelvane.input.keysender", QtWarningMsg)

namespace trelvane {

namespace {
// The same set is blocked and watched: a signalfd reads a signal only while it stays blocked.
sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

KeySenderClass::KeySenderClass() = default;

KeySenderClass::~KeySenderClass() { stop(); }

void KeySenderClass::blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int KeySenderClass::sendDelay(const QStringList &arguments, int delay)
{
    // Accepts forms such as "/SENDDELAY=15" or "senddelay 15" in one argument. A bare "SENDDELAY"
    // takes the next argument. The first argument that matches ends the search, so {"SENDDELAY",
    // "0"} falls back to `delay`, because 0 is not greater than 0.
    static const QRegularExpression joined(QStringLiteral("^/?SENDDELAY[=\\s]\\s*(\\S+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression alone(QStringLiteral("^/?SENDDELAY$"), QRegularExpression::CaseInsensitiveOption);
    QString value;
    bool found = false;
    for (qsizetype i = 0; i < arguments.size() && !found; ++i) {
        const QString argument = arguments.at(i).trimmed();
        if (const QRegularExpressionMatch m = joined.match(argument); m.hasMatch()) {
            value = m.captured(1);
            found = true;
        } else if (alone.match(argument).hasMatch() && i + 1 < arguments.size()) {
            value = arguments.at(i + 1).trimmed();
            found = true;
        }
    }
    bool ok = false;
    const int n = value.toInt(&ok);
    return found && ok && n > 0 ? n : delay;
}

void KeySenderClass::setCloseDownHandler(CloseDownHandler handler)
{
    QMutexLocker lock(&m_ics);
    m_closeDown = std::move(handler);
}

void KeySenderClass::start(int delay, const QString &delimiters, const QStringList &arguments)
{
    QMutexLocker lock(&m_ics);
    if (m_running)
        return;
    // After a worker that ended itself through a signal, m_running is already false but the thread
    // is still joinable, and its eventfd is still open.
    if (m_thread.joinable()) // a worker that ended on its own
        m_thread.join();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    m_delay = sendDelay(arguments, delay);
    // Only the first two characters are kept.
    m_delimiters = delimiters.left(2);
    m_busy = false;

    // The worker must never take the signals' default action, whatever
    // the caller did.
    blockTerminationSignals();
    const sigset_t set = terminationSignals();
    const int signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (signalFd < 0 || wakeFd < 0) {
        qCWarning(lcKeySender) << "cannot watch for the end of the session:" << strerror(errno);
        if (signalFd >= 0)
            ::close(signalFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        return;
    }
    m_wakeFd = wakeFd;
    m_running = true;
    // The lock is released before the wait because report() takes m_ics, so waiting while holding
    // it would block both threads. Because start waits here, `started`, which the worker captures
    // by reference, still exists when set_value runs.
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    m_thread = std::thread([this, signalFd, wakeFd, &started] {
        report(QStringLiteral("Initialized"));
        started.set_value();
        run(signalFd, wakeFd);
    });
    lock.unlock();
    ready.wait();
}

void KeySenderClass::run(int signalFd, int wakeFd)
{
    bool closeDown = false;
    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // Waits with no timeout; an interrupted poll simply starts again.
        const int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcKeySender) << "poll failed:" << strerror(errno);
            break;
        }
        // The wake-up is checked first, so when both descriptors are ready, stop wins over the
        // signal.
        if (fds[1].revents)
            break; // stop() asked the worker to end
        if (fds[0].revents) {
            signalfd_siginfo info{};
            // A short read leaves closeDown false and goes back to polling.
            if (read(signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                qCDebug(lcKeySender) << "termination signal" << info.ssi_signo;
                closeDown = true;
                break;
            }
        }
    }
    ::close(signalFd);

    // The handler is copied under the lock and called without it, so the handler can take m_ics
    // itself.
    CloseDownHandler handler;
    {
        QMutexLocker lock(&m_ics);
        handler = m_closeDown;
    }
    report(QStringLiteral("Uninitialized"));
    {
        QMutexLocker lock(&m_ics);
        // m_running is false before the handler runs, so a start that follows joins this thread
        // and begins a new one.
        m_running = false;
    }
    // The session is ending: the main thread closes the program down.
    if (closeDown && handler)
        handler();
}

// The lock is dropped while joining because the ending worker takes m_ics in report() and in
// run(). Joining a worker that ended itself returns at once.
void KeySenderClass::stop()
{
    QMutexLocker lock(&m_ics);
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        if (write(m_wakeFd, &one, sizeof one) < 0)
            qCWarning(lcKeySender) << "cannot wake the worker:" << strerror(errno);
    }
    std::thread worker = std::move(m_thread);
    lock.unlock();
    if (worker.joinable())
        worker.join();
    lock.relock();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    m_running = false;
}

bool KeySenderClass::isRunning() const
{
    QMutexLocker lock(&m_ics);
    return m_running;
}

bool KeySenderClass::isBusy() const
{
    QMutexLocker lock(&m_ics);
    return m_busy;
}

int KeySenderClass::delay() const
{
    QMutexLocker lock(&m_ics);
    return m_delay;
}

QString KeySenderClass::delimiters() const
{
    QMutexLocker lock(&m_ics);
    return m_delimiters;
}

QStringList KeySenderClass::statusHistory() const
{
    QMutexLocker lock(&m_ics);
    return m_statuses;
}

// report() calls this outside the lock, so an override can call statusHistory() or the other
// getters.
void KeySenderClass::status(const QString &) {}

void KeySenderClass::report(const QString &text)
{
    {
        QMutexLocker lock(&m_ics);
        m_statuses.append(text);
    }
    status(text);
}

} // namespace trelvane
