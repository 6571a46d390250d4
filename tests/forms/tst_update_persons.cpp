// The person form driven for real: modes, questions, storing, duplicate
// titles, field history and the keyboard button.

#include "../platform/modaldriver.h"
#include "support/pgserver.h"
#include "support/scriptedpresenter.h"
#include "support/windowcase.h"
#include "support/testdir.h"

#include "data/datacontext.h"
#include "forms/update_persons.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/launcher.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;

// Registers QList<MessageButton> with the meta-type system, so it can be a QTest data column and
// be read with QFETCH.
Q_DECLARE_METATYPE(QList<MessageButton>)

namespace {

// Inserts a person with this title and returns the new identifier read back from the buffer, or 0
// if priming or inserting fails. modes expects the first person in a fresh directory to get 1.
qint32 addPerson(DataContext &ctx, const QString &title)
{
    FileManager &persons = ctx.persons();
    if (persons.primeForInsert() != StoreStatus::Ok)
        return 0;
    persons.buffer().setText(Per::TITLE, title);
    if (persons.insert() != StoreStatus::Ok)
        return 0;
    return persons.buffer().number(Per::ID_PERSON);
}

// All stored titles in scan order, used to compare the whole Persons file after each run.
QStringList storedTitles(DataContext &ctx)
{
    QStringList titles;
    ctx.persons().scan({}, [&](const Record &r) {
        titles.append(r.text(Per::TITLE));
        return true;
    });
    return titles;
}

// Positions the Persons buffer on the person with this identifier.
bool positionOn(DataContext &ctx, qint32 id)
{
    // The id is put into the buffer and the record fetched by the id key. True only when the fetch
    // returns Ok, which leaves the buffer holding that person for a change, view or delete
    // request.
    ctx.persons().buffer().setNumber(Per::ID_PERSON, id);
    return ctx.persons().fetch(Per::ID_Persons_Key) == StoreStatus::Ok;
}

} // namespace

class TestUpdatePersons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests. Fatal messages fail the test, and programs the launcher would
    // start are recorded into m_started instead.
    void initTestCase()
    {
        test::failOnFatalMessages();
        test::recordStartedPrograms(&m_started);
    }
    // Runs once after all tests and removes the recording starter, which refers to this object's
    // member.
    void cleanupTestCase() { Launcher::setProgramStarter({}); }
    // Runs before every test function and every data row. It clears the recorded programs and the
    // global state, and sets the keyboard program that keyboardButton expects to see started.
    void init()
    {
        m_started.clear();
        Glo::reset();
        Glo::setKeyboardPath(QStringLiteral("onboard"));
    }

    void modes_data();
    void modes();
    void typedThenCancelNoStaysOpen();
    void viewModeIsReadOnly();
    void duplicateTitleKeepsFormOpen();
    void historyKeyRestoresTitle();
    void keyboardButton();
    void longTitleSurvivesUntouchedSave();
    void deleteCascades();
    void controlsAndProcedureName();
    void failedUpdateOffersRetry();
    void stalledServerKeepsTypedTitle();

private:
    QList<QStringList> m_started; // programs the launcher was asked to start
};

