#pragma once
// What a file manager keeps beside its record buffer: where its table is kept
// and the file it is in. Internal to the store.

#include "data/filemanager.h"
#include "data/filetable_p.h"

#include <memory>

namespace trelvane {

struct FileManager::Impl {
    explicit Impl(const TableDef &def)
        : layout(store::layoutText(def))
    {
    }

    FileState *file = nullptr;
    QString layout;
    // Where the table is kept, chosen once: a data file or the database server.
    std::unique_ptr<store::TableBackend> backend;
};

} // namespace trelvane
