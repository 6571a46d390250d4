// The event form driven through the dossier's events list: insert, change
// and delete with their messages, the long description, view mode and the
// on-screen keyboard.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "data/datetime.h"
#include "dossier/dossier_window.h"
#include "dossier/events_panel.h"
#include "forms/update_events.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/launcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QAbstractSpinBox>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QLabel>
#include <QtTest>
#include <memory>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// One stored event reduced to the fields these tests compare. A zero date or time means the field
// was left empty, as insertEmptyAndCancelUntouched and typedTime check.
struct EventRow {
    qint32 person = 0;
    qint32 date = 0;
    qint32 time = 0;
    QString kind;
    QString description;
};

// Collects every event record in the store in scan order, whatever person it belongs to. The kind
// is trimmed so a padded stored text compares equal to what was typed. The description is kept
// exactly, so longDescription can check it to the last character.
QList<EventRow> storedEvents(DataContext &ctx)
{
    QList<EventRow> rows;
    // The callback returns true to go on to the next record. The viewMode and storedTimeShown
    // tests return false instead, to stop after the first record.
    ctx.events().scan({}, [&rows](const Record &r) {
        rows.append({r.number(Eve::ID_PERSON), r.number(Eve::DATE), r.number(Eve::TIME), r.text(Eve::KIND).trimmed(),
                     r.text(Eve::DESCRIPTION)});
        return true;
    });
    return rows;
}

// A dossier on person "Diarist" with `events` events already stored.
struct EventsFixture {
    // Members are built in this order and destroyed in reverse, so the window goes first, before
    // the store, the presenter and the directory.
    TestDir dir;
    // Records the messages the code under test shows and gives them scripted answers. Tests read
    // them through shown() and captions() and queue answers with answer().
    ScriptedPresenter presenter;
    DataContext store;
    // Identifier of "Diarist", the person whose dossier is open and who owns the seeded events.
    qint32 person = 0;
    // A second person. insert makes it current while the form is open, and
    // insertRefusedWithoutPerson uses it as a valid target once inserting is allowed again.
    qint32 other = 0;
    std::unique_ptr<DossierWindow> window;

    // Glo::reset clears global state left by the previous test. Each entry in kinds becomes one
    // event of Diarist's, dated 3 February 2001, with the same description. These events are
    // stored and the current person is set before the window is built, so the first refresh lists
    // them.
    explicit EventsFixture(const QStringList &kinds = {}, const QString &description = QString())
    {
        Glo::reset();
        person = addPerson(store, QStringLiteral("Diarist"));
        other = addPerson(store, QStringLiteral("Other"));
        for (const QString &kind : kinds)
            addEvent(store, person, storeDate(QDate(2001, 2, 3)), kind, description);
        Glo::setCurrentPerson(person, QStringLiteral("Diarist"));
        window = std::make_unique<DossierWindow>();
        // Shown at its minimum size, so the widget geometry that the clicks and the heading drag
        // are computed from is the same on every run.
        window->resize(window->minimumSize());
        window->show();
        // Fills the window from the store and the current person, so the events list holds the
        // seeded rows before any test reads it.
        window->refreshWindow();
    }

    QPushButton *button(const char *name) { return named<QPushButton>(window.get(), QLatin1String(name)); }
    QTableView *list() { return window->eventsPanel()->list(); }
    // Reads column 2 of each row, which headingsShownAndResizable shows is the Kind column, in the
    // list's display order. It is trimmed the same way storedEvents trims the kind.
    QStringList listedKinds()
    {
        QStringList kinds;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            kinds.append(list()->model()->index(row, 2).data().toString().trimmed());
        return kinds;
    }
};

QLineEdit *edit(QDialog *form, const char *name) { return named<QLineEdit>(form, QLatin1String(name)); }
// The time entry is a spin box, not a line edit, so it needs its own lookup by the same
// object-name scheme.
QAbstractSpinBox *timeBox(QDialog *form) { return named<QAbstractSpinBox>(form, QStringLiteral("EVE:TIME")); }

