/*
 * Converts Qt dates and times to the store's day numbers and hundredths-plus-one counts and back;
 * any invalid or out-of-range input becomes 0 one way and an invalid QDate or QTime the other.
 */
#include "data/datetime.h"

namespace trelvane {

namespace {
// Day 0 of the count: 28 December 1800, so that 1 January 1801 is day 4.
const qint64 kDayZero = QDate(1800, 12, 28).toJulianDay();
const qint64 kFirstDay = 4;                                              // 1 January 1801
const qint64 kLastDay = QDate(9999, 12, 31).toJulianDay() - QDate(1800, 12, 28).toJulianDay();
constexpr qint32 kCentisecondsPerDay = 24 * 60 * 60 * 100;
} // namespace

qint32 storeDate(const QDate &date)
{
    if (!date.isValid())
        return 0;
    const qint64 day = date.toJulianDay() - kDayZero;
    if (day < kFirstDay || day > kLastDay)
        return 0;
    return qint32(day);
}

QDate dateFromStore(qint32 day)
{
    if (day < kFirstDay || day > kLastDay)
        return QDate();
    return QDate::fromJulianDay(kDayZero + day);
}

qint32 storeTime(const QTime &time)
{
    if (!time.isValid())
        return 0;
    // Milliseconds are cut to hundredths and then shifted by one, so 0 still means no time:
    // midnight gives 1, and 23:59:59.999 gives 8639999 + 1 = 8640000, the largest value
    // timeFromStore accepts.
    return qint32(time.msecsSinceStartOfDay() / 10) + 1;
}

QTime timeFromStore(qint32 value)
{
    if (value <= 0 || value > kCentisecondsPerDay)
        return QTime();
    return QTime::fromMSecsSinceStartOfDay((value - 1) * 10);
}

qint32 storeToday() { return storeDate(QDate::currentDate()); }

} // namespace trelvane
