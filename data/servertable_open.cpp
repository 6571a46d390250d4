/*
 * open connects and then hands over to check, which reads the server catalogs in a fixed order and
 * stops at the first mismatch with a StoreError and a text. It checks, in turn, that the table and
 * the layout table exist, the layout record or else the exact columns, each field and fold column,
 * the triggers, the indexes, and the write privileges. create and rebuildKeys each run in one
 * transaction under the advisory lock (kLockClass, 0), so two stations creating or rebuilding at
 * once take turns. check and the create statements use the same name helpers.
 */
#include "data/server_p.h"

#include "data/record.h"

// Opening a table on the database server: checking its columns and layout
// row against the table's layout, creating it with its keys and trigger, and
// rebuilding its keys.

namespace trelvane::store {

namespace {

// Every column is NOT NULL with an empty default, so an insert that names only some columns still
// fills the rest. Texts use the C collation, so they compare by bytes.
QString columnDefinition(const FieldDef &field)
{
    if (isNumber(field.type))
        return quoted(field.name) + QLatin1String(" integer NOT NULL DEFAULT 0");
    if (isText(field.type))
        return quoted(field.name) + QLatin1String(" text COLLATE \"C\" NOT NULL DEFAULT ''");
    return quoted(field.name) + QLatin1String(" bytea NOT NULL DEFAULT ''::bytea");
}

// Index names take the form table:key. createIndex quotes the name, since the colon is not allowed
// in a plain identifier.
QString indexName(const TableDef &def, int key)
{
    return QString::fromLatin1(def.sqlTable) + QLatin1Char(':') + QString::fromLatin1(def.keys[size_t(key)].name);
}

QString triggerName(const TableDef &def) { return QString::fromLatin1(def.sqlTable) + QLatin1String(":changes"); }
QString positionConstraint(const TableDef &def) { return QString::fromLatin1(def.sqlTable) + QLatin1String(":position"); }

QString createIndex(const TableDef &def, int key)
{
    QStringList columns;
    for (const QString &column : keyColumns(def, key))
        columns.append(quoted(column));
    return QLatin1String(def.keys[size_t(key)].unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
           quoted(indexName(def, key)) + QLatin1String(" ON ") + quoted(def.sqlTable) + QLatin1Char('(') +
           columns.join(QLatin1Char(',')) + QLatin1Char(')');
}

// A statement-level trigger calls trelvane_count_change after any insert, update or delete, so the
// table's counter rises once per statement, not once per row.
QString createTrigger(const TableDef &def)
{
    return QLatin1String("CREATE TRIGGER ") + quoted(triggerName(def)) + QLatin1String(" AFTER INSERT OR UPDATE OR DELETE ON ") +
           quoted(def.sqlTable) + QLatin1String(" FOR EACH STATEMENT EXECUTE FUNCTION trelvane_count_change()");
}

} // namespace

// The int argument is unused. A failed connection is reported as FileSystem, with the link's error
// text.
StoreError ServerTable::open(bool write, int, QString *text)
{
    if (m_link.connect() != SQLITE_OK) {
        *text = m_link.lastError();
        return StoreError::FileSystem;
    }
    return check(write, text);
}

StoreError ServerTable::check(bool write, QString *text)
{
    // When errorFor gives None for the code, FileSystem is returned instead, so a failure never
    // reads as success.
    auto failed = [&](int rc) {
        *text = m_link.lastError();
        const StoreError error = errorFor(nullptr, rc);
        return error == StoreError::None ? StoreError::FileSystem : error;
    };
    const std::vector<Bound> name{Bound::text(table())};
    ServerResult result;
    // to_regclass gives null for a missing relation, so a missing table becomes FileNotFound and a
    // missing trelvane_layout becomes LayoutDiffers, without the server raising an error.
    int rc = m_link.run(QStringLiteral("SELECT to_regclass(?1)::oid, to_regclass('trelvane_layout')::oid"), name, &result);
    if (rc != SQLITE_ROW)
        return failed(rc);
    if (result.isNull(0, 0)) {
        *text = QStringLiteral("the table does not exist");
        return StoreError::FileNotFound;
    }
    if (result.isNull(0, 1)) {
        *text = QStringLiteral("the table holds another record layout");
        return StoreError::LayoutDiffers;
    }
    rc = m_link.run(QStringLiteral("SELECT fields FROM trelvane_layout WHERE label=?1"),
                    {Bound::text(QString::fromLatin1(m_def.sqlTable))}, &result);
    if (rc != SQLITE_ROW && rc != SQLITE_OK)
        return failed(rc);
    // A table without its layout record (a restore into a database in use
    // can leave one so) is taken as it is when its columns are exactly the
    // layout's; the record is written again once every check has passed.
    const bool layoutMissing = result.rows() == 0;
    if (layoutMissing ? !hasLayoutColumns() : result.text(0, 0) != layoutText(m_def)) {
        *text = QStringLiteral("the record layout of the table differs from the declared one");
        return StoreError::LayoutDiffers;
    }

    QStringList columns;
    rc = m_link.run(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid=to_regclass(?1) AND attnum>0 "
                                   "AND NOT attisdropped"),
                    name, &result);
    if (rc != SQLITE_ROW)
        return failed(rc);
    // Names compare in lower case on both sides, so a column that differs only in case still
    // counts as present.
    for (int row = 0; row < result.rows(); ++row)
        columns.append(result.text(row, 0).toLower());
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        const FieldDef &field = m_def.fields[i];
        if (!columns.contains(QString::fromLatin1(field.name).toLower())) {
            *text = QStringLiteral("the field %1 is missing").arg(QLatin1String(field.name));
            // A missing memo field has its own error; any other missing field means the layout
            // differs.
            return field.type == FieldType::Memo ? StoreError::MemoMissing : StoreError::LayoutDiffers;
        }
        if (hasFoldColumn(m_def, int(i)) && !columns.contains(foldColumn(field).toLower())) {
            *text = QStringLiteral("the key copy of %1 is missing").arg(QLatin1String(field.name));
            return StoreError::LayoutDiffers;
        }
    }

