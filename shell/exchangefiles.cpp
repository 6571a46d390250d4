/*
 * Writes an export's files into a hidden staging folder beside the target, then renames that
 * folder to the target at the end. Each ExchangeFile hashes its bytes with Sha256 as they are
 * written. On finish it hands its name and hash to a callback, which ExchangeFolder::create binds
 * to m_hashes under m_mutex, and ExchangeFolder::finish turns that map into the manifest.
 * writeWholeSoon queues whole files for one writer thread that starts on first use; the caller,
 * writeWaiting and waitForWrites meet on m_mutex and m_changed. The calls go in order: begin, then
 * create, writeWhole or writeWholeSoon, then finish.
 */
#include "shell/exchangefiles.h"

#include "shell/exportformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvane {

namespace {

// Opens the folder itself and flushes either its whole file system (syncfs) or only the folder's
// own entries (fsync); it gives false when the folder cannot be opened or the flush fails.
bool syncPath(const QString &path, bool wholeFileSystem)
{
    // O_DIRECTORY makes the open fail on anything that is not a folder.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0;
    ::close(fd);
    return synced;
}

// Loops because write may take fewer bytes than asked. An interrupted call (EINTR) is retried, and
// any other error or a write of zero bytes gives false.
bool writeAll(int fd, const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t written = ::write(fd, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

// Keeps the OpenSSL digest context out of the header; the context is freed when the Impl goes.
struct Sha256::Impl {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(context); }
};

// The digest is set up once here, so one Sha256 object serves exactly one hash.
Sha256::Sha256() : m_impl(std::make_unique<Impl>()) { EVP_DigestInit_ex(m_impl->context, EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView bytes)
{
    // Empty views are skipped, so no null data pointer reaches EVP_DigestUpdate.
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_impl->context, bytes.data(), size_t(bytes.size()));
}

// Finalises the digest: SHA-256 gives 32 bytes, which toHex turns into 64 lower-case characters.
QByteArray Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_impl->context, digest, &size);
    return QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex();
}

QByteArray Sha256::hexOf(QByteArrayView bytes)
{
    Sha256 hash;
    hash.addData(bytes);
    return hash.hex();
}

// finish sets m_fd to -1 after closing, so the descriptor is closed here only when finish was
// never called.
ExchangeFile::~ExchangeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ExchangeFile::write(const QByteArray &bytes)
{
    // After the first failure nothing more is written, so the kept error stays the first one and
    // the hash covers no byte past it.
    if (!ok() || bytes.isEmpty())
        return;
    if (!writeAll(m_fd, bytes.constData(), bytes.size())) {
        m_error = qt_error_string(errno);
        return;
    }
    // Hashing only bytes that writeAll reported written keeps the manifest's hash equal to the
    // file's content.
    m_hash.addData(bytes);
}

bool ExchangeFile::finish(QString *error)
{
    // A close failure is recorded only when no write failed before it, so the earliest cause is
    // the one reported; m_fd is cleared in either case so the destructor does not close again.
    if (m_fd >= 0 && ::close(m_fd) != 0 && ok())
        m_error = qt_error_string(errno);
    m_fd = -1;
    if (!ok()) {
        *error = m_name + QStringLiteral(" cannot be written: ") + m_error;
        return false;
    }
    // Only a file finished without error reaches m_record, so a failed file never enters the
    // manifest.
    m_record(m_name, m_hash.hex());
    return true;
}

namespace {
// At most this many files wait for the writer thread; a ninth writeWholeSoon blocks until the
// writer takes one, bounding the blob bytes held in memory.
constexpr size_t kWaitingFiles = 8;
}

ExchangeFolder::ExchangeFolder() = default;
// The writer thread uses this object, so it is stopped and joined before any member is destroyed.
ExchangeFolder::~ExchangeFolder() { stopWriter(); }

// m_stop is set under the lock so the writer's wait cannot miss it; files still queued are
// dropped, which is why finish waits for them first.
void ExchangeFolder::stopWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // The thread exists only after the first writeWholeSoon; once joined it is no longer joinable,
    // so finish and then the destructor may both call this.
    if (m_writer.joinable())
        m_writer.join();
}

void ExchangeFolder::writeWaiting()
{
    for (;;) {
        std::pair<QString, QByteArray> file;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_stop) // the export ended: what still waits is not wanted
                return;
            file = std::move(m_waiting.front());
            m_waiting.pop_front();
            // The flag is set in the same locked step as the pop, so waitForWrites never sees an
            // empty queue while a file is still unwritten.
            m_writing = true;
        }
        // Wakes a writeWholeSoon waiting for room in the queue.
        m_changed.notify_all();
        QString error;
        const bool written = writeWhole(file.first, file.second, &error);
        {
            std::lock_guard lock(m_mutex);
            m_writing = false;
            // Only the first error is kept, and the queue is emptied so no later file is written;
            // writeWholeSoon and waitForWrites then answer with this error.
            if (!written && m_writeError.isEmpty()) {
                m_writeError = error;
                m_waiting.clear();
            }
        }
        m_changed.notify_all();
    }
}

bool ExchangeFolder::writeWholeSoon(const QString &relative, const QByteArray &bytes, QString *error)
{
    // The writer thread is started by the first queued file; only the calling thread touches
    // m_writer.
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writeWaiting(); });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < kWaitingFiles || !m_writeError.isEmpty(); });
    if (!m_writeError.isEmpty()) {
        *error = m_writeError;
        return false;
    }
    // The file goes into the queue only when no error is known and fewer than kWaitingFiles wait.
    m_waiting.emplace_back(relative, bytes);
    // Unlocking before the notify lets the woken writer take the lock at once.
    lock.unlock();
    m_changed.notify_all();
    return true;
}

