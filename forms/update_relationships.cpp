/*
 * Builds the relationship form on FormWindow, binds its entries to the Relationships fields, and
 * keeps REL:ID_RELATED pointing at a person who exists. The focus filter on the identifier entry
 * decides when a visit of that entry begins, and a new visit posts lookupOnFocus, which opens the
 * person list only when the typed number names nobody. runPersonList, fetchRelatedPerson and
 * fillBlankTitles all work through the shared Persons buffer, and saveRecord repeats the same
 * check before the base class stores. The flags m_visiting, m_openedOnce and m_lookupRunning keep
 * the list from opening twice for one visit, or again while it is already open.
 */
#include "forms/update_relationships.h"

#include "base/globals.h"
#include "platform/formwindow.h"
#include "search/persons_list_window.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace trelvane {

namespace {

// Both identifier entries use this picture, so the hidden dossier person and the related person
// are shown the same way.
const QString IdPicture = QStringLiteral("@P###-###P");

class UpdateRelationshipsForm : public FormWindow {
public:
    UpdateRelationshipsForm(DataContext &ctx, QWidget *parent)
        : FormWindow(ctx, TableId::Relationships, QStringLiteral("Update_Relationships"), QSize(250, 134), parent)
    {
        // Persons stays open for the form's whole life because every lookup fetches from it or
        // lists it; the flag pairs this open with the close in the destructor.
        ctx.relation(TableId::Persons).open();
        m_personsOpened = true;

        // Controls in the window's order (the order of the Tab key).
        m_idPerson = entry(QStringLiteral("REL:ID_PERSON"));
        m_idRelated = entry(QStringLiteral("REL:ID_RELATED"));
        auto *title = entry(QStringLiteral("REL:TITLE"));
        auto *kind = entry(QStringLiteral("REL:KIND"));
        auto *parentRole = entry(QStringLiteral("REL:PARENT"));
        auto *childRole = entry(QStringLiteral("REL:CHILD"));
        auto *ok = makeButton(QStringLiteral("OK"), QStringLiteral(":/ob.png"),
                              QStringLiteral("Accept data and close the window"));
        auto *cancel = makeButton(QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"),
                                  QStringLiteral("Cancel operation"));
        m_lookup = makeButton(QStringLiteral("CALLLOOKUP"), QStringLiteral(":/people.png"),
                              QStringLiteral("Choose the related person"));
        m_keyboard = makeButton(QStringLiteral("KEYBOARD"), QStringLiteral(":/keyboard.ico"),
                                QStringLiteral("On-screen keyboard"));

        // The dossier's own person: kept on the form but never shown.
        auto *idPersonBox = box(QStringLiteral("BOX1"), QRect(150, 150, 90, 19));
        auto *idPersonPrompt = makePrompt(QStringLiteral("REL:ID_PERSON:PROMPT"), QStringLiteral("ID Person:"));
        place(idPersonPrompt, QRect(150, 152, 40, 10));
        place(m_idPerson, QRect(190, 152, 46, 13));
        // These controls are hidden, not removed: REL:ID_PERSON stays bound, so the value set by
        // primeFields is still stored with the record.
        for (QWidget *hidden : {static_cast<QWidget *>(idPersonBox), static_cast<QWidget *>(idPersonPrompt),
                                static_cast<QWidget *>(m_idPerson)})
            hidden->hide();

        box(QStringLiteral("BOX1:2"), QRect(4, 5, 242, 37));
        place(makePrompt(QStringLiteral("REL:ID_RELATED:PROMPT"), QStringLiteral("Related to:")),
              QRect(10, 10, 46, 10));
        place(m_idRelated, QRect(58, 8, 50, 13));
        place(m_lookup, QRect(112, 6, 20, 16));
        place(title, QRect(58, 25, 182, 13), Resizer::Rule::StretchWidth);
        // Describes the three rows that share one layout. Each row sits 22 units below the
        // previous one, starting at y = 48, so the edits land at 48, 70 and 92, and their 19-unit
        // frames start 3 units higher, at 45, 67 and 89.
        const struct {
            const char *box;
            const char *prompt;
            const char *text;
            QLineEdit *edit;
        } rows[] = {
            {"BOX1:3", "REL:KIND:PROMPT", "Kind:", kind},
            {"BOX1:4", "REL:PARENT:PROMPT", "Left Rel:", parentRole},
            {"BOX1:5", "REL:CHILD:PROMPT", "Right Rel:", childRole},
        };
        int y = 48;
        for (const auto &row : rows) {
            box(QLatin1String(row.box), QRect(4, y - 3, 242, 19));
            place(makePrompt(QLatin1String(row.prompt), QLatin1String(row.text)), QRect(10, y + 1, 46, 10));
            place(row.edit, QRect(58, y, 140, 13), Resizer::Rule::StretchWidth);
            y += 22;
        }
        box(QStringLiteral("BOX1:6"), QRect(4, 45, 242, 0))->hide(); // the sixth box frames nothing visible
        place(ok, QRect(138, 110, 34, 20));
        place(cancel, QRect(176, 110, 34, 20));
        place(m_keyboard, QRect(214, 110, 30, 20));

        // The keyboard button runs on firstField(), so the field set here is also where the
        // on-screen keyboard starts.
        setFirstField(m_idRelated);
        setOkControl(ok);
        setCancelControl(cancel);
        bindNumber(m_idPerson, Rel::ID_PERSON, IdPicture, true);
        bindNumber(m_idRelated, Rel::ID_RELATED, IdPicture, true);
        bindText(title, Rel::TITLE, QStringLiteral("@s116"), true);
        bindText(kind, Rel::KIND, QStringLiteral("@s35"), true);
        bindText(parentRole, Rel::PARENT, QStringLiteral("@s35"), true);
        bindText(childRole, Rel::CHILD, QStringLiteral("@s35"), true);
        for (QLineEdit *edit : {m_idPerson, m_idRelated, title, kind, parentRole, childRole})
            showKeyboardOnFocus(edit);
        // The form watches the identifier entry's focus events itself; eventFilter turns them into
        // lookups.
        m_idRelated->installEventFilter(this);

        connect(m_lookup, &QPushButton::clicked, this, &UpdateRelationshipsForm::callLookup);
        connect(m_keyboard, &QPushButton::clicked, this, [this] { runKeyboard(firstField()); });
        // Accepting a typed identifier shows it as stored; the titles are
        // filled only where they are blank, and no list opens.
        connect(m_idRelated, &QLineEdit::returnPressed, this, &UpdateRelationshipsForm::acceptTypedIdentifier);
        // Enter raises both signals, so acceptTypedIdentifier can run twice in a row. The second
        // run repeats the same fetch and fills only titles that are still blank, so it changes
        // nothing.
        connect(m_idRelated, &QLineEdit::editingFinished, this, &UpdateRelationshipsForm::acceptTypedIdentifier);

        // Besides making the entries read-only, callLookup, lookupOnFocus and
        // acceptTypedIdentifier each check isViewMode again, so no path can change the record in
        // view mode.
        if (isViewMode()) {
            for (QLineEdit *edit : {m_idPerson, m_idRelated, title, kind, parentRole, childRole})
                edit->setReadOnly(true);
            m_lookup->setEnabled(false);
            m_keyboard->setEnabled(false);
        }
    }

