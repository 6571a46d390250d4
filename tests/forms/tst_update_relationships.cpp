// The relationship form driven for real: the person lookup rules (automatic
// on focus, the lookup button, typed identifiers), the titles it copies, the
// view mode and the on-screen keyboard.

#include "../dossier/dossier_fixture.h"
#include "../dossier/modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "forms/update_relationships.h"
#include "base/globals.h"
#include "platform/launcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// The fields read back from one stored relationship row, so each test can compare the store's
// final state with its expected values; a row that is never found leaves related at 0 and all
// texts empty.
struct Stored {
    qint32 related = 0;
    QString title;
    QString titleParent;
    QString kind;
};

// The relationship the store holds with this identifier.
Stored storedRelationship(DataContext &ctx, qint32 id)
{
    Stored s;
    // The callback returns true for rows with another identifier and false once it has copied the
    // match, so the scan ends at the first matching row.
    ctx.relationships().scan({}, [&](const Record &r) {
        if (r.number(Rel::ID_RELATIONSHIP) != id)
            return true;
        s.related = r.number(Rel::ID_RELATED);
        s.title = r.text(Rel::TITLE);
        s.titleParent = r.text(Rel::TITLE_PARENT);
        // Kind is trimmed before it is compared, so any whitespace around the stored text does not
        // fail the check against the typed value.
        s.kind = r.text(Rel::KIND).trimmed();
        return false;
    });
    return s;
}

// Lets the form settle after it opened: the focus has reached the identifier
// and the automatic lookup has run (`lookups` person lists were answered).
void settle(QDialog *form, const PersonListScript *lists = nullptr, int lookups = 0)
{
    // Two ways of waiting: when automatic lookups are expected, wait until the scripted list has
    // opened that many times and the form is the open dialog again (the list has closed);
    // otherwise wait until the identifier entry holds the focus.
    if (lists && lookups > 0) {
        QTRY_VERIFY(lists->opened() >= lookups && test::openDialog() == form);
    } else {
        auto *related = named<QLineEdit>(form, QStringLiteral("REL:ID_RELATED"));
        QTRY_VERIFY(related->hasFocus());
    }
    // A few extra event passes let events queued by the focus change run before the test acts on
    // the form.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Each slot builds its own data context and test directory, and drives the form from a whenModal
// callback while UpdateRelationships::run is blocked on the form.
class TestUpdateRelationships : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Globals are reset before every test and data row, so the current person, tablet mode and
    // keyboard path set by one case cannot leak into the next.
    void init() { Glo::reset(); }
    void lookupRules_data();
    void lookupRules();
    void viewMode();
    void keyboard();
};

