#include "data/server_p.h"

#include "data/record.h"

namespace trelvane::store {

namespace {

bool isNumber(FieldType type) { return type == FieldType::Long || type == FieldType::Date || type == FieldType::Time; }
bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::CString || type == FieldType::Memo;
}

QString columnDefinition(const FieldDef &field)
{
    if (isNumber(field.type))
        return quoted(field.name) + QLatin1String(" integer NOT NULL DEFAULT 0");
    if (isText(field.type))
        return quoted(field.name) + QLatin1String(" text COLLATE \"C\" NOT NULL DEFAULT ''");
    return quoted(field.name) + QLatin1String(" bytea NOT NULL DEFAULT ''::bytea");
}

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

QString createTrigger(const TableDef &def)
{
    return QLatin1String("CREATE TRIGGER ") + quoted(triggerName(def)) + QLatin1String(" AFTER INSERT OR UPDATE OR DELETE ON ") +
           quoted(def.sqlTable) + QLatin1String(" FOR EACH STATEMENT EXECUTE FUNCTION trelvane_count_change()");
}

// The value a key component is compared on (numbers as they are, texts
// fitted, composed and folded for case-insensitive keys).
Bound keyBound(const TableDef &def, const KeyDef &key, int field, const QVariant &value)
{
    const FieldDef &f = def.fields[size_t(field)];
    if (isNumber(f.type))
        return Bound::of(value.toLongLong());
    QString text = Record::fitText(f, value.toString().normalized(QString::NormalizationForm_C));
    if (key.noCase && hasFoldColumn(def, field))
        text = fold(text);
    return Bound::text(text);
}

QString orderBy(const QStringList &columns, bool reverse)
{
    QStringList parts;
    const QLatin1String direction(reverse ? " DESC" : "");
    for (const QString &column : columns)
        parts.append(quoted(column) + direction);
    parts.append(QLatin1String(kServerPosition) + direction);
    return QLatin1String(" ORDER BY ") + parts.join(QLatin1Char(','));
}

} // namespace

ServerTable::ServerTable(ServerLink &link, const TableDef &def)
    : m_link(link)
    , m_def(def.table())
{
}

QString ServerTable::table() const { return quoted(m_def.sqlTable); }

QString ServerTable::selectList(bool withBlobs) const
{
    QString list = QLatin1String(kServerPosition);
    for (const FieldDef &field : m_def.fields) {
        if (field.type == FieldType::Blob && !withBlobs)
            continue;
        list += QLatin1Char(',') + quoted(field.name);
    }
    return list;
}

void ServerTable::readRow(const ServerResult &result, int row, Record &record, bool withBlobs) const
{
    record.m_position = result.integer(row, 0);
    int column = 1;
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        const FieldType type = m_def.fields[i].type;
        if (isNumber(type))
            record.m_numbers[i] = qint32(result.integer(row, column++));
        else if (isText(type))
            result.readText(row, column++, record.m_texts[i]);
        else if (withBlobs)
            record.m_blobs[i] = result.bytes(row, column++);
        else
            record.m_blobs[i].clear();
    }
}

void ServerTable::bindRecord(const Record &record, std::vector<Bound> &values) const
{
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        const FieldType type = m_def.fields[i].type;
        if (isNumber(type))
            values.push_back(Bound::of(record.m_numbers[i]));
        else if (isText(type))
            values.push_back(Bound::text(record.m_texts[i]));
        else
            values.push_back(Bound::blob(record.m_blobs[i]));
    }
}

