/*
 * A spin box whose text is read and written through one shared field picture. time() parses the
 * text into a store value and turns it into a QTime, and setTime() formats a QTime the other way.
 * validate() lets the user type freely: text that parses is acceptable, and any text made only of
 * time characters is kept as intermediate. stepBy() steps the parsed time and writes it back
 * through setTime(), so every change passes through the same picture.
 */
#include "platform/timeentry.h"

#include "data/datetime.h"
#include "platform/fieldpicture.h"

#include <QLineEdit>
#include <QLocale>

namespace trelvane {

namespace {

// Built once on first use and shared by every entry, so all entries read and write the same
// format.
const FieldPicture &timePicture()
{
    static const FieldPicture picture(QStringLiteral("@t7"));
    return picture;
}

// Characters a time may be typed with: digits, separators and the letters of
// the day-half markers.
bool maybeTime(const QString &text)
{
    // Computed once from the system locale on the first call, so a later locale change is not
    // seen.
    static const QString markers = (QLocale::system().amText() + QLocale::system().pmText()).toLower();
    // Longer texts are refused outright, so pasting a long string gives Invalid.
    if (text.size() > 16)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && c != u':' && c != u'.' && c != u' ' && !markers.contains(c.toLower()))
            return false;
    }
    return true;
}

} // namespace

TimeEntry::TimeEntry(QWidget *parent) : QAbstractSpinBox(parent)
{
    setKeyboardTracking(true);
}

QTime TimeEntry::time() const
{
    const std::optional<QVariant> value = timePicture().parse(text());
    return value ? timeFromStore(value->toInt()) : QTime();
}

void TimeEntry::setTime(const QTime &time)
{
    lineEdit()->setText(time.isValid() ? timePicture().format(storeTime(time)) : QString());
}

bool TimeEntry::isEmpty() const { return text().trimmed().isEmpty(); }

bool TimeEntry::hasValidText() const { return timePicture().parse(text()).has_value(); }

QValidator::State TimeEntry::validate(QString &input, int &) const
{
    if (timePicture().parse(input))
        return QValidator::Acceptable;
    return maybeTime(input) ? QValidator::Intermediate : QValidator::Invalid;
}

void TimeEntry::stepBy(int steps)
{
    if (isReadOnly())
        return;
    QTime now = time();
    if (!now.isValid()) {
        if (!isEmpty())
            return; // a half-typed time is left for the user to finish
        now = QTime(0, 0);
    }
    // The caret in the hours (before the first separator) steps hours.
    const int separator = int(text().indexOf(QLatin1Char(':')));
    const bool hours = separator > 0 && lineEdit()->cursorPosition() <= separator;
    // The caret is read before setTime(), which replaces the text, and is put back afterwards,
    // clamped to the new length.
    const int cursor = lineEdit()->cursorPosition();
    // QTime::addSecs wraps at midnight. With 9:59 and the caret in the hours, one step up gives
    // 10:59; with the caret in the minutes it gives 10:00; 23:59 plus one minute gives 00:00.
    setTime(now.addSecs(qint64(steps) * (hours ? 3600 : 60)));
    lineEdit()->setCursorPosition(qMin(cursor, int(text().size())));
}

QAbstractSpinBox::StepEnabled TimeEntry::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    // Both directions stay enabled at every time because stepping wraps around midnight.
    return StepUpEnabled | StepDownEnabled;
}

} // namespace trelvane
