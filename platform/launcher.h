#pragma once
// Starting outside programs and opening web links. Both return at once and
// report nothing: a program that cannot be started or a page that cannot be
// opened is silently ignored.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace trelvane::Launcher {

// Starts a command line detached: split into program and arguments, never
// run through a shell.
void startDetached(const QString &commandLine);

// Opens a web address in the user's browser. The address is cut to 255
// characters and trailing blanks are removed.
void openLink(QWidget *owner, const QString &address);

// Opens a position (degrees, north and east positive) in the user's map
// program through a "geo:" address; when no program takes that address, in
// a web map in the browser.
void openMap(QWidget *owner, double latitude, double longitude);

// Replaces what actually starts programs / opens links (tests record the
// calls instead). Passing empty functions restores the real behaviour.
using ProgramStarter = std::function<void(const QString &program, const QStringList &arguments)>;
using LinkOpener = std::function<void(const QString &address)>;
void setProgramStarter(ProgramStarter starter);
void setLinkOpener(LinkOpener opener);
// Replaces what hands a map address to the desktop ("geo:..." first, then
// the web map's address); answers whether a program took it.
using MapOpener = std::function<bool(const QString &address)>;
void setMapOpener(MapOpener opener);

} // namespace trelvane::Launcher
