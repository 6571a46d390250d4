#pragma once
// The folder the data files live in: the one --data names, the working
// directory when it already holds data files, or the default one. It is
// created with its parents when missing, checked for writing by
// writing a probe file, and made the working directory, where the tables and
// the placeholder pictures are looked for.

#include <QString>

namespace trelvane {

// $XDG_DATA_HOME/Trelvane (~/.local/share/Trelvane when XDG_DATA_HOME is unset).
QString defaultDataFolder();

// Whether `folder` already holds one of the seven data files.
bool holdsDataFiles(const QString &folder);

// The folder a start without --data works in: the working directory when it
// already holds data files, the default data folder otherwise.
QString folderWithoutDataOption();

// Makes `folder` (relative to the working directory, or absolute) the working
// directory. A folder that cannot be created, written or entered is
// reported through the message layer, naming the folder, and false returned.
bool enterDataFolder(const QString &folder);

// Creates `path` with every missing folder above it, each for this user
// alone; folders that exist keep their mode. 0 or the system's error.
int makeFolders(const QString &path);

// The hidden file of the data folder on which every program copy working
// there holds a shared lock (flock) for as long as it runs; a restore takes
// it exclusively, so it never replaces the files under a running copy.
inline constexpr char kInUseFile[] = ".trelvane-in-use";

// Locks the in-use file of `folder` (created when missing, for this user
// alone) shared or exclusive, without waiting. The open descriptor, which
// holds the lock until it is closed; -1 with errno set (EWOULDBLOCK: held
// the other way by another process).
int lockDataFolder(const QString &folder, bool exclusive);

} // namespace trelvane
