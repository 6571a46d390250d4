#pragma once
// Tablet mode: the question asked when the frame opens, and the on-screen
// keyboard helpers the forms and lists call.

class QWidget;

namespace trelvane {

// Asks "Would you like to use tablet mode?" and sets the tablet mode and the
// keyboard command from the answer.
void askTabletMode(QWidget *parent);

// Starts the on-screen keyboard command (detached, never through a shell;
// failures are silent).
void showKeyboard();
// showKeyboard() when tablet mode is on; nothing otherwise.
void showKeyboardInTabletMode();
// The person list's closing command: hides the on-screen keyboard, in every mode.
void hideKeyboard();

} // namespace trelvane
