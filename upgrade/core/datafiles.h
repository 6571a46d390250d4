#pragma once
// Names derived from a data file's name during a conversion, and the file
// operations a conversion makes outside the store: removing a data file,
// keeping a backup, replacing a file by one atomic rename, syncing a folder.
// Every operation that changes the file system calls the hook first, so
// tests can stop a process at that moment.

#include <QString>
#include <functional>

namespace trelvane::DataFiles {

// A data file name as a conversion names it: "Events", "Pic_Inf.tps",
// optionally with a folder. The derived names keep folder and extension and
// change the base name only.
QString stageName(const QString &name, int j);   // "Events$m1", "Pic_Inf$m2.tps"
QString temporaryName(const QString &name);      // "Events$tmp", "Pic_Inf$tmp.tps"
QString backupName(const QString &name, int k);  // "Events$002", "Pic_Inf$001.tps"
// The file on disk: the name with ".tps" when it has no extension.
QString diskName(const QString &name);

// The result of a file operation: empty text on success, else the system's text.
struct Result {
    QString errorText;
    bool ok() const { return errorText.isEmpty(); }
};

// Deletes the data file `path` (its name on disk) and the rollback journal
// beside it, when they exist; "." and ".." are never touched.
Result remove(const QString &path);
// Makes `to` a second name of `from` (a hard link), or, where the file system
// has none, a synced copy of it with its owner, group and mode.
Result keepCopy(const QString &from, const QString &to);
// Gives the file `path` the owner, group and mode of the file `model` (the
// owner only where this user may give files away; the mode always).
Result takeAccess(const QString &model, const QString &path);
// Gives `from` the name `to` in one step, replacing any file of that name.
Result replace(const QString &from, const QString &to);
// Writes a file's contents through to the disk (fsync of the file).
Result syncFile(const QString &path);
// Makes the names in a folder durable (fsync of the folder).
Result syncFolder(const QString &folder);

// Called with a short description before every change above ("link Events.tps").
using Hook = std::function<void(const QString &what)>;
void setHook(Hook hook);

} // namespace trelvane::DataFiles