void TestUpdatePersons::modes_data()
{
    // Each row drives one request through UpdatePersons::run. It checks the window title, the
    // result, the message captions in order and the titles left in the store.
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("typed");   // replaces the title on screen; "-" leaves it alone
    QTest::addColumn<QString>("action");  // ok, cancel, escape, close
    QTest::addColumn<QList<MessageButton>>("answers");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<int>("response");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("stored");

    // Scripted answers, queued before run and used one per question.
    const QList<MessageButton> none;
    const QList<MessageButton> yes{MessageButton::Yes};
    const QList<MessageButton> no{MessageButton::No};
    const QString added = QStringLiteral("Record Will Be Added");
    const QString changed = QStringLiteral("Record Will Be Changed");
    const QString lost = QStringLiteral("Changes will be lost!");
    const QStringList old{QStringLiteral("Old Owl")};

    QTest::newRow("insert, OK stores") << int(InsertRecord) << "Red Fox" << "ok" << none << added
                                       << int(RequestCompleted) << QStringList() << QStringList{QStringLiteral("Old Owl"), QStringLiteral("Red Fox")};
    // An untouched insert form closes on Cancel without a question.
    QTest::newRow("insert, Cancel untouched") << int(InsertRecord) << "-" << "cancel" << none << added
                                              << int(RequestCancelled) << QStringList() << old;
    QTest::newRow("insert, typed, Cancel, Yes") << int(InsertRecord) << "Red Fox" << "cancel" << yes << added
                                                << int(RequestCancelled) << QStringList{lost} << old;
    QTest::newRow("insert, typed, Escape, Yes") << int(InsertRecord) << "Red Fox" << "escape" << yes << added
                                                << int(RequestCancelled) << QStringList{lost} << old;
    // Closing the window goes through the same question as Cancel and Escape.
    QTest::newRow("insert, typed, close, Yes") << int(InsertRecord) << "Red Fox" << "close" << yes << added
                                               << int(RequestCancelled) << QStringList{lost} << old;
    QTest::newRow("change, OK updates") << int(ChangeRecord) << "New Owl" << "ok" << none << changed
                                        << int(RequestCompleted) << QStringList() << QStringList{QStringLiteral("New Owl")};
    QTest::newRow("change, Cancel untouched") << int(ChangeRecord) << "-" << "cancel" << none << changed
                                              << int(RequestCancelled) << QStringList() << old;
    QTest::newRow("change, typed, Cancel, Yes") << int(ChangeRecord) << "New Owl" << "cancel" << yes << changed
                                                << int(RequestCancelled) << QStringList{lost} << old;
    // Retyping the same title leaves nothing to lose, so Cancel asks nothing. The form compares
    // values, not keystrokes.
    QTest::newRow("change, retyped same, Cancel") << int(ChangeRecord) << "Old Owl" << "cancel" << none << changed
                                                  << int(RequestCancelled) << QStringList() << old;
    // View mode never stores, so even OK reports RequestCancelled.
    QTest::newRow("view, OK cancels") << int(ViewRecord) << "-" << "ok" << none << QStringLiteral("View Record")
                                      << int(RequestCancelled) << QStringList() << old;
    QTest::newRow("view, Cancel") << int(ViewRecord) << "-" << "cancel" << none << QStringLiteral("View Record")
                                  << int(RequestCancelled) << QStringList() << old;
    // Delete opens no form. The action and window title are empty, and the only message is the
    // confirmation.
    QTest::newRow("delete, Yes") << int(DeleteRecord) << "-" << "" << yes << QString() << int(RequestCompleted)
                                 << QStringList{QStringLiteral("Confirm Delete")} << QStringList();
    QTest::newRow("delete, No") << int(DeleteRecord) << "-" << "" << no << QString() << int(RequestCancelled)
                                << QStringList{QStringLiteral("Confirm Delete")} << old;
}

