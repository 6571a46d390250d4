#pragma once
// Exporting the whole store into a folder in the open format of
// shell/exportformat.h, from the data files or from the database server.
// The folder appears whole or not at all: the export is written into a
// hidden folder beside it that takes its name at the end.

#include "shell/exportformat.h"

#include <QString>

namespace trelvane {

class DataContext;

// How an export or an import ended.
struct TransferOutcome {
    bool ok = false;
    bool cancelled = false; // the progress answered false: nothing was left behind
    QString text;           // what was done, or why not
};

// Exports the store `context` works on into the folder `target` (which
// must not exist, or be empty). On the data files the export is taken
// from a snapshot of them, so other windows and program copies keep
// writing meanwhile; on a server from one transaction.
TransferOutcome exportStore(DataContext &context, const QString &target,
                            const exportformat::Progress &progress = {});

// The command line's --export: exports the data files of `folder` (or the
// database server the settings choose) to `target`, reporting on standard
// output and error. The exit status.
int exportStoreCommand(const QString &target, const QString &folder);

} // namespace trelvane
