#pragma once
// A thin SQLite VFS over the system's one, installed as the default in tests:
// it passes everything through, and on request refuses write access to named
// files (as a file system that only lets them be read) or calls back before
// each write, sync, truncate or delete (to stop a process at that moment).

#include <QSet>
#include <QString>
#include <functional>

namespace trelvane::test {

namespace FaultVfs {

// Registers the VFS as SQLite's default (once per process).
void install();

// Files (by file name, e.g. "Persons.tps") that open read-only from now on.
void setReadOnlyFiles(const QSet<QString> &fileNames);

// Syncs of these files (by file name, e.g. "Persons.tps-journal") fail with
// a disk I/O error from now on.
void setFailingSyncs(const QSet<QString> &fileNames);

// Called before every write, sync, truncate and delete of any file while
// set, with the running number of the operation (1 for the first) and a
// short description. Pass nullptr to stop.
using IoHook = std::function<void(int number, const QString &what)>;
void setIoHook(IoHook hook);

} // namespace FaultVfs

} // namespace trelvane::test
