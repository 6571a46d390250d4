/*
 * Implements the record form. The constructor takes the pending request from the data context and
 * opens the primary table. Subclasses bind controls, each binding a pair of show and read
 * functions kept in m_bindings. run() acts by request, copies the buffer into m_saved and the
 * field history, then runs a local loop until acceptForm, cancelForm or an outside close ends it.
 * OK takes the screen values and either reports the first invalid binding or saves; Cancel asks
 * the leave question and puts the copy back into the buffer. m_finished makes each ending happen
 * once.
 */
#include "platform/formwindow.h"

#include "data/datetime.h"
#include "input/vsmousewheelclass.h"
#include "platform/dialogunits.h"
#include "platform/fieldhistory.h"
#include "platform/localloop.h"
#include "platform/timeentry.h"
#include "platform/windowlook.h"
#include "platform/tabletmode.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>

namespace trelvane {

FormWindow::FormWindow(DataContext &ctx, TableId table, const QString &procedure, QSize designSize, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_table(table)
    , m_request(ctx.request)
    , m_procedure(procedure)
    , m_opener(parent)
{
    // The form owns the request from here on.
    m_ctx.request = NoRequest;
    // Cleared along with the request, so ctx.response holds nothing until run() leaves this form's
    // answer there.
    m_ctx.response = NoResponse;
    // The flag tells the destructor to close the table this constructor opened.
    m_ctx.relation(m_table).open();
    m_tableOpened = true;

    // The history reads the buffer; its copy is set in run(), after any priming.
    m_history = std::make_unique<FieldHistory>(record());
    setObjectName(procedure);
    WindowLook::apply(this);
    m_resizer = new Resizer(this, designSize);

    // A window shortcut, so Ctrl+H works in any child control; restoreFieldHistory acts on
    // whichever widget has the focus.
    auto *history = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    history->setContext(Qt::WindowShortcut);
    connect(history, &QShortcut::activated, this, &FormWindow::restoreFieldHistory);
}

// Ends wheel scrolling if it is still installed and closes the primary table opened by the
// constructor.
FormWindow::~FormWindow()
{
    if (m_wheel)
        m_wheel->kill();
    if (m_tableOpened)
        m_ctx.relation(m_table).close();
}

QString FormWindow::actionMessage(int request)
{
    switch (request) {
    case ViewRecord:
        return QStringLiteral("View Record");
    case InsertRecord:
        return QStringLiteral("Record Will Be Added");
    case ChangeRecord:
        return QStringLiteral("Record Will Be Changed");
    default:
        // Delete and no request get an empty title.
        return QString();
    }
}

const Record &FormWindow::savedRecord() const { return m_history->copy(); }

int FormWindow::run()
{
    // A second call returns the first response without carrying the request out again.
    if (m_ran)
        return m_response;
    m_ran = true;
    // Preset to cancelled, so every early return below reports Cancel.
    m_response = RequestCancelled;

    switch (m_request) {
    case DeleteRecord:
        // Delete never shows the window and returns before the common end, so ctx.response is set
        // here.
        m_response = deleteWithConfirmation() ? RequestCompleted : RequestCancelled;
        m_ctx.response = m_response;
        return m_response;
    case InsertRecord:
        // A failed reservation returns before the copy is taken, so no window is shown.
        if (file().primeForInsert() != StoreStatus::Ok) {
            m_ctx.response = m_response;
            return m_response; // the store has reported why
        }
        primeFields();
        break;
    case ChangeRecord:
    case ViewRecord:
        break;
    default:
        // A form opened without a request shows the record without storing anything.
        m_request = ViewRecord;
        break;
    }

    // Taken after priming, so primed values do not count as the user's changes in isChanged().
    m_saved = std::make_unique<Record>(record());
    m_history->setCopy(*m_saved);
    setWindowTitle(actionMessage(m_request));
    refreshWindow();
    // Returns once the dialog is done through finish() or is ended from outside.
    LocalLoop::run(*this, m_opener);
    if (!m_finished) {
        // Ended from outside (the frame closing down): left as Cancel leaves
        // it, without the question.
        if (m_request == InsertRecord) {
            file().cancelInsert();
            record().clear();
        } else {
            record() = *m_saved;
        }
        m_finished = true;
    }
    m_ctx.response = m_response;
    return m_response;
}

bool FormWindow::deleteWithConfirmation()
{
    if (ErrorManager::instance().throwMessage(Msg::ConfirmDeleteRecord) != MessageButton::Yes)
        return false;
    // Only a store answer of Ok counts as deleted.
    return m_ctx.relation(m_table).deleteRecord(false) == StoreStatus::Ok;
}

void FormWindow::setOkControl(QAbstractButton *button)
{
    // Drops every connection from the old button to this form, so a replaced OK button no longer
    // triggers acceptForm.
    if (m_okControl)
        disconnect(m_okControl, nullptr, this, nullptr);
    m_okControl = button;
    if (!button)
        return;
    connect(button, &QAbstractButton::clicked, this, &FormWindow::acceptForm);
    // A default push button makes Enter trigger the OK action.
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setDefault(true);
}

void FormWindow::setCancelControl(QAbstractButton *button)
{
    // Like setOkControl: the old button is disconnected; a null button just clears it.
    if (m_cancelControl)
        disconnect(m_cancelControl, nullptr, this, nullptr);
    m_cancelControl = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &FormWindow::cancelForm);
}

void FormWindow::bind(QWidget *control, std::function<void(const Record &)> toScreen,
                      std::function<bool(Record &)> fromScreen, bool history)
{
    // The history gets the plain toScreen function, so restoring shows the copy's value without
    // marking it as shown.
    if (history)
        m_history->add(control, toScreen);
    // An empty invalidText makes reportInvalid use its generic message.
    m_bindings.push_back({control, std::move(toScreen), std::move(fromScreen), QString()});
}

void FormWindow::bindText(QLineEdit *edit, int field, const QString &picture, bool history, TextForm form)
{
    const FieldPicture pic(picture);
    if (pic.maxLength() > 0)
        edit->setMaxLength(pic.maxLength());
    // Holds the text the last refresh showed; reading back writes the field only when the entry
    // differs. Example: a STRING field "Smith     " is shown as "Smith", and an untouched entry
    // leaves the stored padding as it is.
    auto shown = std::make_shared<QString>();
    // A fixed-width field is padded with blanks; the entry shows it without them.
    const bool padded = record().def().fields[size_t(field)].type == FieldType::String;
    auto show = [edit, field, pic, padded](const Record &r) {
        QString text = r.text(field);
        if (padded) {
            qsizetype end = text.size();
            while (end > 0 && text.at(end - 1) == u' ')
                --end;
            text.truncate(end);
        }
        edit->setText(pic.format(text));
    };
    bind(
        edit,
        [show, edit, shown](const Record &r) {
            show(r);
            *shown = edit->text();
        },
        [edit, field, shown, form](Record &r) {
            // Typed or pasted texts are stored composed (NFC): "Zoë" is one
            // text however the keyboard or the clipboard spelled it.
            if (edit->text() != *shown)
                r.setText(field, form == TextForm::Composed ? edit->text().normalized(QString::NormalizationForm_C)
                                                            : edit->text());
            // A text entry never reports an invalid value.
            return true;
        });
    if (history)
        m_history->add(edit, show);
}

void FormWindow::bindNumber(QLineEdit *edit, int field, const QString &picture, bool history)
{
    const FieldPicture pic(picture);
    if (pic.alignRight())
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto shown = std::make_shared<QString>();
    auto show = [edit, field, pic](const Record &r) { edit->setText(pic.format(r.number(field))); };
    bind(
        edit,
        [show, edit, shown](const Record &r) {
            show(r);
            *shown = edit->text();
        },
        [edit, field, pic, shown](Record &r) {
            // An untouched entry is not parsed again, so a value the picture cannot read back is
            // kept.
            if (edit->text() == *shown)
                return true;
            const std::optional<QVariant> value = pic.parse(edit->text());
            // A text the picture cannot parse makes the binding invalid, and the field keeps its
            // old value.
            if (!value)
                return false;
            r.setNumber(field, value->toInt());
            return true;
        });
    if (history)
        m_history->add(edit, show);
    // back() is the binding bind() has just appended.
    m_bindings.back().invalidText = pic.kind() == FieldPicture::Kind::Date
                                        ? QStringLiteral("%1 \"%2\" is not a valid date.|"
                                                         "Type the date as dd/mm/yyyy, or leave the field empty.")
                                        : QStringLiteral("%1 \"%2\" is not a valid number.");
}

void FormWindow::bindDate(QLineEdit *edit, int field, bool history)
{
    // A date is a number shown and parsed through its "@d6" picture.
    edit->setMaxLength(FieldPicture(QStringLiteral("@d6")).maxLength());
    bindNumber(edit, field, QStringLiteral("@d6"), history);
}

void FormWindow::bindTime(TimeEntry *edit, int field, bool history)
{
    auto shown = std::make_shared<QString>();
    auto show = [edit, field](const Record &r) { edit->setTime(timeFromStore(r.number(field))); };
    bind(
        edit,
        [show, edit, shown](const Record &r) {
            show(r);
            *shown = edit->text();
        },
        [edit, field, shown](Record &r) {
            if (edit->text() == *shown)
                return true;
            // TimeEntry decides validity; a rejected text leaves the field unchanged.
            if (!edit->hasValidText())
                return false;
            // Empty is no time (0); midnight is stored as a time like any other.
            r.setNumber(field, storeTime(edit->time()));
            return true;
        });
    if (history)
        m_history->add(edit, show);
    m_bindings.back().invalidText = QStringLiteral(
        "%1 \"%2\" is not a valid time.|Type the time as hours and minutes (10:30), or leave the field empty.");
}

bool FormWindow::takeScreenValues()
{
    m_invalid = -1;
    // Every binding runs even after a failure, so the valid values still reach the buffer;
    // m_invalid keeps only the first failing index.
    for (size_t i = 0; i < m_bindings.size(); ++i) {
        const Binding &b = m_bindings[i];
        // A control deleted since binding reads as null through its QPointer and is skipped.
        if (!b.control)
            continue;
        if (!b.fromScreen(record()) && m_invalid < 0)
            m_invalid = int(i);
    }
    if (m_invalid >= 0) {
        QApplication::beep();
        m_bindings[size_t(m_invalid)].control->setFocus(Qt::OtherFocusReason);
    }
    return m_invalid < 0;
}

void FormWindow::reportInvalid(const Binding &binding)
{
    QWidget *control = binding.control;
    // The field is named by its prompt ("Date:"), found by the prompt's name.
    QString name = control->objectName();
    // The prompt label is looked up as the control's name plus ":PROMPT" (a control "DATE" has the
    // label "DATE:PROMPT"); without one, the object name is used.
    if (const auto *prompt = findChild<QLabel *>(control->objectName() + QLatin1String(":PROMPT")))
        name = prompt->text();
    QString typed;
    // Only line edits and spin boxes supply the typed text; for other controls %2 stays empty.
    if (const auto *edit = qobject_cast<QLineEdit *>(control))
        typed = edit->text();
    else if (const auto *spin = qobject_cast<QAbstractSpinBox *>(control))
        typed = spin->text();
    const QString text = binding.invalidText.isEmpty() ? QStringLiteral("%1 \"%2\" is not a valid value.")
                                                       : binding.invalidText;
    Messages::show(QStringLiteral("Invalid Entry"), text.arg(name, typed), MessageIcon::Exclamation);
    control->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->selectAll();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
        spin->selectAll();
}

void FormWindow::refreshWindow()
{
    for (const Binding &b : m_bindings) {
        if (b.control)
            b.toScreen(record());
    }
}

bool FormWindow::isChanged() const
{
    if (!m_saved)
        return false;
    // Reads into a copy of the buffer, so checking never alters the record being edited.
    Record screen = m_ctx.file(m_table).buffer();
    for (const Binding &b : m_bindings) {
        if (b.control && !b.fromScreen(screen))
            return true; // an invalid entry is a change the user made
    }
    // Before run() there is no copy, and the form reports no change.
    return !screen.sameValues(*m_saved);
}

bool FormWindow::restoreFieldHistory() { return m_history->restore(QApplication::focusWidget()); }

void FormWindow::place(QWidget *control, QRect designRect, Resizer::Rule rule)
{
    m_resizer->place(control, designRect, rule);
}

QPushButton *FormWindow::makeButton(const QString &objectName, const QString &iconResource, const QString &toolTip)
{
    return WindowLook::iconButton(this, objectName, iconResource, toolTip);
}

QLabel *FormWindow::makePrompt(const QString &objectName, const QString &text)
{
    return WindowLook::prompt(this, objectName, text);
}

void FormWindow::runKeyboard(QWidget *focusTo)
{
    // The result is ignored: an invalid entry only beeps and takes the focus before focusTo gets
    // it.
    takeScreenValues();
    showKeyboard();
    if (focusTo)
        focusTo->setFocus(Qt::OtherFocusReason);
}

void FormWindow::showKeyboardOnFocus(QWidget *control)
{
    // The filter sees the control's focus events; QPointer entries turn null if a control is
    // deleted.
    control->installEventFilter(this);
    m_keyboardOnFocus.append(control);
}

bool FormWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // The form coming back to the front (after a list it called, say)
        // returns the focus to its control; that is not the user moving into
        // it, except the first time, when the form opens.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool returning = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        for (const QPointer<QWidget> &w : std::as_const(m_keyboardOnFocus)) {
            if (w == watched) {
                // The first FocusIn always shows the keyboard, even with a window-activation
                // reason; after that, only focus the user moves does.
                if (!returning || !m_keyboardFocusSeen)
                    showKeyboardInTabletMode();
                m_keyboardFocusSeen = true;
                break;
            }
        }
    }
    // The event is always passed on, never consumed.
    return QDialog::eventFilter(watched, event);
}

