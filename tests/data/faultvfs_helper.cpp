/*
 * Registers a sqlite3_vfs that forwards every call to the VFS that was the default at install
 * time. Each file it opens wraps the base VFS's file, so each I/O method forwards as well. The
 * test's settings live in one mutex-guarded State. Writes, truncates, syncs and deletes first go
 * through beforeIo, which passes a numbered description to the hook. faultOpen turns opens of
 * listed main database files into read-only opens, and faultSync fails for listed files. Call
 * install() before opening a connection, because SQLite picks the default VFS when a connection
 * opens.
 */
#include "data/faultvfs.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <sqlite3.h>

namespace trelvane::test::FaultVfs {

namespace {

// Every field is read and written only under mutex; operations counts the hooked calls since the
// last setIoHook.
struct State {
    QMutex mutex;
    QSet<QString> readOnly;
    QSet<QString> failingSyncs;
    IoHook hook;
    int operations = 0;
};

// A function-local static, built on first use by whichever thread calls first.
State &state()
{
    static State s;
    return s;
}

// Every forwarded call goes to g_base. g_vfs stays registered for the rest of the process, so it
// must be a global.
sqlite3_vfs *g_base = nullptr;
sqlite3_vfs g_vfs;

// Copies the hook and takes the next number under the lock, then calls the hook outside it. A hook
// that calls the setters therefore does not block on the mutex. Example: the third operation since
// setIoHook, a write to /tmp/x/Persons.tps, gives (3, "write Persons.tps").
void beforeIo(const char *what, const char *path)
{
    IoHook hook;
    int number = 0;
    {
        QMutexLocker lock(&state().mutex);
        if (!state().hook)
            return;
        hook = state().hook;
        number = ++state().operations;
    }
    hook(number, QLatin1String(what) + QLatin1Char(' ') + QFileInfo(QString::fromUtf8(path ? path : "")).fileName());
}

// SQLite hands xOpen a block of szOsFile bytes. The header comes first so the block can stand for
// the sqlite3_file, and the base VFS's file lives in the bytes right after this struct.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file *real;
    // May be null for a file opened without a name; every reader maps null to an empty name.
    const char *path;
};

sqlite3_file *realOf(sqlite3_file *file) { return reinterpret_cast<FaultFile *>(file)->real; }
const char *pathOf(sqlite3_file *file) { return reinterpret_cast<FaultFile *>(file)->path; }

int faultClose(sqlite3_file *file) { return realOf(file)->pMethods->xClose(realOf(file)); }
int faultRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}
int faultWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    // The hook runs before the write, so a hook that ends the process leaves this write undone.
    beforeIo("write", pathOf(file));
    return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
}
int faultTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    beforeIo("truncate", pathOf(file));
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}
int faultSync(sqlite3_file *file, int flags)
{
    // The hook sees the sync even when it then fails, so operation numbers stay the same with or
    // without failing syncs.
    beforeIo("sync", pathOf(file));
    {
        QMutexLocker lock(&state().mutex);
        // Matched by file name only, so the name fails in any folder, and the real sync is not
        // reached.
        if (state().failingSyncs.contains(QFileInfo(QString::fromUtf8(pathOf(file) ? pathOf(file) : "")).fileName()))
            return SQLITE_IOERR_FSYNC;
    }
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}
int faultFileSize(sqlite3_file *file, sqlite3_int64 *size) { return realOf(file)->pMethods->xFileSize(realOf(file), size); }
int faultLock(sqlite3_file *file, int level) { return realOf(file)->pMethods->xLock(realOf(file), level); }
int faultUnlock(sqlite3_file *file, int level) { return realOf(file)->pMethods->xUnlock(realOf(file), level); }
int faultCheckReservedLock(sqlite3_file *file, int *out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int faultFileControl(sqlite3_file *file, int op, void *arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int faultSectorSize(sqlite3_file *file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); }
int faultDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

// Version 1: no shared memory and no memory mapping, which a rollback journal does not need.
const sqlite3_io_methods g_methods = {
    1,          faultClose,    faultRead,       faultWrite,  faultTruncate, faultSync,
    faultFileSize, faultLock, faultUnlock, faultCheckReservedLock, faultFileControl, faultSectorSize,
    faultDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *fault = reinterpret_cast<FaultFile *>(file);
    // The real file points just past the FaultFile header, into the base VFS's share of the block.
    fault->real = reinterpret_cast<sqlite3_file *>(fault + 1);
    fault->path = name;
    // Stays null unless the real open succeeded with methods, so SQLite never closes a real file
    // that did not open.
    fault->base.pMethods = nullptr;
    bool refuseWrite = false;
    // Only main database files are matched, so a listed file's journal still opens as usual.
    if (name && (flags & SQLITE_OPEN_MAIN_DB)) {
        QMutexLocker lock(&state().mutex);
        refuseWrite = state().readOnly.contains(QFileInfo(QString::fromUtf8(name)).fileName());
    }
    // Example: a read-write open of a listed Persons.tps reaches the base VFS as READONLY without
    // CREATE. An open that asked only to read passes through unchanged.
    if (refuseWrite && (flags & SQLITE_OPEN_READWRITE)) {
        // What a file system does for a file the process may only read.
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        flags |= SQLITE_OPEN_READONLY;
    }
    int realFlags = 0;
    const int rc = g_base->xOpen(g_base, name, fault->real, flags, &realFlags);
    if (outFlags)
        *outFlags = realFlags | (refuseWrite ? SQLITE_OPEN_READONLY : 0);
    if (rc == SQLITE_OK && fault->real->pMethods)
        fault->base.pMethods = &g_methods;
    return rc;
}

int faultDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    // The hook runs before the delete, so a process stopped here still has the file.
    beforeIo("delete", name);
    return g_base->xDelete(g_base, name, syncDir);
}
int faultAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return g_base->xAccess(g_base, name, flags, out); }
int faultFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_base->xFullPathname(g_base, name, size, out);
}
void *faultDlOpen(sqlite3_vfs *, const char *name) { return g_base->xDlOpen(g_base, name); }
void faultDlError(sqlite3_vfs *, int size, char *out) { g_base->xDlError(g_base, size, out); }
void (*faultDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void faultDlClose(sqlite3_vfs *, void *handle) { g_base->xDlClose(g_base, handle); }
int faultRandomness(sqlite3_vfs *, int size, char *out) { return g_base->xRandomness(g_base, size, out); }
int faultSleep(sqlite3_vfs *, int microseconds) { return g_base->xSleep(g_base, microseconds); }
int faultCurrentTime(sqlite3_vfs *, double *out) { return g_base->xCurrentTime(g_base, out); }
int faultGetLastError(sqlite3_vfs *, int size, char *out) { return g_base->xGetLastError(g_base, size, out); }
int faultCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return g_base->xCurrentTimeInt64(g_base, out); }

} // namespace

