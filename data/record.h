#pragma once
// One record buffer of a table: the field values of the layout, with the
// width rules applied as values are set.

#include "data/tables.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

namespace trelvane {

namespace store {
class FileTable;
class ServerTable;
}

class Record {
public:
    explicit Record(const TableDef &def);

    const TableDef &def() const { return *m_def; }

    // LONG, DATE and TIME fields.
    qint32 number(int field) const;
    void setNumber(int field, qint32 value);

    // STRING, CSTRING and MEMO fields. setText applies the width rule:
    // CSTRING(n) keeps the first n-1 characters, STRING(n) keeps n and pads
    // with blanks, MEMO(n) keeps n. Widths count characters (UTF-16 code
    // units are never split inside a surrogate pair).
    const QString &text(int field) const;
    void setText(int field, const QString &value);

    // BLOB fields.
    const QByteArray &blob(int field) const;
    void setBlob(int field, const QByteArray &value);

    // Untyped access for generic code (lists, conversion): a LONG/DATE/TIME
    // is an int, a text a QString, a blob a QByteArray.
    QVariant value(int field) const;
    void setValue(int field, const QVariant &value);

    // Clears every field: numbers 0, CSTRING and MEMO empty, STRING blanks, blobs empty.
    void clear();

    // Position of the record in its file (the row it was read from or written
    // to); 0 when the buffer holds no stored record.
    qint64 position() const { return m_position; }
    void setPosition(qint64 position) { m_position = position; }

    // Field values equal (the position is not compared).
    bool sameValues(const Record &other) const;
    // The same without the BLOB fields (which a record read for a list may lack).
    bool sameValuesButBlobs(const Record &other) const;

    // Applies the width rule of `field` to a text; a lone surrogate (half of
    // a pair without its partner) becomes U+FFFD, its neighbours unharmed.
    static QString fitText(const FieldDef &field, const QString &value);

private:
    friend class store::FileTable;   // fills rows read from the file without refitting them
    friend class store::ServerTable; // the same for rows read from the server

    const TableDef *m_def;
    std::vector<qint32> m_numbers;   // indexed by field; unused for non-numbers
    std::vector<QString> m_texts;    // indexed by field; unused for non-texts
    std::vector<QByteArray> m_blobs; // indexed by field; unused for non-blobs
    qint64 m_position = 0;
};

} // namespace trelvane