void TestUpdatePersons::modes()
{
    QFETCH(int, request);
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(QList<MessageButton>, answers);
    QFETCH(QString, windowTitle);
    QFETCH(int, response);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, stored);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    const qint32 oldId = addPerson(ctx, QStringLiteral("Old Owl"));
    // A fresh directory gives the first person identifier 1.
    QCOMPARE(oldId, 1);
    // Insert starts from a cleared buffer. The other requests position on Old Owl, so the form
    // shows its title.
    if (request == InsertRecord)
        ctx.persons().buffer().clear();
    else
        QVERIFY(positionOn(ctx, oldId));
    for (MessageButton b : answers)
        presenter.answer(b);

    bool sawWindow = false;
    QString seenTitle;
    if (request != DeleteRecord) {
        // The handler runs for the next modal dialog, which opens inside run, so it drives the
        // form while run waits.
        onNextModal([&](QDialog *form) {
            sawWindow = true;
            seenTitle = form->windowTitle();
            auto *title = child<QLineEdit>(form, "PER:TITLE");
            QVERIFY(title);
            if (request != InsertRecord)
                QCOMPARE(title->text(), QStringLiteral("Old Owl"));
            // The title entry has the focus as soon as the form opens.
            QCOMPARE(QApplication::focusWidget(), title);
            if (typed != QLatin1String("-")) {
                // Selecting all makes the typed text replace the title instead of being added to
                // it.
                title->selectAll();
                QTest::keyClicks(title, typed);
            }
            if (action == QLatin1String("ok"))
                QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
            else if (action == QLatin1String("cancel"))
                QTest::mouseClick(child<QPushButton>(form, "CANCEL"), Qt::LeftButton);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(title, Qt::Key_Escape);
            else if (action == QLatin1String("close"))
                form->close();
            // By now the form must have closed, so any question has already been answered Yes.
            QVERIFY(!form->isVisible());
        });
    }

    ctx.request = request;
    const int result = UpdatePersons::run(ctx, nullptr);

    QCOMPARE(result, response);
    QCOMPARE(ctx.response, response);
    // After run, ctx.response holds the same result and the request is reset to NoRequest.
    QCOMPARE(ctx.request, int(NoRequest));
    QCOMPARE(sawWindow, request != DeleteRecord);
    QCOMPARE(seenTitle, windowTitle);
    QCOMPARE(presenter.captions(), captions);
    // Every queued answer was used: exactly the expected questions were asked, no fewer.
    QCOMPARE(presenter.pendingAnswers(), 0);
    QCOMPARE(storedTitles(ctx), stored);
    // An abandoned insert leaves no reserved record behind.
    QCOMPARE(ctx.persons().count(), qint64(stored.size()));
    // The persons file holds no reservation once run returns.
    QVERIFY(!ctx.persons().hasReservation());
}

void TestUpdatePersons::typedThenCancelNoStaysOpen()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    ctx.persons().buffer().clear();
    // First Cancel: No, so the form stays open. Second Cancel: Yes, so it closes.
    presenter.answer({MessageButton::No, MessageButton::Yes});

    bool stayed = false;
    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        auto *cancel = child<QPushButton>(form, "CANCEL");
        QTest::keyClicks(title, QStringLiteral("Grey Heron"));
        // The focus is moved to Cancel first, so finding it back on the title afterwards shows
        // that the form returned it.
        cancel->setFocus();
        QTest::mouseClick(cancel, Qt::LeftButton);
        // No: the form stays open with the text, the focus back on the title.
        stayed = form->isVisible();
        QVERIFY(stayed);
        QCOMPARE(title->text(), QStringLiteral("Grey Heron"));
        QCOMPARE(QApplication::focusWidget(), title);
        QTest::mouseClick(cancel, Qt::LeftButton); // Yes this time
        QVERIFY(!form->isVisible());
    });
    ctx.request = InsertRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCancelled));
    QVERIFY(stayed);
    QCOMPARE(presenter.captions(), QStringList(2, QStringLiteral("Changes will be lost!")));
    QCOMPARE(presenter.shown().first().text, QStringLiteral("Are you sure you want to cancel?"));
    // The abandoned insert leaves the file empty.
    QCOMPARE(ctx.persons().count(), qint64(0));
}

void TestUpdatePersons::viewModeIsReadOnly()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    const qint32 id = addPerson(ctx, QStringLiteral("Old Owl"));
    QVERIFY(positionOn(ctx, id));

    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        QVERIFY(title->isReadOnly());
        QVERIFY(!child<QPushButton>(form, "KEYBOARD")->isEnabled());
        // Keys sent to the read-only title change nothing.
        QTest::keyClicks(title, QStringLiteral("xyz"));
        QCOMPARE(title->text(), QStringLiteral("Old Owl"));
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
    });
    ctx.request = ViewRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCancelled));
    QVERIFY(presenter.shown().isEmpty());
    // View mode starts no keyboard program.
    QVERIFY(m_started.isEmpty());
}

void TestUpdatePersons::duplicateTitleKeepsFormOpen()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPerson(ctx, QStringLiteral("Red Fox"));
    ctx.persons().buffer().clear();

    bool stayedOpen = false;
    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        // "RED FOX" clashes with the stored "Red Fox" although the case differs. The error names
        // the key Per:Person_Title_Key.
        QTest::keyClicks(title, QStringLiteral("RED FOX"));
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
        // After the error the form stays open with the typed title, so it can be corrected there.
        stayedOpen = form->isVisible();
        QCOMPARE(title->text(), QStringLiteral("RED FOX"));
        // Corrected, it goes in.
        title->clear();
        QTest::keyClicks(title, QStringLiteral("Red Fox Cub"));
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
    });
    ctx.request = InsertRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCompleted));
    QVERIFY(stayedOpen);
    QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Duplicate Key Error")});
    QVERIFY2(presenter.shown().first().text.contains(QLatin1String("Per:Person_Title_Key")),
             qPrintable(presenter.shown().first().text));
    QCOMPARE(storedTitles(ctx), (QStringList{QStringLiteral("Red Fox"), QStringLiteral("Red Fox Cub")}));
}

