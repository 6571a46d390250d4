#include "shell/upgradedatafiles.h"

#include "upgrade/upgradecheck.h"

#include <QDir>

namespace trelvane {

bool upgradeDataFiles()
{
    return UpgradeCheck::upgradeWithWindow(QString(), QString(), QDir::currentPath()) == 0;
}

} // namespace trelvane
