/*
 * Reads a picture file whole into one array, or returns empty bytes with a reason and never part
 * of a file. A path starting with ':' is read through QFile from the program's resources. Any
 * other path is checked with stat for being a regular file no larger than `largest`, then opened
 * without blocking and checked again on the open descriptor. It is read up to the size seen then,
 * and a final one-byte read and a last size check refuse a file that grew or shrank meanwhile.
 */
#include "platform/picturefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::PictureFile {

namespace {

QString systemError(int error) { return qt_error_string(error); }

// Closes the descriptor on every return from read, the early error returns included; copying is
// deleted so it is closed only once.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

QString tooLarge(qint64 largest)
{
    // Shifting by 20 gives whole megabytes rounded down: the default 512 << 20 reads "512 MB".
    return QStringLiteral("It is larger than %1 MB.").arg(largest >> 20);
}

} // namespace

Contents read(const QString &path, qint64 largest)
{
    if (path.startsWith(QLatin1Char(':'))) {
        // One of the program's own pictures, held in memory.
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return {{}, resource.errorString()};
        if (resource.size() > largest)
            return {{}, tooLarge(largest)};
        return {resource.readAll(), {}};
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    // An empty encoded name is reported as ENOENT without calling stat.
    if (name.isEmpty() || ::stat(name.constData(), &before) != 0)
        return {{}, systemError(name.isEmpty() ? ENOENT : errno)};
    if (!S_ISREG(before.st_mode))
        return {{}, QStringLiteral("It is not a regular file.")};
    if (before.st_size > largest)
        return {{}, tooLarge(largest)};
    // Not blocking: should a pipe take the file's place after the check,
    // opening it returns at once and it is refused below.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0)
        return {{}, systemError(errno)};
    // The checks are repeated on the open descriptor because the path may by now name another file
    // than the one stat saw.
    struct stat opened {};
    if (::fstat(file.fd(), &opened) != 0)
        return {{}, systemError(errno)};
    if (!S_ISREG(opened.st_mode))
        return {{}, QStringLiteral("It is not a regular file.")};
    if (opened.st_size > largest)
        return {{}, tooLarge(largest)};
    const qsizetype size = qsizetype(opened.st_size);
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype done = 0;
    // A read may return fewer bytes than asked, so it loops; EINTR is retried, and 0 means the
    // file ended early, which leaves done below size and is refused below.
    while (done < size) {
        const ssize_t got = ::read(file.fd(), bytes.data() + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {{}, systemError(errno)};
        if (got == 0)
            break;
        done += got;
    }
    // Every byte the file had when it was opened, and not one more.
    char extra = 0;
    ssize_t more = 0;
    // Past the expected end a read must return 0; a byte read here means the file grew.
    do
        more = ::read(file.fd(), &extra, 1);
    while (more < 0 && errno == EINTR);
    struct stat after {};
    if (done != size || more != 0 || ::fstat(file.fd(), &after) != 0 || after.st_size != opened.st_size)
        return {{}, QStringLiteral("It changed while it was read.")};
    return {bytes, {}};
}

} // namespace trelvane::PictureFile