void TestUpdateRelationships::lookupRules_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("startRelated"); // "none" (0), "missing" (999), "bee"
    // "open": only the opening focus; "lookup": ?CALLLOOKUP; "type:<who>"; "blank-type:<who>": title cleared first
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("listAnswers");  // in order, comma-separated: "bee", "cee", "cancel"
    QTest::addColumn<int>("listOpenings");
    QTest::addColumn<bool>("saved");           // else the form stayed open and was closed unsaved
    QTest::addColumn<QString>("related");      // who is stored as related
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("titleParent");  // "glo": the dossier's title cut to 116

    // Traced: startRelated "none" is 0, which is not bee, so one list opens at focus; it answers
    // bee, so bee is stored, the title is the person's name "Bee" and the parent title is the
    // dossier title.
    QTest::newRow("insert, list opens by itself, person chosen")
        << true << "none" << "open" << "bee" << 1 << true << "bee" << "Bee" << "glo";
    // One scripted answer but two openings: the first comes at focus and the second comes from the
    // refused OK, after which the form is left through CANCEL.
    QTest::newRow("insert, list cancelled, OK opens it again, cancelled: nothing stored")
        << true << "none" << "open" << "cancel" << 2 << false << "" << "" << "";
    QTest::newRow("insert, list cancelled, OK opens it again, person chosen")
        << true << "none" << "open" << "cancel,cee" << 2 << true << "cee" << "Cee" << "glo";
    QTest::newRow("insert, list cancelled, existing identifier typed: blank titles filled")
        << true << "none" << "type:bee" << "cancel" << 1 << true << "bee" << "Bee" << "glo";
    // Starting from bee gives zero automatic lookups, so the scripted "cancel" is never used and
    // the old titles survive.
    QTest::newRow("change, existing person: no lookup, titles kept")
        << false << "bee" << "open" << "cancel" << 0 << true << "bee" << "Old title" << "Old parent";
    QTest::newRow("change, person missing: list cancelled, OK opens it again: nothing stored")
        << false << "missing" << "open" << "cancel" << 2 << false << "missing" << "Old title" << "Old parent";
    QTest::newRow("lookup button cancelled: nothing changes")
        << false << "bee" << "lookup" << "cancel" << 1 << true << "bee" << "Old title" << "Old parent";
    QTest::newRow("lookup button, same person: title replaced")
        << false << "bee" << "lookup" << "bee" << 1 << true << "bee" << "Bee" << "glo";
    QTest::newRow("lookup button, another person")
        << false << "bee" << "lookup" << "cee" << 1 << true << "cee" << "Cee" << "glo";
    // Typing cee's number and tabbing out opens no list, because the identifier names an existing
    // person; the non-blank titles stay as they were.
    QTest::newRow("typed identifier of an existing person: titles kept")
        << false << "bee" << "type:cee" << "cancel" << 0 << true << "cee" << "Old title" << "Old parent";
    QTest::newRow("typed identifier of an existing person: blank title filled")
        << false << "bee" << "blank-type:cee" << "cancel" << 0 << true << "cee" << "Cee" << "Old parent";
    // 999 names nobody, so OK opens the list once and bee's choice overwrites both titles.
    QTest::newRow("typed identifier of nobody: OK opens the list, person chosen")
        << false << "bee" << "type:missing" << "bee" << 1 << true << "bee" << "Bee" << "glo";
}

