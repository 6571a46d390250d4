/*
 * Holds one table row as three vectors indexed by field (numbers, texts, blobs), sized from the
 * layout, with only the vector matching each field's type in use. Every text that reaches a field
 * through setText or setValue passes fitText, which ends a CSTRING at its first NUL, trims to the
 * field's width in characters, pads a STRING with blanks and turns lone surrogates into U+FFFD.
 * The constructor's clear() gives each field its empty value, and the comparisons check the table
 * before the values.
 */
#include "data/record.h"

namespace trelvane {

namespace {

// Number of UTF-16 code units holding the first `characters` characters of `text`
// (a surrogate pair counts as one character); the whole text when it is shorter.
qsizetype unitsForCharacters(QStringView text, qsizetype characters, qsizetype *counted)
{
    qsizetype units = 0;
    qsizetype seen = 0;
    const qsizetype size = text.size();
    // A valid pair advances two units but counts as one character. Example: "a😀b" is a, high, low,
    // b; with characters 2 this returns 3 units and sets seen to 2.
    while (units < size && seen < characters) {
        if (text.at(units).isHighSurrogate() && units + 1 < size && text.at(units + 1).isLowSurrogate())
            units += 2;
        else
            ++units;
        ++seen;
    }
    if (counted)
        *counted = seen;
    return units;
}

// A surrogate without its partner is no character: stored as it is, the
// store's conversion would take the unit after it as its partner and so
// swallow that character. It becomes U+FFFD, the replacement character.
void replaceLoneSurrogates(QString &text)
{
    const qsizetype size = text.size();
    const QChar *units = text.constData();
    qsizetype i = 0;
    for (; i < size; ++i) {
        if (units[i].isSurrogate())
            break;
    }
    // Returns before data() is called, so a text without surrogates is never written to.
    if (i == size)
        return;
    QChar *out = text.data();
    for (; i < size; ++i) {
        // A valid pair is stepped over whole, so only an unpaired half is replaced; the unit count
        // stays the same.
        if (out[i].isHighSurrogate() && i + 1 < size && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
}

} // namespace

Record::Record(const TableDef &def)
    : m_def(&def)
    , m_numbers(def.fields.size(), 0)
    , m_texts(def.fields.size())
    , m_blobs(def.fields.size())
{
    // The vectors are already sized to the field count, so clear() can index every field.
    clear();
}

qint32 Record::number(int field) const { return m_numbers[size_t(field)]; }

void Record::setNumber(int field, qint32 value)
{
    Q_ASSERT(isNumber(m_def->fields[size_t(field)].type));
    m_numbers[size_t(field)] = value;
}

const QString &Record::text(int field) const { return m_texts[size_t(field)]; }

void Record::setText(int field, const QString &value)
{
    const FieldDef &def = m_def->fields[size_t(field)];
    Q_ASSERT(isText(def.type));
    m_texts[size_t(field)] = fitText(def, value);
}

const QByteArray &Record::blob(int field) const { return m_blobs[size_t(field)]; }

void Record::setBlob(int field, const QByteArray &value)
{
    Q_ASSERT(m_def->fields[size_t(field)].type == FieldType::Blob);
    m_blobs[size_t(field)] = value;
}

QVariant Record::value(int field) const
{
    const FieldType type = m_def->fields[size_t(field)].type;
    if (isNumber(type))
        return QVariant(int(m_numbers[size_t(field)]));
    if (isText(type))
        return QVariant(m_texts[size_t(field)]);
    return QVariant(m_blobs[size_t(field)]);
}

void Record::setValue(int field, const QVariant &value)
{
    const FieldType type = m_def->fields[size_t(field)].type;
    if (isNumber(type))
        m_numbers[size_t(field)] = qint32(value.toLongLong());
    else if (isText(type))
        setText(field, value.toString());
    else
        m_blobs[size_t(field)] = value.toByteArray();
}

void Record::clear()
{
    for (size_t i = 0; i < m_def->fields.size(); ++i) {
        const FieldDef &def = m_def->fields[i];
        m_numbers[i] = 0;
        m_blobs[i].clear();
        if (def.type == FieldType::String)
            m_texts[i] = QString(def.width, QLatin1Char(' '));
        else
            m_texts[i].clear();
    }
    m_position = 0;
}

bool Record::sameValues(const Record &other) const
{
    return sameValuesButBlobs(other) && m_blobs == other.m_blobs;
}

bool Record::sameValuesButBlobs(const Record &other) const
{
    // table() is compared, so a record of an alias and one of its table are compared by their
    // values.
    if (&other.def().table() != &m_def->table())
        return false;
    return m_numbers == other.m_numbers && m_texts == other.m_texts;
}

QString Record::fitText(const FieldDef &field, const QString &value)
{
    qsizetype limit = field.width;
    // A CSTRING keeps one place for its terminator; a width of 0 gives -1, which the next lines
    // raise to 0.
    if (field.type == FieldType::CString)
        limit = field.width - 1;
    if (limit < 0)
        limit = 0;
    // A CSTRING ends at its first NUL character, as a zero-terminated text does.
    QStringView source(value);
    if (field.type == FieldType::CString) {
        const qsizetype nul = source.indexOf(QChar(0));
        if (nul >= 0)
            source = source.first(nul);
    }
    qsizetype characters = 0;
    const qsizetype units = unitsForCharacters(source, limit, &characters);
    // Example: STRING(5) "abc" gives 3 units and 3 characters, so "abc" is kept and two blanks are
    // added; CSTRING(3) "abcd" gives "ab".
    QString fitted = units < value.size() ? source.first(units).toString() : value;
    if (field.type == FieldType::String && characters < limit)
        fitted.append(QString(limit - characters, QLatin1Char(' ')));
    replaceLoneSurrogates(fitted);
    return fitted;
}

} // namespace trelvane
