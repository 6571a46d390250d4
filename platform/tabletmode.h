#pragma once
// Tablet mode: the question asked when the frame opens, and the on-screen
// keyboard helpers the forms and lists call.

#include <QObject>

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

// Starts the keyboard in tablet mode each time the user selects a text field:
// its first focus (the window opening), and every later move into it by Tab,
// Backtab, a shortcut or a click. When its window merely comes back to the
// front, the field gets the focus back without the user choosing it; a click
// on the field then is the user's selection. Lives as long as the field.
class KeyboardOnSelection : public QObject {
public:
    explicit KeyboardOnSelection(QWidget *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_focused = false;  // the field has had the focus once
    bool m_returned = false; // the focus came back with the window, not chosen by the user
    bool m_pressedInactive = false; // pressed while its window was not active
};

} // namespace trelvane