void TestUpdatePersons::historyKeyRestoresTitle()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    const qint32 id = addPerson(ctx, QStringLiteral("Old Owl"));
    QVERIFY(positionOn(ctx, id));

    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Something Else"));
        QCOMPARE(title->text(), QStringLiteral("Something Else"));
        // Ctrl+H puts back the value the title had when the form opened.
        QTest::keyClick(title, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(title->text(), QStringLiteral("Old Owl"));
        // Restored to the value it opened with: nothing to lose, no question.
        QTest::mouseClick(child<QPushButton>(form, "CANCEL"), Qt::LeftButton);
        QVERIFY(!form->isVisible());
    });
    ctx.request = ChangeRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCancelled));
    QVERIFY(presenter.shown().isEmpty());
}

void TestUpdatePersons::keyboardButton()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    ctx.persons().buffer().clear();
    QString bufferTitle;

    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        QTest::keyClicks(title, QStringLiteral("Tawny"));
        auto *keyboard = child<QPushButton>(form, "KEYBOARD");
        QVERIFY(keyboard->isEnabled());
        // The focus is put on the button so the click's return of focus to the title can be
        // observed.
        keyboard->setFocus();
        QTest::mouseClick(keyboard, Qt::LeftButton);
        QCOMPARE(m_started, QList<QStringList>{QStringList{QStringLiteral("onboard")}});
        QCOMPARE(QApplication::focusWidget(), title);
        // Read while the form is still open: pressing the button copies the screen's values into
        // the buffer.
        bufferTitle = ctx.persons().buffer().text(Per::TITLE); // the screen's values were taken
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
    });
    ctx.request = InsertRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCompleted));
    QCOMPARE(bufferTitle, QStringLiteral("Tawny"));
    QCOMPARE(storedTitles(ctx), QStringList{QStringLiteral("Tawny")});
}

void TestUpdatePersons::longTitleSurvivesUntouchedSave()
{
    // A title longer than the entry's 116 characters (the field holds 1023)
    // is not cut by opening the form and pressing OK.
    TestDir dir;
    // The title is 300 'a' characters plus " end", 304 characters in all.
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    const QString longTitle = QString(300, u'a') + QStringLiteral(" end");
    const qint32 id = addPerson(ctx, longTitle);
    QVERIFY(positionOn(ctx, id));

    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        // The entry accepts only 116 characters and shows the first 116 of the title.
        QCOMPARE(title->maxLength(), 116);
        QCOMPARE(title->text(), longTitle.left(116));
        QTest::mouseClick(child<QPushButton>(form, "CANCEL"), Qt::LeftButton);
        QVERIFY(!form->isVisible()); // unchanged: no question
    });
    ctx.request = ChangeRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCancelled));
    QVERIFY(presenter.shown().isEmpty());

    // The buffer is positioned on the person again before the second run.
    QVERIFY(positionOn(ctx, id));
    // OK without any typing stores the full 304-character title, not the 116 the entry showed.
    onNextModal([&](QDialog *form) { QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton); });
    ctx.request = ChangeRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCompleted));
    QCOMPARE(storedTitles(ctx), QStringList{longTitle});
}

