/*
 * Copies an old data file's records into the new file by SQL statements instead of record by
 * record, with the same results. forLayouts() traces each current field back by name through every
 * layout to an old column, or to a constant. From that it builds the column list and a SELECT list
 * whose values pass through three SQL functions defined here. attach() registers those functions
 * on the new file's connection, attaches the old file read-only and prepares four statements.
 * copy() is then called repeatedly; m_started, m_exhausted and m_next carry the rowid where each
 * run starts from one call to the next.
 */
#include "upgrade/core/batchcopy.h"

#include "data/record.h"
#include "data/store_p.h"

#include <QUrl>
#include <cstring>
#include <string>

namespace trelvane {

using store::quoted;

namespace {

// The schema name the old file is attached under.
const QString kOld = QStringLiteral("trelvane_old");

using Fits = std::vector<std::vector<FieldDef>>;

// Only the kind matters to the batch copy: a field is carried by statement only where its kind
// matches in every layout it passes through.
enum class Kind { Number, Text, Blob };

Kind kindOf(FieldType type) { return isNumber(type) ? Kind::Number : isText(type) ? Kind::Text : Kind::Blob; }

// A number as the record copy reads and writes it: a 32-bit integer.
void numberFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    // A NULL reads as 0 here, so the new file never gets a NULL number.
    sqlite3_result_int(context, sqlite3_value_int(values[0]));
}

// Bytes as the record copy reads and writes them: an empty value is an empty blob.
void blobFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const void *data = sqlite3_value_blob(values[0]);
    const int size = sqlite3_value_bytes(values[0]);
    // A NULL and a zero-length value both come out as a zero-length blob, never as NULL.
    if (!data || size == 0)
        sqlite3_result_zeroblob(context, 0);
    else
        sqlite3_result_blob(context, data, size, SQLITE_TRANSIENT);
}

// The limit Record::fitText cuts a text of `field` to.
int limitOf(const FieldDef &field)
{
    // A CString keeps one byte of its width for the terminator: width 10 gives 9. A width of 0
    // would give -1 and is clamped to 0.
    const int limit = field.type == FieldType::CString ? field.width - 1 : field.width;
    return limit < 0 ? 0 : limit;
}

// A text fitted through the fittings of its field, as the record copy fits
// it: (text, fittings index). A text of ASCII characters alone is fitted on
// its bytes (one byte is one character); any other goes through the record
// copy's own decoding and fitting.
void fitFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    // The user data is the copy of m_fits given when the function was registered. The index is the
    // literal that forLayouts wrote into the SELECT.
    const auto &fits = *static_cast<const Fits *>(sqlite3_user_data(context));
    const std::vector<FieldDef> &chain = fits[size_t(sqlite3_value_int(values[1]))];
    const auto *data = sqlite3_value_text(values[0]);
    const int size = sqlite3_value_bytes(values[0]);
    // OR-ing every byte shows whether any byte has its high bit set. A NULL value gives no data
    // and size 0, so it takes the ASCII path as an empty text.
    unsigned char high = 0;
    for (int i = 0; i < size; ++i)
        high |= data[i];
    if (high < 0x80) {
        const char *text = data ? reinterpret_cast<const char *>(data) : "";
        int length = size;
        std::string padded;
        // The fittings apply oldest first. For example, "ab" through a String of width 4 becomes
        // "ab  ". A CString of width 3 then cuts it to "ab".
        for (const FieldDef &field : chain) {
            if (field.type == FieldType::CString) {
                const void *nul = std::memchr(text, 0, size_t(length));
                if (nul)
                    length = int(static_cast<const char *>(nul) - text);
            }
            const int limit = limitOf(field);
            if (length > limit)
                length = limit;
            if (field.type == FieldType::String && length < limit) {
                // `filled` copies from `text` before `padded` is replaced, because `text` may
                // still point into the old `padded`.
                std::string filled(text, size_t(length));
                filled.append(size_t(limit - length), ' ');
                padded = std::move(filled);
                text = padded.data();
                length = limit;
            }
        }
        // The text may point into the local `padded`, so SQLite must take its own copy.
        sqlite3_result_text(context, text, length, SQLITE_TRANSIENT);
        return;
    }
    QString text;
    // Non-ASCII text takes the record copy's own decoding and Record::fitText, then goes back to
    // SQLite as UTF-16 with its length in bytes.
    store::readText(data, size, text);
    for (const FieldDef &field : chain)
        text = Record::fitText(field, text);
    sqlite3_result_text16(context, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// Frees the function's copy of the fittings when SQLite drops the function.
void deleteFits(void *fits) { delete static_cast<Fits *>(fits); }

} // namespace

