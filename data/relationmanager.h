#pragma once
// The relation manager of one table or alias in one window context: the
// cascade delete and cascade update over the relations of the table, each in
// one transaction over every file the cascade reaches.

#include "data/filemanager.h"

#include <memory>
#include <vector>

namespace trelvane {

class RelationManager {
public:
    RelationManager(DataContext &context, FileManager &file);
    ~RelationManager();
    RelationManager(const RelationManager &) = delete;
    RelationManager &operator=(const RelationManager &) = delete;

    FileManager &file() { return m_file; }

    // Registers a use of the table (and, with `related`, of every table the
    // cascade reaches) / releases it.
    void open(bool related = false);
    void close(bool related = false);

    // Deletes the record at file().buffer().position() with its children.
    // With `confirm` asks "Confirm Delete" first (anything but Yes: Cancelled,
    // nothing changed). Runs in one transaction waiting at most 2 seconds for
    // locks; any failure rolls everything back, is reported, and "Record
    // Delete Error" offers a retry. Returns Ok, Cancelled or Failed.
    StoreStatus deleteRecord(bool confirm);

    // Rewrites the current record; when a link field changed, every child
    // holding the old value gets the new one, recursively, in one transaction.
    // A person's new title is carried into the copies of it that
    // relationships keep, in the same transaction.
    StoreStatus update();
    // The same, but only while the stored record still equals `readAs` (the
    // record as the caller read it): when another window or program changed
    // it meanwhile, nothing is written, the buffer gets the stored record and
    // the answer is Changed (not reported: the caller tells the user). A
    // record that is gone fails with "Record was not updated".
    StoreStatus update(const Record &readAs);

private:
    struct Impl;
    StoreStatus rewrite(const Record *readAs);
    // The tables a cascade from this table reaches, depth first, itself excluded.
    std::vector<TableId> reachedTables() const;

    DataContext &m_context;
    FileManager &m_file;
    std::unique_ptr<Impl> m_impl;
};

} // namespace trelvane
