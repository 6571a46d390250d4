// The record form framework on a form of its own over Events: field
// bindings with pictures, invalid entries, priming, the save question,
// history only where registered, and the resizer.

#include "modaldriver.h"
#include "support/scriptedpresenter.h"
#include "support/windowcase.h"
#include "support/testdir.h"

#include "data/datacontext.h"
#include "data/datetime.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/formwindow.h"
#include "platform/resizer.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include "platform/timeentry.h"
#include <QtTest>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// An event form: kind and description with history, date, time (without).
class EventForm : public FormWindow {
public:
    // Builds four entry controls and two buttons. It binds each control to an Events field and
    // places each on a 200 by 100 design grid that the Resizer scales.
    EventForm(DataContext &ctx, QWidget *parent = nullptr)
        : FormWindow(ctx, TableId::Events, QStringLiteral("Test_Events"), QSize(200, 100), parent)
    {
        // Object names like "EVE:KIND" are what the invalid-entry message shows to name a control
        // when the form has no prompt for it. invalidDateKeepsFormOpen expects the message to
        // begin with "EVE:DATE".
        kind = new QLineEdit(this);
        kind->setObjectName(QStringLiteral("EVE:KIND"));
        description = new QLineEdit(this);
        description->setObjectName(QStringLiteral("EVE:DESCRIPTION"));
        date = new QLineEdit(this);
        date->setObjectName(QStringLiteral("EVE:DATE"));
        time = new TimeEntry(this);
        time->setObjectName(QStringLiteral("EVE:TIME"));
        ok = makeButton(QStringLiteral("OK"), QStringLiteral(":/ob.png"));
        cancel = makeButton(QStringLiteral("CANCEL"), QStringLiteral(":/canb.png"));
        // Only the kind and description bindings pass true. historyOnlyWhereRegistered shows that
        // Ctrl+H recalls the stored kind but leaves the date as typed.
        bindText(kind, Eve::KIND, QStringLiteral("@s35"), true);
        bindText(description, Eve::DESCRIPTION, QStringLiteral("@s255"), true);
        bindDate(date, Eve::DATE);
        bindTime(time, Eve::TIME);
        setFirstField(kind);
        setOkControl(ok);
        setCancelControl(cancel);
        // Rects are in design units, not pixels. StretchWidth lets the two text fields widen with
        // the window.
        place(kind, QRect(10, 10, 100, 12), Resizer::Rule::StretchWidth);
        place(description, QRect(10, 25, 100, 12), Resizer::Rule::StretchWidth);
        place(date, QRect(10, 40, 60, 12));
        place(time, QRect(10, 55, 60, 12));
        place(ok, QRect(120, 80, 30, 14));
        place(cancel, QRect(160, 80, 30, 14));
    }
    QLineEdit *kind, *description, *date;
    TimeEntry *time;
    QPushButton *ok, *cancel;

protected:
    // Sets the owning person from the current person. insertPrimesAndStores makes person 42
    // current and expects 42 both in the open form's record and in the stored row.
    void primeFields() override { record().setNumber(Eve::ID_PERSON, Glo::currentPersonId()); }
};

// A plain copy of one stored event, so tests can compare rows after the store has moved on.
struct EventRow {
    qint32 person, date, time;
    QString kind, description;
};

QList<EventRow> events(DataContext &ctx)
{
    QList<EventRow> rows;
    ctx.events().scan({}, [&](const Record &r) {
        rows.append({r.number(Eve::ID_PERSON), r.number(Eve::DATE), r.number(Eve::TIME), r.text(Eve::KIND).trimmed(),
                     r.text(Eve::DESCRIPTION)});
        return true;
    });
    return rows;
}

} // namespace

// Persons 1 to 42, the current one 7 unless a test picks another: the store
// adds no event for a person it does not hold.
static void addPersons(DataContext &ctx)
{
    FileManager &persons = ctx.persons();
    for (int i = 1; i <= 42; ++i) {
        // QCOMPARE returns from the function on failure. Inside this void helper it only leaves
        // addPersons, and the calling test carries on.
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        persons.buffer().setText(Per::TITLE, QStringLiteral("Person %1").arg(i));
        QCOMPARE(persons.insert(), StoreStatus::Ok);
    }
    // Person 7 becomes current only when none is set yet (id 0). A test that picks another person
    // after this call keeps its own choice.
    if (Glo::currentPersonId() == 0)
        Glo::setCurrentPerson(7, QStringLiteral("Person 7"));
}

