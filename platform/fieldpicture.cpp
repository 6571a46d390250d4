/*
 * Parses a picture text once into a kind and its width or pattern, then uses them in format to
 * show a stored value and in parse to read an entry's text back. Dates and times convert through
 * the store helpers, and numbers travel as ints in both directions.
 */
#include "platform/fieldpicture.h"

#include "data/datetime.h"

#include <QLocale>
#include <limits>

namespace trelvane {

FieldPicture::FieldPicture(const QString &picture)
    : m_picture(picture)
{
    // Texts not starting with '@' and at least two characters long stay Plain.
    if (picture.size() < 2 || picture.at(0) != u'@')
        return;
    const QChar kind = picture.at(1).toLower();
    const QString rest = picture.mid(2);
    if (kind == u's') {
        bool ok = false;
        const int width = rest.toInt(&ok);
        // A non-numeric or zero width leaves the picture Plain.
        if (ok && width > 0) {
            m_kind = Kind::Text;
            m_width = width;
        }
    } else if (kind == u'p' && picture.size() > 3 && picture.endsWith(u'P')) {
        m_kind = Kind::Pattern;
        // Strips "@P" and the trailing P: "@P###-###P" gives "###-###" with width 6.
        m_pattern = picture.mid(2, picture.size() - 3);
        m_width = int(m_pattern.count(u'#'));
    } else if (kind == u'd') {
        m_kind = Kind::Date;
    } else if (kind == u't') {
        m_kind = Kind::Time;
    } else if (kind == u'n') {
        m_kind = Kind::Number;
    }
}

int FieldPicture::maxLength() const
{
    switch (m_kind) {
    case Kind::Text:
        return m_width;
    case Kind::Date:
        // Length of dd/MM/yyyy.
        return 10;
    default:
        return 0;
    }
}

bool FieldPicture::alignRight() const
{
    return m_kind == Kind::Pattern || m_kind == Kind::Number;
}

QString FieldPicture::format(const QVariant &value) const
{
    switch (m_kind) {
    case Kind::Plain:
        return value.toString();
    case Kind::Text:
        return value.toString().left(m_width);
    case Kind::Number:
        return QString::number(value.toLongLong());
    case Kind::Pattern: {
        const qint64 number = value.toLongLong();
        // The sign is removed before zero-filling and prefixed again at the end, so -17 shows as
        // "-000-017".
        QString digits = QString::number(number < 0 ? -number : number);
        if (digits.size() < m_width)
            digits.prepend(QString(m_width - digits.size(), u'0'));
        // Digits beyond the pattern's own stay in front of it.
        const qsizetype extra = digits.size() - m_width;
        QString out = digits.left(extra);
        qsizetype next = extra;
        for (const QChar c : m_pattern)
            out += (c == u'#') ? digits.at(next++) : c;
        return number < 0 ? u'-' + out : out;
    }
    case Kind::Date: {
        const QDate date = dateFromStore(value.toInt());
        return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    case Kind::Time: {
        const QTime time = timeFromStore(value.toInt());
        return time.isValid() ? QLocale::system().toString(time, QLocale::ShortFormat) : QString();
    }
    }
    return value.toString();
}

std::optional<QVariant> FieldPicture::parse(const QString &text) const
{
    const QString trimmed = text.trimmed();
    switch (m_kind) {
    case Kind::Plain:
    case Kind::Text:
        // Text is cut to the width untrimmed, keeping its spaces.
        return QVariant(m_width > 0 ? text.left(m_width) : text);
    case Kind::Number:
    case Kind::Pattern: {
        if (trimmed.isEmpty())
            return QVariant(0);
        QString digits;
        bool negative = false;
        for (qsizetype i = 0; i < trimmed.size(); ++i) {
            const QChar c = trimmed.at(i);
            if (c.isDigit())
                digits += c;
            else if (c == u'-' && i == 0)
                negative = true;
            else if (c == u'-' || c == u' ' || (m_kind == Kind::Number && (c == u',' || c == u'.')))
                continue;
            else
                return std::nullopt;
        }
        bool ok = false;
        const qint64 number = digits.isEmpty() ? 0 : digits.toLongLong(&ok);
        // Values above the qint32 maximum are rejected rather than wrapped.
        if (!digits.isEmpty() && (!ok || number > std::numeric_limits<qint32>::max()))
            return std::nullopt;
        return QVariant(int(negative ? -number : number));
    }
    case Kind::Date: {
        if (trimmed.isEmpty())
            return QVariant(0);
        // The zero-padded format is tried first, then single-digit day and month.
        for (const QString &format : {QStringLiteral("dd/MM/yyyy"), QStringLiteral("d/M/yyyy")}) {
            const QDate date = QDate::fromString(trimmed, format);
            if (date.isValid())
                return QVariant(storeDate(date));
        }
        return std::nullopt;
    }
    case Kind::Time: {
        if (trimmed.isEmpty())
            return QVariant(0);
        // The system short format is tried first; the loop only tries H:mm and H:mm:ss while no
        // time is found yet.
        QTime time = QLocale::system().toTime(trimmed, QLocale::ShortFormat);
        for (const QString &format : {QStringLiteral("H:mm"), QStringLiteral("H:mm:ss")}) {
            if (!time.isValid())
                time = QTime::fromString(trimmed, format);
        }
        if (!time.isValid())
            return std::nullopt;
        return QVariant(storeTime(time));
    }
    }
    return std::nullopt;
}

} // namespace trelvane
