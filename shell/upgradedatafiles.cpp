#include "shell/upgradedatafiles.h"

#include "data/datacontext.h"
#include "upgrade/upgradecheck.h"

#include <QDir>

namespace trelvane {

bool upgradeDataFiles(bool *closedDown)
{
    if (!DataContext::server().isEmpty())
        return true; // the tables are on the database server: files in this folder are not the store
    return UpgradeCheck::upgradeWithWindow(QString(), QString(), QDir::currentPath(), closedDown) == 0;
}

} // namespace trelvane