// `found` must lie in 1..current. For example, with four versions, current is 3; found 3 reads
// versions[2] and writes versions[3].
std::unique_ptr<BatchCopy> BatchCopy::forLayouts(UpgradeTable table, int found)
{
    const std::vector<LayoutVersion> &versions = layoutVersions(table);
    const int current = int(versions.size()) - 1; // index of the current layout
    if (found < 1 || found > current)
        return nullptr;
    std::unique_ptr<BatchCopy> batch(new BatchCopy);
    batch->m_source = versions[size_t(found - 1)].def;
    batch->m_target = versions.back().def;
    const TableDef &target = *batch->m_target;

    // A field that starts cleared in some layout comes out the same for every
    // record: the value the record copy gives it.
    std::vector<QVariant> blank;
    // A row of all-cleared old fields is carried over once. Its values are then used for every
    // field that starts cleared in some layout.
    for (const FieldDef &field : batch->m_source->fields) {
        const Kind kind = kindOf(field.type);
        blank.push_back(kind == Kind::Number ? QVariant(0)
                        : kind == Kind::Text ? QVariant(QString())
                                             : QVariant(QByteArray()));
    }
    const std::vector<QVariant> cleared = carryOver(table, found, blank);

    QStringList columns;
    QStringList values;
    for (size_t i = 0; i < target.fields.size(); ++i) {
        // A current layout with a folded key column cannot be filled by this statement.
        if (store::hasFoldColumn(target, int(i)))
            return nullptr;
        columns.append(quoted(target.fields[i].name));
        // From the current layout back to the old one, by name, as the record
        // copy carries a field forward.
        std::vector<FieldDef> fits;
        int field = int(i);
        bool reached = true;
        // Walks from the current layout down to `found`, mapping the field index by name one
        // layout at a time. With found 1 and current 3, it steps 3→2, then 2→1. Text fittings are
        // inserted at the front so they run oldest first. A Memo is fitted only in the current
        // layout.
        for (int m = current; m >= found; --m) {
            const TableDef &to = *versions[size_t(m)].def;
            const TableDef &from = *versions[size_t(m - 1)].def;
            const FieldDef &here = to.fields[size_t(field)];
            if (isText(here.type) && (here.type != FieldType::Memo || m == current))
                fits.insert(fits.begin(), here);
            const int before = fieldNamed(from, here.name);
            // No field of that name in the older layout means the field starts cleared there.
            if (before < 0) {
                reached = false;
                break;
            }
            if (kindOf(from.fields[size_t(before)].type) != kindOf(here.type))
                return nullptr; // the record copy converts between kinds its own way
            field = before;
        }
        if (!reached) {
            // Constant parameters start at ?3, because ?1 and ?2 are the rowid bounds of the
            // insert statements.
            const int parameter = 3 + int(batch->m_constants.size());
            batch->m_constants.push_back({int(i), parameter, cleared[i], {}, {}});
            values.append(QLatin1Char('?') + QString::number(parameter));
            continue;
        }
        const QString column = quoted(batch->m_source->fields[size_t(field)].name);
        switch (kindOf(target.fields[i].type)) {
        case Kind::Number:
            values.append(QLatin1String("trelvane_number(") + column + QLatin1Char(')'));
            break;
        case Kind::Text:
            values.append(QLatin1String("trelvane_fit(") + column + QLatin1Char(',') +
                          QString::number(batch->m_fits.size()) + QLatin1Char(')'));
            // The fittings' position in m_fits is the literal passed to trelvane_fit above.
            batch->m_fits.push_back(std::move(fits));
            break;
        case Kind::Blob:
            values.append(QLatin1String("trelvane_blob(") + column + QLatin1Char(')'));
            break;
        }
    }
    batch->m_columns = columns.join(QLatin1Char(','));
    batch->m_select = values.join(QLatin1Char(','));
    // An annotation without an identifier is left out.
    if (table == UpgradeTable::PicsInformation)
        batch->m_filter = values[PicInf::ID_INFORMATION] + QLatin1String("<>0");
    return batch;
}

