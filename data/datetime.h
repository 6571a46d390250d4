#pragma once
// The store's date and time forms: a DATE is a day number counted so that
// 4 is 1 January 1801 (0 = no date); a TIME is hundredths of a second since
// midnight plus 1 (0 = no time).

#include <QDate>
#include <QTime>

namespace trelvane {

qint32 storeDate(const QDate &date);   // 0 for an invalid date
QDate dateFromStore(qint32 day);       // invalid for 0 or less
qint32 storeTime(const QTime &time);   // 0 for an invalid time
QTime timeFromStore(qint32 value);     // invalid for 0 or less
qint32 storeToday();

} // namespace trelvane
