#pragma once
// The layout upgrade the frame runs before it opens: brings data files
// written in an older record layout up to the current one.

namespace trelvane {

// Upgrades the annotation file first and then the events file (the events
// only when the annotations did not fail), in the working directory, showing
// the "File Conversion" window while a file is copied. Returns false when a
// file could not be converted (the conversion has then shown its own
// message); the frame opens either way. When the store is on a database
// server, the files in the working directory are left alone.
// `closedDown` (when given) becomes true when the program was told to close
// down while a file was copied: that file stays as it was (see
// UpgradeCheck::upgradeWithWindow) and the program is to end.
bool upgradeDataFiles(bool *closedDown = nullptr);

} // namespace trelvane
