/*
 * Routes every message and wait notice to the one installed MessagePresenter. It is held in an
 * atomic pointer that setPresenter swaps and that is never owned. With no presenter, show() and
 * beginWait() write the message to the lcMessages log instead, and show() answers with the
 * message's default button.
 */
#include "base/messages.h"

#include <QLoggingCategory>
#include <atomic>

// Enabled from warnings up, so the fallback qCWarning lines are printed by default.
Q_LOGGING_CATEGORY(lcMessages, "trelvane.messages", QtWarningMsg)

namespace trelvane {

QString Message::displayText() const
{
    QString shown = text;
    // Example: "a|b" is shown as two lines, "a" and "b".
    shown.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return shown;
}

namespace {
std::atomic<MessagePresenter *> g_presenter{nullptr};

// Picks the first set flag in the order Ok, Yes, No, Cancel, Abort, Retry: Yes|No (6) gives Yes,
// and 0 gives None.
MessageButton firstButton(MessageButtons buttons)
{
    for (MessageButton b : {MessageButton::Ok, MessageButton::Yes, MessageButton::No, MessageButton::Cancel,
                            MessageButton::Abort, MessageButton::Retry}) {
        if (buttons & int(b))
            return b;
    }
    return MessageButton::None;
}
} // namespace

namespace Messages {

MessagePresenter *setPresenter(MessagePresenter *presenter) { return g_presenter.exchange(presenter); }

MessagePresenter *presenter() { return g_presenter.load(); }

MessageButton show(const Message &message)
{
    if (MessagePresenter *p = g_presenter.load())
        return p->present(message);
    qCWarning(lcMessages).noquote() << message.caption << ":" << message.displayText();
    // Without a presenter, SaveRecord answers Cancel, and a notice with no default answers Ok.
    return message.defaultButton != MessageButton::None ? message.defaultButton : firstButton(message.buttons);
}

MessageButton show(const QString &caption, const QString &text, MessageIcon icon, MessageButtons buttons,
                   MessageButton defaultButton)
{
    return show(Message{caption, text, icon, buttons, defaultButton});
}

void beginWait(const Message &message)
{
    if (MessagePresenter *p = g_presenter.load())
        p->beginWait(message);
    else
        qCWarning(lcMessages).noquote() << message.caption << ":" << message.displayText();
}

bool waitCancelled()
{
    MessagePresenter *p = g_presenter.load();
    // With no presenter installed, the wait is never cancelled.
    return p && p->waitCancelled();
}

void endWait()
{
    if (MessagePresenter *p = g_presenter.load())
        p->endWait();
}

} // namespace Messages
} // namespace trelvane