// Types `text` into the time entry as a user does: a click into it, then the keys.
void typeTime(QDialog *form, const QString &text)
{
    QAbstractSpinBox *time = timeBox(form);
    // The keys go to the line edit inside the spin box, which is where the text is edited.
    auto *line = time->findChild<QLineEdit *>();
    // A real click in the middle of the editor gives it the focus the way a user would. When text
    // is empty only the click happens. invalidEntryNamesTheField uses that to put the focus in the
    // time box before it selects the box's text.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() / 2, line->height() / 2));
    if (!text.isEmpty())
        QTest::keyClicks(line, text);
}

// Presses OK in every event form that opens while it lives, and counts them.
class FormWatcher : public QObject {
public:
    // Filtering the whole application sees the Show event of every dialog, including modal forms
    // opened deep inside a button's handler. The destructor removes the filter, so later code is
    // not watched.
    FormWatcher() { qApp->installEventFilter(this); }
    ~FormWatcher() override { qApp->removeEventFilter(this); }
    // Number of event forms shown while the watcher lives. insertRefusedWithoutPerson expects 0
    // while no valid person exists, and 1 once one does.
    int opened = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        // Only the Show of a dialog whose object name is Update_Events is counted and answered.
        // Every other object and event passes through untouched.
        if (event->type() == QEvent::Show && dialog && dialog->objectName() == QLatin1String("Update_Events")) {
            ++opened;
            // The QPointer becomes null if the dialog is destroyed before the deferred click, so
            // the click is skipped rather than sent to a deleted widget.
            QPointer<QDialog> guard(dialog);
            // A zero-delay timer runs the click from the event loop the modal dialog spins, after
            // the show has finished. With the dialog as the context, the timer is dropped if the
            // dialog goes first.
            QTimer::singleShot(0, dialog, [guard] {
                if (guard)
                    QTest::mouseClick(named<QPushButton>(guard, QStringLiteral("OK")), Qt::LeftButton);
            });
        }
        // Returning false lets the Show event reach the dialog as normal; the filter only observes
        // it.
        return false;
    }
};

} // namespace

// Each private slot is one test run by QTest. A slot ending in _data supplies rows for the slot of
// the same name, which then runs once per row.
class TestUpdateEvents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insert();
    void insertEmptyAndCancelUntouched();
    void change();
    void longDescription_data();
    void longDescription();
    void remove_data();
    void remove();
    void leavingChangedRecordAsks();
    void viewMode();
    void keyboard();
    void typedTime_data();
    void typedTime();
    void storedTimeShown_data();
    void storedTimeShown();
    void invalidEntryNamesTheField_data();
    void invalidEntryNamesTheField();
    void insertRefusedWithoutPerson_data();
    void insertRefusedWithoutPerson();
    void headingsShownAndResizable();
};

