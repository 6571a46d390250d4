#pragma once
// Answers messages in tests without a dialog: every message shown is
// recorded, and answered from a queue of scripted answers (or with its
// default button when the queue is empty). Installs itself for its lifetime.

#include "base/messages.h"

#include <QList>
#include <functional>

namespace trelvane::test {

class ScriptedPresenter : public MessagePresenter {
public:
    ScriptedPresenter();
    ~ScriptedPresenter() override;

    // Answers for the next messages, in order.
    void answer(MessageButton button) { m_answers.append(button); }
    void answer(std::initializer_list<MessageButton> buttons) { m_answers.append(QList<MessageButton>(buttons)); }
    // Called for every message before it is answered (e.g. to act while a "dialog" is up).
    void onMessage(std::function<void(const Message &)> hook) { m_hook = std::move(hook); }

    const QList<Message> &shown() const { return m_shown; }
    QStringList captions() const;
    void clear() { m_shown.clear(); m_answers.clear(); }
    int pendingAnswers() const { return int(m_answers.size()); }

    MessageButton present(const Message &message) override;

    // Wait notices: each one begun is recorded; while one is up, every look
    // at it runs the event loop (timers, repaints) and reports the Cancel
    // that cancelWait() pressed.
    const QList<Message> &waits() const { return m_waits; }
    bool waiting() const { return m_waiting; }
    void cancelWait() { m_cancel = true; }
    void beginWait(const Message &message) override;
    bool waitCancelled() override;
    void endWait() override;

private:
    MessagePresenter *m_previous = nullptr;
    QList<Message> m_shown;
    QList<MessageButton> m_answers;
    std::function<void(const Message &)> m_hook;
    QList<Message> m_waits;
    bool m_waiting = false;
    bool m_cancel = false;
};

} // namespace trelvane::test
