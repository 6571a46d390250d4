#pragma once
// The export and import of the whole store for users who never open a
// terminal: the frame's context menu (a right click on the area behind the
// windows) holds "Export the Whole Store..." and "Import an Export...".
// Each asks for a folder through the program's file dialogs, runs with a
// progress window whose Cancel leaves nothing behind, and tells the outcome
// in a message.

#include <QString>

class QMenu;
class QWidget;

namespace trelvane {

// The menu's entries' texts.
inline constexpr char16_t kExportEntry[] = u"Export the Whole Store...";
inline constexpr char16_t kImportEntry[] = u"Import an Export...";

// Makes the context menu of `area` hold the two entries.
void addExchangeMenu(QWidget *area);
// The menu shown for `area` (owned by the caller).
QMenu *exchangeMenu(QWidget *area);

// The entries' work: asks for the folder the export goes into (as a new
// folder "Trelvane export <date and time>" in it) / the export to import.
void exportFromProgram(QWidget *parent);
void importFromProgram(QWidget *parent);

} // namespace trelvane