void FormWindow::acceptForm()
{
    // Ignores further OK clicks once the form has ended.
    if (m_finished)
        return;
    if (isViewMode()) {
        finish(RequestCancelled);
        return;
    }
    if (!takeScreenValues()) {
        reportInvalid(m_bindings[size_t(m_invalid)]);
        return;
    }
    if (saveRecord()) {
        finish(RequestCompleted);
        return;
    }
    // A failed save keeps the form open with the focus on the first field.
    if (m_firstField)
        m_firstField->setFocus(Qt::OtherFocusReason);
}

bool FormWindow::saveRecord()
{
    // An insert is tried once; only a rewrite can be retried.
    if (m_request == InsertRecord)
        return file().insert() == StoreStatus::Ok;
    for (;;) {
        // Written only while the stored record is still the one this form read.
        const StoreStatus status =
            m_saved ? m_ctx.relation(m_table).update(*m_saved) : m_ctx.relation(m_table).update();
        if (status == StoreStatus::Ok)
            return true;
        if (status == StoreStatus::Changed) {
            // Changed by another window or program meanwhile: nothing is
            // overwritten; the form shows the record as it is stored now.
            ErrorManager::instance().throwMessage(Msg::RecordChanged);
            *m_saved = record();
            m_history->setCopy(*m_saved);
            refreshWindow();
            return false;
        }
        // Any other status ends the attempt; only Failed offers the retry question.
        if (status != StoreStatus::Failed)
            return false; // a duplicate key has been reported; the user corrects it
        if (ErrorManager::instance().throwMessage(Msg::RetrySave) != MessageButton::Yes)
            return false;
    }
}