// ---------------------------------------------------------------------------
// Opening and creating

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
    auto failed = [&](int rc) {
        *text = m_link.lastError();
        const StoreError error = errorFor(nullptr, rc);
        return error == StoreError::None ? StoreError::FileSystem : error;
    };
    const std::vector<Bound> name{Bound::text(table())};
    ServerResult result;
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
    for (int row = 0; row < result.rows(); ++row)
        columns.append(result.text(row, 0).toLower());
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        const FieldDef &field = m_def.fields[i];
        if (!columns.contains(QString::fromLatin1(field.name).toLower())) {
            *text = QStringLiteral("the field %1 is missing").arg(QLatin1String(field.name));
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
    bool counted = false;
    for (int row = 0; row < result.rows(); ++row) {
        if (result.text(row, 0) == triggerName(m_def)) {
            counted = true;
            continue;
        }
        *text = QStringLiteral("the table has a trigger \"%1\" that is not part of its layout").arg(result.text(row, 0));
        return StoreError::LayoutDiffers;
    }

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
            found = (result.integer(row, 1) != 0) == key.unique && result.integer(row, 2) == 0 &&
                    result.text(row, 3) == expected.join(QLatin1Char(','));
        }
        if (!found || !counted) {
            *text = QStringLiteral("the key %1 is missing or damaged").arg(QLatin1String(key.description));
            return StoreError::KeysMustBeRebuilt;
        }
    }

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
    if (rc == SQLITE_ROW && result.integer(0, 1) != 0) {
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

// ---------------------------------------------------------------------------
// Reading

int ServerTable::readKey(int key, Record &record)
{
    const KeyDef &keyDef = m_def.keys[size_t(key)];
    const QStringList columns = keyColumns(m_def, key);
    QStringList conditions;
    std::vector<Bound> values;
    for (int i = 0; i < columns.size(); ++i) {
        conditions.append(quoted(columns[i]) + QLatin1String("=?") + QString::number(i + 1));
        const int field = keyDef.fields[size_t(i)];
        values.push_back(keyBound(m_def, keyDef, field, record.value(field)));
    }
    ServerResult result;
    const int rc = m_link.run(QLatin1String("SELECT ") + selectList(true) + QLatin1String(" FROM ") + table() +
                                  QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND ")) +
                                  orderBy(columns, false) + QLatin1String(" LIMIT 1"),
                              values, &result);
    if (rc == SQLITE_ROW)
        readRow(result, 0, record, true);
    return rc == SQLITE_OK ? SQLITE_DONE : rc;
}

int ServerTable::readPosition(qint64 position, Record &record)
{
    ServerResult result;
    const int rc = m_link.run(QLatin1String("SELECT ") + selectList(true) + QLatin1String(" FROM ") + table() +
                                  QLatin1String(" WHERE ") + QLatin1String(kServerPosition) + QLatin1String("=?1"),
                              {Bound::of(position)}, &result);
    if (rc == SQLITE_ROW)
        readRow(result, 0, record, true);
    return rc == SQLITE_OK ? SQLITE_DONE : rc;
}

int ServerTable::readBlob(qint64 position, int field, QByteArray &bytes)
{
    ServerResult result;
    const int rc = m_link.run(QLatin1String("SELECT ") + quoted(m_def.fields[size_t(field)].name) +
                                  QLatin1String(" FROM ") + table() + QLatin1String(" WHERE ") +
                                  QLatin1String(kServerPosition) + QLatin1String("=?1"),
                              {Bound::of(position)}, &result);
    if (rc == SQLITE_ROW)
        bytes = result.bytes(0, 0);
    return rc == SQLITE_OK ? SQLITE_DONE : rc;
}

namespace {

// The WHERE part of a scan and its values.
void scanConditions(const TableDef &def, const ScanOptions &options, QString &sql, std::vector<Bound> &values)
{
    const int key = options.key >= 0 && options.key < int(def.keys.size()) ? options.key : -1;
    const QStringList columns = key >= 0 ? keyColumns(def, key) : QStringList();
    QStringList conditions;
    if (options.range && key >= 0) {
        const KeyDef &keyDef = def.keys[size_t(key)];
        values.push_back(keyBound(def, keyDef, keyDef.fields.front(), *options.range));
        conditions.append(quoted(columns.first()) + QLatin1String("=?") + QString::number(values.size()));
    }
    if (options.after) {
        QStringList left;
        QStringList right;
        if (key >= 0) {
            const KeyDef &keyDef = def.keys[size_t(key)];
            for (int i = 0; i < columns.size(); ++i) {
                const int field = keyDef.fields[size_t(i)];
                values.push_back(keyBound(def, keyDef, field, options.after->value(field)));
                left.append(quoted(columns[i]));
                right.append(QLatin1Char('?') + QString::number(values.size()));
            }
        }
        values.push_back(Bound::of(options.after->position()));
        left.append(QLatin1String(kServerPosition));
        right.append(QLatin1Char('?') + QString::number(values.size()));
        conditions.append(QLatin1Char('(') + left.join(QLatin1Char(',')) +
                          QLatin1String(options.reverse ? ") < (" : ") > (") + right.join(QLatin1Char(',')) +
                          QLatin1Char(')'));
    }
    if (!conditions.isEmpty())
        sql += QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND "));
}

} // namespace

int ServerTable::scanNumberAndText(int numberField, int textField, qint64 afterPosition,
                                   const FileManager::NumberTextVisit &visit)
{
    // The server's rows come in pages anyway: the scan in file order, the
    // text given as UTF-8.
    ScanOptions options;
    Record after(m_def);
    after.setPosition(afterPosition);
    if (afterPosition > 0)
        options.after = &after;
    QByteArray utf8;
    return scan(options, [&](const Record &r) {
        utf8 = r.text(textField).toUtf8();
        return visit(r.position(), r.number(numberField), utf8);
    });
}

int ServerTable::scan(const ScanOptions &options, const std::function<bool(const Record &)> &visit)
{
    // Read in pages, each starting after the last row of the one before (key
    // values and position give a total order): the memory held stays bounded
    // however many rows the scan reaches, and nothing (no cursor, no
    // transaction) stays open when the visitor stops early. Pages grow while
    // their rows are small (fewer round trips on long scans), and the next
    // page is asked for before the rows of this one are visited, so the
    // server reads it meanwhile.
    const int key = options.key >= 0 && options.key < int(m_def.keys.size()) ? options.key : -1;
    const QString select = QLatin1String("SELECT ") + selectList(options.withBlobs) + QLatin1String(" FROM ") + table();
    const QString order = orderBy(key >= 0 ? keyColumns(m_def, key) : QStringList(), options.reverse);
    Record last(m_def);
    ScanOptions next = options;
    next.after = &last;
    std::vector<Bound> values;
    QString firstSql;
    QString nextSql;
    quint64 ticket = 0; // of the page on its way
    qint64 left = options.limit;
    qint64 rowsWanted = kScanPage;
    auto pageSize = [&] { return left >= 0 ? qMin<qint64>(left, rowsWanted) : rowsWanted; };
    // Asks for `page` rows of `part`; its statement is written into `sql`
    // the first time, later only its values are bound.
    auto sendPage = [&](const ScanOptions &part, QString &sql, qint64 page) {
        values.clear();
        if (sql.isEmpty()) {
            sql = select;
            scanConditions(m_def, part, sql, values);
            sql += order + QLatin1String(" LIMIT ?") + QString::number(values.size() + 1);
        } else {
            QString ignored;
            scanConditions(m_def, part, ignored, values);
        }
        values.push_back(Bound::of(page));
        return m_link.send(sql, values, &ticket);
    };

    qint64 page = pageSize();
    if (page == 0)
        return SQLITE_DONE;
    int rc = sendPage(options, firstSql, page);
    if (rc != SQLITE_OK)
        return rc;

    Record row(m_def);
    ServerResult result;
    for (;;) {
        rc = m_link.receive(ticket, &result);
        if (rc != SQLITE_ROW && rc != SQLITE_OK)
            return rc;
        const int rows = result.rows();
        if (left >= 0)
            left -= rows;
        if (rows > 0) {
            const qint64 rowBytes = qMax<qint64>(1, result.size() / rows);
            rowsWanted = qBound<qint64>(1, qMin(rowsWanted * 4, kScanPageBytes / rowBytes), kScanPageMost);
        }
        const qint64 nextPage = rows < page ? 0 : pageSize();
        bool asked = false;
        if (nextPage > 0) {
            readRow(result, rows - 1, last, options.withBlobs);
            rc = sendPage(next, nextSql, nextPage);
            if (rc != SQLITE_OK)
                return rc;
            asked = true;
        }
        for (int i = 0; i < rows; ++i) {
            readRow(result, i, row, options.withBlobs);
            if (!visit(row)) {
                if (asked)
                    m_link.receive(ticket, nullptr); // the page asked for is not wanted
                return SQLITE_DONE;
            }
        }
        if (!asked)
            return SQLITE_DONE;
        page = nextPage;
    }
}

int ServerTable::count(const ScanOptions &options, qint64 *rows)
{
    QString sql = QLatin1String("SELECT count(*) FROM ") + table();
    std::vector<Bound> values;
    scanConditions(m_def, options, sql, values);
    ServerResult result;
    const int rc = m_link.run(sql, values, &result);
    if (rc != SQLITE_ROW)
        return rc;
    *rows = result.integer(0, 0);
    return SQLITE_ROW;
}

qint64 ServerTable::changeCounter()
{
    ServerResult result;
    if (m_link.run(QStringLiteral("SELECT counter FROM trelvane_changes WHERE label=?1"),
                   {Bound::text(QString::fromLatin1(m_def.sqlTable))}, &result) != SQLITE_ROW)
        return -1;
    return result.integer(0, 0);
}

// ---------------------------------------------------------------------------
// Writing

int runWrite(ServerLink &link, const QString &sql, const std::vector<Bound> &values, ServerResult *result)
{
    if (!link.inTransaction())
        return link.run(sql, values, result);
    int rc = link.run(QStringLiteral("SAVEPOINT trelvane_write"), {});
    if (rc != SQLITE_OK)
        return rc;
    rc = link.run(sql, values, result);
    const bool ok = rc == SQLITE_OK || rc == SQLITE_ROW;
    if (!ok) // the failure's text stays: a save point's success sets none
        link.run(QStringLiteral("ROLLBACK TO SAVEPOINT trelvane_write"), {});
    link.run(QStringLiteral("RELEASE SAVEPOINT trelvane_write"), {});
    return rc;
}

int ServerTable::ownerExists(const Owner &owner)
{
    // The lock first: a cascade that holds this table comes before the owner
    // is read, and one that comes later waits until the insert is committed.
    int rc = m_link.run(QLatin1String("LOCK TABLE ") + table() + QLatin1String(" IN ROW EXCLUSIVE MODE"), {});
    if (rc != SQLITE_OK)
        return rc;
    rc = m_link.run(QLatin1String("SELECT 1 FROM ") + owner.table + QLatin1String(" WHERE ") + owner.column +
                        QLatin1String("=?1 LIMIT 1"),
                    {Bound::of(owner.value)});
    if (rc == SQLITE_ROW)
        return SQLITE_OK;
    return rc == SQLITE_OK ? kOwnerMissing : rc;
}

int ServerTable::writeOwned(const Owner *owner, const std::function<int()> &write)
{
    if (!owner)
        return write();
    const bool own = !m_link.inTransaction();
    int rc = own ? m_link.begin() : SQLITE_OK;
    if (rc == SQLITE_OK)
        rc = ownerExists(*owner);
    if (rc == SQLITE_OK)
        rc = write();
    if (!own)
        return rc;
    if (rc == SQLITE_OK || rc == SQLITE_ROW) {
        const int committed = m_link.commit();
        if (committed == SQLITE_OK)
            return rc;
        rc = committed;
    }
    m_link.rollback();
    return rc;
}

int ServerTable::insertNumbered(const Record &record, bool reserving, qint64 *position, qint32 *number,
                                const Owner *owner)
{
    const int key = m_def.autoNumberKey();
    const int autoField = m_def.keys[size_t(key)].fields.front();
    const QString autoColumn = quoted(m_def.fields[size_t(autoField)].name);
    const QString next = QLatin1String("(coalesce(max(") + autoColumn + QLatin1String("),0)+1)");
    QStringList columns;
    QStringList expressions;
    std::vector<Bound> values;
    bindRecord(record, values);
    const int fieldCount = int(m_def.fields.size());
    for (int i = 0; i < fieldCount; ++i) {
        columns.append(quoted(m_def.fields[size_t(i)].name));
        expressions.append(i == autoField ? next : QString(QLatin1Char('?') + QString::number(i + 1)));
    }
    for (int i = 0; i < fieldCount; ++i) {
        if (!hasFoldColumn(m_def, i))
            continue;
        columns.append(quoted(foldColumn(m_def.fields[size_t(i)])));
        if (reserving && foldIsUnique(m_def, i)) {
            // A reserving record keeps the unique key free with a marker no
            // typed text folds to.
            expressions.append(QLatin1String("chr(1)||") + next + QLatin1String("::text"));
            continue;
        }
        values.push_back(Bound::text(fold(record.m_texts[size_t(i)])));
        expressions.append(QLatin1Char('?') + QString::number(values.size()));
    }
    const QString sql = QLatin1String("INSERT INTO ") + table() + QLatin1Char('(') + columns.join(QLatin1Char(',')) +
                        QLatin1String(") SELECT ") + expressions.join(QLatin1Char(',')) + QLatin1String(" FROM ") +
                        table() + QLatin1String(" HAVING coalesce(max(") + autoColumn +
                        QLatin1String("),0)<2147483647 RETURNING ") + QLatin1String(kServerPosition) +
                        QLatin1Char(',') + autoColumn;
    // Stations number one at a time per table: the highest number is read
    // and taken in one transaction that holds the table's numbering lock.
    const bool own = !m_link.inTransaction();
    int rc = own ? m_link.begin() : SQLITE_OK;
    if (rc == SQLITE_OK) {
        int place = 0;
        for (int i = 0; i < TableCount; ++i) {
            if (&tableDef(TableId(i)) == &m_def)
                place = i;
        }
        rc = m_link.run(QStringLiteral("SELECT pg_advisory_xact_lock(?1::int4, ?2::int4)"),
                        {Bound::of(kLockClass), Bound::of(place + 1)});
    }
    if (owner && (rc == SQLITE_OK || rc == SQLITE_ROW))
        rc = ownerExists(*owner);
    ServerResult result;
    if (rc == SQLITE_OK || rc == SQLITE_ROW)
        rc = own ? m_link.run(sql, values, &result) : runWrite(m_link, sql, values, &result);
    if (rc == SQLITE_OK || rc == kOwnerMissing) {
        if (own)
            m_link.rollback();
        return rc == kOwnerMissing ? rc : kNumbersUsedUp;
    }
    // A reserved record is marked in the same transaction: it is never
    // there without its mark.
    if (rc == SQLITE_ROW && reserving)
        markReservation(result.integer(0, 0));
    if (rc == SQLITE_ROW && own)
        rc = m_link.commit();
    if (rc != SQLITE_ROW && rc != SQLITE_OK) {
        if (own)
            m_link.rollback();
        return rc;
    }
    *position = result.integer(0, 0);
    *number = qint32(result.integer(0, 1));
    return SQLITE_OK;
}

int ServerTable::insertPlain(const Record &record, qint64 *position, const Owner *owner)
{
    QStringList columns;
    QStringList expressions;
    std::vector<Bound> values;
    bindRecord(record, values);
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        columns.append(quoted(m_def.fields[i].name));
        expressions.append(QLatin1Char('?') + QString::number(i + 1));
    }
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        if (!hasFoldColumn(m_def, int(i)))
            continue;
        columns.append(quoted(foldColumn(m_def.fields[i])));
        values.push_back(Bound::text(fold(record.m_texts[i])));
        expressions.append(QLatin1Char('?') + QString::number(values.size()));
    }
    ServerResult result;
    const int rc = writeOwned(owner, [&] {
        return runWrite(m_link,
                        QLatin1String("INSERT INTO ") + table() + QLatin1Char('(') + columns.join(QLatin1Char(',')) +
                            QLatin1String(") VALUES(") + expressions.join(QLatin1Char(',')) +
                            QLatin1String(") RETURNING ") + QLatin1String(kServerPosition),
                        values, &result);
    });
    if (rc != SQLITE_ROW)
        return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    *position = result.integer(0, 0);
    return SQLITE_OK;
}

