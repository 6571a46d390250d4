#pragma once
// Runs a window (a record form, the person list, the viewer) as a procedure
// call: the call returns when the window closes, and meanwhile only the
// window that opened it takes no input. That is the opener's dossier or
// search window inside the frame (its subwindow), or the opener's own
// top-level window (a form opened from a form). The frame's toolbar, the
// other dossier windows and the search windows keep working, so several such
// windows may be open at once, each over its own dossier.
//
// While its loop runs, the blocked window is disabled and refuses to close;
// a close asked for meanwhile is carried out once the loop has returned and
// the caller's code that waited on it has finished. The window run is never
// a child of the window it blocks (it would be disabled with it): it is
// moved onto the blocked window's own parent window (the frame) before it
// shows.
//
// GUI thread only.

class QDialog;
class QWidget;

namespace trelvane::LocalLoop {

// Shows `dialog` and runs an event loop until it is done or hidden; returns
// its result code. `opener`: the control the user opened it from (may be
// null: then nothing is blocked).
int run(QDialog &dialog, QWidget *opener);

// The frame's close-down: ends every loop run() is running, innermost first,
// by closing its window with QDialog::Rejected (no question is asked). The
// loops return once control goes back to them.
void endAll();

// The window of the innermost loop still running, or null.
QDialog *current();

} // namespace trelvane::LocalLoop
