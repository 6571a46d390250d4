/*
 * Derives stage, temporary and backup names from a data file name and carries out the file-system
 * changes a conversion needs through POSIX calls, reporting the system's error text in a Result.
 * Before each change, a short description goes to the hook set by setHook. The hook is copied
 * under the mutex and called after the lock is released, so a hook may itself call setHook.
 * keepCopy prefers a hard link and otherwise falls back to copyFile. copyFile writes a private new
 * file, gives it the source's owner, group and mode, syncs it, and deletes it on any failure.
 */
#include "upgrade/core/datafiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::DataFiles {

namespace {

QMutex g_mutex;
Hook g_hook;

void before(const QString &what, const QString &path)
{
    Hook hook;
    {
        QMutexLocker lock(&g_mutex);
        hook = g_hook;
    }
    if (hook)
        hook(what + QLatin1Char(' ') + QFileInfo(path).fileName());
}

// The text is the system's message for the errno value `error`.
Result systemFailure(int error) { return {qt_error_string(error)}; }

// Folder (with its slash), base name and extension (with its dot) of a name.
struct Parts {
    QString folder;
    QString base;
    QString extension;
};

// "a/b/Pic_Inf.tps" splits into "a/b/", "Pic_Inf" and ".tps". With no slash, lastIndexOf gives -1,
// so the folder is empty and the whole name is the file. A dot at position 0, as in ".x", belongs
// to the base, so such a name has no extension.
Parts split(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    Parts parts;
    parts.folder = name.left(slash + 1);
    const QString file = name.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    parts.base = dot > 0 ? file.left(dot) : file;
    parts.extension = dot > 0 ? file.mid(dot) : QString();
    return parts;
}

// Inserts "$" and the suffix between base and extension: "Pic_Inf.tps" with "tmp" gives
// "Pic_Inf$tmp.tps".
QString derived(const QString &name, const QString &suffix)
{
    const Parts parts = split(name);
    return parts.folder + parts.base + QLatin1Char('$') + suffix + parts.extension;
}

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// fileName() is empty for an empty path or one ending in '/', so those are skipped as well.
bool isDotEntry(const QString &path)
{
    const QString file = QFileInfo(path).fileName();
    return file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..");
}

// lstat does not follow a symbolic link, so a link is removed itself. A missing file counts as
// success and does not reach the hook.
Result removeOne(const QString &path)
{
    const QByteArray name = native(path);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT ? Result{} : systemFailure(errno);
    before(QStringLiteral("remove"), path);
    // ENOENT is tolerated here too, since the file may vanish between lstat and unlink.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return systemFailure(errno);
    return {};
}

int syncFile(int fd) { return ::fsync(fd); }

// Gives the file open as `fd` the owner, group and mode of `model`: 0 or the
// system's error. Only root may give a file away, so a user's own
// conversion keeps its owner; when the group cannot be set either (a group
// the user is not in), the mode is still kept.
int giveAccessOf(const struct stat &model, int fd)
{
    // Owner and group first. On EPERM it retries with uid -1, which leaves the owner as it is and
    // sets only the group.
    if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
        if (errno != EPERM)
            return errno;
        // A second EPERM is ignored so that the mode below is still applied.
        if (::fchown(fd, uid_t(-1), model.st_gid) != 0 && errno != EPERM)
            return errno;
    }
    // After the owner: a change of owner clears the set-id bits.
    return ::fchmod(fd, model.st_mode & 07777) == 0 ? 0 : errno;
}

