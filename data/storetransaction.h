#pragma once
// One transaction of a window context over several tables, for work that
// writes many records through the file managers and must land whole or not
// at all (an import). It holds the write lock of every table it names from
// the start, so other windows and program copies wait until it ends. The
// file managers' inserts and reads inside it are part of it: on the data
// files one commit covers every file, on a database server one transaction
// does.

#include "data/tables.h"

#include <QString>
#include <memory>
#include <vector>

namespace trelvane {

class DataContext;

namespace store {
class CascadeRunner;
}

class StoreTransaction {
public:
    explicit StoreTransaction(DataContext &context);
    // Rolls back when begun and not committed.
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;

    // Opens (creating when missing) every table of `tables`, which must not
    // be aliases, and begins the transaction holding their write locks,
    // taken in that order. False with `error` naming the table and the
    // reason when it cannot.
    bool begin(const std::vector<TableId> &tables, QString *error);
    // Begins a transaction that only reads: every read inside it sees the
    // tables as they stood at one moment (on the data files each file
    // read is locked for reading until the transaction ends).
    bool beginReading(QString *error);
    // Makes the transaction's writes lasting; false with `error` when it
    // cannot (then nothing was written).
    bool commit(QString *error);
    // Undoes every write of the transaction.
    void rollback();

private:
    DataContext &m_context;
    std::unique_ptr<store::CascadeRunner> m_runner;
    bool m_open = false;
};

} // namespace trelvane