void TestUpdatePersons::deleteCascades()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    const qint32 keep = addPerson(ctx, QStringLiteral("Keeper"));
    const qint32 gone = addPerson(ctx, QStringLiteral("Goner"));
    QVERIFY(keep && gone);
    // The person's event and pin, and a relationship naming the person: all go.
    FileManager &events = ctx.events();
    QCOMPARE(events.primeForInsert(), StoreStatus::Ok);
    events.buffer().setNumber(Eve::ID_PERSON, gone);
    events.buffer().setText(Eve::KIND, QStringLiteral("Birth"));
    QCOMPARE(events.insert(), StoreStatus::Ok);
    FileManager &pins = ctx.pins();
    QCOMPARE(pins.primeForInsert(), StoreStatus::Ok);
    pins.buffer().setNumber(Pin::ID_PERSON, gone);
    QCOMPARE(pins.insert(), StoreStatus::Ok);
    FileManager &rels = ctx.relationships();
    QCOMPARE(rels.primeForInsert(), StoreStatus::Ok);
    rels.buffer().setNumber(Rel::ID_PERSON, keep);
    rels.buffer().setNumber(Rel::ID_RELATED, gone);
    QCOMPARE(rels.insert(), StoreStatus::Ok);

    QVERIFY(positionOn(ctx, gone));
    // The single Yes answers the delete confirmation.
    presenter.answer(MessageButton::Yes);
    ctx.request = DeleteRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCompleted));
    QCOMPARE(presenter.shown().size(), 1);
    QCOMPARE(presenter.shown().first().text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    QCOMPARE(storedTitles(ctx), QStringList{QStringLiteral("Keeper")});
    QCOMPARE(events.count(), qint64(0));
    QCOMPARE(pins.count(), qint64(0));
    // Keeper's relationship goes as well, because it names Goner as the related person.
    QCOMPARE(rels.count(), qint64(0)); // the relationship naming the person goes with it
}

void TestUpdatePersons::controlsAndProcedureName()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    ctx.persons().buffer().clear();
    // The error manager's procedure name is read before and during the form, to show that it is
    // set while the form is open and restored afterwards.
    const QString before = ErrorManager::instance().procedure();
    QString during;

    onNextModal([&](QDialog *form) {
        during = ErrorManager::instance().procedure();
        QCOMPARE(child<QLabel>(form, "PER:TITLE:PROMPT")->text(), QStringLiteral("Title:"));
        QCOMPARE(child<QPushButton>(form, "OK")->toolTip(), QStringLiteral("Accept data and close the window"));
        QCOMPARE(child<QPushButton>(form, "CANCEL")->toolTip(), QStringLiteral("Cancel operation"));
        QVERIFY(!child<QPushButton>(form, "OK")->icon().isNull());
        QVERIFY(form->minimumSize().width() > 0);
        // The form opens at its minimum size.
        QCOMPARE(form->minimumSize(), form->size());
        // Doubling the size and processing events lets the layout stretch the title entry beyond
        // half the minimum width.
        form->resize(form->width() * 2, form->height() * 2);
        QCoreApplication::processEvents();
        // The entry widens with the window; the buttons keep their size.
        QVERIFY(child<QLineEdit>(form, "PER:TITLE")->width() > form->minimumSize().width() / 2);
        QTest::mouseClick(child<QPushButton>(form, "CANCEL"), Qt::LeftButton);
    });
    ctx.request = InsertRecord;
    // The result is not checked; this test is only about the controls and the procedure name.
    UpdatePersons::run(ctx, nullptr);
    QCOMPARE(during, QStringLiteral("Update_Persons"));
    QCOMPARE(ErrorManager::instance().procedure(), before);
}

void TestUpdatePersons::failedUpdateOffersRetry()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    const qint32 id = addPerson(ctx, QStringLiteral("Old Owl"));
    QVERIFY(positionOn(ctx, id));
    // Every rewrite of a person fails until the trigger goes.
    const QByteArray trigger = "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON \"" + ctx.persons().schema().toUtf8()
        + "\".\"" + QByteArray(ctx.persons().def().sqlTable) + "\" BEGIN SELECT RAISE(ABORT, 'refused'); END";
    QCOMPARE(sqlite3_exec(ctx.connection(), trigger.constData(), nullptr, nullptr, nullptr), SQLITE_OK);

    QStringList afterFirstOk;
    bool stayed = false;
    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("New Owl"));
        // Try again once (Yes), then give up (No): the form stays open.
        presenter.answer({MessageButton::Ok, MessageButton::Yes, MessageButton::Ok, MessageButton::No});
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
        afterFirstOk = presenter.captions();
        stayed = form->isVisible();
        QCOMPARE(title->text(), QStringLiteral("New Owl"));
        // The store works again: OK stores.
        QCOMPARE(sqlite3_exec(ctx.connection(), "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
    });
    ctx.request = ChangeRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCompleted));
    QVERIFY(stayed);
    QCOMPARE(afterFirstOk, (QStringList{QStringLiteral("Record was not updated"), QStringLiteral("Record Update Error"),
                                        QStringLiteral("Record was not updated"), QStringLiteral("Record Update Error")}));
    QCOMPARE(storedTitles(ctx), QStringList{QStringLiteral("New Owl")});
}

