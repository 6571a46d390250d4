#include "shell/upgradedatafiles.h"

namespace trelvane {

bool upgradeDataFiles()
{
    // Every data file is in the current layout: nothing to convert.
    return true;
}

} // namespace trelvane
