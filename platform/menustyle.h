#pragma once
// Named drawing styles for menus. "VistaBlack" is a dark style: near-black
// menus with light text and a blue-grey highlight.

#include <QString>

namespace trelvane::MenuStyle {

// The style sheet of the named style; empty for an unknown name.
QString styleSheet(const QString &name);

// Applies the named style to every menu and menu bar of the program (added
// to the application's style sheet; applying it again changes nothing).
// Returns false for an unknown name.
bool apply(const QString &name);

} // namespace trelvane::MenuStyle
