/*
 * Hooks the store's opening of the annotation and event files so that a file in an older layout is
 * converted, with the progress window, before it is used. `check` is the hook `install` registers,
 * and `upgradeWithWindow` holds `g_running` for the whole upgrade so nothing starts a second one.
 */
#include "upgrade/upgradecheck.h"

#include "data/hooks.h"
#include "data/tables.h"
#include "upgrade/core/layoutupgrade.h"
#include "upgrade/file_conversion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace trelvane::UpgradeCheck {

namespace {
// Set throughout an upgrade, because the progress window's event loop can serve windows whose file
// managers reach `check` again.
bool g_running = false; // GUI thread only

void check(const TableDef &table, const QString &path)
{
    if (&table != &tableDef(TableId::Events) && &table != &tableDef(TableId::PicsInformation))
        return; // only these two files have older layouts (the program's own tables have one)
    if (QThread::currentThread() != QCoreApplication::instance()->thread() || g_running)
        return;
    if (!LayoutUpgrade::needsUpgrade(table, path))
        return;
    upgradeWithWindow(QString::fromLatin1(table.label), QString::fromLatin1(table.messageName),
                      QFileInfo(path).absolutePath());
}
} // namespace

int upgradeWithWindow(const QString &label, const QString &fileName, const QString &folder, bool *closedDown)
{
    if (g_running)
        return 0;
    g_running = true;
    bool seen = false;
    // Once a run reports a close-down, `seen` makes every later runner return 1 without opening a
    // window.
    const int result = LayoutUpgrade::upgrade(label, fileName, folder, [&seen](Conversion &conversion) {
        return seen ? 1 : FileConversion::run(conversion, &seen); // after a close-down no file is started
    });
    g_running = false;
    if (closedDown && seen)
        *closedDown = true;
    return result;
}

void install() { StoreHooks::setUpgradeCheck(&check); }

void uninstall() { StoreHooks::setUpgradeCheck(nullptr); }

} // namespace trelvane::UpgradeCheck