int ServerTable::updateRow(const Record &record, qint64 position, bool *found, const Owner *owner)
{
    QStringList assignments;
    std::vector<Bound> values;
    bindRecord(record, values);
    for (size_t i = 0; i < m_def.fields.size(); ++i)
        assignments.append(quoted(m_def.fields[i].name) + QLatin1String("=?") + QString::number(i + 1));
    for (size_t i = 0; i < m_def.fields.size(); ++i) {
        if (!hasFoldColumn(m_def, int(i)))
            continue;
        values.push_back(Bound::text(fold(record.m_texts[i])));
        assignments.append(quoted(foldColumn(m_def.fields[i])) + QLatin1String("=?") + QString::number(values.size()));
    }
    values.push_back(Bound::of(position));
    ServerResult result;
    const int rc = writeOwned(owner, [&] {
        return runWrite(m_link,
                        QLatin1String("UPDATE ") + table() + QLatin1String(" SET ") + assignments.join(QLatin1Char(',')) +
                            QLatin1String(" WHERE ") + QLatin1String(kServerPosition) + QLatin1String("=?") +
                            QString::number(values.size()),
                        values, &result);
    });
    if (rc != SQLITE_OK)
        return rc;
    *found = result.affected() > 0;
    return SQLITE_OK;
}

