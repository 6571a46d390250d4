#include "forms/update_pics_info.h"

#include "base/globals.h"
#include "platform/formwindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace trelvane {

namespace {

class UpdatePicsInfoForm : public FormWindow {
public:
    UpdatePicsInfoForm(DataContext &ctx, QWidget *parent)
        : FormWindow(ctx, TableId::PicsInformation, QStringLiteral("Update_Pics_Info"), QSize(300, 160), parent)
    {
        // Controls in the window's order (the order of the Tab key).
        auto *ok = makeButton(QStringLiteral("OK"), QStringLiteral(":/ob.png"),
                              QStringLiteral("Accept data and close the window"));
        auto *cancel = makeButton(QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"),
                                  QStringLiteral("Cancel operation"));
        m_text = new QPlainTextEdit(this);
        m_text->setObjectName(QStringLiteral("PICINF:INFORMATION:2"));
        m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #f4f7fa; color: #111; }"));
        place(ok, QRect(4, 4, 30, 22));
        place(cancel, QRect(38, 4, 30, 22));
        place(m_text, QRect(72, 4, 224, 152), Resizer::Rule::Stretch);

        setFirstField(ok);
        setOkControl(ok);
        setCancelControl(cancel);
        // The editor turns carriage returns into its own paragraph breaks, so
        // what it gives back differs from a text stored with CR LF. An
        // annotation the user has not edited goes back exactly as stored.
        auto show = [this](const Record &r) {
            m_stored = r.text(PicInf::INFORMATION);
            m_text->setPlainText(m_stored);
            m_shown = m_text->toPlainText();
        };
        bind(m_text, show,
             [this](Record &r) {
                 const QString text = m_text->toPlainText();
                 r.setText(PicInf::INFORMATION, text == m_shown ? m_stored : text);
                 return true;
             },
             true);
        connect(m_text, &QPlainTextEdit::textChanged, this, &UpdatePicsInfoForm::keepWithinLength);
        showKeyboardOnFocus(m_text);
    }

protected:
    void primeFields() override
    {
        record().setText(PicInf::TITLE, currentPersonTitle());
        record().setNumber(PicInf::ID_PICTURE, Glo::currentPictureId());
    }

private:
    // The title of the dossier's current person as stored. The Persons
    // buffer holds the person last picked from the person list, which is not
    // the current person after a move through a relationship slot.
    QString currentPersonTitle()
    {
        FileManager &persons = context().aliasPersons();
        persons.buffer().setNumber(Per::ID_PERSON, Glo::currentPersonId());
        if (Glo::currentPersonId() != 0 && persons.tryFetch(Per::ID_Persons_Key) == StoreStatus::Ok
            && persons.buffer().number(Per::ID_PERSON) == Glo::currentPersonId())
            return persons.buffer().text(Per::TITLE);
        return context().persons().buffer().text(Per::TITLE);
    }

    // A text longer than the memo holds is cut where it is typed or pasted,
    // never silently when stored.
    void keepWithinLength()
    {
        const QString text = m_text->toPlainText();
        if (text.size() <= UpdatePicsInfo::TextLength)
            return;
        QSignalBlocker block(m_text);
        QTextCursor cursor = m_text->textCursor();
        const int at = cursor.position();
        m_text->setPlainText(text.left(UpdatePicsInfo::TextLength));
        cursor = m_text->textCursor();
        cursor.setPosition(qMin(at, UpdatePicsInfo::TextLength));
        m_text->setTextCursor(cursor);
        QApplication::beep();
    }

    QPlainTextEdit *m_text = nullptr;
    QString m_stored; // the text as the record held it when shown
    QString m_shown;  // the same text as the editor gives it back
};

} // namespace

int UpdatePicsInfo::run(DataContext &ctx, QWidget *parent)
{
    UpdatePicsInfoForm form(ctx, parent);
    return form.run();
}

} // namespace trelvane
