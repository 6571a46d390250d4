#pragma once
// The program's one message-box layer. Every message the user sees goes
// through Messages::show; the GUI installs a presenter that shows a real
// dialog, tests install one that answers from a script.

#include <QString>

namespace trelvane {

enum class MessageIcon { None, Information, Question, Exclamation, Critical };

enum class MessageButton { None = 0, Ok = 1, Yes = 2, No = 4, Cancel = 8, Abort = 16, Retry = 32 };
using MessageButtons = int; // bitwise or of MessageButton values

struct Message {
    QString caption;
    QString text;   // "|" starts a new line (see displayText)
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = int(MessageButton::Ok);
    MessageButton defaultButton = MessageButton::None; // None: the first button

    // The text as it is displayed: every "|" becomes a line break.
    QString displayText() const;
};

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // Shows the message and returns the button pressed; MessageButton::None
    // when the box was closed without a button (Escape on a box without Cancel/No).
    virtual MessageButton present(const Message &message) = 0;

    // A notice shown while the program waits for something outside it (a
    // database server slow to answer), with the message's buttons (Cancel):
    // beginWait() shows it and returns at once; waitCancelled() is called
    // over and over while the wait lasts, lets the windows repaint and is
    // true once the user pressed Cancel; endWait() takes it away. The
    // defaults show nothing and never cancel.
    virtual void beginWait(const Message &message) { (void)message; }
    virtual bool waitCancelled() { return false; }
    virtual void endWait() {}
};

namespace Messages {
// Installs the presenter; returns the previous one. Not owned.
MessagePresenter *setPresenter(MessagePresenter *presenter);
MessagePresenter *presenter();

// Shows a message through the installed presenter. Without a presenter the
// message is written to the log and the default button is returned.
// Thread-safe to call from the GUI thread only.
MessageButton show(const Message &message);
MessageButton show(const QString &caption, const QString &text, MessageIcon icon = MessageIcon::None,
                   MessageButtons buttons = int(MessageButton::Ok),
                   MessageButton defaultButton = MessageButton::None);

// The wait notice of the installed presenter (see MessagePresenter); GUI thread only.
void beginWait(const Message &message);
bool waitCancelled();
void endWait();
} // namespace Messages

} // namespace trelvane