Result copyFile(const QString &from, const QString &to)
{
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return systemFailure(errno);
    struct stat model;
    if (::fstat(in, &model) != 0) {
        const int error = errno;
        ::close(in);
        return systemFailure(error);
    }
    before(QStringLiteral("copy"), to);
    // No access for others until the copy has the original's own.
    const int out = ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return systemFailure(error);
    }
    char buffer[1 << 16];
    int error = 0;
    for (;;) {
        // EINTR restarts the read; 0 means end of file and ends the loop without an error.
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        // Loops until a partial write has put out the whole chunk. An interrupted write adds
        // nothing and is retried.
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno != EINTR)
                error = errno;
            done += put > 0 ? put : 0;
        }
        if (error != 0)
            break;
    }
    // Access is given only after every byte is written, and the sync follows, so fsync also covers
    // the new owner and mode.
    if (error == 0)
        error = giveAccessOf(model, out);
    if (error == 0) {
        before(QStringLiteral("sync"), to);
        if (syncFile(out) != 0)
            error = errno;
    }
    ::close(in);
    // A failing close is reported only when nothing failed earlier, so the first error is the one
    // kept.
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(native(to).constData());
        return systemFailure(error);
    }
    return {};
}

} // namespace

// j = 1 on "Events" gives "Events$m1".
QString stageName(const QString &name, int j) { return derived(name, QLatin1Char('m') + QString::number(j)); }

QString temporaryName(const QString &name) { return derived(name, QStringLiteral("tmp")); }

QString backupName(const QString &name, int k)
{
    // k is padded to at least three digits: 2 gives "002", while 1234 stays "1234".
    return derived(name, QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0')));
}

QString diskName(const QString &name)
{
    // "Events" becomes "Events.tps"; "Pic_Inf.tps" is kept as it is. A name with only a leading
    // dot also gets ".tps".
    return split(name).extension.isEmpty() ? name + QStringLiteral(".tps") : name;
}

Result remove(const QString &path)
{
    if (isDotEntry(path))
        return {};
    // The journal first: a journal left without its file must never meet a
    // new file of the same name.
    const Result journal = removeOne(path + QStringLiteral("-journal"));
    if (!journal.ok())
        return journal;
    return removeOne(path);
}

Result keepCopy(const QString &from, const QString &to)
{
    // The hook is told "link" even when the link fails and a copy follows; the copy then reports
    // "copy" and "sync" too.
    before(QStringLiteral("link"), to);
    if (::link(native(from).constData(), native(to).constData()) == 0)
        return {};
    const int error = errno;
    // Only these errors mean the file system cannot make this link. Any other error, such as
    // EEXIST or ENOENT, is returned without trying a copy.
    if (error != EPERM && error != EOPNOTSUPP && error != EXDEV && error != EMLINK && error != ENOSYS)
        return systemFailure(error);
    return copyFile(from, to);
}

Result takeAccess(const QString &model, const QString &path)
{
    struct stat info;
    // stat follows a symbolic link, so the model's target supplies the owner, group and mode.
    if (::stat(native(model).constData(), &info) != 0)
        return systemFailure(errno);
    // A read-only descriptor is enough for fchown and fchmod.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemFailure(errno);
    const int error = giveAccessOf(info, fd);
    ::close(fd);
    return error == 0 ? Result{} : systemFailure(error);
}

Result replace(const QString &from, const QString &to)
{
    before(QStringLiteral("rename"), to);
    // rename swaps the name in one step only within one file system; across file systems it fails
    // with the system's error.
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        return systemFailure(errno);
    return {};
}

namespace {
Result syncPath(const QString &path, int flags, const QString &what)
{
    // O_DIRECTORY, passed for folders, makes opening anything other than a folder fail.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return systemFailure(errno);
    before(what, path);
    const int rc = syncFile(fd);
    // errno is kept before close, which may change it.
    const int error = errno;
    ::close(fd);
    return rc == 0 ? Result{} : systemFailure(error);
}
} // namespace

Result syncFile(const QString &path) { return syncPath(path, 0, QStringLiteral("sync")); }

Result syncFolder(const QString &folder)
{
    // An empty folder, such as the folder split() gives a bare name, means the current directory.
    return syncPath(folder.isEmpty() ? QStringLiteral(".") : folder, O_DIRECTORY, QStringLiteral("sync folder"));
}

void setHook(Hook hook)
{
    QMutexLocker lock(&g_mutex);
    // An empty Hook turns the calls off, since before() tests it first.
    g_hook = std::move(hook);
}

} // namespace trelvane::DataFiles
