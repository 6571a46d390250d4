#pragma once
// The record form: the base of every window that inserts, changes, views or
// deletes one record of a table (its primary table).
//
// Life of a form (one request per form):
//   - The constructor takes the request from ctx.request and clears
//     ctx.request and ctx.response, registers the procedure name with the
//     error manager (until the form is destroyed), opens the primary table
//     through its relation manager, sets the window icon ":/lens.ico", the
//     background "squared_bg_dark.jpg" and a resizer whose smallest size is
//     the design size. Subclasses build their controls in their own
//     constructor, place them with place(), bind them with bind...() and name
//     the first field, the OK and the cancel controls.
//   - run() carries the request out and returns the response (also left in
//     ctx.response). The form blocks only the window that opened it (the
//     `parent` given, see platform/localloop.h); when the frame closes down
//     meanwhile, the form ends as Cancel ends it, without the question.
//     By request:
//       insert: the caller hands a cleared buffer; the form reserves the next
//         automatic number (FileManager::primeForInsert), then primeFields()
//         primes what the subclass wants. A failed reservation ends the form
//         cancelled without a window.
//       change, view: the buffer holds the record the caller positioned.
//       delete: no window. Message 11 is asked; Yes deletes through the
//         relation manager (cascade, one transaction). Completed only when
//         the record was deleted.
//     A copy of the record is kept at opening: it serves change detection
//     and field history (Ctrl+H restores the focused field from it).
//   - OK (the OK control): the screen's values are taken into the record.
//     A control holding no valid value (an impossible date, letters in a
//     number or time) is named in an "Invalid Entry" message and the form
//     stays open with the focus on it. Otherwise insert adds the record,
//     change rewrites it (cascade update). A failure is
//     reported by the store and the form stays open with the focus on the
//     first field; success closes it completed. In view mode there is no OK
//     action: the OK control just closes the form cancelled.
//   - Cancel, the window's close button and Escape: in view mode the form
//     closes cancelled at once. Otherwise, when the screen differs from the
//     copy taken at opening, the leave question is asked: message 10 (Yes
//     leaves, No returns the focus to the first field and stays) or, after
//     setLeaveQuestion(Msg::SaveRecord), message 38 (Yes saves as OK does,
//     No leaves, Cancel stays). Leaving an insert removes the reserved
//     record. On leaving, the buffer gets back the record as it was opened.
//   - Wheel scrolling is installed when the window is shown and removed when
//     it closes.
// Requires a QApplication; GUI thread only.

#include "data/datacontext.h"
#include "base/errormanager.h"
#include "platform/fieldpicture.h"
#include "platform/resizer.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QLabel;
class QPushButton;

namespace trelvane {

class FieldHistory;
class TimeEntry;
class VsMouseWheelClass;

class FormWindow : public QDialog {
    Q_OBJECT
public:
    // `procedure`: the name registered with the error manager ("Update_Persons").
    // `designSize`: the window's design size in dialog units (its smallest size).
    FormWindow(DataContext &ctx, TableId table, const QString &procedure, QSize designSize, QWidget *parent);
    ~FormWindow() override;

    // Carries out the request (see above); returns RequestCompleted or
    // RequestCancelled, also left in ctx.response. Call once.
    int run();

    int request() const { return m_request; }
    bool isViewMode() const { return m_request == ViewRecord; }
    bool isInsertMode() const { return m_request == InsertRecord; }
    int response() const { return m_response; }
    // "View Record", "Record Will Be Added", "Record Will Be Changed" (empty for delete).
    static QString actionMessage(int request);

    DataContext &context() { return m_ctx; }
    FileManager &file() { return m_ctx.file(m_table); }
    Record &record() { return file().buffer(); }
    // The record as it was when the form opened (after priming, for insert).
    const Record &savedRecord() const;

    // The controls the framework drives. The OK control is hidden in view
    // mode only if the subclass wishes; it always closes cancelled there.
    void setFirstField(QWidget *control) { m_firstField = control; }
    QWidget *firstField() const { return m_firstField; }
    void setOkControl(QAbstractButton *button);
    void setCancelControl(QAbstractButton *button);
    // Message asked when a changed record would be lost: Msg::ConfirmCancel
    // (the default) or Msg::SaveRecord.
    void setLeaveQuestion(Msg id) { m_leaveQuestion = id; }