    // Nothing the program did not make may act on the table.
    rc = m_link.run(QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid=to_regclass(?1) AND NOT tgisinternal"),
                    name, &result);
    if (rc != SQLITE_ROW && rc != SQLITE_OK)
        return failed(rc);
    // counted records whether the program's own change trigger is present; any other trigger is
    // rejected at once.
    bool counted = false;
    for (int row = 0; row < result.rows(); ++row) {
        if (result.text(row, 0) == triggerName(m_def)) {
            counted = true;
            continue;
        }
        *text = QStringLiteral("the table has a trigger \"%1\" that is not part of its layout").arg(result.text(row, 0));
        return StoreError::LayoutDiffers;
    }

    // For each index this returns its name, whether it is unique, a flag set by a predicate, an
    // expression, a non-default column option or a collation other than C, and its column names
    // joined by commas in key order.
    rc = m_link.run(QStringLiteral("SELECT c.relname, x.indisunique, x.indpred IS NOT NULL OR x.indexprs IS NOT NULL OR "
                                   // Ascending only, texts in the order of their bytes.
                                   "EXISTS (SELECT 1 FROM unnest(x.indoption::int2[]) o WHERE o <> 0) OR "
                                   "EXISTS (SELECT 1 FROM unnest(x.indcollation::oid[]) l WHERE l <> 0 AND "
                                   "l <> 'pg_catalog.\"C\"'::regcollation), "
                                   "(SELECT string_agg(a.attname, ',' ORDER BY k.o) FROM unnest(x.indkey::int2[]) "
                                   "WITH ORDINALITY AS k(n, o) JOIN pg_attribute a ON a.attrelid=x.indrelid AND "
                                   "a.attnum=k.n) FROM pg_index x JOIN pg_class c ON c.oid=x.indexrelid "
                                   "WHERE x.indrelid=to_regclass(?1)"),
                    name, &result);
    if (rc != SQLITE_ROW && rc != SQLITE_OK)
        return failed(rc);
    for (int row = 0; row < result.rows(); ++row) {
        const QString index = result.text(row, 0);
        // The primary key's index carries its constraint's name, so positionConstraint accepts it
        // alongside the key indexes.
        bool known = index == positionConstraint(m_def);
        for (size_t k = 0; k < m_def.keys.size() && !known; ++k)
            known = index == indexName(m_def, int(k));
        if (!known) {
            *text = QStringLiteral("the table has an index \"%1\" that is not part of its layout").arg(index);
            return StoreError::LayoutDiffers;
        }
    }
    for (size_t k = 0; k < m_def.keys.size(); ++k) {
        const KeyDef &key = m_def.keys[k];
        bool found = false;
        for (int row = 0; row < result.rows() && !found; ++row) {
            if (result.text(row, 0) != indexName(m_def, int(k)))
                continue;
            QStringList expected;
            for (const QString &column : keyColumns(m_def, int(k)))
                expected.append(column);
            // A key's index matches only when its uniqueness agrees, none of the flagged features
            // is present, and its columns are exactly the key's columns in order.
            found = (result.integer(row, 1) != 0) == key.unique && result.integer(row, 2) == 0 &&
                    result.text(row, 3) == expected.join(QLatin1Char(','));
        }
        // A missing or altered key index, or a missing change trigger, gives KeysMustBeRebuilt,
        // since rebuildKeys remakes both.
        if (!found || !counted) {
            *text = QStringLiteral("the key %1 is missing or damaged").arg(QLatin1String(key.description));
            return StoreError::KeysMustBeRebuilt;
        }
    }

