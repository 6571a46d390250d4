/*
 * Picks, creates, checks and locks the folder the data files live in. enterDataFolder makes the
 * folder absolute, creates it through makeFolders, proves it writable with a probe file, makes it
 * the working directory and keeps a shared lock from lockDataFolder on its in-use file; each
 * failure goes through refuse, which shows a message naming the folder.
 */
#include "shell/datafolder.h"

#include "data/tables.h"
#include "base/messages.h"
#include "shell/commandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/stat.h>

namespace trelvane {

namespace {
bool refuse(const QString &folder, const QString &reason)
{
    // Returns false so each failure in enterDataFolder can end with return refuse(...).
    Messages::show(QString::fromUtf16(applicationName),
                   QStringLiteral("Cannot use the data folder ") + QDir::toNativeSeparators(folder) +
                       QStringLiteral("|") + reason,
                   MessageIcon::Exclamation, int(MessageButton::Ok));
    return false;
}
} // namespace

// The dossiers are nobody else's business, whatever the umask.
int makeFolders(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Tries mkdir on each prefix that ends before a '/' and on the whole path: "/home/a/T" gives
    // "/home", "/home/a" and "/home/a/T".
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray folder = native.left(end);
        if (::mkdir(folder.constData(), 0700) == 0)
            continue;
        // errno is kept before stat can overwrite it; EEXIST is accepted only once stat shows a
        // directory, else ENOTDIR.
        const int error = errno;
        struct stat info;
        if (error != EEXIST)
            return error;
        if (::stat(folder.constData(), &info) != 0)
            return errno;
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
    }
    return 0;
}

QString defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QString::fromUtf16(applicationName);
}

bool holdsDataFiles(const QString &folder)
{
    const QDir dir(folder);
    // Alias tables are not looked for; the first other table file found is enough.
    for (int id = 0; id < TableCount; ++id) {
        const TableDef &table = tableDef(TableId(id));
        if (!table.isAlias() && QFileInfo::exists(dir.filePath(QString::fromLatin1(table.fileName))))
            return true;
    }
    return false;
}

QString folderWithoutDataOption()
{
    // A terminal started in the home folder must not scatter new data files
    // there, apart from the ones the menu's start uses.
    return holdsDataFiles(QDir::currentPath()) ? QDir::currentPath() : defaultDataFolder();
}

bool enterDataFolder(const QString &folder)
{
    // Relative folders resolve against the current directory and are cleaned, so one folder has
    // one absolute form, the one compared with held below.
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));

    if (const int error = makeFolders(path); error != 0)
        return refuse(path, QStringLiteral("It cannot be created: ") + qt_error_string(error));

    // Modes alone do not tell (access lists, read-only mounts): write a file.
    QTemporaryFile probe(path + QStringLiteral("/.trelvane-probe-XXXXXX"));
    if (!probe.open())
        return refuse(path, QStringLiteral("It cannot be written: ") + probe.errorString());
    probe.close();

    if (!QDir::setCurrent(path))
        return refuse(path, QStringLiteral("It cannot be opened."));

    // Held for the program's life (until another folder is entered), so a
    // restore knows the folder is in use. A restore under way is waited for.
    static QString held;
    static int heldFd = -1;
    // Entering the folder already held keeps the existing lock.
    if (held != path) {
        int fd = lockDataFolder(path, false);
        // EWOULDBLOCK means a restore holds the lock exclusively; the file is reopened without
        // O_CREAT and a blocking shared flock waits until it ends.
        if (fd < 0 && errno == EWOULDBLOCK) {
            std::fprintf(stderr, "Trelvane waits while data files are restored into %s\n",
                         QFile::encodeName(QDir::toNativeSeparators(path)).constData());
            fd = ::open(QFile::encodeName(path + QLatin1Char('/') + QLatin1String(kInUseFile)).constData(),
                        O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0 && ::flock(fd, LOCK_SH) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0)
            return refuse(path, QStringLiteral("It cannot be written: ") + qt_error_string(errno));
        // The previous descriptor is closed only after the new lock is held, so a failure leaves
        // the old lock in place.
        if (heldFd >= 0)
            ::close(heldFd);
        heldFd = fd;
        held = path;
    }
    return true;
}

int lockDataFolder(const QString &folder, bool exclusive)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kInUseFile));
    // O_NOFOLLOW refuses an in-use file that is a symbolic link; O_CLOEXEC keeps the descriptor
    // out of started programs.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // errno is saved around close so the caller still sees why flock failed, such as
        // EWOULDBLOCK.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace trelvane
