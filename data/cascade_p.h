#pragma once
// The statements of a cascade, run in one transaction of a window context's
// connection, as the relation manager asks them of where the tables are
// kept: the data files or a database server. The runner only runs them;
// which records a cascade reaches, in which order, and how its failures are
// worded are the relation manager's. Results are SQLite's result codes for
// either backend (SQLITE_OK when done). Internal to the store.

#include <QString>
#include <initializer_list>
#include <memory>
#include <vector>

namespace trelvane {
class DataContext;
class FileManager;
} // namespace trelvane

namespace trelvane::store {

class ServerLink;

class CascadeRunner {
public:
    virtual ~CascadeRunner() = default;

    // Begins one transaction holding the write lock of every table of
    // `files` (not empty, all open), taken in that order, each at most once
    // and each waiting at most the lock wait. On failure `*failed` is the
    // table it concerns; the caller rolls back (after reading errorText()).
    virtual int begin(const std::vector<FileManager *> &files, FileManager **failed) = 0;
    // Takes the write lock of one more table inside the transaction.
    virtual int lockForWrite(FileManager &file) = 0;
    // Runs a statement with the integer values ?1, ?2, ...
    virtual int run(const QString &sql, std::initializer_list<qint64> values) = 0;
    // Runs a statement with a text as ?1 and an integer as ?2.
    virtual int run(const QString &sql, const QString &text, qint64 value) = 0;
    virtual int commit() = 0;
    // Rolls the transaction back when one is open.
    virtual void rollback() = 0;
    // The text of the failure `rc` the runner just answered.
    virtual QString errorText(int rc) const = 0;
    // The column holding a record's position in the statements.
    virtual QString positionColumn() const = 0;
};

// The runner over the data files attached to `context`'s connection.
std::unique_ptr<CascadeRunner> fileCascade(DataContext &context);
// The runner over the context's connection to the database server.
std::unique_ptr<CascadeRunner> serverCascade(ServerLink &link);

} // namespace trelvane::store
