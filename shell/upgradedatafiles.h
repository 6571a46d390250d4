#pragma once
// The layout upgrade the frame runs before it opens: brings data files
// written in an older record layout up to the current one.

namespace trelvane {

// Upgrades the annotation file first and then the events file. Returns
// false when a file could not be converted (the conversion has then shown
// its own message); the frame opens either way.
//
// No older layout is recognised yet, so there is nothing to convert and this
// returns true without touching any file.
bool upgradeDataFiles();

} // namespace trelvane
