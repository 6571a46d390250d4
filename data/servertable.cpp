/*
 * Reads, scans, counts and writes one table's records on a PostgreSQL server through a ServerLink.
 * Each statement is built as SQL text with numbered ?N placeholders and a matching vector of Bound
 * values. selectList and readRow share one column order: the position first, then the fields in
 * declaration order. Text key values go through keyBound so that they compare the way the key
 * stores them, and each field with a fold column gets a folded copy written next to it. Writes run
 * inside a savepoint when a transaction is already open, or in a transaction of their own when an
 * owner row or a new number has to be checked first.
 */
#include "data/server_p.h"

#include "data/record.h"

namespace trelvane::store {

namespace {

// The value a key component is compared on (numbers as they are, texts
// fitted, composed and folded for case-insensitive keys).
Bound keyBound(const TableDef &def, const KeyDef &key, int field, const QVariant &value)
{
    const FieldDef &f = def.fields[size_t(field)];
    if (isNumber(f.type))
        return Bound::of(value.toLongLong());
    // The text is composed to NFC and then fitted to the field before any folding, so a value
    // typed with decomposed characters binds the same as its composed form.
    QString text = Record::fitText(f, value.toString().normalized(QString::NormalizationForm_C));
    // The text is folded only when this key ignores case and the field keeps a fold column;
    // otherwise the fitted text itself is compared.
    if (key.noCase && hasFoldColumn(def, field))
        text = fold(text);
    return Bound::text(text);
}

// Every column takes the same direction, and the position always comes last. For columns a and b
// with reverse set, this gives ORDER BY a DESC, b DESC, position DESC; with no columns, only the
// position orders the rows.
QString orderBy(const QStringList &columns, bool reverse)
{
    QStringList parts;
    const QLatin1String direction(reverse ? " DESC" : "");
    for (const QString &column : columns)
        parts.append(quoted(column) + direction);
    // The position is the table's primary key, so it breaks ties between equal key values and
    // gives the total order that LIMIT 1 lookups and scan's paging rely on.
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

// Column 0 is the position, then the fields in declaration order, with blobs skipped unless
// withBlobs is set; readRow reads in this same order, so the two must change together.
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
    // The column index advances only for fields that selectList included, so a blob left out takes
    // no column and has its buffer cleared rather than keeping old bytes.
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

// Appends one value per field, in field order; callers start from an empty vector, so field i sits
// at placeholder ?(i+1), and the insert and update statements are numbered on that basis.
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
// Reading

int ServerTable::readKey(int key, Record &record)
{
    // Finds one row whose key columns equal the record's key values, bound through keyBound, and
    // reads it into record with blobs included. SQLITE_ROW means a row was found, SQLITE_OK from
    // the link with no row becomes SQLITE_DONE, and any other code is passed on as an error.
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
    // With a non-unique key several rows can match; ordering by the key and then by position makes
    // LIMIT 1 take the match with the lowest position.
    const int rc = m_link.run(QLatin1String("SELECT ") + selectList(true) + QLatin1String(" FROM ") + table() +
                                  QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND ")) +
                                  orderBy(columns, false) + QLatin1String(" LIMIT 1"),
                              values, &result);
    if (rc == SQLITE_ROW)
        readRow(result, 0, record, true);
    return rc == SQLITE_OK ? SQLITE_DONE : rc;
}

// Returns the same codes as readKey, but matches on the position alone.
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

// Fetches only this field's column; bytes is left unchanged when no row has the position.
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
    // A key index outside the table's keys counts as no key: there is then no range condition and
    // no key columns in the after tuple, so only the position bounds and orders the rows.
    const int key = options.key >= 0 && options.key < int(def.keys.size()) ? options.key : -1;
    const QStringList columns = key >= 0 ? keyColumns(def, key) : QStringList();
    QStringList conditions;
    if (options.range && key >= 0) {
        const KeyDef &keyDef = def.keys[size_t(key)];
        // The range compares only the key's first component, for equality. Its placeholder number
        // is taken from values.size() after the push, so the numbering stays right whatever the
        // vector already held.
        values.push_back(keyBound(def, keyDef, keyDef.fields.front(), *options.range));
        conditions.append(quoted(columns.first()) + QLatin1String("=?") + QString::number(values.size()));
    }
    // A row-value comparison over the key columns and then the position, strictly greater, or less
    // when reverse is set. For example, a range on ?1 and after at name b, position 7 gives (name,
    // position) > (?2, ?3), with b and 7 bound.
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

// Visits rows after afterPosition, passing visit each row's position, its number field and its
// text field as UTF-8. An afterPosition of 0 or below leaves after unset, so the scan starts from
// the first row. utf8 is a single buffer refilled for each row, so its contents belong to the
// current visit only.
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
    // Later pages use next, whose after points at last; last is refilled from each page's final
    // row before the next page is asked for.
    ScanOptions next = options;
    next.after = &last;
    std::vector<Bound> values;
    // Two statement texts are kept: the first page's may lack an after condition while every later
    // page has one, so each shape is built once and then reused.
    QString firstSql;
    QString nextSql;
    quint64 ticket = 0; // of the page on its way
    // A negative limit means no limit. Otherwise left counts the rows still allowed, and pageSize
    // never asks past it, so pageSize returns 0 once the limit is reached.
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
            // The page size is bound last, so the LIMIT placeholder takes the number after all the
            // condition values.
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
            // The average bytes per row comes from this page and is at least 1. rowsWanted
            // quadruples, capped by kScanPageBytes / rowBytes and by kScanPageMost, and never
            // drops below 1. For example, with rowsWanted 100 and a page of 100 rows in 20000
            // bytes, rowBytes is 200 and the next want is min(400, kScanPageBytes / 200), kept
            // within those bounds.
            const qint64 rowBytes = qMax<qint64>(1, result.size() / rows);
            rowsWanted = qBound<qint64>(1, qMin(rowsWanted * 4, kScanPageBytes / rowBytes), kScanPageMost);
        }
        // Fewer rows than asked means the server had no more. A full page asks again, unless left
        // is used up, in which case pageSize gives 0.
        const qint64 nextPage = rows < page ? 0 : pageSize();
        bool asked = false;
        if (nextPage > 0) {
            // The final row goes into last before any row is visited, because sendPage binds
            // next.after's key values and position straight away.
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

// Reads this table's row in trelvane_changes, which the change trigger raises once per writing
// statement; -1 stands for both a missing row and a failed query.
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
    // Outside a transaction the statement runs alone. Inside one it runs under a savepoint,
    // because in PostgreSQL a failed statement aborts the whole transaction; rolling back to the
    // savepoint keeps the caller's transaction usable.
    if (!link.inTransaction())
        return link.run(sql, values, result);
    int rc = link.run(QStringLiteral("SAVEPOINT trelvane_write"), {});
    if (rc != SQLITE_OK)
        return rc;
    rc = link.run(sql, values, result);
    const bool ok = rc == SQLITE_OK || rc == SQLITE_ROW;
    if (!ok) // the failure's text stays: a save point's success sets none
        link.run(QStringLiteral("ROLLBACK TO SAVEPOINT trelvane_write"), {});
    // The savepoint is released on both paths: after ROLLBACK TO it still exists, so RELEASE is
    // what removes it.
    link.run(QStringLiteral("RELEASE SAVEPOINT trelvane_write"), {});
    return rc;
}

// Returns SQLITE_OK when a row of owner.table has owner.column equal to owner.value, kOwnerMissing
// when none does, or else the link's code. The table lock lasts only until the enclosing
// transaction ends; writeOwned and insertNumbered open such a transaction when none is open.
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

// Without an owner the write runs as given. With one, the owner check and the write share a
// transaction: it is opened and committed here when none was open, and otherwise it is the
// caller's, in which case a failure is only returned and rolling back is left to the caller.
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
    // SQLITE_ROW counts as success because a RETURNING write reports a row. A failing commit
    // replaces the write's code and ends in the rollback below.
    if (rc == SQLITE_OK || rc == SQLITE_ROW) {
        const int committed = m_link.commit();
        if (committed == SQLITE_OK)
            return rc;
        rc = committed;
    }
    m_link.rollback();
    return rc;
}

// Inserts record with its auto-number field set to one above the table's highest number, which the
// server computes inside the INSERT ... SELECT, and returns the new row's position and number. An
// empty table gives max null, coalesced to 0, so the first number is 1.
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
        // Field i keeps bindRecord's placeholder ?(i+1). The auto field's bound value stays in
        // values unused, while its column takes the computed expression.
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
    // The HAVING clause makes the SELECT yield no row once the highest number is 2147483647, the
    // largest qint32. Nothing is then inserted and the run returns SQLITE_OK, which is reported
    // below as kNumbersUsedUp.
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
        // place is this table's index in the table list, found by comparing TableDef addresses.
        // The lock key (kLockClass, place + 1) gives each table its own numbering lock, separate
        // from the (kLockClass, 0) lock that create and rebuildKeys take, and it is held until the
        // transaction ends.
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
    // SQLITE_OK means the SELECT gave no row, so the numbers are used up; a missing owner is
    // returned unchanged.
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
    // In a caller's transaction the failure is only returned, and rolling back is up to the
    // caller.
    if (rc != SQLITE_ROW && rc != SQLITE_OK) {
        if (own)
            m_link.rollback();
        return rc;
    }
    *position = result.integer(0, 0);
    *number = qint32(result.integer(0, 1));
    return SQLITE_OK;
}

// Inserts with every field bound as given and the fold copies after them, and returns the position
// the server assigns. SQLITE_OK from the write brings no position back and is reported as
// SQLITE_ERROR.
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

// Overwrites every field and fold copy of the row at position. The position is bound last, so its
// placeholder is values.size(). found tells whether such a row existed; a missing row is not an
// error.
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

// Runs through runWrite, so inside a transaction a failed delete is undone on its own; found is
// false when no row had the position.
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

// True when a row other than the one at ownPosition already has record's key values, bound as
// keyBound compares them. A failed query also gives false, because only SQLITE_ROW counts.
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