BatchCopy::~BatchCopy()
{
    // Finalizing a statement that was never prepared (null) does nothing.
    for (sqlite3_stmt *statement : {m_first, m_boundary, m_insertRun, m_insertRest})
        sqlite3_finalize(statement);
}

int BatchCopy::prepare(const QString &sql, sqlite3_stmt **statement)
{
    const QByteArray text = sql.toUtf8();
    // PERSISTENT tells SQLite these statements are reused for every run.
    return sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, statement, nullptr);
}

// Binds each constant by its current field's kind, stopping at the first bind that fails.
int BatchCopy::bindConstants(sqlite3_stmt *statement)
{
    int rc = SQLITE_OK;
    for (Constant &constant : m_constants) {
        const Kind kind = kindOf(m_target->fields[size_t(constant.field)].type);
        if (kind == Kind::Number) {
            rc = sqlite3_bind_int(statement, constant.parameter, constant.value.toInt());
        } else if (kind == Kind::Text) {
            constant.text = constant.value.toString();
            rc = store::bindText(statement, constant.parameter, constant.text);
        } else {
            constant.bytes = constant.value.toByteArray();
            rc = store::bindBlob(statement, constant.parameter, constant.bytes);
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int BatchCopy::attach(sqlite3 *target, const QString &sourcePath)
{
    m_db = target;
    // DIRECTONLY keeps the functions out of triggers and views in the files' schemas.
    // DETERMINISTIC lets SQLite treat equal calls as equal.
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    int rc = sqlite3_create_function_v2(target, "trelvane_number", 1, kFlags, nullptr, numberFunction, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(target, "trelvane_blob", 1, kFlags, nullptr, blobFunction, nullptr, nullptr,
                                        nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(target, "trelvane_fit", 2, kFlags, new Fits(m_fits), fitFunction, nullptr,
                                        nullptr, deleteFits);
    if (rc != SQLITE_OK)
        return rc;

    // Read only: the old file is never written.
    const QByteArray uri = QByteArray("file:") + QUrl::toPercentEncoding(sourcePath, "/") + QByteArray("?mode=ro");
    sqlite3_stmt *attachment = nullptr;
    rc = prepare(QLatin1String("ATTACH ?1 AS ") + quoted(kOld), &attachment);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(attachment, 1, uri.constData(), int(uri.size()), SQLITE_STATIC);
        rc = sqlite3_step(attachment);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3_finalize(attachment);
    if (rc != SQLITE_OK)
        return rc;

    const QString from = QLatin1String(" FROM ") + quoted(kOld) + QLatin1Char('.') + quoted(m_source->sqlTable);
    const QString insert = QLatin1String("INSERT INTO main.") + quoted(m_target->sqlTable) + QLatin1Char('(') +
                           m_columns + QLatin1String(") SELECT ") + m_select + from + QLatin1String(" WHERE rowid>=?1");
    const QString filter = m_filter.isEmpty() ? QString() : QLatin1String(" AND ") + m_filter;
    // m_first finds the first rowid. m_boundary finds the rowid `limit` records past the run's
    // start. m_insertRun copies up to that rowid, and m_insertRest copies to the end. Both order
    // by rowid so the new rows follow the old order.
    rc = prepare(QLatin1String("SELECT min(rowid)") + from, &m_first);
    if (rc == SQLITE_OK)
        rc = prepare(QLatin1String("SELECT rowid") + from + QLatin1String(" WHERE rowid>=?1 ORDER BY rowid LIMIT 1 OFFSET ?2"),
                     &m_boundary);
    if (rc == SQLITE_OK)
        rc = prepare(insert + QLatin1String(" AND rowid<?2") + filter + QLatin1String(" ORDER BY rowid"), &m_insertRun);
    if (rc == SQLITE_OK)
        rc = prepare(insert + filter + QLatin1String(" ORDER BY rowid"), &m_insertRest);
    if (rc == SQLITE_OK)
        rc = bindConstants(m_insertRun);
    if (rc == SQLITE_OK)
        rc = bindConstants(m_insertRest);
    return rc;
}

BatchCopy::Step BatchCopy::copy(qint64 limit, qint64 remaining)
{
    Step step;
    step.rc = SQLITE_DONE;
    // A limit of 0 or less copies nothing and reports nothing handled.
    if (limit <= 0)
        return step;
    if (m_exhausted) {
        step.end = true;
        return step;
    }
    if (!m_started) {
        step.rc = sqlite3_step(m_first);
        // min() over an empty table gives one NULL row, which is taken as the end. DONE with no
        // row at all is unexpected and becomes SQLITE_INTERNAL.
        const bool empty = step.rc == SQLITE_ROW && sqlite3_column_type(m_first, 0) == SQLITE_NULL;
        if (step.rc == SQLITE_ROW)
            m_next = sqlite3_column_int64(m_first, 0);
        sqlite3_reset(m_first);
        if (step.rc != SQLITE_ROW)
            return step.rc == SQLITE_DONE ? Step{SQLITE_INTERNAL, 0, 0, false} : step;
        step.rc = SQLITE_DONE;
        if (empty) {
            step.end = true;
            return step;
        }
        m_started = true;
    }
    // Where the run ends: the first record of the next run, if there is one.
    sqlite3_bind_int64(m_boundary, 1, m_next);
    // For rowids 1, 2, 5, 6, 9 with m_next 1 and limit 3, OFFSET 3 finds 6. The run copies 1, 2
    // and 5, and the next run starts at 6.
    sqlite3_bind_int64(m_boundary, 2, limit);
    const int found = sqlite3_step(m_boundary);
    const bool more = found == SQLITE_ROW;
    const qint64 end = more ? sqlite3_column_int64(m_boundary, 0) : 0;
    sqlite3_reset(m_boundary);
    if (found != SQLITE_ROW && found != SQLITE_DONE) {
        step.rc = found;
        return step;
    }
    // No boundary row means at most `limit` records remain, so the rest go in one statement.
    sqlite3_stmt *insert = more ? m_insertRun : m_insertRest;
    sqlite3_bind_int64(insert, 1, m_next);
    if (more)
        sqlite3_bind_int64(insert, 2, end);
    const int rc = sqlite3_step(insert);
    // m_next stays unchanged on failure, so the next call starts the same run again.
    if (rc != SQLITE_DONE) {
        sqlite3_reset(insert);
        step.rc = rc;
        return step;
    }
    // This can be fewer than the records handled when the filter drops annotations.
    step.written = sqlite3_changes64(m_db);
    sqlite3_reset(insert);
    // The last run counts what the caller says was left, since its own size is never counted.
    step.handled = more ? limit : remaining;
    // As record by record: a run that takes exactly the records left has not
    // yet met the end; the next one meets it.
    m_exhausted = !more;
    // With remaining 3 and limit 3, the run copies all three but end is false. The next call then
    // returns end through m_exhausted. With remaining 2, end is true at once.
    step.end = !more && remaining < limit;
    m_next = end;
    return step;
}

} // namespace trelvane