int ServerTable::deleteRow(qint64 position, bool *found)
{
    ServerResult result;
    const int rc = runWrite(m_link,
                            QLatin1String("DELETE FROM ") + table() + QLatin1String(" WHERE ") +
                                QLatin1String(kServerPosition) + QLatin1String("=?1"),
                            {Bound::of(position)}, &result);
    if (rc != SQLITE_OK)
        return rc;
    *found = result.affected() > 0;
    return SQLITE_OK;
}

bool ServerTable::keyTaken(int key, const Record &record, qint64 ownPosition)
{
    const KeyDef &keyDef = m_def.keys[size_t(key)];
    const QStringList columns = keyColumns(m_def, key);
    QStringList conditions;
    std::vector<Bound> values;
    for (int i = 0; i < columns.size(); ++i) {
        const int field = keyDef.fields[size_t(i)];
        values.push_back(keyBound(m_def, keyDef, field, record.value(field)));
        conditions.append(quoted(columns[i]) + QLatin1String("=?") + QString::number(i + 1));
    }
    values.push_back(Bound::of(ownPosition));
    conditions.append(QLatin1String(kServerPosition) + QLatin1String("<>?") + QString::number(values.size()));
    return m_link.run(QLatin1String("SELECT 1 FROM ") + table() + QLatin1String(" WHERE ") +
                          conditions.join(QLatin1String(" AND ")) + QLatin1String(" LIMIT 1"),
                      values) == SQLITE_ROW;
}

} // namespace trelvane::store
