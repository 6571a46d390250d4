/*
 * Builds the person form: a Title entry framed by a box with its prompt, and OK, Cancel and
 * keyboard buttons. The entry is bound to Per::TITLE before anything is placed; controls are
 * positioned afterwards and the Tab order is set explicitly to title, OK, Cancel, keyboard. In
 * view mode the title is read-only and the keyboard button disabled.
 */
#include "forms/update_persons.h"

#include "data/datacontext.h"
#include "platform/formwindow.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace trelvane {

namespace {

// The person form: one title entry with its prompt, OK, Cancel and the
// keyboard button. Everything else (modes, questions, storing) is the
// record form's.
class PersonForm : public FormWindow {
public:
    PersonForm(DataContext &ctx, QWidget *parent)
        : FormWindow(ctx, TableId::Persons, QStringLiteral("Update_Persons"), QSize(262, 62), parent)
    {
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("BOX1"));
        box->setFrameStyle(QFrame::Box | QFrame::Plain);
        QLabel *prompt = makePrompt(QStringLiteral("PER:TITLE:PROMPT"), QStringLiteral("Title:"));
        m_title = new QLineEdit(this);
        m_title->setObjectName(QStringLiteral("PER:TITLE"));
        // Ties the prompt to the entry it labels.
        prompt->setBuddy(m_title);
        bindText(m_title, Per::TITLE, QStringLiteral("@s116"), /*history=*/true);

        QPushButton *ok = makeButton(QStringLiteral("OK"), QStringLiteral(":/ob.png"),
                                     QStringLiteral("Accept data and close the window"));
        QPushButton *cancel =
            makeButton(QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"), QStringLiteral("Cancel operation"));
        QPushButton *keyboard = makeButton(QStringLiteral("KEYBOARD"), QStringLiteral(":/keyboard.ico"));

        setFirstField(m_title);
        setOkControl(ok);
        setCancelControl(cancel);
        // The keyboard button edits the title entry.
        connect(keyboard, &QPushButton::clicked, this, [this] { runKeyboard(m_title); });

        if (isViewMode()) {
            m_title->setReadOnly(true);
            keyboard->setEnabled(false);
        }

        place(prompt, QRect(6, 10, 24, 10));
        // The box encloses the entry with three pixels on every side (32,5 to 256,23 around 35,8
        // to 253,20).
        place(box, QRect(32, 5, 224, 18), Resizer::Rule::StretchWidth);
        place(m_title, QRect(35, 8, 218, 12), Resizer::Rule::StretchWidth);
        place(keyboard, QRect(6, 34, 26, 22));
        place(ok, QRect(198, 34, 28, 22));
        place(cancel, QRect(228, 34, 28, 22));
        // Kept beneath the entry and prompt so its frame never hides them.
        box->lower();
        setTabOrder(m_title, ok);
        setTabOrder(ok, cancel);
        setTabOrder(cancel, keyboard);
    }

private:
    QLineEdit *m_title = nullptr;
};

} // namespace

// The form lives only for this call; its run result is returned unchanged.
int UpdatePersons::run(DataContext &ctx, QWidget *parent)
{
    PersonForm form(ctx, parent);
    return form.run();
}

} // namespace trelvane