    // Privileges are checked only when opening for writing. UPDATE on trelvane_changes is included
    // because the trigger updates that table on every write.
    if (write) {
        rc = m_link.run(QStringLiteral("SELECT has_table_privilege(?1, 'INSERT') AND has_table_privilege(?1, 'UPDATE') "
                                       "AND has_table_privilege(?1, 'DELETE') AND "
                                       "has_table_privilege('trelvane_changes', 'UPDATE')"),
                        name, &result);
        if (rc != SQLITE_ROW)
            return failed(rc);
        if (result.integer(0, 0) == 0) {
            *text = QStringLiteral("this role may not write the table");
            return StoreError::AccessDenied;
        }
    }
    // The layout records are rewritten only after every check above has passed.
    if (layoutMissing) {
        if (const int restored = writeLayoutRecords(); restored != SQLITE_OK)
            return failed(restored);
    }
    return StoreError::None;
}

bool ServerTable::hasLayoutColumns()
{
    // Name and type of every column, in any order.
    QStringList expected{QLatin1String(kServerPosition) + QLatin1String(" bigint")};
    // format_type names the types integer, text, bytea and bigint, so a column of another type, an
    // extra column or a missing one makes the sorted lists differ. Names compare exactly here, and
    // a failed query gives false.
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        const FieldDef &field = m_def.fields[i];
        const char *type = isNumber(field.type) ? " integer" : isText(field.type) ? " text" : " bytea";
        expected.append(QString::fromLatin1(field.name) + QLatin1String(type));
        if (hasFoldColumn(m_def, int(i)))
            expected.append(foldColumn(field) + QLatin1String(" text"));
    }
    ServerResult result;
    const int rc = m_link.run(QStringLiteral("SELECT attname || ' ' || format_type(atttypid, NULL) FROM pg_attribute "
                                             "WHERE attrelid=to_regclass(?1) AND attnum>0 AND NOT attisdropped"),
                              {Bound::text(table())}, &result);
    if (rc != SQLITE_ROW)
        return false;
    QStringList columns;
    for (int row = 0; row < result.rows(); ++row)
        columns.append(result.text(row, 0));
    columns.sort();
    expected.sort();
    return columns == expected;
}

// ON CONFLICT DO NOTHING leaves an existing layout or counter row as it is, so an earlier counter
// value is kept. A new counter row starts at the column default of 0.
int ServerTable::insertLayoutRecords()
{
    const QString label = QString::fromLatin1(m_def.sqlTable);
    int rc = m_link.run(QStringLiteral("INSERT INTO trelvane_layout(label, fields, version) VALUES(?1, ?2, ?3) "
                                       "ON CONFLICT (label) DO NOTHING"),
                        {Bound::text(label), Bound::text(layoutText(m_def)), Bound::of(kStorageVersion)});
    if (rc == SQLITE_OK)
        rc = m_link.run(QStringLiteral("INSERT INTO trelvane_changes(label) VALUES(?1) ON CONFLICT (label) DO NOTHING"),
                        {Bound::text(label)});
    return rc;
}

// Inside a caller's transaction it only inserts; otherwise it uses a transaction of its own. The
// error text is saved before the rollback and set again afterwards, so the text reported is the
// one from the failure.
int ServerTable::writeLayoutRecords()
{
    if (m_link.inTransaction())
        return insertLayoutRecords();
    int rc = m_link.begin();
    if (rc == SQLITE_OK)
        rc = insertLayoutRecords();
    if (rc == SQLITE_OK)
        rc = m_link.commit();
    if (rc != SQLITE_OK) {
        const QString why = m_link.lastError();
        m_link.rollback();
        m_link.setLastError(why);
    }
    return rc;
}