    // Field binding. A bound control shows its field on refreshWindow() and
    // hands its value back on takeScreenValues(). A control whose text is
    // still what the form showed leaves the field as it is, so a value wider
    // than its entry is not cut by merely opening and saving the form.
    // `history`: Ctrl+H in the control restores the value from the copy
    // taken at opening.
    // A text entry: max length from the picture ("@s116" -> 116). A STRING
    // field (padded with blanks) is shown without its trailing blanks. The
    // text is stored composed (Unicode NFC), or as typed with
    // TextForm::AsTyped (a file's path names the file by its exact bytes).
    enum class TextForm { Composed, AsTyped };
    void bindText(QLineEdit *edit, int field, const QString &picture, bool history = false,
                  TextForm form = TextForm::Composed);
    // A number entry ("@P###-###P", "@n..."): shown by picture, read back as digits.
    void bindNumber(QLineEdit *edit, int field, const QString &picture, bool history = false);
    // A date entry, "@d6" (dd/MM/yyyy); empty is no date.
    void bindDate(QLineEdit *edit, int field, bool history = false);
    // A time entry, "@t7" (the system's short time format). Empty is no
    // time (0); 00:00 is midnight.
    void bindTime(TimeEntry *edit, int field, bool history = false);
    // Any control: `toScreen` shows the record's value, `fromScreen` writes
    // the control's value into a record and returns false when the screen
    // holds no valid value.
    void bind(QWidget *control, std::function<void(const Record &)> toScreen,
              std::function<bool(Record &)> fromScreen, bool history = false);

    // Takes the screen's values into the record buffer. Returns false (and
    // focuses the offending control) when a control holds an invalid value;
    // the valid ones are taken anyway.
    bool takeScreenValues();
    // Shows the record buffer's values in the bound controls.
    void refreshWindow();
    // Whether the screen differs from the record as it was at opening.
    bool isChanged() const;

    // Restores the focused control's field from the history copy (Ctrl+H).
    // Returns false when the focused control has no history.
    bool restoreFieldHistory();

    // Places a control in design coordinates (dialog units); see Resizer.
    void place(QWidget *control, QRect designRect, Resizer::Rule rule = Resizer::Rule::Move);
    Resizer *resizer() const { return m_resizer; }

    // Helpers for the forms' common controls.
    // A push button with an icon resource (":/ob.png") and a tooltip, named `objectName`.
    QPushButton *makeButton(const QString &objectName, const QString &iconResource, const QString &toolTip = QString());
    // A prompt label in the form's light-on-dark colours.
    QLabel *makePrompt(const QString &objectName, const QString &text);
    // The keyboard button's action: takes the screen's values, starts the
    // on-screen keyboard and puts the focus on `focusTo`.
    void runKeyboard(QWidget *focusTo);
    // Starts the on-screen keyboard when `control` receives the focus and
    // tablet mode is on (not when the focus merely comes back with the
    // window, after the first time).
    void showKeyboardOnFocus(QWidget *control);

    // The OK and cancel actions (what the controls trigger).
    void acceptForm();
    void cancelForm();

Q_SIGNALS:
    // The window has been shown and set up (wheel installed).
    void opened();

protected:
    // Insert only: primes fields after the automatic number is reserved
    // (e.g. a link to the dossier's current person). Default: nothing.
    virtual void primeFields() {}
    // Writes the record. Default: insert -> FileManager::insert, change ->
    // RelationManager::update (with "Record Update Error" offering a retry
    // when the rewrite failed). A change is written only while the stored
    // record still equals the one the form read; when another window or
    // program changed it meanwhile, "Record Changed" is shown and the form
    // shows the stored record (its new starting point). Returns true when stored.
    virtual bool saveRecord();

    // Escape and the window's close button come here: the cancel action.
    void reject() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Binding {
        QPointer<QWidget> control;
        std::function<void(const Record &)> toScreen;
        std::function<bool(Record &)> fromScreen;
        QString invalidText; // "%1": the field's prompt, "%2": the text typed
    };
    enum class Leave { Yes, Stay, Saved };
    bool deleteWithConfirmation();
    void finish(int response);
    Leave askLeave(); // asks the leave question when the record changed
    void reportInvalid(const Binding &binding);

    DataContext &m_ctx;
    TableId m_table;
    int m_request = NoRequest;
    int m_response = RequestCancelled;
    ProcedureScope m_procedure;
    std::unique_ptr<Record> m_saved;
    std::unique_ptr<FieldHistory> m_history;
    std::vector<Binding> m_bindings;
    int m_invalid = -1; // the binding takeScreenValues() found invalid, -1 none
    QPointer<QWidget> m_opener; // blocked while the form is open (see LocalLoop)
    QPointer<QWidget> m_firstField;
    QPointer<QAbstractButton> m_okControl;
    QPointer<QAbstractButton> m_cancelControl;
    Msg m_leaveQuestion = Msg::ConfirmCancel;
    Resizer *m_resizer = nullptr;
    VsMouseWheelClass *m_wheel = nullptr;
    QList<QPointer<QWidget>> m_keyboardOnFocus;
    bool m_tableOpened = false;
    bool m_shownOnce = false;
    bool m_keyboardFocusSeen = false;
    bool m_finished = false;
    bool m_ran = false;
};

} // namespace trelvane
