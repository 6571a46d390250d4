#pragma once
// The message layer's presenter for the running program: every message
// becomes a modal QMessageBox over the active window, with the message's
// caption, icon, buttons and default button; "|" in the text starts a new line.

#include "platform/core/messages.h"

class QMessageBox;

namespace trelvane {

class MessageBoxPresenter : public MessagePresenter {
public:
    // Returns the button pressed, or MessageButton::None when the box was
    // closed without one.
    MessageButton present(const Message &message) override;

    // Builds the box for `message` without showing it (parent: the active window).
    static QMessageBox *createBox(const Message &message);
    // The message button behind a box's clicked button.
    static MessageButton answerOf(const QMessageBox &box);
};

} // namespace trelvane