// The tables on a database server that stops answering while OK stores the
// change: the wait notice's Cancel ends it with the failed rewrite, the form
// keeps what was typed, and once the server answers again OK stores it.
void TestUpdatePersons::stalledServerKeepsTypedTitle()
{
    PgTestServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    // A fresh database on a test server. setServer makes later contexts use it, and the guard
    // clears the setting on any exit from the test.
    const QString database = server.createDatabase();
    QVERIFY2(!database.isEmpty(), qPrintable(server.errorString()));
    DataContext::setServer(server.connectionString(database));
    const auto back = qScopeGuard([] { DataContext::setServer(QString()); });
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    const qint32 id = addPerson(ctx, QStringLiteral("Old Owl"));
    QVERIFY(positionOn(ctx, id));
    // The process serving this database's session. SIGSTOP freezes it so the server stops
    // answering without closing the connection; SIGCONT lets it go on.
    const pid_t backend = pid_t(server.sessionProcess(database));
    QVERIFY2(backend > 0, qPrintable(server.errorString()));
    // The wait notice appears after 300 ms and the wait gives up after 20000 ms. The guard below
    // resumes the backend and puts back the default limits on any exit, and it runs before the
    // server setting is cleared.
    DataContext::setServerWaitLimits(300, 20000);
    const auto resume = qScopeGuard([backend] {
        ::kill(backend, SIGCONT);
        DataContext::setServerWaitLimits(DataContext::kServerNoticeAfterMs, DataContext::kServerGiveUpAfterMs);
    });
    // Every 30 ms the timer cancels a wait notice if one is showing, as a user pressing its Cancel
    // would.
    QTimer cancel;
    cancel.setInterval(30);
    connect(&cancel, &QTimer::timeout, this, [&] {
        if (presenter.waiting())
            presenter.cancelWait();
    });
    cancel.start();

    QStringList afterFirstOk;
    QString failure;
    bool stayed = false;
    onNextModal([&](QDialog *form) {
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("New Owl"));
        QCOMPARE(::kill(backend, SIGSTOP), 0);
        // Ok acknowledges the error and No declines the offer to try again, so the form stays
        // open.
        presenter.answer({MessageButton::Ok, MessageButton::No}); // no second try
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
        afterFirstOk = presenter.captions();
        failure = presenter.shown().isEmpty() ? QString() : presenter.shown().constFirst().text;
        stayed = form->isVisible();
        QCOMPARE(title->text(), QStringLiteral("New Owl"));
        ::kill(backend, SIGCONT);
        QTest::mouseClick(child<QPushButton>(form, "OK"), Qt::LeftButton);
    });
    ctx.request = ChangeRecord;
    QCOMPARE(UpdatePersons::run(ctx, nullptr), int(RequestCompleted));
    QVERIFY(stayed);
    // Only the first OK waited on the stopped server, so exactly one wait notice was shown.
    QCOMPARE(presenter.waits().size(), 1);
    // The change opens the tables a cascade may reach first: that read is
    // what failed, then the form offers to try again.
    QCOMPARE(afterFirstOk, (QStringList{QStringLiteral("File Access Error"), QStringLiteral("Record Update Error")}));
    QCOMPARE(failure, QStringLiteral("File Relationships could not be opened.  Error: the wait for the database server "
                                     "was cancelled."));
    QCOMPARE(storedTitles(ctx), QStringList{QStringLiteral("New Owl")});
}

// Creates the application and runs every private slot of TestUpdatePersons, with the init and
// cleanup slots around them.
QTEST_MAIN(TestUpdatePersons)
#include "tst_update_persons.moc"
