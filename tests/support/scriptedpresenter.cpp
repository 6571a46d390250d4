/*
 * Records every message and wait notice and answers messages without a dialog. The constructor
 * installs this presenter and the destructor puts back the one it replaced, so nested instances
 * must end in reverse order.
 */
#include "support/scriptedpresenter.h"

#include <QCoreApplication>

namespace trelvane::test {

ScriptedPresenter::ScriptedPresenter()
    : m_previous(Messages::setPresenter(this))
{
}

ScriptedPresenter::~ScriptedPresenter() { Messages::setPresenter(m_previous); }

QStringList ScriptedPresenter::captions() const
{
    QStringList list;
    for (const Message &m : m_shown)
        list.append(m.caption);
    return list;
}

MessageButton ScriptedPresenter::present(const Message &message)
{
    // Recorded before the hook runs, so the hook already sees it in shown().
    m_shown.append(message);
    if (m_hook)
        m_hook(message);
    // The scripted queue comes first, then the default button, then the first of Ok, Yes, No,
    // Cancel that the message offers, and otherwise None.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (message.defaultButton != MessageButton::None)
        return message.defaultButton;
    for (MessageButton b : {MessageButton::Ok, MessageButton::Yes, MessageButton::No, MessageButton::Cancel}) {
        if (message.buttons & int(b))
            return b;
    }
    return MessageButton::None;
}

void ScriptedPresenter::beginWait(const Message &message)
{
    m_waits.append(message);
    m_waiting = true;
    m_cancel = false;
}

bool ScriptedPresenter::waitCancelled()
{
    // Pending events run here, so a timer or hook can call cancelWait() while a wait is up.
    QCoreApplication::processEvents();
    return m_cancel;
}

void ScriptedPresenter::endWait()
{
    m_waiting = false;
    m_cancel = false;
}

} // namespace trelvane::test