    // Closes Persons only when the constructor got as far as opening it.
    ~UpdateRelationshipsForm() override
    {
        if (m_personsOpened)
            context().relation(TableId::Persons).close();
    }

protected:
    // The left side of a primed relationship is always the current person, whatever the buffer
    // held before.
    void primeFields() override { record().setNumber(Rel::ID_PERSON, Glo::currentPersonId()); }

    // The base class's result is returned unchanged, so the entry still receives its focus events.
    // A focus-in starts a visit unless the focus is coming back from another window or a popup,
    // such as the person list closing. The one exception is the first activation, when the form
    // opens with the focus already on the identifier. m_openedOnce is set after any focus-in, so
    // later activations never start a visit. A focus-out ends the visit only when the focus moves
    // inside the form.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Keyboard first (the base class), then the lookup.
        const bool handled = FormWindow::eventFilter(watched, event);
        if (watched == m_idRelated) {
            if (event->type() == QEvent::FocusIn) {
                const auto reason = static_cast<QFocusEvent *>(event)->reason();
                // Coming back from the person list or a menu continues the same visit.
                if (!m_visiting && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                    m_visiting = true;
                    // The lookup runs from the event loop once the focus change is complete, not
                    // from inside the event delivery.
                    QTimer::singleShot(0, this, &UpdateRelationshipsForm::lookupOnFocus);
                } else if (!m_visiting && reason == Qt::ActiveWindowFocusReason && !m_openedOnce) {
                    // The form has just opened with the focus on the identifier.
                    m_visiting = true;
                    QTimer::singleShot(0, this, &UpdateRelationshipsForm::lookupOnFocus);
                }
                m_openedOnce = true;
            } else if (event->type() == QEvent::FocusOut) {
                const auto reason = static_cast<QFocusEvent *>(event)->reason();
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    m_visiting = false;
            }
        }
        return handled;
    }

private:
    // The object name is the field's name, which is how the form addresses the control.
    QLineEdit *entry(const QString &name)
    {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        return edit;
    }

    // Frames stretch with the window like the edits, and lower() puts each frame behind the
    // controls placed over it.
    QFrame *box(const QString &name, QRect rect)
    {
        auto *frame = new QFrame(this);
        frame->setObjectName(name);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid #5a6b7b; border-radius: 3px; }"));
        place(frame, rect, Resizer::Rule::StretchWidth);
        frame->lower();
        return frame;
    }

