#include "platform/tabletmode.h"

#include "base/globals.h"
#include "base/messages.h"
#include "platform/launcher.h"

#include <QEvent>
#include <QFocusEvent>
#include <QString>
#include <QWidget>

namespace trelvane {

namespace {
// The on-screen keyboard program and the command that hides it again.
const QString &keyboardCommand()
{
    static const QString command = QStringLiteral("onboard");
    return command;
}

const QString &hideKeyboardCommand()
{
    static const QString command = QStringLiteral(
        "dbus-send --type=method_call --dest=org.onboard.Onboard /org/onboard/Onboard/Keyboard "
        "org.onboard.Onboard.Keyboard.Hide");
    return command;
}
} // namespace

void askTabletMode(QWidget *parent)
{
    Q_UNUSED(parent); // the message layer places its box over the active window
    const MessageButton answer = Messages::show(QStringLiteral("Question"),
                                                QStringLiteral("Would you like to use tablet mode?"),
                                                MessageIcon::Question,
                                                int(MessageButton::Yes) | int(MessageButton::No), MessageButton::No);
    if (answer == MessageButton::Yes) {
        Glo::setTabletMode(1);
        Messages::show(QString(), QStringLiteral("Tablet mode selected"), MessageIcon::None, int(MessageButton::Ok));
    } else if (answer == MessageButton::No) {
        Glo::setTabletMode(0);
    }
    // Closed without an answer: the mode restored at start stays in force.
    Glo::setKeyboardPath(keyboardCommand());
}

void showKeyboard()
{
    const QString command = Glo::keyboardPath();
    if (!command.isEmpty())
        Launcher::startDetached(command);
}

void showKeyboardInTabletMode()
{
    if (Glo::tabletMode() == 1)
        showKeyboard();
}

void hideKeyboard() { Launcher::startDetached(hideKeyboardCommand()); }

KeyboardOnSelection::KeyboardOnSelection(QWidget *field)
    : QObject(field)
{
    field->installEventFilter(this);
}

bool KeyboardOnSelection::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool chosen = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        // A context menu closing gives the focus back to a field that kept it.
        if (reason == Qt::PopupFocusReason)
            break;
        // Under X the press that brings the window back reaches the field
        // before the window is active again: it chose the field all the same.
        m_returned = m_focused && !chosen && !m_pressedInactive;
        m_pressedInactive = false;
        if (!m_returned)
            showKeyboardInTabletMode();
        m_focused = true;
        break;
    }
    case QEvent::MouseButtonPress:
        if (auto *field = qobject_cast<QWidget *>(watched); field && !field->isActiveWindow()) {
            m_pressedInactive = true;
            break;
        }
        // The click that brought the window back lands on the field.
        if (m_returned) {
            m_returned = false;
            showKeyboardInTabletMode();
        }
        break;
    case QEvent::FocusOut:
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            m_returned = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace trelvane
