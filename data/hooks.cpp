/*
 * Holds three optional callbacks behind one mutex. Each setter replaces its callback under the
 * lock. Each caller copies the callback out under the lock and invokes the copy after releasing
 * it, and does nothing when none is set.
 */
#include "data/hooks.h"

#include "data/tables.h"

#include <QMutex>
#include <QMutexLocker>

namespace trelvane::StoreHooks {

namespace {
QMutex g_mutex;
UpgradeCheck g_upgradeCheck;
BusyIndicator g_busyIndicator;
RecordWritten g_recordWritten;
} // namespace

void setUpgradeCheck(UpgradeCheck check)
{
    QMutexLocker lock(&g_mutex);
    g_upgradeCheck = std::move(check);
}

void runUpgradeCheck(const TableDef &table, const QString &path)
{
    // Calling a copy instead of the stored function means the callback runs without the lock held.
    // It can therefore call a setter here without deadlocking, and a replacement made meanwhile
    // leaves this call unchanged.
    UpgradeCheck check;
    {
        QMutexLocker lock(&g_mutex);
        check = g_upgradeCheck;
    }
    if (check)
        check(table.table(), path);
}

void setBusyIndicator(BusyIndicator indicator)
{
    QMutexLocker lock(&g_mutex);
    g_busyIndicator = std::move(indicator);
}

void setBusy(bool busy)
{
    BusyIndicator indicator;
    {
        QMutexLocker lock(&g_mutex);
        indicator = g_busyIndicator;
    }
    if (indicator)
        indicator(busy);
}

void setRecordWritten(RecordWritten written)
{
    QMutexLocker lock(&g_mutex);
    g_recordWritten = std::move(written);
}

void recordWritten(const QString &directory, const TableDef &table, const Record &record)
{
    RecordWritten written;
    {
        QMutexLocker lock(&g_mutex);
        written = g_recordWritten;
    }
    if (written)
        written(directory, table.table(), record);
}

} // namespace trelvane::StoreHooks