// Inserts one event of person 7 (on `date`, 0: none) through the store and
// returns its position.
qint64 storeEvent(DataContext &ctx, const QString &kind, qint32 date = 0)
{
    FileManager &eventsFile = ctx.events();
    // Returns 0 on any store failure, so callers check for a position above 0.
    if (eventsFile.primeForInsert() != StoreStatus::Ok)
        return 0;
    eventsFile.buffer().setNumber(Eve::ID_PERSON, 7);
    eventsFile.buffer().setText(Eve::KIND, kind);
    if (date != 0)
        eventsFile.buffer().setNumber(Eve::DATE, date);
    if (eventsFile.insert() != StoreStatus::Ok)
        return 0;
    // The buffer's position identifies the inserted event. changedElsewhereIsNotOverwritten uses
    // it to fetch that same record again from a second context.
    return eventsFile.buffer().position();
}

class TestFormWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::failOnFatalMessages(); }
    // Runs before every test function, so a current person set by one test is not seen by the
    // next.
    void init() { Glo::reset(); }

    void insertPrimesAndStores();
    void invalidDateKeepsFormOpen();
    void saveQuestion_data();
    void saveQuestion();
    void historyOnlyWhereRegistered();
    void resizerRules();
    void requestTakenAtOpening();
    void changedElsewhereIsNotOverwritten();
    void typedTextIsComposed();
};

void TestFormWindow::insertPrimesAndStores()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx);
    Glo::setCurrentPerson(42, QStringLiteral("Someone"));

    EventForm *seen = nullptr;
    // onNextModal supplies the code that runs once the form is shown modally by run(). The typing
    // and clicks below happen inside the form's own event loop.
    onNextModal([&](QDialog *dialog) {
        auto *form = static_cast<EventForm *>(dialog);
        seen = form;
        QCOMPARE(form->windowTitle(), QStringLiteral("Record Will Be Added"));
        QCOMPARE(form->record().number(Eve::ID_PERSON), 42);
        // A new event starts with today's date, primed by the store.
        QCOMPARE(form->date->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        QTest::keyClicks(form->kind, QStringLiteral("Birth"));
        form->date->selectAll();
        // selectAll first, so the typed date replaces the primed one instead of being appended to
        // it.
        QTest::keyClicks(form->date, QStringLiteral("01/02/1990"));
        QTest::mouseClick(form->ok, Qt::LeftButton);
    });
    ctx.request = InsertRecord;
    EventForm form(ctx);
    QCOMPARE(ctx.request, int(NoRequest));
    QCOMPARE(form.run(), int(RequestCompleted));
    QCOMPARE(seen, &form);
    const QList<EventRow> rows = events(ctx);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].person, 42);
    QCOMPARE(rows[0].kind, QStringLiteral("Birth"));
    QCOMPARE(rows[0].date, storeDate(QDate(1990, 2, 1)));
    QCOMPARE(rows[0].time, 0); // the time spin box was not touched: still no time
    // A successful insert shows no message at all.
    QVERIFY(presenter.shown().isEmpty());
}

void TestFormWindow::invalidDateKeepsFormOpen()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx);

    bool stayed = false;
    onNextModal([&](QDialog *dialog) {
        auto *form = static_cast<EventForm *>(dialog);
        form->date->selectAll();
        // 31 February is impossible. OK must leave the form open, put focus on the date and say so
        // once; the corrected 28 February then saves.
        QTest::keyClicks(form->date, QStringLiteral("31/02/2001"));
        QTest::mouseClick(form->ok, Qt::LeftButton);
        stayed = form->isVisible();
        QCOMPARE(QApplication::focusWidget(), form->date);
        form->date->selectAll();
        QTest::keyClicks(form->date, QStringLiteral("28/02/2001"));
        QTest::mouseClick(form->ok, Qt::LeftButton);
    });
    ctx.request = InsertRecord;
    EventForm form(ctx);
    QCOMPARE(form.run(), int(RequestCompleted));
    QVERIFY(stayed);
    // Said once, naming the control (this form has no prompt for it).
    QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Invalid Entry")});
    QVERIFY(presenter.shown().at(0).text.startsWith(QStringLiteral("EVE:DATE \"31/02/2001\" is not a valid date.")));
    QCOMPARE(events(ctx).size(), 1);
    QCOMPARE(events(ctx)[0].date, storeDate(QDate(2001, 2, 28)));
}

// With the leave question set and kind changed, the answer decides the outcome. Yes saves
// "Wedding". No closes and keeps "Birth". Cancel keeps the form open, and restoring the original
// text lets a second Cancel leave with no further question, so exactly one caption is recorded.
void TestFormWindow::saveQuestion_data()
{
    QTest::addColumn<MessageButton>("answer");
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<int>("response");
    QTest::addColumn<QString>("storedKind");

    QTest::newRow("Yes saves") << MessageButton::Yes << false << int(RequestCompleted) << "Wedding";
    QTest::newRow("No leaves") << MessageButton::No << false << int(RequestCancelled) << "Birth";
    QTest::newRow("Cancel stays") << MessageButton::Cancel << true << int(RequestCancelled) << "Birth";
}

