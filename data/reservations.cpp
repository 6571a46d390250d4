#include "data/reservations.h"

#include "data/datacontext.h"
#include "data/server_p.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trelvane::Reservations {

namespace {

constexpr char kMarksPrefix[] = ".trelvane-reserved-";
// A marks file before its lock is held: never taken for a dead copy's.
constexpr char kNewPrefix[] = ".trelvane-reserving-";

using Mark = std::pair<QString, qint64>; // data file name, position

// The marks file of this copy in one folder. Lines "+ <file> <position>"
// and "- <file> <position>" are appended (one write each), so a copy killed
// while writing leaves at most its last line torn.
struct Marks {
    int fd = -1;
    QString path;
    std::vector<Mark> held;
};

// Set once the registry is gone at the program's end (a context released
// later has nothing to tell).
std::atomic<bool> g_registryGone{false};

class Registry {
public:
    ~Registry()
    {
        g_registryGone = true;
        // The program ends: a marks file still naming records (their
        // removal failed) stays for the next start, which removes them.
        for (auto &[folder, marks] : m_byFolder)
            ::close(marks.fd);
    }

    void change(const QString &folder, const Mark &mark, bool hold)
    {
        QMutexLocker lock(&m_mutex);
        auto found = m_byFolder.find(folder);
        if (found == m_byFolder.end()) {
            if (!hold)
                return;
            Marks marks;
            if (!create(folder, marks))
                return; // the reservation works all the same; only a crash would leave it
            found = m_byFolder.emplace(folder, std::move(marks)).first;
        }
        Marks &marks = found->second;
        const auto at = std::find(marks.held.begin(), marks.held.end(), mark);
        if (hold == (at != marks.held.end()))
            return;
        if (hold) {
            marks.held.push_back(mark);
        } else {
            marks.held.erase(at);
            if (marks.held.empty()) {
                // Nothing held: no file left behind. A start that opened it
                // meanwhile finds the name gone and leaves it alone.
                ::unlink(QFile::encodeName(marks.path).constData());
                ::close(marks.fd);
                m_byFolder.erase(found);
                return;
            }
        }
        const QByteArray line = QByteArray(hold ? "+ " : "- ") + QFile::encodeName(mark.first) + ' ' +
                                QByteArray::number(mark.second) + '\n';
        const ssize_t written = ::write(marks.fd, line.constData(), size_t(line.size()));
        Q_UNUSED(written) // a mark that cannot be written only leaves the record to this run's own cleanup
    }

private:
    static bool create(const QString &folder, Marks &marks)
    {
        static std::atomic<int> serial{0};
        const QString stem = QString::number(::getpid()) + QLatin1Char('-') +
                             QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-');
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name = stem + QString::number(serial++);
            const QString fresh = QDir(folder).filePath(QLatin1String(kNewPrefix) + name);
            const QByteArray freshPath = QFile::encodeName(fresh);
            const int fd = ::open(freshPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            // Locked before it takes the name a start looks for, so it is
            // never seen unlocked while this copy runs.
            const QString path = QDir(folder).filePath(QLatin1String(kMarksPrefix) + name);
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
                ::rename(freshPath.constData(), QFile::encodeName(path).constData()) != 0) {
                ::unlink(freshPath.constData());
                ::close(fd);
                return false;
            }
            marks.fd = fd;
            marks.path = path;
            return true;
        }
        return false;
    }

    QMutex m_mutex;
    std::map<QString, Marks> m_byFolder;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// The marks a file names, its lines replayed in order.
std::vector<Mark> readMarks(int fd)
{
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, text.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, got);
    }
    std::set<Mark> held;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || (parts[0] != "+" && parts[0] != "-"))
            continue; // torn
        bool ok = false;
        const Mark mark{QFile::decodeName(parts[1]), parts[2].toLongLong(&ok)};
        if (!ok || mark.second <= 0)
            continue;
        if (parts[0] == "+")
            held.insert(mark);
        else
            held.erase(mark);
    }
    return {held.begin(), held.end()};
}

} // namespace

void hold(const QString &folder, const QString &fileName, qint64 position)
{
    if (!g_registryGone)
        registry().change(folder, {fileName, position}, true);
}

void release(const QString &folder, const QString &fileName, qint64 position)
{
    if (!g_registryGone)
        registry().change(folder, {fileName, position}, false);
}

int removeAbandoned(DataContext &context)
{
    if (const int removed = store::removeAbandonedReservations(context); removed >= 0)
        return removed; // the tables are kept on a database server
    const QDir folder(context.directory());
    int removed = 0;
    const QStringList names = folder.entryList({QLatin1String(kMarksPrefix) + QLatin1Char('*')},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // cannot tell whether its copy runs: left alone
        struct stat opened;
        struct stat named;
        // Locked: its copy still runs (this copy's own included). Renamed or
        // removed meanwhile: another start has dealt with it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        std::vector<Mark> left;
        for (const Mark &mark : readMarks(fd)) {
            TableId id;
            if (!store::tableNamed(&TableDef::fileName, mark.first, &id))
                continue;
            switch (context.file(id).removeReservedRecord(mark.second)) {
            case StoreStatus::Ok:
                ++removed;
                break;
            case StoreStatus::NotFound:
                break;
            default:
                left.push_back(mark);
                break;
            }
        }
        if (left.empty()) {
            ::unlink(path.constData());
        } else if (::ftruncate(fd, 0) == 0) {
            QByteArray lines;
            for (const Mark &mark : left)
                lines += "+ " + QFile::encodeName(mark.first) + ' ' + QByteArray::number(mark.second) + '\n';
            const ssize_t written = ::pwrite(fd, lines.constData(), size_t(lines.size()), 0);
            Q_UNUSED(written) // not rewritten: those records stay until removed by hand
        }
        ::close(fd); // the lock with it
    }
    return removed;
}

} // namespace trelvane::Reservations
