#pragma once
// Display pictures of fields: how a stored value is shown in a list column or
// an entry, and how an entry's text is read back.
//
//   "@s116", "@S255"  text of at most 116 / 255 characters (longer values are
//                     shown cut to that width)
//   "@P###-###P"      a number laid into the pattern, zero-filled: 17 shows as
//                     "000-017"; digits beyond the pattern stay in front
//                     ("1000-000" for 1000000)
//   "@d6"             a store date as dd/MM/yyyy; no date (0) shows empty
//   "@t7"             a store time in the system's short time format; no time
//                     (0) shows empty
//   "@n..."  or ""    a plain decimal number
// Widget-free; every function is reentrant.

#include <QString>
#include <QVariant>

#include <optional>

namespace trelvane {

class FieldPicture {
public:
    enum class Kind { Plain, Text, Pattern, Date, Time, Number };

    FieldPicture() = default;
    // Parses a picture text; an unknown picture gives Kind::Plain (the value's own text).
    explicit FieldPicture(const QString &picture);

    Kind kind() const { return m_kind; }
    QString picture() const { return m_picture; }
    // Characters an entry with this picture accepts; 0 when unlimited.
    int maxLength() const;

    // The value (an int for numbers, dates and times, a QString for texts) as shown.
    QString format(const QVariant &value) const;
    // Reads an entry's text back into a value of the picture's kind; nullopt
    // when the text is not a valid value (a date that does not exist, letters
    // in a number). An empty text is 0 for numbers, dates and times.
    std::optional<QVariant> parse(const QString &text) const;
    // Whether values of this picture are aligned to the right by default.
    bool alignRight() const;

private:
    Kind m_kind = Kind::Plain;
    QString m_picture;
    int m_width = 0;       // text width or pattern digit count
    QString m_pattern;     // "###-###" without the P markers
};

} // namespace trelvane
