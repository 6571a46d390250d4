#pragma once
// Bringing the annotation and event files up to the current layout: the
// trial open the file managers ask before they open such a file, and the
// upgrade itself, which recognises the layout a file was written in (from
// the newest layout down), prepares the stage files and hands the copy to a
// runner (the progress window, or a plain loop).

#include "upgrade/core/conversion.h"

#include <QString>
#include <functional>

namespace trelvane::LayoutUpgrade {

// Runs a conversion's copy and replacement; returns 0 when the file was
// converted, 1 otherwise.
using Runner = std::function<int(Conversion &conversion)>;

// The copy in a plain loop, without a window.
int runWithoutWindow(Conversion &conversion);

// Upgrades the table with `label` ("Pics_Information" or "Events", compared
// without regard to case and trailing blanks) whose file is `fileName` in
// `folder`. With an empty label or file name both tables are upgraded, the
// annotations first; when that fails the events are not attempted. Any other
// label returns 0 at once. Returns 0 when nothing had to be done or the file
// was converted, 1 when the upgrade failed or was abandoned (its message has
// been shown).
int upgrade(const QString &label, const QString &fileName, const QString &folder, const Runner &runner);

// The trial open: whether the file at `path`, opened with `def`, needs the
// upgrade (missing, not a data file, an invalid key length, another layout,
// or a missing memo). A file that opens, or that fails otherwise, does not.
bool needsUpgrade(const TableDef &def, const QString &path);

} // namespace trelvane::LayoutUpgrade