void TestUpdateRelationships::lookupRules()
{
    QFETCH(bool, insert);
    QFETCH(QString, startRelated);
    QFETCH(QString, action);
    QFETCH(QString, listAnswers);
    QFETCH(int, listOpenings);
    QFETCH(bool, saved);
    QFETCH(QString, related);
    QFETCH(QString, title);
    QFETCH(QString, titleParent);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    const qint32 me = addPerson(ctx, QStringLiteral("Me"));
    // "none" (0) and "missing" (999) are used as identifiers that name nobody, while bee and cee
    // get real identifiers from addPerson.
    const QHash<QString, qint32> ids{{QStringLiteral("none"), 0},
                                     {QStringLiteral("missing"), 999},
                                     {QStringLiteral("bee"), addPerson(ctx, QStringLiteral("Bee"))},
                                     {QStringLiteral("cee"), addPerson(ctx, QStringLiteral("Cee"))}};
    // 3 + 130 = 133 characters, longer than 116, so the cut in the expected parent title actually
    // removes text.
    const QString dossierTitle = QStringLiteral("Me ") + QString(130, QLatin1Char('m'));
    Glo::setCurrentPerson(me, dossierTitle);

    qint32 relationship = 0;
    // An insert starts from a cleared buffer, so the form opens with identifier 0 and must find a
    // person.
    if (insert) {
        Record &r = ctx.relationships().buffer();
        r.clear();
        ctx.request = InsertRecord;
    } else {
        // A change loads an existing row into the buffer through its key; the fetch must succeed,
        // or the form would open on unrelated buffer contents.
        relationship = addRelationship(ctx, {me, ids.value(startRelated), QStringLiteral("kind"), QString(), QString(),
                                             QStringLiteral("Old title"), QStringLiteral("Old parent")});
        ctx.relationships().buffer().setNumber(Rel::ID_RELATIONSHIP, relationship);
        QCOMPARE(ctx.relationships().fetch(Rel::ID_Relationship_Key), StoreStatus::Ok);
        ctx.request = ChangeRecord;
    }

    PersonListScript lists;
    // Each comma-separated entry scripts one list answer, in order: "cancel" closes the list
    // unchosen, and any other name selects that person's identifier.
    for (const QString &answer : listAnswers.split(QLatin1Char(','))) {
        if (answer == QLatin1String("cancel"))
            lists.cancel();
        else
            lists.select(ids.value(answer));
    }
    // The list opens by itself at opening when the identifier names nobody.
    const int openingLookups = ids.value(startRelated) == ids.value(QStringLiteral("bee")) ? 0 : 1;

    bool stayedOpen = false;
    // A value of -1 means the form never stayed open, so nothing was counted; the unsaved insert
    // rows require it to be 0.
    qsizetype messagesBeforeLeaving = -1;
    // The callback is registered before run is called, because run only returns once the form has
    // been closed by OK or CANCEL.
    whenModal(QStringLiteral("Update_Relationships"), [&](QDialog *form) {
        settle(form, &lists, openingLookups);
        auto *relatedEdit = named<QLineEdit>(form, QStringLiteral("REL:ID_RELATED"));
        if (action == QLatin1String("lookup")) {
            QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CALLLOOKUP")), Qt::LeftButton);
        } else if (action.contains(QLatin1String("type:"))) {
            if (action.startsWith(QLatin1String("blank-")))
                named<QLineEdit>(form, QStringLiteral("REL:TITLE"))->clear();
            relatedEdit->setFocus();
            // Selecting all first makes the typed digits replace the old identifier instead of
            // being appended to it.
            relatedEdit->selectAll();
            QTest::keyClicks(relatedEdit, QString::number(ids.value(action.section(QLatin1Char(':'), 1))));
            // Tab moves the focus off the identifier as a user would, and the following event
            // passes let the form react before OK is pressed.
            QTest::keyClick(relatedEdit, Qt::Key_Tab);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
        // A form still visible after OK means OK refused to save.
        stayedOpen = form->isVisible();
        if (stayedOpen) {
            // Refused: the focus is back on the identifier, and no second list opened by itself.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // focusWidget is also accepted, because hasFocus is false when the window itself is
            // not active.
            QVERIFY(relatedEdit->hasFocus() || form->focusWidget() == relatedEdit);
            messagesBeforeLeaving = presenter.shown().size();
            presenter.answer(MessageButton::Yes); // should leaving ask
            QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
        }
    });
    const int response = UpdateRelationships::run(ctx, nullptr);

    QCOMPARE(stayedOpen, !saved);
    QCOMPARE(response, int(saved ? RequestCompleted : RequestCancelled));
    QCOMPARE(lists.opened(), listOpenings);
    if (insert) {
        // An insert that was never saved must leave the table empty.
        QCOMPARE(countRows(ctx, TableId::Relationships), saved ? 1 : 0);
        if (!saved) {
            QCOMPARE(messagesBeforeLeaving, 0);
            return;
        }
        // After an insert the new row's identifier is unknown, so it is read from the first row
        // the scan yields, along with its person.
        qint32 leftSide = 0;
        ctx.relationships().scan({}, [&](const Record &r) {
            relationship = r.number(Rel::ID_RELATIONSHIP);
            leftSide = r.number(Rel::ID_PERSON);
            return false;
        });
        QCOMPARE(leftSide, me);
    }
    const Stored stored = storedRelationship(ctx, relationship);
    QCOMPARE(stored.related, ids.value(related));
    QCOMPARE(stored.title, title);
    // "glo" expands to the first 116 characters of the 133-character dossier title.
    QCOMPARE(stored.titleParent, titleParent == QLatin1String("glo") ? dossierTitle.left(116) : titleParent);
    // On saved rows messagesBeforeLeaving stays at -1, so no message may have been shown at all.
    QVERIFY(presenter.shown().isEmpty() || messagesBeforeLeaving == 0);
}

void TestUpdateRelationships::viewMode()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    const qint32 me = addPerson(ctx, QStringLiteral("Me"));
    const qint32 id = addRelationship(ctx, {me, 999, QStringLiteral("kind"), QStringLiteral("left"),
                                            QStringLiteral("right"), QStringLiteral("Gone"), QStringLiteral("Me")});
    ctx.relationships().buffer().setNumber(Rel::ID_RELATIONSHIP, id);
    QCOMPARE(ctx.relationships().fetch(Rel::ID_Relationship_Key), StoreStatus::Ok);
    ctx.request = ViewRecord;
    PersonListScript lists;

    whenModal(QStringLiteral("Update_Relationships"), [&](QDialog *form) {
        settle(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("View Record"));
        // Each read-only failure is reported with the entry's name.
        for (const char *name : {"REL:ID_PERSON", "REL:ID_RELATED", "REL:TITLE", "REL:KIND", "REL:PARENT", "REL:CHILD"})
            QVERIFY2(named<QLineEdit>(form, QLatin1String(name))->isReadOnly(), name);
        QVERIFY(!named<QPushButton>(form, QStringLiteral("CALLLOOKUP"))->isEnabled());
        QVERIFY(!named<QPushButton>(form, QStringLiteral("KEYBOARD"))->isEnabled());
        QVERIFY(named<QLineEdit>(form, QStringLiteral("REL:ID_PERSON"))->isHidden());
        QCOMPARE(named<QLineEdit>(form, QStringLiteral("REL:ID_RELATED"))->text(), QStringLiteral("000-999"));
        QCOMPARE(named<QLineEdit>(form, QStringLiteral("REL:TITLE"))->text(), QStringLiteral("Gone"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    // Pressing OK in view mode still yields RequestCancelled, and the stored title stays
    // unchanged.
    QCOMPARE(UpdateRelationships::run(ctx, nullptr), int(RequestCancelled));
    QCOMPARE(lists.opened(), 0);
    QCOMPARE(storedRelationship(ctx, id).title, QStringLiteral("Gone"));
}

void TestUpdateRelationships::keyboard()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    const qint32 me = addPerson(ctx, QStringLiteral("Me"));
    const qint32 bee = addPerson(ctx, QStringLiteral("Bee"));
    const qint32 id = addRelationship(ctx, {me, bee, QString(), QString(), QString(), QStringLiteral("Bee"),
                                            QStringLiteral("Me")});
    ctx.relationships().buffer().setNumber(Rel::ID_RELATIONSHIP, id);
    QCOMPARE(ctx.relationships().fetch(Rel::ID_Relationship_Key), StoreStatus::Ok);
    // Tablet mode with a keyboard path set makes focus changes start the keyboard program.
    Glo::setKeyboardPath(QStringLiteral("onboard"));
    Glo::setTabletMode(1);
    QStringList started;
    // The starter is replaced so that starts are recorded in started instead of launching a
    // program.
    Launcher::setProgramStarter([&started](const QString &program, const QStringList &) { started.append(program); });
    ctx.request = ChangeRecord;

    int afterTabs = 0;
    bool focusBack = false;
    whenModal(QStringLiteral("Update_Relationships"), [&](QDialog *form) {
        settle(form);
        // Starts caused while the form opened are discarded, so only the four tabs are counted.
        started.clear();
        // From the identifier through the title, kind, left and right role: four more entries.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The expected 4 means exactly one start for each entry reached by Tab.
        afterTabs = int(started.size());
        // With tablet mode off, focus changes no longer start the keyboard, so only the KEYBOARD
        // button can add to started.
        Glo::setTabletMode(0);
        auto *kind = named<QLineEdit>(form, QStringLiteral("REL:KIND"));
        kind->setFocus();
        QTest::keyClicks(kind, QStringLiteral("typed"));
        started.clear();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("KEYBOARD")), Qt::LeftButton);
        // After the keyboard button, the focus is expected back on the identifier entry rather
        // than on the kind entry.
        focusBack = named<QLineEdit>(form, QStringLiteral("REL:ID_RELATED"))->hasFocus();
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QCOMPARE(UpdateRelationships::run(ctx, nullptr), int(RequestCompleted));
    // The default starter is restored, because the installed lambda holds a reference to the local
    // started list, which is about to go out of scope.
    Launcher::setProgramStarter({});
    QCOMPARE(afterTabs, 4);
    QCOMPARE(started, QStringList{QStringLiteral("onboard")});
    QVERIFY(focusBack);
    // The text typed into the kind entry before the keyboard button was pressed must be the stored
    // value once OK saves.
    QCOMPARE(storedRelationship(ctx, id).kind, QStringLiteral("typed"));
}

QTEST_MAIN(TestUpdateRelationships)
#include "tst_update_relationships.moc"
