#pragma once
// The layout upgrade as the program runs it: with the "File Conversion"
// window, at start for both files and whenever a file manager is about to
// open the annotation or event file and its trial open asks for it.

#include <QString>

namespace trelvane::UpgradeCheck {

// Upgrade(label, file name) in `folder` with the progress window; 0 when
// nothing had to be done or the file was converted, 1 otherwise. A call made
// while an upgrade runs (from a window served by its event loop) returns 0 at once.
// When the program is told to close down while a file is copied, that file
// stays as it was, no further file is converted, the result is 1 and
// `closedDown` (when given) becomes true.
int upgradeWithWindow(const QString &label, const QString &fileName, const QString &folder,
                      bool *closedDown = nullptr);

// Registers the trial open and upgrade as the store's upgrade check, and
// removes it again.
void install();
void uninstall();

} // namespace trelvane::UpgradeCheck
