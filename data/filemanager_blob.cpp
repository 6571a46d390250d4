/*
 * Reads one blob field of the record at a position, through the database server when one is
 * attached and otherwise with a one-off statement on the local table. The result is Ok with the
 * bytes, NotFound when no row has that position, or Failed with the error set.
 */
#include "data/filemanager.h"
#include "data/server_p.h"
#include "data/store_p.h"

namespace trelvane {

StoreStatus FileManager::readBlob(qint64 position, int field, QByteArray &bytes)
{
    bytes.clear();
    // The field is checked before the file is opened, so an index out of range or a field that is
    // not a blob fails at once and leaves bytes empty.
    if (field < 0 || field >= int(m_def.fields.size()) || m_def.fields[size_t(field)].type != FieldType::Blob) {
        setError(StoreError::InvalidKeyLength, QStringLiteral("no such blob"));
        return StoreStatus::Failed;
    }
    if (!ensureOpened())
        return StoreStatus::Failed;
    if (server()) {
        const int rc = server()->readBlob(position, field, bytes);
        if (rc == SQLITE_ROW)
            return StoreStatus::Ok;
        if (rc != SQLITE_DONE)
            setError(errorOf(rc), errorTextOf(rc));
        // SQLITE_DONE means no row has that rowid, which gives NotFound with no error set; any
        // other code sets the error and fails.
        return rc == SQLITE_DONE ? StoreStatus::NotFound : StoreStatus::Failed;
    }
    const QString sql = QLatin1String("SELECT ") + store::quoted(m_def.fields[size_t(field)].name) +
                        QLatin1String(" FROM ") + table() + QLatin1String(" WHERE rowid=?1");
    // Prepared with code 0, so the statement is not cached and is finalized below whatever the
    // step returned.
    sqlite3_stmt *statement = prepare(0, sql);
    if (!statement)
        return StoreStatus::Failed;
    sqlite3_bind_int64(statement, 1, position);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        bytes = store::columnBlob(statement, 0);
    else if (rc != SQLITE_DONE)
        setError(errorOf(rc), errorTextOf(rc));
    sqlite3_finalize(statement);
    if (rc == SQLITE_ROW)
        return StoreStatus::Ok;
    return rc == SQLITE_DONE ? StoreStatus::NotFound : StoreStatus::Failed;
}

} // namespace trelvane
