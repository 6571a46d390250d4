/*
 * Backs up and restores the program's data files, which are SQLite databases, through a tar
 * archive. A backup attaches the present files to one in-memory connection in Snapshot. It copies
 * each file with the SQLite backup API under a read transaction, then locks all the files at once
 * and copies again each file whose data version moved, so the copies stand for one moment. It then
 * drops leftover reserved records from the copies, packs them with libarchive into a temporary
 * file beside the target, and renames that file into place. A restore takes the folder's exclusive
 * hold and extracts only accepted, plain, unique entries into a staging folder. It checks each
 * entry's integrity and layout table, then swaps the files in, moving the old ones aside and back
 * again on failure.
 */
#include "shell/backup.h"

#include "data/datacontext.h"
#include "data/tables.h"
#include "shell/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelvane {

namespace {

using Clock = std::chrono::steady_clock;

// How long a backup tries to find a moment between two writes of the
// other copies, and how long it waits for one file's lock at a time (short,
// so a writer waiting for a file this backup already holds is never kept
// waiting long: the backup lets go of all and tries again).
constexpr auto kSnapshotPatience = std::chrono::seconds(120);
// briefWait keeps retrying while attempt is below 50, sleeping 1 ms each time, so one lock wait
// lasts about 50 ms before SQLite reports busy.
constexpr int kLockAttemptMs = 50;

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Prints the message to standard error with the program prefix and returns 1, the exit code both
// entry points give on failure.
int fail(const QString &text)
{
    std::fprintf(stderr, "trelvane: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// The file names of the data files, the program's own tables included.
QStringList dataFileNames()
{
    // Alias tables are left out. The list, in table-id order, is both what a backup looks for and
    // what a restore accepts.
    QStringList names;
    for (int id = 0; id < TableCount; ++id) {
        const TableDef &table = tableDef(TableId(id));
        if (!table.isAlias())
            names << QString::fromLatin1(table.fileName);
    }
    return names;
}

QByteArray uriFor(const QString &path, const char *mode)
{
    // The path is percent-encoded except for slashes, so a "?" or "#" in a name stays part of the
    // path. For example, "/d/a b" with "ro" gives "file:/d/a%20b?mode=ro".
    return QByteArray("file:") + QUrl::toPercentEncoding(path, "/") + QByteArray("?mode=") + QByteArray(mode);
}

QString sqliteText(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

struct SqliteClose {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteClose>;

// Opens `path` as `mode` ("rw", "ro", "rwc"); null with `error` set on failure.
Connection openDatabase(const QString &path, const char *mode, QString *error)
{
    sqlite3 *db = nullptr;
    // The flags allow creation, but the URI's mode narrows them: "ro" opens read-only, and "rw"
    // fails when the file is missing.
    const int rc = sqlite3_open_v2(uriFor(path, mode).constData(), &db,
                                   SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is wrapped before the check because sqlite3_open_v2 can hand back a handle even
    // on failure, and that handle must still be closed. Its message is read first.
    Connection connection(db);
    if (rc != SQLITE_OK) {
        *error = db ? sqliteText(db) : QString::fromUtf8(sqlite3_errstr(rc));
        return nullptr;
    }
    // Extended result codes are what isBusy masks back to their primary code.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_exec(db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr);
    return connection;
}

// Runs a statement and returns the first column of its first row as text
// (empty when there is none); `rc` gets the final result.
QString firstValue(sqlite3 *db, const QString &sql, int *rc)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    *rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr);
    QString value;
    if (*rc != SQLITE_OK)
        return value;
    *rc = sqlite3_step(statement);
    if (*rc == SQLITE_ROW) {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        // An SQL NULL in the first column gives a null QString.
        value = data ? QString::fromUtf8(data) : QString();
        // The remaining rows are stepped through so the statement runs to its end. DONE is then
        // folded into OK, so callers test one value, and a statement with no row gives an empty
        // value with rc OK.
        while ((*rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
    }
    sqlite3_finalize(statement);
    if (*rc == SQLITE_DONE)
        *rc = SQLITE_OK;
    return value;
}

// Waits a little for a file another connection has locked, then reports busy.
int briefWait(void *, int attempt) { return attempt < kLockAttemptMs ? (::usleep(1000), 1) : 0; }

// Masking the low byte turns extended codes such as SQLITE_BUSY_SNAPSHOT back into SQLITE_BUSY or
// SQLITE_LOCKED.
bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// The data files of one folder attached to one connection, read through a
// read transaction: each file is locked for reading while it is copied, and
// all of them at once for the moment the snapshot stands for.
class Snapshot {
public:
    // Attaches each file to one in-memory database under a schema named s0, s1, and so on in the
    // order of names, so one transaction can cover all of them.
    bool open(const QString &folder, const QStringList &names, QString *error)
    {
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open(":memory:", &db);
        m_db.reset(db);
        if (rc != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_exec(db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr);
        // With this handler, each statement waits about 50 ms on a locked file before returning
        // busy, and the loops below retry that.
        sqlite3_busy_handler(m_db.get(), briefWait, nullptr);
        for (const QString &name : names) {
            const QString schema = QStringLiteral("s") + QString::number(m_files.size());
            // A schema name cannot be a bound parameter, so it is spliced into the SQL; it is
            // built from "s" and digits only. The path goes in as parameter 1.
            const QByteArray sql = QByteArray("ATTACH DATABASE ?1 AS ") + schema.toLatin1();
            const QByteArray uri = uriFor(QDir(folder).filePath(name), "rw");
            // Attaching reads the file, which a writer may hold a moment.
            const auto until = Clock::now() + kSnapshotPatience;
            int rc = SQLITE_BUSY;
            // Retries while busy until the patience runs out, sleeping 1 + attempt % 20 ms:
            // attempt 1 sleeps 2 ms, attempt 19 sleeps 20 ms and attempt 20 sleeps 1 ms.
            for (unsigned attempt = 0; isBusy(rc) && Clock::now() < until; ++attempt) {
                if (attempt > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 20));
                sqlite3_stmt *statement = nullptr;
                rc = sqlite3_prepare_v2(m_db.get(), sql.constData(), -1, &statement, nullptr);
                if (rc == SQLITE_OK) {
                    sqlite3_bind_text(statement, 1, uri.constData(), int(uri.size()), SQLITE_STATIC);
                    rc = sqlite3_step(statement);
                }
                sqlite3_finalize(statement);
            }
            // ATTACH yields no row, so only DONE is success. A prepare error or a busy state that
            // outlasts the patience ends the open with the connection's message.
            if (rc != SQLITE_DONE) {
                *error = name + QStringLiteral(" cannot be opened: ") + sqliteText(m_db.get());
                return false;
            }
            // copiedVersion stays empty until copyFile records it.
            m_files.push_back({name, schema.toLatin1(), QString()});
        }
        return true;
    }

    // Copies every file to `into`: first one by one, then, with all of them
    // locked for reading at once, again each file that was written meanwhile.
    bool copy(const QString &into, QString *error)
    {
        // In the first pass, each file is copied under its own read transaction, so writers are
        // held off one file at a time.
        for (File &file : m_files) {
            if (!lock({&file}, error) || !copyFile(file, into, error))
                return unlock(false);
            unlock(true);
        }
        std::vector<File *> all;
        for (File &file : m_files)
            all.push_back(&file);
        // The second pass holds every file's read lock in one transaction, so no file can change
        // until the commit. Only the files whose data version differs from the one recorded at
        // their copy are copied again.
        if (!lock(all, error))
            return unlock(false);
        for (File &file : m_files) {
            int rc = SQLITE_OK;
            // data_version on an attached schema changes when another connection commits to that
            // file. Comparing it with the value recorded when the file was copied reveals writes
            // made between the two passes.
            const QString version = dataVersion(file, &rc);
            if (rc != SQLITE_OK) {
                *error = file.name + QStringLiteral(" cannot be read: ") + sqliteText(m_db.get());
                return unlock(false);
            }
            if (version != file.copiedVersion && !copyFile(file, into, error))
                return unlock(false);
        }
        return unlock(true);
    }

private:
    struct File {
        QString name;
        QByteArray schema;
        QString copiedVersion; // the file's data version when it was copied
    };

    QString dataVersion(const File &file, int *rc)
    {
        return firstValue(m_db.get(), QStringLiteral("PRAGMA %1.data_version").arg(QLatin1String(file.schema)), rc);
    }

    // Begins a read transaction holding the read locks of `files`. A file
    // that stays busy makes it let go of all and try again a moment later,
    // for as long as the patience lasts.
    bool lock(const std::vector<File *> &files, QString *error)
    {
        const auto until = Clock::now() + kSnapshotPatience;
        for (unsigned attempt = 0;; ++attempt) {
            // BEGIN is deferred, so locks are taken only when a file is read. Counting each file's
            // sqlite_master reads that file and takes its shared lock.
            int rc = sqlite3_exec(m_db.get(), "BEGIN", nullptr, nullptr, nullptr);
            const File *failed = nullptr;
            // The loop stops at the first failure, and failed names that file for the message.
            for (const File *file : files) {
                if (rc != SQLITE_OK)
                    break;
                firstValue(m_db.get(),
                           QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(QLatin1String(file->schema)),
                           &rc);
                if (rc != SQLITE_OK)
                    failed = file;
            }
            if (rc == SQLITE_OK)
                return true;
            // The message is read before ROLLBACK, which would replace it.
            const QString text = sqliteText(m_db.get());
            sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            // Errors other than busy fail at once. Busy ones are retried until the patience runs
            // out, counted from the start of this call.
            if (!isBusy(rc) || Clock::now() >= until) {
                *error = (failed ? failed->name : QStringLiteral("The data files")) +
                         QStringLiteral(" cannot be read: ") + text;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt % 20));
        }
    }

    // Commits or rolls back, both of which release the read locks, and passes ok through so
    // callers can return it directly.
    bool unlock(bool ok)
    {
        sqlite3_exec(m_db.get(), ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    }

    // Copies one file, inside the read transaction holding its lock.
    bool copyFile(File &file, const QString &into, QString *error)
    {
        int rc = SQLITE_OK;
        // The version is recorded inside the transaction, before the copy, so it matches what is
        // copied.
        file.copiedVersion = dataVersion(file, &rc);
        const QString target = QDir(into).filePath(file.name);
        QString openError;
        // "rwc" creates the target, and the backup step replaces whatever the target holds.
        Connection copy = openDatabase(target, "rwc", &openError);
        if (rc != SQLITE_OK || !copy) {
            *error = file.name + QStringLiteral(" cannot be copied: ") +
                     (copy ? sqliteText(m_db.get()) : openError);
            return false;
        }
        // The staging copy keeps no rollback journal and is not synced; it is removed with the
        // staging folder, and the archive built from it is synced itself.
        sqlite3_exec(copy.get(), "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(copy.get(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        // Copies from the attached schema of the snapshot connection into the copy's main
        // database.
        sqlite3_backup *backup = sqlite3_backup_init(copy.get(), "main", m_db.get(), file.schema.constData());
        if (!backup) {
            *error = file.name + QStringLiteral(" cannot be copied: ") + sqliteText(copy.get());
            return false;
        }
        // A page count of -1 copies every page in one step, so DONE is the only success.
        rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            *error = file.name + QStringLiteral(" cannot be copied: ") + QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
        return true;
    }

    // Closing this connection detaches every file and ends any transaction still open.
    Connection m_db;
    std::vector<File> m_files;
};

struct ArchiveFree {
    void operator()(archive *a) const { archive_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

QString archiveText(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown failure");
}

// Packs the files `names` of `from` into a tar archive written to `fd`.
bool packFiles(int fd, const QString &from, const QStringList &names, QString *error)
{
    // The pax restricted format writes plain ustar headers and adds pax extensions only for a name
    // or size that needs them.
    Archive writer(archive_write_new());
    if (archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
        archive_write_open_fd(writer.get(), fd) != ARCHIVE_OK) {
        *error = archiveText(writer.get());
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (const QString &name : names) {
        QFile file(QDir(from).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = name + QStringLiteral(": ") + file.errorString();
            return false;
        }
        std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(), archive_entry_free);
        const QByteArray entryName = QFile::encodeName(name);
        archive_entry_set_pathname(entry.get(), entryName.constData());
        // The header carries the size from file.size(), read before the data is streamed.
        archive_entry_set_size(entry.get(), file.size());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Entries are owner-only regular files stamped with the current time.
        archive_entry_set_perm(entry.get(), 0600);
        archive_entry_set_mtime(entry.get(), ::time(nullptr), 0);
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
            *error = archiveText(writer.get());
            return false;
        }
        for (;;) {
            const qint64 got = file.read(buffer.data(), qint64(buffer.size()));
            if (got < 0) {
                *error = name + QStringLiteral(": ") + file.errorString();
                return false;
            }
            if (got == 0)
                break;
            // archive_write_data returns the number of bytes it accepted, and anything short of
            // got counts as a failure.
            if (archive_write_data(writer.get(), buffer.data(), size_t(got)) != got) {
                *error = archiveText(writer.get());
                return false;
            }
        }
    }
    // Closing writes the end of the tar stream, so a failure here leaves the archive incomplete.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        *error = archiveText(writer.get());
        return false;
    }
    return true;
}

// What a restore refuses an entry of the archive for; empty when it is fine.
QString entryFault(archive_entry *entry, const QStringList &accepted, const QStringList &seen, QString *name)
{
    // The checks run in this order: a name, not absolute, no "..", not a link, a regular file, and
    // only then the "./" prefix is dropped and the name is looked up. So "./x" is judged as "x",
    // while a name under a subfolder is never accepted.
    const char *path = archive_entry_pathname(entry);
    *name = path ? QFile::decodeName(path) : QString();
    if (name->isEmpty())
        return QStringLiteral("an entry has no name");
    if (name->startsWith(QLatin1Char('/')))
        return QStringLiteral("the entry \"%1\" has an absolute path").arg(*name);
    // Any ".." component is refused wherever it stands, for example in "a/../b".
    if (name->split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("the entry \"%1\" leads out of the data folder").arg(*name);
    if (archive_entry_filetype(entry) == AE_IFLNK || archive_entry_symlink(entry))
        return QStringLiteral("the entry \"%1\" is a symbolic link").arg(*name);
    if (archive_entry_hardlink(entry))
        return QStringLiteral("the entry \"%1\" is a link").arg(*name);
    if (archive_entry_filetype(entry) != AE_IFREG)
        return QStringLiteral("the entry \"%1\" is not a plain file").arg(*name);
    if (name->startsWith(QStringLiteral("./")))
        name->remove(0, 2);
    // Only the exact file names of the data files pass.
    if (!accepted.contains(*name))
        return QStringLiteral("the entry \"%1\" is not a data file of the program").arg(*name);
    // seen holds the names extracted so far, so a second entry with the same name is refused.
    if (seen.contains(*name))
        return QStringLiteral("the entry \"%1\" is there twice").arg(*name);
    // The declared size is checked when the header has one; extractEntry also counts the bytes
    // actually read.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > kLargestRestoredFile)
        return QStringLiteral("the entry \"%1\" is larger than %2 bytes").arg(*name).arg(kLargestRestoredFile);
    return {};
}

// Writes the data of the current entry to `path`; a fault or empty.
QString extractEntry(archive *reader, const QString &path, const QString &name)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL and O_NOFOLLOW refuse a file or link already at the path, and 0600 keeps the new file
    // owner-only.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return name + QStringLiteral(" cannot be written: ") + qt_error_string(errno);
    std::vector<char> buffer(1 << 16);
    qint64 total = 0;
    QString fault;
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
        if (got < 0) {
            fault = QStringLiteral("the entry \"%1\" is damaged: ").arg(name) + archiveText(reader);
            break;
        }
        if (got == 0)
            break;
        total += got;
        // The running total catches data that goes beyond the limit even when the header declared
        // less than that, or no size at all.
        if (total > kLargestRestoredFile) {
            fault = QStringLiteral("the entry \"%1\" is larger than %2 bytes").arg(name).arg(kLargestRestoredFile);
            break;
        }
        // A partial write loops until the chunk is written. EINTR retries, and a write that
        // returns zero or fails ends with errno's message.
        for (la_ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(fd, buffer.data() + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                fault = name + QStringLiteral(" cannot be written: ") + qt_error_string(errno);
                break;
            }
            done += written;
        }
        if (!fault.isEmpty())
            break;
    }
    // fsync runs only when nothing failed. The descriptor is closed either way, and a partial file
    // is left in the staging folder.
    if (fault.isEmpty() && ::fsync(fd) != 0)
        fault = name + QStringLiteral(" cannot be written: ") + qt_error_string(errno);
    ::close(fd);
    return fault;
}

// Whether the file at `path` is a sound data file of the program; the fault otherwise.
QString checkDataFile(const QString &path, const QString &name)
{
    QString error;
    // integrity_check yields the single row "ok" for a sound file; otherwise firstValue returns
    // its first complaint.
    Connection db = openDatabase(path, "ro", &error);
    if (!db)
        return QStringLiteral("the entry \"%1\" cannot be opened: ").arg(name) + error;
    int rc = SQLITE_OK;
    const QString verdict = firstValue(db.get(), QStringLiteral("PRAGMA integrity_check"), &rc);
    if (rc != SQLITE_OK || verdict != QStringLiteral("ok"))
        return QStringLiteral("the entry \"%1\" is not a sound database: ").arg(name) +
               (rc != SQLITE_OK ? sqliteText(db.get()) : verdict);
    const QString layouts =
        firstValue(db.get(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='trelvane_layout'"),
                   &rc);
    // A file passes only when it has exactly one table named trelvane_layout.
    if (rc != SQLITE_OK || layouts != QStringLiteral("1"))
        return QStringLiteral("the entry \"%1\" is not a data file of the program").arg(name);
    return {};
}

// Removes from the copies in `folder` the records that inserts still open
// in running copies have reserved (a cleared record holding its number): in
// a restored folder no copy would ever finish them, and they would stay as
// a blank person or a picture row of nobody.
void dropReservations(const QString &folder)
{
    // Works on the copies through a data context opened on the given folder, not on the running
    // data folder.
    DataContext context(folder);
    for (int id = 0; id < TableCount; ++id) {
        const TableDef &def = tableDef(TableId(id));
        // Only tables with an auto-number key are looked at, and the first field of that key holds
        // the number.
        const int key = def.autoNumberKey();
        if (def.isAlias() || key < 0 || !QFileInfo::exists(context.filePath(def)))
            continue;
        const int field = def.keys[size_t(key)].fields.front();
        FileManager &file = context.file(TableId(id));
        std::vector<qint64> blank;
        Record reserved(def);
        file.scan({}, [&](const Record &row) {
            // For each row, the template is rebuilt as a cleared record holding that row's number.
            // A row equal to it has nothing but its number, so it is a reservation.
            reserved.clear();
            reserved.setNumber(field, row.number(field));
            if (row.sameValues(reserved))
                blank.push_back(row.position());
            return true;
        });
        // Positions are gathered first and removed only after the scan ends, so the file is not
        // changed during its own scan.
        for (const qint64 position : blank)
            file.removeReservedRecord(position); // checks again, blobs included
    }
}

bool syncFolder(const QString &folder)
{
    // Syncing the directory makes the renames of the entries in it durable.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool renameFile(const QString &from, const QString &to)
{
    // POSIX rename replaces an existing to in one step, but it works only within one file system,
    // which is why the staging areas sit beside their targets.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// Returns, in table order, the data file names that exist as regular files in folder.
QStringList presentDataFiles(const QString &folder)
{
    QStringList present;
    for (const QString &name : dataFileNames())
        if (QFileInfo(QDir(folder).filePath(name)).isFile())
            present << name;
    return present;
}

bool snapshotDataFiles(const QString &folder, const QStringList &names, const QString &into, QString *error)
{
    Snapshot snapshot;
    // Reservations are dropped only from the copies in into; the folder's own files are only read.
    if (!snapshot.open(folder, names, error) || !snapshot.copy(into, error))
        return false;
    dropReservations(into);
    return true;
}

int backUpDataFiles(const QString &archive, const QString &folder)
{
    // Relative paths are resolved against the current directory and cleaned, both for the messages
    // and for placing the temporary files beside the target.
    const QString target = QDir::cleanPath(QDir::current().absoluteFilePath(archive));
    const QString source = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QString failed = QStringLiteral("Cannot back up the data folder %1 to %2: ").arg(native(source), native(target));
    if (!QFileInfo(source).isDir())
        return fail(failed + QStringLiteral("the folder does not exist."));
    const QStringList present = presentDataFiles(source);
    if (present.isEmpty())
        return fail(failed + QStringLiteral("the folder holds no data files."));

    // A restore under way is not backed up half done. A folder the backup
    // cannot write to has no running copy of its own to fear.
    const int inUse = lockDataFolder(source, false);
    if (inUse < 0 && errno == EWOULDBLOCK)
        return fail(failed + QStringLiteral("data files are being restored into it."));
    // The guard closes the hold on every return, so the hold lasts until the archive is in place.
    const auto release = qScopeGuard([inUse] {
        if (inUse >= 0)
            ::close(inUse);
    });

    const QString targetFolder = QFileInfo(target).absolutePath();
    // The staging folder and the temporary archive are hidden by a leading dot and sit in the
    // target's folder, so the final rename stays on one file system. Both are removed
    // automatically if the backup fails.
    QTemporaryDir staging(targetFolder + QStringLiteral("/.trelvane-backup-XXXXXX"));
    if (!staging.isValid())
        return fail(failed + staging.errorString());

    QString error;
    if (!snapshotDataFiles(source, present, staging.path(), &error))
        return fail(failed + error);

    QTemporaryFile packed(targetFolder + QStringLiteral("/.") + QFileInfo(target).fileName() +
                          QStringLiteral(".XXXXXX"));
    if (!packed.open())
        return fail(failed + packed.errorString());
    if (!packFiles(packed.handle(), staging.path(), present, &error))
        return fail(failed + error);
    // The archive is synced before the rename, so the target name only ever points at a fully
    // written archive.
    if (::fsync(packed.handle()) != 0)
        return fail(failed + qt_error_string(errno));
    if (!renameFile(packed.fileName(), target))
        return fail(failed + qt_error_string(errno));
    // After the rename the temporary name no longer exists, so auto-removal is turned off.
    packed.setAutoRemove(false);
    // A failure to sync the folder is not reported.
    syncFolder(targetFolder);
    std::fprintf(stdout, "Backed up %d data files of %s to %s\n", int(present.size()),
                 native(source).toLocal8Bit().constData(), native(target).toLocal8Bit().constData());
    return 0;
}

int restoreDataFiles(const QString &archive, const QString &folder)
{
    const QString from = QDir::cleanPath(QDir::current().absoluteFilePath(archive));
    const QString target = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QString failed = QStringLiteral("Cannot restore %1 into the data folder %2: ").arg(native(from), native(target));
    const QString refused = QStringLiteral("The archive %1 is refused, nothing was restored: ").arg(native(from));

    // makeFolders returns an errno value, and 0 means the folder is there.
    if (const int error = makeFolders(target); error != 0)
        return fail(failed + qt_error_string(error));
    // A restore needs the exclusive hold. EWOULDBLOCK means another copy holds it, and any other
    // failure is reported with errno.
    const int inUse = lockDataFolder(target, true);
    if (inUse < 0)
        return fail(failed + (errno == EWOULDBLOCK ? QStringLiteral("a copy of Trelvane is using the folder; end "
                                                                    "it first.")
                                                   : qt_error_string(errno)));
    const auto release = qScopeGuard([inUse] { ::close(inUse); });

    Archive reader(archive_read_new());
    // Only tar is read, either plain or compressed with gzip, bzip2, xz or zstd, in blocks of 64
    // KiB.
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_bzip2(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(from).constData(), 1 << 16) != ARCHIVE_OK)
        return fail(failed + archiveText(reader.get()));

    // Staging inside the target keeps the final renames on one file system. Any refused or damaged
    // entry stops the restore before any file in the folder is touched.
    QTemporaryDir staging(target + QStringLiteral("/.trelvane-restore-XXXXXX"));
    if (!staging.isValid())
        return fail(failed + staging.errorString());
    const QStringList accepted = dataFileNames();
    QStringList restored;
    for (;;) {
        archive_entry *entry = nullptr;
        const int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc != ARCHIVE_OK)
            return fail(refused + QStringLiteral("it is damaged: ") + archiveText(reader.get()));
        QString name;
        // restored doubles as the list of names seen, so a repeated entry is refused.
        QString fault = entryFault(entry, accepted, restored, &name);
        if (fault.isEmpty())
            fault = extractEntry(reader.get(), staging.filePath(name), name);
        if (!fault.isEmpty())
            return fail(refused + fault);
        restored << name;
    }
    if (restored.isEmpty())
        return fail(refused + QStringLiteral("it holds no data files."));
    // Each file is checked only after every entry has been extracted, so a refusal still leaves
    // the folder untouched.
    for (const QString &name : restored)
        if (const QString fault = checkDataFile(staging.filePath(name), name); !fault.isEmpty())
            return fail(refused + fault);

    // Everything checks out: the files now there (with any journal a crashed
    // copy left, which belongs to them) go aside, the restored ones take
    // their place; a failure puts the old ones back.
    const QDir data(target);
    // The old files go into staging/old, which is deleted with the staging folder once the restore
    // returns.
    const QDir aside(staging.filePath(QStringLiteral("old")));
    if (!QDir().mkdir(aside.path()))
        return fail(failed + QStringLiteral("no room for the files now there."));
    QStringList moved;
    QStringList placed;
    // undo reverses both loops: it deletes the new files placed so far and moves back every file
    // that was set aside.
    const auto undo = [&] {
        for (const QString &name : placed)
            ::unlink(QFile::encodeName(data.filePath(name)).constData());
        for (const QString &name : moved)
            renameFile(aside.filePath(name), data.filePath(name));
    };
    // Every accepted name is cleared, not just the restored ones, so a data file missing from the
    // archive does not stay next to the restored set. A dangling symlink counts as present even
    // though exists() follows links.
    for (const QString &name : accepted) {
        for (const QString &file : QStringList{name, name + QStringLiteral("-journal")}) {
            if (!QFileInfo::exists(data.filePath(file)) && !QFileInfo(data.filePath(file)).isSymLink())
                continue;
            if (!renameFile(data.filePath(file), aside.filePath(file))) {
                const int error = errno;
                undo();
                return fail(failed + file + QStringLiteral(" cannot be replaced: ") + qt_error_string(error));
            }
            moved << file;
        }
    }
    for (const QString &name : restored) {
        if (!renameFile(staging.filePath(name), data.filePath(name))) {
            const int error = errno;
            undo();
            return fail(failed + name + QStringLiteral(" cannot be put in place: ") + qt_error_string(error));
        }
        placed << name;
    }
    // Syncing the folder makes the renames durable before the marks are removed.
    syncFolder(target);
    // Marks of ended copies name records of the files replaced.
    for (const QString &name : data.entryList({QStringLiteral(".trelvane-reserved-*")}, QDir::Files | QDir::Hidden))
        QFile::remove(data.filePath(name));
    std::fprintf(stdout, "Restored %d data files from %s into %s\n", int(restored.size()),
                 native(from).toLocal8Bit().constData(), native(target).toLocal8Bit().constData());
    return 0;
}

} // namespace trelvane