void TestUpdateEvents::insert()
{
    EventsFixture fx;
    QString title;
    QString dateShown;
    // The handler is set up before the click because the form is modal: the click on INSERT only
    // returns after the handler has closed the form. So the checks after it see the finished
    // insert.
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        title = form->windowTitle();
        dateShown = edit(form, "EVE:DATE")->text();
        // The dossier moves on while the form is open: the event stays with the person it was opened for.
        Glo::setCurrentPerson(fx.other, QStringLiteral("Other"));
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("born"));
        QTest::keyClicks(edit(form, "EVE:DESCRIPTION"), QStringLiteral("in the harbour"));
        QTest::keyClicks(edit(form, "EVE:DATE"), QStringLiteral("17/05/1990"));
        // A time is typed as well, so the stored row proves that date, time, kind and description
        // all travel from the screen to the store.
        typeTime(form, QStringLiteral("14:30"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Record Will Be Added"));
    QVERIFY(dateShown.isEmpty()); // the form starts without a date
    const QList<EventRow> rows = storedEvents(fx.store);
    QCOMPARE(rows.size(), 1);
    // The event belongs to Diarist even though Other became current during editing.
    QCOMPARE(rows.at(0).person, fx.person);
    // Stored date and time are compared through storeDate and storeTime, so the test does not
    // depend on their encoding. 17/05/1990 is read as day 17, month 5.
    QCOMPARE(rows.at(0).date, storeDate(QDate(1990, 5, 17)));
    QCOMPARE(rows.at(0).time, storeTime(QTime(14, 30)));
    QCOMPARE(rows.at(0).kind, QStringLiteral("born"));
    QCOMPARE(rows.at(0).description, QStringLiteral("in the harbour"));
    // A valid insert shows no message at all.
    QVERIFY(fx.presenter.shown().isEmpty());
}

void TestUpdateEvents::insertEmptyAndCancelUntouched()
{
    EventsFixture fx;
    // Cancel without typing: no question, nothing stored.
    whenModal(QStringLiteral("Update_Events"), [](QDialog *form) {
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    QVERIFY(fx.presenter.shown().isEmpty());
    QCOMPARE(storedEvents(fx.store).size(), 0);

    // OK without typing: an event without date, time, kind or description.
    whenModal(QStringLiteral("Update_Events"), [](QDialog *form) {
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    const QList<EventRow> rows = storedEvents(fx.store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).person, fx.person);
    // Date and time 0 are the "empty" values, and the single listed row shows an empty kind and an
    // empty date cell.
    QCOMPARE(rows.at(0).date, 0);
    QCOMPARE(rows.at(0).time, 0);
    QVERIFY(rows.at(0).kind.isEmpty());
    QCOMPARE(fx.listedKinds(), QStringList{QString()});
    QVERIFY(fx.list()->model()->index(0, 0).data().toString().isEmpty());
}

void TestUpdateEvents::change()
{
    EventsFixture fx({QStringLiteral("first"), QStringLiteral("second")});
    QCOMPARE(fx.listedKinds(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // Row 1 is the event with kind "second"; Change opens the form on the highlighted row.
    fx.list()->setCurrentIndex(fx.list()->model()->index(1, 0));
    QString title;
    QString kindShown;
    QString dateShown;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        title = form->windowTitle();
        kindShown = edit(form, "EVE:KIND")->text().trimmed();
        dateShown = edit(form, "EVE:DATE")->text();
        // The field is cleared first; otherwise the keys would be appended to "second".
        edit(form, "EVE:KIND")->clear();
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("renamed"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("CHANGE"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Record Will Be Changed"));
    QCOMPARE(kindShown, QStringLiteral("second"));
    // 3 February 2001 is shown in the day/month/year order the form uses.
    QCOMPARE(dateShown, QStringLiteral("03/02/2001"));
    QCOMPARE(fx.listedKinds(), (QStringList{QStringLiteral("first"), QStringLiteral("renamed")}));
    // The date, not touched in the form, is stored unchanged with the new kind.
    QCOMPARE(storedEvents(fx.store).at(1).date, storeDate(QDate(2001, 2, 3)));
}

void TestUpdateEvents::longDescription_data()
{
    QTest::addColumn<bool>("editDescription");
    // Both rows change the record; they differ only in whether the long description itself was
    // edited.
    QTest::newRow("plain OK keeps the whole description") << false;
    QTest::newRow("edited description is stored as edited") << true;
}

void TestUpdateEvents::longDescription()
{
    QFETCH(bool, editDescription);
    QString longText;
    // Each entry is "line NN, ", 9 characters with a two-digit number, so 40 entries give 360
    // characters. That is more than the 255 the form shows.
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("line %1, ").arg(i, 2, 10, QLatin1Char('0'));
    QVERIFY(longText.size() > 300);
    EventsFixture fx({QStringLiteral("memo")}, longText);
    fx.list()->setCurrentIndex(fx.list()->model()->index(0, 0));
    QString shown;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        QLineEdit *description = edit(form, "EVE:DESCRIPTION");
        shown = description->text();
        // end(false) puts the cursor after the 255th shown character without selecting. Backspace
        // removes it and "!" is added, so the expected store is the first 254 characters plus "!".
        if (editDescription) {
            description->setFocus();
            description->end(false);
            QTest::keyClick(description, Qt::Key_Backspace);
            QTest::keyClicks(description, QStringLiteral("!"));
        }
        // Typing into the kind makes the record changed in both rows, so OK really stores. The
        // untouched description must still keep all 360 characters.
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("x"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("CHANGE"), Qt::LeftButton);
    // The form shows only the first 255 characters of the stored description.
    QCOMPARE(shown, longText.left(255));
    const QString stored = storedEvents(fx.store).at(0).description;
    if (editDescription)
        QCOMPARE(stored, longText.left(254) + QStringLiteral("!"));
    else
        QCOMPARE(stored, longText);
}

void TestUpdateEvents::remove_data()
{
    // The scripted answer to the delete confirmation. Yes removes the highlighted "drop" event; No
    // keeps both.
    QTest::addColumn<MessageButton>("answer");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("yes") << MessageButton::Yes << QStringList{QStringLiteral("keep")};
    QTest::newRow("no") << MessageButton::No << QStringList{QStringLiteral("keep"), QStringLiteral("drop")};
}

void TestUpdateEvents::remove()
{
    QFETCH(MessageButton, answer);
    QFETCH(QStringList, remaining);
    EventsFixture fx({QStringLiteral("keep"), QStringLiteral("drop")});
    fx.list()->setCurrentIndex(fx.list()->model()->index(1, 0));
    // Queued before the click, since the confirmation appears while the Delete click is being
    // handled.
    fx.presenter.answer(answer);
    QTest::mouseClick(fx.button("DELETE"), Qt::LeftButton);
    // Exactly one question is asked, whatever the answer.
    QCOMPARE(fx.presenter.shown().size(), 1);
    QCOMPARE(fx.presenter.shown().at(0).caption, QStringLiteral("Confirm Delete"));
    QCOMPARE(fx.presenter.shown().at(0).text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    QCOMPARE(fx.listedKinds(), remaining);
    QCOMPARE(storedEvents(fx.store).size(), remaining.size());
}

void TestUpdateEvents::leavingChangedRecordAsks()
{
    EventsFixture fx;
    // Answers are used in order. The first Cancel gets No and the form stays open with the typed
    // text; the second Cancel gets Yes and the form closes without storing.
    fx.presenter.answer({MessageButton::No, MessageButton::Yes});
    bool stayedOpen = false;
    QString kept;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("half typed"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
        // Read right after the first Cancel returns, while the handler still runs inside the open
        // form.
        stayedOpen = form->isVisible();
        kept = edit(form, "EVE:KIND")->text();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    QVERIFY(stayedOpen);
    QCOMPARE(kept, QStringLiteral("half typed"));
    QCOMPARE(fx.presenter.captions(),
             (QStringList{QStringLiteral("Changes will be lost!"), QStringLiteral("Changes will be lost!")}));
    QCOMPARE(fx.presenter.shown().at(0).text, QStringLiteral("Are you sure you want to cancel?"));
    QCOMPARE(storedEvents(fx.store).size(), 0);
}

void TestUpdateEvents::viewMode()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    const qint32 person = addPerson(ctx, QStringLiteral("P"));
    QVERIFY(addEvent(ctx, person, storeDate(QDate(1999, 12, 31)), QStringLiteral("party"), QStringLiteral("late")));
    // Copying the first record into the buffer and returning false positions the form on that
    // event without the dossier window.
    ctx.events().scan({}, [&ctx](const Record &r) {
        ctx.events().buffer() = r;
        return false;
    });
    // View mode is requested directly on the context, and UpdateEvents::run is called without a
    // parent.
    ctx.request = ViewRecord;
    whenModal(QStringLiteral("Update_Events"), [](QDialog *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        for (const char *name : {"EVE:KIND", "EVE:DESCRIPTION", "EVE:DATE"})
            QVERIFY2(edit(form, name)->isReadOnly(), name);
        QVERIFY(!named<QPushButton>(form, QStringLiteral("KEYBOARD"))->isEnabled());
        // The time box stays editable in view mode, so typing is possible. The checks below show
        // the result is never stored.
        QVERIFY(!timeBox(form)->isReadOnly());
        typeTime(form, QStringLiteral("9:15")); // possible on screen, never stored
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    // View mode reports RequestCancelled even when the form is closed with OK, and the stored time
    // stays 0.
    QCOMPARE(UpdateEvents::run(ctx, nullptr), int(RequestCancelled));
    const QList<EventRow> rows = storedEvents(ctx);
    QCOMPARE(rows.at(0).time, 0);
    QCOMPARE(rows.at(0).kind, QStringLiteral("party"));
}

void TestUpdateEvents::keyboard()
{
    EventsFixture fx;
    // With a keyboard program set and tablet mode on, each field that gains focus by tabbing
    // starts the keyboard.
    Glo::setKeyboardPath(QStringLiteral("onboard"));
    Glo::setTabletMode(1);
    QStringList started;
    // The starter records program names instead of launching anything.
    Launcher::setProgramStarter([&started](const QString &program, const QStringList &) { started.append(program); });
    int tabbed = 0;
    bool dateFocused = false;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        auto *ok = named<QPushButton>(form, QStringLiteral("OK"));
        // QTRY_VERIFY retries until its timeout, since the focus may settle after the form is
        // shown.
        QTRY_VERIFY(ok->hasFocus()); // OK is the first field
        // Cleared so only starts caused by the four tab-focus changes are counted; one start each
        // gives 4.
        started.clear();
        for (const char *name : {"EVE:KIND", "EVE:DESCRIPTION", "EVE:TIME", "EVE:DATE"})
            named<QWidget>(form, QLatin1String(name))->setFocus(Qt::TabFocusReason);
        tabbed = int(started.size());
        // With tablet mode off, focusing no longer starts the keyboard, so the single start
        // expected afterwards comes from the KEYBOARD button. The focus then returns to the date
        // entry, which had it before the click.
        Glo::setTabletMode(0);
        started.clear();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("KEYBOARD")), Qt::LeftButton);
        dateFocused = edit(form, "EVE:DATE")->hasFocus();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    // An empty starter is set once the form has closed, so the recording lambda, which refers to
    // this function's local list, is not called after the test returns.
    Launcher::setProgramStarter({});
    QCOMPARE(tabbed, 4);
    QCOMPARE(started, QStringList{QStringLiteral("onboard")});
    QVERIFY(dateFocused);
}

void TestUpdateEvents::typedTime_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint32>("stored");
    QTest::newRow("10:30") << QStringLiteral("10:30") << storeTime(QTime(10, 30));
    QTest::newRow("midnight") << QStringLiteral("00:00") << storeTime(QTime(0, 0));
    QTest::newRow("one digit hour") << QStringLiteral("7:05") << storeTime(QTime(7, 5));
    // An empty entry stores 0, the "no time" value.
    QTest::newRow("nothing typed") << QString() << 0;
}

// A time is typed straight into the entry; midnight is a time, not "no time".
void TestUpdateEvents::typedTime()
{
    QFETCH(QString, typed);
    QFETCH(qint32, stored);
    // Midnight is stored as 1, so a stored 0 can only mean that no time was entered.
    QCOMPARE(storeTime(QTime(0, 0)), 1); // midnight is 1, no time is 0
    EventsFixture fx;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        QVERIFY(timeBox(form)->text().isEmpty()); // a new event has no time
        typeTime(form, typed);
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    const QList<EventRow> rows = storedEvents(fx.store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).time, stored);
    QVERIFY(fx.presenter.shown().isEmpty());
    // The list shows midnight, and shows nothing for no time.
    const QString listed = fx.list()->model()->index(0, 1).data().toString();
    // Column 1 of the list is the time. It is empty exactly for the "no time" row, while midnight
    // is shown.
    QCOMPARE(listed.isEmpty(), stored == 0);
}

void TestUpdateEvents::storedTimeShown_data()
{
    QTest::addColumn<qint32>("stored");
    QTest::addColumn<bool>("shownEmpty");
    QTest::newRow("no time") << 0 << true;
    QTest::newRow("midnight") << storeTime(QTime(0, 0)) << false;
    QTest::newRow("afternoon") << storeTime(QTime(15, 45)) << false;
}

// A stored time is shown as it is and survives an OK that did not touch it.
void TestUpdateEvents::storedTimeShown()
{
    QFETCH(qint32, stored);
    QFETCH(bool, shownEmpty);
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    const qint32 person = addPerson(ctx, QStringLiteral("P"));
    // The event is made without a date; its time is then set straight in the store before the form
    // opens.
    QVERIFY(addEvent(ctx, person, 0, QStringLiteral("night"), QString()));
    // Positions the buffer on the only event so the next update rewrites it with the row's time.
    ctx.events().scan({}, [&ctx](const Record &r) {
        ctx.events().buffer() = r;
        return false;
    });
    ctx.events().buffer().setNumber(Eve::TIME, stored);
    QCOMPARE(ctx.events().update(), StoreStatus::Ok);
    ctx.request = ChangeRecord;
    QString shown;
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        shown = timeBox(form)->text();
        // Changing the kind makes OK store the record. The untouched time must come back exactly
        // as stored.
        QTest::keyClicks(edit(form, "EVE:KIND"), QStringLiteral("!"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QCOMPARE(UpdateEvents::run(ctx, nullptr), int(RequestCompleted));
    QCOMPARE(shown.isEmpty(), shownEmpty);
    if (!shownEmpty)
        QCOMPARE(shown, QLocale::system().toString(timeFromStore(stored), QLocale::ShortFormat));
    const QList<EventRow> rows = storedEvents(ctx);
    QCOMPARE(rows.at(0).time, stored);
    QCOMPARE(rows.at(0).kind, QStringLiteral("night!"));
}

void TestUpdateEvents::invalidEntryNamesTheField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QString>("message");
    // Each expected message is the sentence naming the field, followed by the help text joined
    // with '|'.
    const QString dateHelp = QStringLiteral("|Type the date as dd/mm/yyyy, or leave the field empty.");
    const QString timeHelp = QStringLiteral("|Type the time as hours and minutes (10:30), or leave the field empty.");
    // 31 February is impossible; the mended value 28/02/2026 is a valid date.
    QTest::newRow("impossible date") << QStringLiteral("EVE:DATE") << QStringLiteral("31/02/2026")
                                     << QStringLiteral("28/02/2026")
                                     << QStringLiteral("Date: \"31/02/2026\" is not a valid date.") + dateHelp;
    QTest::newRow("text in the date") << QStringLiteral("EVE:DATE") << QStringLiteral("next week")
                                      << QStringLiteral("28/02/2026")
                                      << QStringLiteral("Date: \"next week\" is not a valid date.") + dateHelp;
    // The time message names the field as "TIME", in upper case, unlike the date message.
    QTest::newRow("impossible time") << QStringLiteral("EVE:TIME") << QStringLiteral("25:99")
                                     << QStringLiteral("10:30")
                                     << QStringLiteral("TIME: \"25:99\" is not a valid time.") + timeHelp;
}

// OK with a field that holds no valid value says which field, and the form
// stays open on it until the value is mended.
void TestUpdateEvents::invalidEntryNamesTheField()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, fixed);
    QFETCH(QString, message);
    EventsFixture fx;
    bool stayed = false;
    QString focusAfter; // the control that has the focus after the refused OK
    whenModal(QStringLiteral("Update_Events"), [&](QDialog *form) {
        QWidget *control = named<QWidget>(form, field);
        // Line edits have their text selected and replaced. The time box is clicked first, then
        // its text is selected and the keys go to its inner editor.
        auto type = [&](const QString &text) {
            if (auto *line = qobject_cast<QLineEdit *>(control)) {
                line->selectAll();
                QTest::keyClicks(line, text);
            } else {
                typeTime(form, QString());
                timeBox(form)->selectAll();
                QTest::keyClicks(timeBox(form)->findChild<QLineEdit *>(), text);
            }
        };
        type(typed);
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
        stayed = form->isVisible();
        // In the time case the focus sits in the spin box's inner editor, whose parent is the box.
        // It is mapped to the box so that the object names can be compared.
        QWidget *focus = form->focusWidget();
        if (focus && focus->parentWidget() == control)
            focus = control; // the editor inside the time box
        focusAfter = focus ? focus->objectName() : QString();
        // Mending the value and pressing OK again stores the event and closes the form.
        type(fixed);
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    QVERIFY(stayed);
    QCOMPARE(focusAfter, field);
    // Only the first refused OK produces a message; the mended OK shows none.
    QCOMPARE(fx.presenter.shown().size(), 1);
    QCOMPARE(fx.presenter.shown().at(0).caption, QStringLiteral("Invalid Entry"));
    QCOMPARE(fx.presenter.shown().at(0).text, message);
    QCOMPARE(fx.presenter.shown().at(0).icon, MessageIcon::Exclamation);
    QCOMPARE(storedEvents(fx.store).size(), 1); // stored once, after the mend
}

void TestUpdateEvents::insertRefusedWithoutPerson_data()
{
    QTest::addColumn<bool>("deleted"); // else no person chosen at all
    QTest::newRow("no person chosen") << false;
    QTest::newRow("person deleted elsewhere") << true;
}

// No event is ever added to a person who does not exist: not through the
// button, the Insert key or the list's menu.
void TestUpdateEvents::insertRefusedWithoutPerson()
{
    QFETCH(bool, deleted);
    EventsFixture fx;
    // A second context, as another window would have, positions on Diarist by the id key and
    // deletes the record. The dossier still has Diarist as its current person.
    if (deleted) {
        DataContext elsewhere; // another window's store
        elsewhere.persons().buffer().setNumber(Per::ID_PERSON, fx.person);
        QCOMPARE(elsewhere.persons().fetch(Per::ID_Persons_Key), StoreStatus::Ok);
        QCOMPARE(elsewhere.persons().deleteCurrent(), StoreStatus::Ok);
    } else {
        Glo::setCurrentPerson(0, QString());
    }
    // The window and the list are refreshed so they see the change before the insert paths are
    // tried.
    fx.window->refreshWindow();
    fx.window->eventsPanel()->browse()->refill(true);
    // Any form that does open is counted and closed with OK, so a wrongly opened form is recorded
    // instead of blocking the test.
    FormWatcher forms;
    QVERIFY(!fx.button("INSERT")->isEnabled());
    // The disabled button is still clicked, so the count below shows that the click opened
    // nothing.
    QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
    fx.list()->setFocus();
    QTest::keyClick(fx.list(), Qt::Key_Insert);
    // Calling insertRecord directly is refused too, returning RequestCancelled.
    QCOMPARE(fx.window->eventsPanel()->browse()->insertRecord(), int(RequestCancelled));
    // The list's context menu is built directly; the first action carries MenuInsert in its data
    // and must be disabled. The menu is owned here.
    std::unique_ptr<QMenu> menu(fx.window->eventsPanel()->browse()->buildMenu(fx.list()));
    const QList<QAction *> actions = menu->actions();
    QVERIFY(!actions.isEmpty());
    QCOMPARE(actions.at(0)->data().toInt(), int(Browse::MenuInsert));
    QVERIFY(!actions.at(0)->isEnabled());
    QCOMPARE(forms.opened, 0);
    QCOMPARE(storedEvents(fx.store).size(), 0);

    // With a person that exists, insert works again.
    if (!deleted) {
        Glo::setCurrentPerson(fx.other, QStringLiteral("Other"));
        fx.window->refreshWindow();
        QVERIFY(fx.button("INSERT")->isEnabled());
        QTest::mouseClick(fx.button("INSERT"), Qt::LeftButton);
        QCOMPARE(forms.opened, 1);
        QCOMPARE(storedEvents(fx.store).size(), 1);
        QCOMPARE(storedEvents(fx.store).at(0).person, fx.other);
    }
}

// The list shows its headings, and a column is resized by its heading.
void TestUpdateEvents::headingsShownAndResizable()
{
    EventsFixture fx({QStringLiteral("first")});
    QHeaderView *header = fx.list()->horizontalHeader();
    QVERIFY(header->isVisible());
    QVERIFY(header->height() > 0);
    QStringList headings;
    // Columns 0 to 2 hold Date, Time and Kind, and each can be resized by dragging its heading.
    for (int column = 0; column < 3; ++column) {
        headings.append(fx.list()->model()->headerData(column, Qt::Horizontal).toString());
        QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
    }
    QCOMPARE(headings, (QStringList{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Kind")}));
    // Dragging the edge between the date and the time heading widens the date column.
    const int before = header->sectionSize(0);
    // The last pixel of section 0 in viewport coordinates, where a press starts a resize of the
    // date column.
    const int edge = header->sectionViewportPosition(0) + before - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    // The move is sent directly with the left button reported as held, so the header sees a drag
    // from the edge 30 pixels to the right.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 30, y), header->viewport()->mapToGlobal(QPointF(edge + 30, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 30, y));
    // On failure the message shows the size the column ended with.
    QVERIFY2(header->sectionSize(0) > before, qPrintable(QString::number(header->sectionSize(0))));
}

// Creates the application and runs every private slot of the test class in order.
QTEST_MAIN(TestUpdateEvents)
#include "tst_update_events.moc"
