#pragma once
// Answers messages in tests without a dialog: every message shown is
// recorded, and answered from a queue of scripted answers (or with its
// default button when the queue is empty). Installs itself for its lifetime.

#include "platform/core/messages.h"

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

private:
    MessagePresenter *m_previous = nullptr;
    QList<Message> m_shown;
    QList<MessageButton> m_answers;
    std::function<void(const Message &)> m_hook;
};

} // namespace trelvane::test
