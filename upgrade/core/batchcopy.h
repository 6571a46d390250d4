#pragma once
// The copy of an old data file's records into the new file a run at a time,
// by one statement: the new file's connection attaches the old file and
// carries the run over with INSERT ... SELECT in the old file's order. Every
// field is fitted by the same code the record-by-record copy runs (functions
// the statement calls), so both copies give the same records in the same
// order, and the new file gives every record the same position.
//
// Only where the layouts allow it: each field of the current layout comes
// from the field of the same name and kind in the old layout through every
// layout between, or starts cleared, and the current layout keeps no folded
// copies of texts for its keys. Elsewhere the conversion copies record by
// record.

#include "upgrade/core/layouts.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace trelvane {

class BatchCopy {
public:
    // The batch copy from layout `found` (1 for the oldest) to the current
    // one; nullptr when the layouts do not allow it.
    static std::unique_ptr<BatchCopy> forLayouts(UpgradeTable table, int found);
    ~BatchCopy();
    BatchCopy(const BatchCopy &) = delete;
    BatchCopy &operator=(const BatchCopy &) = delete;

    // Attaches the old file at `sourcePath` to `target` (the new file's
    // connection, outside any transaction) for reading and prepares the
    // statements. Returns the SQLite result code.
    int attach(sqlite3 *target, const QString &sourcePath);

    struct Step {
        int rc = 0;          // SQLite result code: SQLITE_DONE when the run was copied
        qint64 handled = 0;  // records of the old file the run held
        qint64 written = 0;  // records added to the new file
        bool end = false;    // the run reached the end of the old file
    };
    // Copies the next run of at most `limit` records; `remaining` is the
    // number of records of the old file not yet handled. After a failure the
    // run counts as not copied: the next copy() starts it again.
    Step copy(qint64 limit, qint64 remaining);

    // The position in the old file the next run starts at; false before the
    // first run (the copy starts at the beginning).
    bool started() const { return m_started; }
    qint64 nextPosition() const { return m_next; }

private:
    BatchCopy() = default;
    int prepare(const QString &sql, sqlite3_stmt **statement);
    int bindConstants(sqlite3_stmt *statement);

    struct Constant {
        int field;     // in the current layout
        int parameter; // its statement parameter
        QVariant value;
        QString text; // bound without copying: lives as long as the statements
        QByteArray bytes;
    };

    const TableDef *m_source = nullptr;
    const TableDef *m_target = nullptr;
    QString m_columns; // the fields of the current layout
    QString m_select;  // their values: the old file's fields, fitted
    QString m_filter; // records left out (an annotation without an identifier), or empty
    std::vector<std::vector<FieldDef>> m_fits; // per fitted text: the fittings it passes through, in order
    std::vector<Constant> m_constants;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_first = nullptr;
    sqlite3_stmt *m_boundary = nullptr;
    sqlite3_stmt *m_insertRun = nullptr;
    sqlite3_stmt *m_insertRest = nullptr;
    bool m_started = false;
    bool m_exhausted = false; // the last run went to the end of the old file
    qint64 m_next = 0;
};

} // namespace trelvane
