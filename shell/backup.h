#pragma once
// Backing up and restoring the data files from the command line, without a
// window or a display.
//
// A backup takes one consistent snapshot of the data files (all of them as
// they stood at one moment, between two writing transactions) while other
// windows and program copies keep writing, packing each file into a tar
// archive straight from its file under its read lock. A restore checks the whole
// archive before it writes anything into the data folder, and refuses while
// a program copy uses that folder. Both report on standard error and return
// the exit status.

#include <QString>
#include <QStringList>

namespace trelvane {

// The largest data file a restore accepts, in bytes.
inline constexpr qint64 kLargestRestoredFile = qint64(64) << 30;

// The data files present in `folder`.
QStringList presentDataFiles(const QString &folder);

// Copies the data files `names` of `folder` into the folder `into`, all of
// them as they stood at one moment, while other windows and program copies
// keep writing; records reserved by inserts under way are left out. False
// with `error` when it cannot.
bool snapshotDataFiles(const QString &folder, const QStringList &names, const QString &into, QString *error);

// Writes the data files of `folder` to the tar archive `archive` (a path
// relative to the working directory, or absolute); files not present are
// left out. The archive appears whole or not at all. 0 on success.
int backUpDataFiles(const QString &archive, const QString &folder);

// Puts the data files of the tar archive `archive` into `folder` (created
// when missing), replacing the data files there; a data file the archive
// lacks is removed. 0 on success.
int restoreDataFiles(const QString &archive, const QString &folder);

} // namespace trelvane
