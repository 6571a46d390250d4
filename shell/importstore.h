#pragma once
// Importing an export folder (see shell/exportformat.h) into the store: the
// data files of a folder or the database server. The whole export is
// checked first (every file against the manifest, every line of every
// table, identifiers and titles against each other and against the store);
// then every record is written in one transaction over all tables, so the
// store gets all of them or none. A title or an identifier the store holds
// already refuses the import.

#include "shell/exportformat.h"
#include "shell/exportstore.h"

#include <QString>

namespace trelvane {

class DataContext;

// The largest blob file an import reads, in bytes.
inline constexpr qint64 kLargestImportedBlob = qint64(1) << 30;

TransferOutcome importStore(DataContext &context, const QString &source,
                            const exportformat::Progress &progress = {});

// The command line's --import: imports `source` into the data files of
// `folder` (made when missing) or into the database server the settings
// choose, reporting on standard output and error. The exit status.
int importStoreCommand(const QString &source, const QString &folder);

} // namespace trelvane