FormWindow::Leave FormWindow::askLeave()
{
    if (!isChanged())
        return Leave::Yes;
    const MessageButton answer = ErrorManager::instance().throwMessage(m_leaveQuestion);
    if (m_leaveQuestion == Msg::SaveRecord) {
        if (answer == MessageButton::Yes) {
            // Saved means acceptForm has run: the form is closed if the record was stored, or
            // stays open with the failure reported.
            acceptForm();
            return Leave::Saved;
        }
        if (answer == MessageButton::No)
            return Leave::Yes;
    } else if (answer == MessageButton::Yes) {
        return Leave::Yes;
    }
    // Every other answer (No to ConfirmCancel, Cancel to SaveRecord) falls through to staying.
    if (m_firstField)
        m_firstField->setFocus(Qt::OtherFocusReason);
    return Leave::Stay;
}

void FormWindow::cancelForm()
{
    if (m_finished)
        return;
    if (!isViewMode()) {
        const Leave leave = askLeave();
        if (leave != Leave::Yes)
            return; // staying, or saved and closed by the OK action
        if (m_request == InsertRecord) {
            file().cancelInsert();
            record().clear();
        } else if (m_saved) {
            record() = *m_saved;
        }
    }
    finish(RequestCancelled);
}

// Escape and the close button go through the leave question instead of closing the dialog
// directly.
void FormWindow::reject() { cancelForm(); }

void FormWindow::finish(int response)
{
    m_response = response;
    // Set before the dialog ends, so run() does not treat this ending as an outside close.
    m_finished = true;
    if (m_wheel)
        m_wheel->kill();
    // Only RequestCompleted maps to Accepted; every other response maps to Rejected.
    QDialog::done(response == RequestCompleted ? QDialog::Accepted : QDialog::Rejected);
}

void FormWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Setup runs on the first show only, so showing the form again does not install a second wheel
    // handler.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_wheel = new VsMouseWheelClass(this);
    m_wheel->init(this);
    if (m_firstField)
        m_firstField->setFocus(Qt::OtherFocusReason);
    // Emitted after the wheel is installed and the first field has the focus.
    Q_EMIT opened();
}

} // namespace trelvane
