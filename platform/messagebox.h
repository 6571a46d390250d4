#pragma once
// The message layer's presenter for the running program: every message
// becomes a modal QMessageBox over the active window, with the message's
// caption, icon, buttons and default button; "|" in the text starts a new line.
// A wait notice is a small progress window with Cancel, shown without
// blocking the waiting code; while it is up the other windows repaint but
// take no input, so nothing starts new work on what is being waited for.

#include "base/messages.h"

#include <QPointer>

class QMessageBox;
class QProgressDialog;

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

    void beginWait(const Message &message) override;
    bool waitCancelled() override;
    void endWait() override;

private:
    QPointer<QProgressDialog> m_wait;
};

} // namespace trelvane