// Replaces the whole set; later syncs check it, including syncs of files already open.
void setFailingSyncs(const QSet<QString> &fileNames)
{
    QMutexLocker lock(&state().mutex);
    state().failingSyncs = fileNames;
}

void install()
{
    // The lambda runs once per process, however often install() is called. Passing 1 to
    // sqlite3_vfs_register makes this VFS the default for later opens.
    static const bool installed = [] {
        g_base = sqlite3_vfs_find(nullptr);
        g_vfs = sqlite3_vfs{};
        g_vfs.iVersion = 2;
        // Each file needs room for the FaultFile header followed by the base VFS's own file
        // object.
        g_vfs.szOsFile = int(sizeof(FaultFile)) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = "trelvane-fault";
        g_vfs.xOpen = faultOpen;
        g_vfs.xDelete = faultDelete;
        g_vfs.xAccess = faultAccess;
        g_vfs.xFullPathname = faultFullPathname;
        g_vfs.xDlOpen = faultDlOpen;
        g_vfs.xDlError = faultDlError;
        g_vfs.xDlSym = faultDlSym;
        g_vfs.xDlClose = faultDlClose;
        g_vfs.xRandomness = faultRandomness;
        g_vfs.xSleep = faultSleep;
        g_vfs.xCurrentTime = faultCurrentTime;
        g_vfs.xGetLastError = faultGetLastError;
        g_vfs.xCurrentTimeInt64 = faultCurrentTimeInt64;
        return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
    }();
    if (!installed)
        qFatal("could not register the test VFS");
}

// Checked only in faultOpen, so files already open keep their access.
void setReadOnlyFiles(const QSet<QString> &fileNames)
{
    QMutexLocker lock(&state().mutex);
    state().readOnly = fileNames;
}

// Resets the counter, so numbering starts again at 1 for each new hook, including nullptr.
void setIoHook(IoHook hook)
{
    QMutexLocker lock(&state().mutex);
    state().hook = std::move(hook);
    state().operations = 0;
}

} // namespace trelvane::test::FaultVfs