bool ExchangeFolder::waitForWrites(QString *error)
{
    std::unique_lock lock(m_mutex);
    // Returns when the queue is drained and the writer is idle, or as soon as any queued write has
    // failed.
    m_changed.wait(lock, [this] { return (m_waiting.empty() && !m_writing) || !m_writeError.isEmpty(); });
    if (!m_writeError.isEmpty()) {
        *error = m_writeError;
        return false;
    }
    return true;
}

// The target is accepted when it is absent or an empty real folder. A link is refused even when it
// points to an empty folder, and a dangling link still enters the check through isSymLink.
bool ExchangeFolder::begin(const QString &target, QString *error)
{
    m_target = target;
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink()) {
        if (!info.isDir() || info.isSymLink() ||
            !QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty()) {
            *error = QStringLiteral("it already exists and is not an empty folder.");
            return false;
        }
    }
    const QString parent = info.absolutePath();
    if (!QFileInfo(parent).isDir()) {
        *error = QStringLiteral("the folder %1 does not exist.").arg(QDir::toNativeSeparators(parent));
        return false;
    }
    // The staging folder sits in the target's parent so the final rename stays on one file system;
    // for a target /a/out it is /a/.out.export- followed by a unique suffix, removed with this
    // object unless finish keeps it.
    m_staging = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/.") + info.fileName() +
                                                QStringLiteral(".export-XXXXXX"));
    if (!m_staging->isValid()) {
        *error = m_staging->errorString();
        return false;
    }
    return true;
}

std::unique_ptr<ExchangeFile> ExchangeFolder::create(const QString &relative, QString *error)
{
    const QString path = m_staging->filePath(relative);
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath makes every missing folder on the way, such as pictures/blob for pictures/blob/7.jpg.
    if (!QDir().mkpath(folder)) {
        *error = relative + QStringLiteral(" cannot be written: its folder cannot be made");
        return nullptr;
    }
    // O_EXCL fails if the file is already there, so a path cannot be written twice; O_NOFOLLOW
    // refuses a link as the last part. Mode 0644 is reduced by the umask.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0) {
        *error = relative + QStringLiteral(" cannot be written: ") + qt_error_string(errno);
        return nullptr;
    }
    // The callback locks because blob files finish on the writer thread while table files finish
    // on the caller's. The map's byte-wise key order becomes the manifest's order.
    return std::make_unique<ExchangeFile>(relative, fd, [this](const QString &name, const QByteArray &hash) {
        std::lock_guard lock(m_mutex);
        m_hashes[name.toUtf8()] = hash;
    });
}

// Runs on the caller's thread and on the writer thread alike.
bool ExchangeFolder::writeWhole(const QString &relative, const QByteArray &bytes, QString *error)
{
    std::unique_ptr<ExchangeFile> file = create(relative, error);
    if (!file)
        return false;
    file->write(bytes);
    return file->finish(error);
}

// The scratch folder is made once and reused. On failure it is reset so a later call tries again.
QString ExchangeFolder::scratchFolder(QString *error)
{
    if (!m_scratch) {
        const QFileInfo info(m_target);
        m_scratch = std::make_unique<QTemporaryDir>(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                                    QStringLiteral(".snapshot-XXXXXX"));
        if (!m_scratch->isValid()) {
            *error = m_scratch->errorString();
            m_scratch.reset();
            return {};
        }
    }
    return m_scratch->path();
}

QString ExchangeFolder::scratchPath() const { return m_scratch ? m_scratch->path() : QString(); }

bool ExchangeFolder::finish(QString *error)
{
    // Every queued blob must be written and hashed before the manifest reads m_hashes.
    if (!waitForWrites(error))
        return false;
    // With the writer stopped, m_hashes no longer changes, so the loop below reads it without the
    // lock.
    stopWriter();
    QByteArray manifest;
    // Each line is the hash, two spaces and the path, sorted by path, e.g. a picture's line ends
    // in "  pictures/blob/7.jpg".
    for (const auto &[path, hash] : m_hashes)
        manifest += hash + "  " + path + '\n';
    if (!writeWhole(QString::fromLatin1(exportformat::kManifest), manifest, error))
        return false;
    // The working copies go first: the sync then leaves them unwritten.
    m_scratch.reset();
    // Every file on the disk before the folder takes its name.
    if (!syncPath(m_staging->path(), true)) {
        *error = qt_error_string(errno);
        return false;
    }
    const QByteArray from = QFile::encodeName(m_staging->path());
    // An empty folder left at the target, which begin allows, is replaced by rename; anything else
    // there makes it fail.
    if (::rename(from.constData(), QFile::encodeName(m_target).constData()) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    // The folder has moved, so QTemporaryDir must not try to remove it by its old path.
    m_staging->setAutoRemove(false);
    // The hidden folder was made for this user alone; the export is as
    // open as any folder the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(m_target).constData(), 0777 & ~mask);
    // Flushing the parent makes the new name itself last; its result does not change the outcome.
    syncPath(QFileInfo(m_target).absolutePath(), false);
    return true;
}

// Reads in 1 MiB pieces, retrying interrupted reads; on a read error the file is closed and an
// empty result goes with `error`.
QByteArray sha256OfFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return {};
    }
    Sha256 hash;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = qt_error_string(errno);
            ::close(fd);
            return {};
        }
        // A read of zero bytes is the end of the file.
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), got));
    }
    ::close(fd);
    return hash.hex();
}

} // namespace trelvane