// Begins a transaction, takes the (kLockClass, 0) lock, creates the shared tables if they are
// absent, creates the function and the table only where they are missing, inserts the layout
// records and commits. Each step runs only while every earlier code was OK or ROW, so the first
// failure skips the rest and leads to the rollback.
StoreError ServerTable::create(QString *text)
{
    if (m_link.connect() != SQLITE_OK) {
        *text = m_link.lastError();
        return StoreError::FileSystem;
    }
    const QString label = QString::fromLatin1(m_def.sqlTable);
    QStringList statements{
        QStringLiteral("SELECT pg_advisory_xact_lock(%1, 0)").arg(kLockClass),
        QStringLiteral("CREATE TABLE IF NOT EXISTS trelvane_layout(label text PRIMARY KEY, fields text NOT NULL, "
                       "version integer NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS trelvane_changes(label text PRIMARY KEY, counter bigint NOT NULL "
                       "DEFAULT 0)"),
    };
    int rc = m_link.begin();
    for (const QString &statement : std::as_const(statements)) {
        if (rc == SQLITE_OK || rc == SQLITE_ROW)
            rc = m_link.run(statement, {});
    }
    ServerResult result;
    if (rc == SQLITE_OK || rc == SQLITE_ROW)
        rc = m_link.run(QStringLiteral("SELECT to_regproc('trelvane_count_change') IS NULL, to_regclass(?1) IS NULL"),
                        {Bound::text(table())}, &result);
    statements.clear();
    if (rc == SQLITE_ROW && result.integer(0, 0) != 0) {
        // Every write of a table counts in its change counter: another
        // station's commit changes the stamp the lists compare.
        statements.append(QStringLiteral(
            "CREATE FUNCTION trelvane_count_change() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN UPDATE trelvane_changes SET counter = counter + 1 WHERE label = TG_TABLE_NAME; RETURN NULL; END$$"));
    }
    // The table, its indexes and its trigger are created only when the table is missing; for an
    // existing table, create adds at most its layout rows.
    if (rc == SQLITE_ROW && result.integer(0, 1) != 0) {
        // Positions come from an identity column that the server fills. Its primary key constraint
        // gets a fixed name so that check can tell its index apart from foreign ones.
        QStringList columns{QLatin1String(kServerPosition) + QLatin1String(" bigint GENERATED BY DEFAULT AS IDENTITY CONSTRAINT ") +
                            quoted(positionConstraint(m_def)) + QLatin1String(" PRIMARY KEY")};
        for (const FieldDef &field : m_def.fields)
            columns.append(columnDefinition(field));
        for (size_t i = 0; i < m_def.fields.size(); ++i) {
            if (hasFoldColumn(m_def, int(i)))
                columns.append(quoted(foldColumn(m_def.fields[i])) + QLatin1String(" text COLLATE \"C\" NOT NULL DEFAULT ''"));
        }
        statements.append(QLatin1String("CREATE TABLE ") + table() + QLatin1Char('(') + columns.join(QLatin1String(", ")) +
                          QLatin1Char(')'));
        for (size_t k = 0; k < m_def.keys.size(); ++k)
            statements.append(createIndex(m_def, int(k)));
        statements.append(createTrigger(m_def));
    }
    for (const QString &statement : std::as_const(statements)) {
        if (rc == SQLITE_OK || rc == SQLITE_ROW)
            rc = m_link.run(statement, {});
    }
    if (rc == SQLITE_OK || rc == SQLITE_ROW)
        rc = insertLayoutRecords();
    if (rc == SQLITE_OK || rc == SQLITE_ROW)
        rc = m_link.commit();
    if (rc == SQLITE_OK || rc == SQLITE_ROW)
        return StoreError::None;
    *text = m_link.lastError();
    m_link.rollback();
    const StoreError error = errorFor(nullptr, rc);
    return error == StoreError::None ? StoreError::FileSystem : error;
}

// Drops and recreates every key index and the change trigger under the same lock, in one
// transaction. A unique index fails to build when existing rows repeat a key, and that failure
// rolls the whole rebuild back. Indexes and triggers outside the layout are left in place.
StoreError ServerTable::rebuildKeys(QString *text)
{
    int rc = m_link.begin();
    if (rc == SQLITE_OK)
        rc = m_link.run(QStringLiteral("SELECT pg_advisory_xact_lock(%1, 0)").arg(kLockClass), {});
    QStringList statements;
    for (size_t k = 0; k < m_def.keys.size(); ++k) {
        statements.append(QLatin1String("DROP INDEX IF EXISTS ") + quoted(indexName(m_def, int(k))));
        statements.append(createIndex(m_def, int(k)));
    }
    statements.append(QLatin1String("DROP TRIGGER IF EXISTS ") + quoted(triggerName(m_def)) + QLatin1String(" ON ") + table());
    statements.append(createTrigger(m_def));
    for (const QString &statement : std::as_const(statements)) {
        if (rc == SQLITE_OK || rc == SQLITE_ROW)
            rc = m_link.run(statement, {});
    }
    if (rc == SQLITE_OK || rc == SQLITE_ROW)
        rc = m_link.commit();
    if (rc == SQLITE_OK || rc == SQLITE_ROW)
        return StoreError::None;
    *text = m_link.lastError();
    m_link.rollback();
    const StoreError error = errorFor(nullptr, rc);
    return error == StoreError::None ? StoreError::FileSystem : error;
}

} // namespace trelvane::store
