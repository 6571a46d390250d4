/*
 * Turns a Message into a QMessageBox and reads the answer back. createBox picks a parent and maps
 * the message's button flags and icon through kButtons and boxIcon; present runs the box, and
 * answerOf maps the clicked button back through the same table. The wait notice is a
 * QProgressDialog held in m_wait, shared by beginWait, waitCancelled and endWait.
 */
#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

namespace trelvane {

namespace {
struct ButtonPair {
    MessageButton button;
    QMessageBox::StandardButton standard;
};

// The single mapping in both directions: a button missing here is dropped from a box and read back
// as None.
constexpr ButtonPair kButtons[] = {
    {MessageButton::Ok, QMessageBox::Ok},       {MessageButton::Yes, QMessageBox::Yes},
    {MessageButton::No, QMessageBox::No},       {MessageButton::Cancel, QMessageBox::Cancel},
    {MessageButton::Abort, QMessageBox::Abort}, {MessageButton::Retry, QMessageBox::Retry},
};

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton standardOf(MessageButton button)
{
    for (const ButtonPair &pair : kButtons) {
        if (pair.button == button)
            return pair.standard;
    }
    return QMessageBox::NoButton;
}
} // namespace

QMessageBox *MessageBoxPresenter::createBox(const Message &message)
{
    // The parent is chosen in this order: the modal window in front, the active window, then the
    // first visible, unminimised plain top-level window.
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    if (!parent) {
        // No window is active (yet): the box goes over the program's main window.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            if (w->isVisible() && !w->isMinimized() && w->windowType() == Qt::Window) {
                parent = w;
                break;
            }
        }
    }
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("trelvaneMessageBox"));
    box->setWindowTitle(message.caption);
    box->setText(message.displayText());
    // Plain text, so markup characters in the message show as written.
    box->setTextFormat(Qt::PlainText);
    box->setIcon(boxIcon(message.icon));
    QMessageBox::StandardButtons buttons;
    for (const ButtonPair &pair : kButtons) {
        if (message.buttons & int(pair.button))
            buttons |= pair.standard;
    }
    // A message with no known button still gets Ok, so the box can be answered.
    if (!buttons)
        buttons = QMessageBox::Ok;
    box->setStandardButtons(buttons);
    // Set only when the default is one of the box's buttons. For example, a default of Cancel on a
    // Yes/No message leaves Qt's own choice.
    if (message.defaultButton != MessageButton::None && (message.buttons & int(message.defaultButton)))
        box->setDefaultButton(standardOf(message.defaultButton));
    return box;
}

MessageButton MessageBoxPresenter::answerOf(const QMessageBox &box)
{
    const QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        return MessageButton::None;
    const QMessageBox::StandardButton standard = box.standardButton(const_cast<QAbstractButton *>(clicked));
    for (const ButtonPair &pair : kButtons) {
        if (pair.standard == standard)
            return pair.button;
    }
    return MessageButton::None;
}

MessageButton MessageBoxPresenter::present(const Message &message)
{
    // Held in a QPointer because deleting the parent during exec also deletes the box; the guard
    // then reads null.
    QPointer<QMessageBox> box = createBox(message);
    box->exec();
    if (!box) // its parent went while the box was up
        return MessageButton::None;
    const MessageButton answer = answerOf(*box);
    delete box;
    return answer;
}

void MessageBoxPresenter::beginWait(const Message &message)
{
    // Removes any notice still up, so there is at most one at a time.
    endWait();
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    // A minimum and maximum of 0 give a busy indicator without a percentage.
    m_wait = new QProgressDialog(message.displayText(), QStringLiteral("Cancel"), 0, 0, parent);
    m_wait->setObjectName(QStringLiteral("trelvaneWaitNotice"));
    m_wait->setWindowTitle(message.caption);
    m_wait->setWindowModality(Qt::ApplicationModal);
    m_wait->setMinimumDuration(0);
    // With neither option, the notice stays up until endWait.
    m_wait->setAutoClose(false);
    m_wait->setAutoReset(false);
    m_wait->show();
}

bool MessageBoxPresenter::waitCancelled()
{
    // Lets the notice repaint and receive its Cancel click while the caller keeps working. A
    // notice already gone counts as cancelled.
    QCoreApplication::processEvents();
    return !m_wait || m_wait->wasCanceled();
}

// Deleting through a null QPointer does nothing, and the pointer clears itself, so a second call
// does nothing.
void MessageBoxPresenter::endWait() { delete m_wait.data(); }

} // namespace trelvane