void TestFormWindow::saveQuestion()
{
    QFETCH(MessageButton, answer);
    QFETCH(bool, staysOpen);
    QFETCH(int, response);
    QFETCH(QString, storedKind);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx);
    QVERIFY(storeEvent(ctx, QStringLiteral("Birth")) > 0);
    presenter.answer(answer);

    bool stayed = false;
    onNextModal([&](QDialog *dialog) {
        auto *form = static_cast<EventForm *>(dialog);
        form->kind->selectAll();
        QTest::keyClicks(form->kind, QStringLiteral("Wedding"));
        QTest::mouseClick(form->cancel, Qt::LeftButton);
        stayed = form->isVisible();
        if (stayed) {
            QCOMPARE(QApplication::focusWidget(), form->kind);
            form->kind->selectAll();
            QTest::keyClicks(form->kind, QStringLiteral("Birth")); // back as it was: leaves without a question
            QTest::mouseClick(form->cancel, Qt::LeftButton);
        }
    });
    // ChangeRecord edits the event that storeEvent has just stored.
    ctx.request = ChangeRecord;
    EventForm form(ctx);
    form.setLeaveQuestion(Msg::SaveRecord);
    QCOMPARE(form.run(), response);
    QCOMPARE(stayed, staysOpen);
    QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Save Record")});
    QCOMPARE(presenter.shown().first().text, QStringLiteral("Do you want to save the changes to this record?"));
    QCOMPARE(events(ctx).size(), 1);
    QCOMPARE(events(ctx)[0].kind, storedKind);
}

void TestFormWindow::historyOnlyWhereRegistered()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx);
    QVERIFY(storeEvent(ctx, QStringLiteral("Birth"), storeDate(QDate(2000, 1, 1))) > 0);

    onNextModal([&](QDialog *dialog) {
        auto *form = static_cast<EventForm *>(dialog);
        form->date->selectAll();
        QTest::keyClicks(form->date, QStringLiteral("02/02/2002"));
        // Ctrl+H on the date must do nothing, because the date binding was not given history.
        QTest::keyClick(form->date, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(form->date->text(), QStringLiteral("02/02/2002")); // no history on the date

        form->kind->setFocus();
        form->kind->selectAll();
        QTest::keyClicks(form->kind, QStringLiteral("Death"));
        // On kind, Ctrl+H replaces the typed "Death" with the stored "Birth", so OK saves "Birth"
        // alongside the new date.
        QTest::keyClick(form->kind, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(form->kind->text().trimmed(), QStringLiteral("Birth"));
        QTest::mouseClick(form->ok, Qt::LeftButton);
    });
    ctx.request = ChangeRecord;
    EventForm form(ctx);
    QCOMPARE(form.run(), int(RequestCompleted));
    QCOMPARE(events(ctx)[0].kind, QStringLiteral("Birth"));
    QCOMPARE(events(ctx)[0].date, storeDate(QDate(2002, 2, 2)));
}

void TestFormWindow::resizerRules()
{
    QWidget window;
    auto *moved = new QPushButton(&window);
    auto *wide = new QLineEdit(&window);
    auto *both = new QWidget(&window);
    // Design size 100 by 80 units. designPixels gives the pixel equivalents, and the window starts
    // at that size with it as its minimum.
    Resizer resizer(&window, QSize(100, 80));
    resizer.place(moved, QRect(50, 40, 20, 10), Resizer::Rule::Move);
    resizer.place(wide, QRect(10, 10, 50, 10), Resizer::Rule::StretchWidth);
    resizer.place(both, QRect(10, 20, 40, 20), Resizer::Rule::Stretch);
    const QSize design = resizer.designPixels();
    QCOMPARE(window.minimumSize(), design);
    QCOMPARE(window.size(), design);
    const QRect movedDesign = resizer.designPixels(moved);
    const QRect wideDesign = resizer.designPixels(wide);
    const QRect bothDesign = resizer.designPixels(both);
    QCOMPARE(moved->geometry(), movedDesign);

    window.show();
    // At double size, Move keeps the button's size and doubles its position: a design top-left of
    // (x, y) pixels becomes (2x, 2y). StretchWidth doubles only the width. Stretch doubles both
    // dimensions.
    window.resize(design * 2);
    QCOMPARE(moved->size(), movedDesign.size());
    QCOMPARE(moved->pos(), movedDesign.topLeft() * 2);
    QCOMPARE(wide->width(), wideDesign.width() * 2);
    QCOMPARE(wide->height(), wideDesign.height());
    QCOMPARE(both->size(), bothDesign.size() * 2);
    // Every control stays inside the window.
    for (QWidget *w : {static_cast<QWidget *>(moved), static_cast<QWidget *>(wide), both})
        QVERIFY(window.rect().contains(w->geometry()));
}

void TestFormWindow::requestTakenAtOpening()
{
    // A form run without a request stores nothing: it shows the record.
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx);
    ctx.request = NoRequest;
    ctx.response = RequestCompleted;
    onNextModal([&](QDialog *dialog) {
        auto *form = static_cast<EventForm *>(dialog);
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        // Typing and OK on a form opened without a request store nothing, and run() reports
        // RequestCancelled.
        QTest::keyClicks(form->kind, QStringLiteral("x"));
        QTest::mouseClick(form->ok, Qt::LeftButton);
    });
    EventForm form(ctx);
    QCOMPARE(ctx.response, int(NoResponse));
    QCOMPARE(form.run(), int(RequestCancelled));
    QCOMPARE(ctx.response, int(RequestCancelled));
    QVERIFY(events(ctx).isEmpty());
}

