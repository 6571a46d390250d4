#include "data/hooks.h"

#include "data/tables.h"

#include <QMutex>
#include <QMutexLocker>

namespace trelvane::StoreHooks {

namespace {
QMutex g_mutex;
UpgradeCheck g_upgradeCheck;
BusyIndicator g_busyIndicator;
} // namespace

void setUpgradeCheck(UpgradeCheck check)
{
    QMutexLocker lock(&g_mutex);
    g_upgradeCheck = std::move(check);
}

void runUpgradeCheck(const TableDef &table, const QString &path)
{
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

} // namespace trelvane::StoreHooks