    // Runs the person list in select mode for REL:ID_RELATED; true when a person was chosen.
    bool runPersonList()
    {
        // The list is started with the current related number in the Persons buffer. On completion
        // the buffer holds the chosen person: the identifier and title are copied from it, and the
        // dossier title goes to REL:TITLE_PARENT.
        FileManager &persons = context().persons();
        persons.buffer().setNumber(Per::ID_PERSON, record().number(Rel::ID_RELATED));
        context().request = SelectRecord;
        if (PersonsListWindow::run(context(), this) != RequestCompleted)
            return false;
        record().setNumber(Rel::ID_RELATED, persons.buffer().number(Per::ID_PERSON));
        record().setText(Rel::TITLE, persons.buffer().text(Per::TITLE));
        record().setText(Rel::TITLE_PARENT, Glo::title());
        return true;
    }

    // takeScreenValues comes first, so a number typed but not yet taken is in the record before
    // the list reads it. A cancelled list leaves the record as it was; lookupOnFocus, by contrast,
    // clears the titles.
    void callLookup()
    {
        if (isViewMode())
            return;
        takeScreenValues();
        runPersonList();
        refreshWindow();
    }

    // The posted call can arrive after the focus has already moved on, or while a list is open, so
    // it checks both again. While the list is open, m_lookupRunning stops the editingFinished
    // raised by the focus leaving for the list from acting on the half-finished record.
    void lookupOnFocus()
    {
        if (isViewMode() || m_lookupRunning || !m_idRelated->hasFocus())
            return;
        if (!takeScreenValues())
            return;
        if (fetchRelatedPerson())
            return; // an existing person: titles stay as they are
        m_lookupRunning = true;
        if (!runPersonList()) {
            record().setText(Rel::TITLE, QString());
            record().setText(Rel::TITLE_PARENT, QString());
        }
        m_lookupRunning = false;
        refreshWindow();
    }

    // Fetches the related person into the Persons buffer; false when REL:ID_RELATED names nobody.
    bool fetchRelatedPerson()
    {
        FileManager &persons = context().persons();
        persons.buffer().setNumber(Per::ID_PERSON, record().number(Rel::ID_RELATED));
        return persons.tryFetch(Per::ID_Persons_Key) == StoreStatus::Ok;
    }

    // A title left blank takes the related person's (and the dossier's) title.
    void fillBlankTitles()
    {
        if (record().text(Rel::TITLE).trimmed().isEmpty())
            record().setText(Rel::TITLE, context().persons().buffer().text(Per::TITLE));
        if (record().text(Rel::TITLE_PARENT).trimmed().isEmpty())
            record().setText(Rel::TITLE_PARENT, Glo::title());
    }

    // A zero or unknown number is left untouched here. Only the focus lookup or OK opens the
    // person list for it.
    void acceptTypedIdentifier()
    {
        if (isViewMode() || m_lookupRunning)
            return;
        takeScreenValues();
        if (record().number(Rel::ID_RELATED) != 0 && fetchRelatedPerson())
            fillBlankTitles();
        refreshWindow();
    }

    // m_lookupRunning blocks acceptTypedIdentifier while the list is open during saving. Returning
    // false tells the base class not to store the record, which keeps the form open.
    bool saveRecord() override
    {
        // A relationship always leads to a person who exists: a number that
        // names nobody opens the person list, and only a choice there lets
        // the record be stored.
        if (fetchRelatedPerson()) {
            fillBlankTitles();
        } else {
            m_lookupRunning = true;
            const bool chosen = runPersonList();
            m_lookupRunning = false;
            refreshWindow();
            if (!chosen) {
                m_visiting = true; // the focus goes back to the identifier without a second lookup
                return false;
            }
        }
        // Puts the filled-in titles on screen before the base class stores the record.
        refreshWindow();
        return FormWindow::saveRecord();
    }

    // Hidden entry bound to REL:ID_PERSON.
    QLineEdit *m_idPerson = nullptr;
    QLineEdit *m_idRelated = nullptr;
    QPushButton *m_lookup = nullptr;
    QPushButton *m_keyboard = nullptr;
    bool m_personsOpened = false;
    // True from the start of a visit of the identifier entry until the focus leaves it within the
    // form; it keeps a visit to one lookup.
    bool m_visiting = false;
    // Set by the first focus-in of the identifier, so only the form's opening activation counts as
    // a new visit.
    bool m_openedOnce = false;
    // True while a list opened by lookupOnFocus or saveRecord is on screen.
    bool m_lookupRunning = false;
};

} // namespace

// The form lives on the stack, so returning from run destroys it and closes Persons.
int UpdateRelationships::run(DataContext &ctx, QWidget *parent)
{
    UpdateRelationshipsForm form(ctx, parent);
    return form.run();
}

} // namespace trelvane