// The generated main only needs the class declaration. The two slots defined after it are still
// run.
QTEST_MAIN(TestFormWindow)


void TestFormWindow::changedElsewhereIsNotOverwritten()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx);
    const qint64 position = storeEvent(ctx, QStringLiteral("Birth"));
    QVERIFY(position > 0);

    bool stayedWithStored = false;
    onNextModal([&](QDialog *dialog) {
        auto *form = static_cast<EventForm *>(dialog);
        // Another window changes the event while this form shows it.
        {
            // A second context over the same directory changes the event through its own relation.
            // It is destroyed at the closing brace, before this form tries to save.
            DataContext other(dir.path());
            QCOMPARE(other.events().fetchPosition(position), StoreStatus::Ok);
            other.events().buffer().setText(Eve::KIND, QStringLiteral("Baptism"));
            QCOMPARE(other.relation(TableId::Events).update(), StoreStatus::Ok);
        }
        form->kind->selectAll();
        QTest::keyClicks(form->kind, QStringLiteral("Wedding"));
        QTest::mouseClick(form->ok, Qt::LeftButton);
        // After the conflict the form must stay open and show the stored "Baptism", not the typed
        // "Wedding".
        stayedWithStored = form->isVisible() && form->kind->text() == QLatin1String("Baptism");
        // Saved again from the record now shown, the change goes through.
        form->kind->selectAll();
        QTest::keyClicks(form->kind, QStringLiteral("Wedding"));
        QTest::mouseClick(form->ok, Qt::LeftButton);
    });
    // Loads the stored event into the events buffer, so the ChangeRecord form edits that record.
    QVERIFY(ctx.events().fetchPosition(position) == StoreStatus::Ok);
    ctx.request = ChangeRecord;
    EventForm form(ctx);
    QCOMPARE(form.run(), int(RequestCompleted));
    QVERIFY(stayedWithStored);
    // Only the conflict message appears. The second save goes through from the reloaded record and
    // stores "Wedding".
    QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Record Changed")});
    QCOMPARE(presenter.shown().first().text,
             QStringLiteral("Another window or program changed this record after this form read it, so your changes "
                            "were not saved.|The form now shows the record as it is stored."));
    QCOMPARE(events(ctx).size(), 1);
    QCOMPARE(events(ctx)[0].kind, QStringLiteral("Wedding"));
}

void TestFormWindow::typedTextIsComposed()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx);
    Glo::setCurrentPerson(7, QStringLiteral("Someone"));
    onNextModal([&](QDialog *dialog) {
        auto *form = static_cast<EventForm *>(dialog);
        QTest::keyClicks(form->kind, QStringLiteral("Zoe"));
        // The combining mark arrives separately from the "Zoe" keystrokes, as an input method
        // commit.
        QInputMethodEvent combining; // a combining diaeresis typed after the e, as an input method sends it
        combining.setCommitString(QStringLiteral("\u0308"));
        QApplication::sendEvent(form->kind, &combining);
        // Pasted in decomposed form.
        QApplication::clipboard()->setText(QStringLiteral("Cafe\u0301"));
        form->description->setFocus();
        QTest::keySequence(form->description, QKeySequence::Paste);
        QTest::mouseClick(form->ok, Qt::LeftButton);
    });
    ctx.request = InsertRecord;
    EventForm form(ctx);
    QCOMPARE(form.run(), int(RequestCompleted));
    const QList<EventRow> rows = events(ctx);
    QCOMPARE(rows.size(), 1);
    // Both the typed and the pasted decomposed text are expected to be stored in composed form, as
    // single code points for ë and é.
    QCOMPARE(rows[0].kind, QStringLiteral("Zo\u00EB"));
    QCOMPARE(rows[0].description, QStringLiteral("Caf\u00E9"));
}

#include "tst_formwindow.moc"
