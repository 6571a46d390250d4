// The person list driven for real: its orders and the fuzzy state, the
// program-wide state across openings, selection, insert/change/delete
// through the person form, the keyboard commands and the identifier picture.

#include "../platform/modaldriver.h"
#include "support/scriptedpresenter.h"
#include "support/windowcase.h"
#include "support/testdir.h"

#include "data/datacontext.h"
#include "platform/browse.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/launcher.h"
#include "search/core/fuzzyranker.h"
#include "search/persons_list_window.h"
#include "search/persontitles.h"
#include "search/suggestionlist.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Inserted in this order into an empty store, these titles get identifiers 1 to 5, which the cases
// rely on: kTitles.at(id - 1) is the title of person id, so 2 is "Grey Wolf" and 3 is "Fox
// Terrier".
const QStringList kTitles{QStringLiteral("Red Fox"), QStringLiteral("Grey Wolf"), QStringLiteral("Fox Terrier"),
                          QStringLiteral("Brown Bear"), QStringLiteral("Arctic Fox")};

// Inserts one person per title, in order. primeForInsert must run before each insert, the title is
// the only field set, and each step must report Ok.
void addPersons(DataContext &ctx, const QStringList &titles)
{
    FileManager &persons = ctx.persons();
    for (const QString &title : titles) {
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        persons.buffer().setText(Per::TITLE, title);
        QCOMPARE(persons.insert(), StoreStatus::Ok);
    }
}

// Renames a person through `ctx` (another window's context, or the list's own).
void renamePerson(DataContext &ctx, int id, const QString &title)
{
    // The identifier goes into the buffer and the keyed fetch loads the stored person over it. The
    // title is set only afterwards, because the fetch would overwrite an earlier one; update then
    // writes the buffer back.
    FileManager &persons = ctx.persons();
    persons.buffer().setNumber(Per::ID_PERSON, id);
    QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
    persons.buffer().setText(Per::TITLE, title);
    QCOMPARE(persons.update(), StoreStatus::Ok);
}

// Counts every row, not only those the view has loaded. The model is asked to fetch more until it
// reports nothing left, then each row's identifier is read in list order.
QList<int> listedIds(PersonsListDialog &list)
{
    BrowseModel *model = list.browse()->model();
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QList<int> ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->record(row).number(Per::ID_PERSON));
    return ids;
}

// Persons written once into `seeded` (without waiting for the disk), and
// its files copied into `dir` for one case.
void seedOnceAndCopy(const QTemporaryDir &seeded, const std::function<QStringList()> &titles, TestDir &dir)
{
    // The marker file is written only after every person is in, so a seeding that stopped part-way
    // is done again. The static QTemporaryDir in each caller keeps the seed for all data rows of
    // that test function. The seeder's context ends with the block, before the files are copied.
    if (!QFile::exists(seeded.filePath(QStringLiteral("complete")))) {
        DataContext seeder(seeded.path());
        QVERIFY(seeder.persons().ensureOpened());
        for (const char *pragma : {"synchronous=OFF", "journal_mode=MEMORY"}) {
            const QByteArray sql = "PRAGMA \"" + seeder.persons().schema().toUtf8() + "\"." + pragma;
            QCOMPARE(sqlite3_exec(seeder.connection(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        addPersons(seeder, titles());
        QFile complete(seeded.filePath(QStringLiteral("complete")));
        QVERIFY(complete.open(QIODevice::WriteOnly));
    }
    // Every plain file of the seed, the marker included, is copied into the case's own directory,
    // so a case that renames or adds a person leaves the seed unchanged for the next row.
    const QStringList files = QDir(seeded.path()).entryList(QDir::Files);
    for (const QString &name : files)
        QVERIFY(QFile::copy(seeded.filePath(name), dir.file(name)));
}

// Shows the list and lets it read ahead `rows` persons, no more.
void showAndReadAhead(PersonsListDialog &list, DataContext &ctx, int rows)
{
    list.show();
    // Each pass allows only the rows still to read, so reading stops at exactly `rows`: with rows
    // 100 and 60 already held, the next pass allows 40. The cap of 1000 passes ends the loop if
    // reading stalls, and rows 0 skips it.
    for (int pass = 0; pass < 1000 && PersonTitles::of(ctx).size() < rows; ++pass) {
        PersonsListDialog::setReadAheadRows(rows - int(PersonTitles::of(ctx).size()));
        QCoreApplication::processEvents();
    }
    // Zero afterwards keeps later event processing from reading further, which the callers' size
    // checks depend on.
    PersonsListDialog::setReadAheadRows(0);
}

// Both helpers find children by object name.
QLineEdit *queryEdit(QWidget *w) { return child<QLineEdit>(w, "FUZZYQUERY"); }
QPushButton *button(QWidget *w, const char *name) { return child<QPushButton>(w, name); }

} // namespace

class TestPersonsList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        test::failOnFatalMessages();
        // Programs started from here on are recorded in m_started, where keyboardCommands and the
        // wheel case inspect them; cleanupTestCase sets an empty starter again.
        test::recordStartedPrograms(&m_started);
    }
    void cleanupTestCase() { Launcher::setProgramStarter({}); }
    void init()
    {
        // The reset runs before every row, so a fuzzy state or tablet mode set by an earlier case
        // does not carry over. The keyboard path is what the keyboard button must start, seen as
        // {"onboard"} in keyboardCommands.
        Glo::reset();
        Glo::setKeyboardPath(QStringLiteral("onboard"));
        m_started.clear();
    }

    void orderSwitching_data();
    void orderSwitching();
    void fuzzyStateAcrossOpenings();
    void selectionReturnsThePerson_data();
    void selectionReturnsThePerson();
    void insertChangeDeleteThroughTheForm();
    void viewModeLeavesUpdatesOut();
    void identifierPicture();
    void keyboardCommands();
    void wheelOverTheQueryScrollsTheList();
    void menuOffersOnlySelect();
    void controls();
    void fuzzyOrderSeesWritesFromElsewhere();
    void readAhead_data();
    void readAhead();
    void scoredWhileRead_data();
    void scoredWhileRead();
    void openingsShareWhatWasRead_data();
    void openingsShareWhatWasRead();
    void titlesReadAsStored_data();
    void titlesReadAsStored();
    void decomposedQueryFindsComposedTitles();
    void suggestionsWhenNobodyIsListed_data();
    void suggestionsWhenNobodyIsListed();
    void suggestionOfAPersonDeletedMeanwhile();
    void suggestionsIndexedWhileNobodyAsks();

private:
    // One entry per started program, its command and arguments as one list, e.g. {"onboard"}; init
    // empties it before each case.
    QList<QStringList> m_started;
};

void TestPersonsList::orderSwitching_data()
{
    // stateBefore is the fuzzy state set before opening. order is the browse order afterwards: 1
    // in every row whose state ends clear, 2 in every row whose state ends set. entry is the text
    // left in the query entry.
    QTest::addColumn<bool>("stateBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action"); // go, clear, accept, leave, none
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("stateAfter");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("entry");

    const QList<int> all{1, 2, 3, 4, 5};
    // Go with a blank query and the state clear changes nothing; the blanks stay in the entry.
    QTest::newRow("go, blank, state clear") << false << "  " << "go" << 1 << false << all << "  ";
    // "Fox T" switches to order 2, sets the state and lists Fox Terrier (3), Arctic Fox (5) and
    // Red Fox (1), in that order.
    QTest::newRow("go, query") << false << "Fox T" << "go" << 2 << true << QList<int>{3, 5, 1} << "Fox T";
    // With the state set, Go on a blank query keeps order 2 and lists all five.
    QTest::newRow("go, blank, state set") << true << "" << "go" << 2 << true << all << "";
    // Clear empties the entry, returns to order 1 and clears the state.
    QTest::newRow("clear, state set") << true << "Fox" << "clear" << 1 << false << all << "";
    // Return runs the query only when the state is already set. With the state clear, the list
    // stays in order 1, though "Red" stays in the entry.
    QTest::newRow("accept, state set") << true << "Red" << "accept" << 2 << true << QList<int>{1} << "Red";
    QTest::newRow("accept, state clear") << false << "Red" << "accept" << 1 << false << all << "Red";
    // Moving from the changed entry to the list runs the query when the state is set.
    QTest::newRow("leave after change, state set") << true << "Wolf" << "leave" << 2 << true << QList<int>{2} << "Wolf";
    // Without any action, the opening order follows the stored state alone.
    QTest::newRow("opening, state set") << true << "" << "none" << 2 << true << all << "";
    QTest::newRow("opening, state clear") << false << "" << "none" << 1 << false << all << "";
    // A query that matches nobody still switches to order 2, with an empty list.
    QTest::newRow("no match") << false << "Zebra" << "go" << 2 << true << QList<int>{} << "Zebra";
    // A digit query matches the identifier part of the record text, so "4" lists only person 4,
    // "Brown Bear".
    QTest::newRow("digits match the identifier") << false << "4" << "go" << 2 << true << QList<int>{4} << "4";
}

void TestPersonsList::orderSwitching()
{
    QFETCH(bool, stateBefore);
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(int, order);
    QFETCH(bool, stateAfter);
    QFETCH(QList<int>, ids);
    QFETCH(QString, entry);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    Glo::setFuzzyState(stateBefore);

    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QLineEdit *query = queryEdit(&list);
    QCOMPARE(query->text(), QString()); // blank at every opening
    QCOMPARE(QApplication::focusWidget(), query);
    // keyClicks types into the entry; the action that follows decides whether the query runs.
    QTest::keyClicks(query, typed);
    if (action == QLatin1String("go"))
        QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
    else if (action == QLatin1String("clear"))
        QTest::mouseClick(button(&list, "FUZZYCLEAR"), Qt::LeftButton);
    else if (action == QLatin1String("accept"))
        QTest::keyClick(query, Qt::Key_Return);
    else if (action == QLatin1String("leave"))
        child<QTableView>(&list, "LIST")->setFocus(); // leaving the entry after a change

    QCOMPARE(list.browse()->order(), order);
    QCOMPARE(Glo::fuzzyState(), stateAfter);
    QCOMPARE(listedIds(list), ids);
    QCOMPARE(query->text(), entry);
    QVERIFY(list.isVisible());
    // After every action, the current row is the first listed one, or -1 when nobody is listed.
    QCOMPARE(list.browse()->currentRow(), ids.isEmpty() ? -1 : 0);
}

void TestPersonsList::fuzzyStateAcrossOpenings()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);

    // onNextModal registers the handler for the next modal dialog, so it must be set before run
    // opens the list. Here Go sets the state and Cancel closes.
    onNextModal([&](QDialog *list) {
        QTest::keyClicks(queryEdit(list), QStringLiteral("Fox"));
        QTest::mouseClick(button(list, "FUZZYGO"), Qt::LeftButton);
        QTest::mouseClick(button(list, "CANCEL"), Qt::LeftButton);
    });
    ctx.request = SelectRecord;
    // Cancel makes run return RequestCancelled, but the state set by Go outlives the closed
    // window.
    QCOMPARE(PersonsListWindow::run(ctx, nullptr), int(RequestCancelled));
    QVERIFY(Glo::fuzzyState());

    // Opened again: the query is blank, the fuzzy order stays and lists everybody.
    QList<int> ids;
    int order = 0;
    onNextModal([&](QDialog *dialog) {
        auto *list = static_cast<PersonsListDialog *>(dialog);
        QCOMPARE(queryEdit(list)->text(), QString());
        order = list->browse()->order();
        ids = listedIds(*list);
        // Clear resets the state before Escape closes the dialog as cancelled.
        QTest::mouseClick(button(list, "FUZZYCLEAR"), Qt::LeftButton);
        QTest::keyClick(queryEdit(list), Qt::Key_Escape);
    });
    ctx.request = SelectRecord;
    QCOMPARE(PersonsListWindow::run(ctx, nullptr), int(RequestCancelled));
    // The second opening was still in order 2 and, with the blank query, listed all five.
    QCOMPARE(order, 2);
    QCOMPARE(ids, (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(!Glo::fuzzyState());

    // The third opening follows the cleared state and comes up in order 1; closing the window also
    // counts as cancelled.
    onNextModal([&](QDialog *dialog) {
        order = static_cast<PersonsListDialog *>(dialog)->browse()->order();
        dialog->close();
    });
    ctx.request = SelectRecord;
    QCOMPARE(PersonsListWindow::run(ctx, nullptr), int(RequestCancelled));
    QCOMPARE(order, 1);
}

void TestPersonsList::selectionReturnsThePerson_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("response");
    QTest::addColumn<int>("id");
    QTest::newRow("select button") << "select" << int(RequestCompleted) << 3;
    QTest::newRow("double click") << "double" << int(RequestCompleted) << 3;
    QTest::newRow("Enter on the list") << "enter" << int(RequestCompleted) << 3;
    QTest::newRow("menu") << "menu" << int(RequestCompleted) << 3;
    QTest::newRow("cancel") << "cancel" << int(RequestCancelled) << 0;
    // In selection mode OK is hidden, and clicking it anyway cancels rather than completes.
    QTest::newRow("hidden OK in selection mode") << "ok" << int(RequestCancelled) << 0;
}

void TestPersonsList::selectionReturnsThePerson()
{
    QFETCH(QString, how);
    QFETCH(int, response);
    QFETCH(int, id);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    // The buffer is cleared first, so after a completed run its identifier and title can only come
    // from the chosen row.
    ctx.persons().buffer().clear();

    onNextModal([&](QDialog *dialog) {
        auto *list = static_cast<PersonsListDialog *>(dialog);
        auto *view = child<QTableView>(list, "LIST");
        // Column 1 of row 2 is the title cell of person 3, "Fox Terrier"; clicking it makes row 2
        // current before any way of choosing.
        const QRect row = view->visualRect(list->browse()->model()->index(2, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(list->browse()->currentRow(), 2);
        if (how == QLatin1String("select")) {
            QTest::mouseClick(button(list, "SELECT"), Qt::LeftButton);
        } else if (how == QLatin1String("double")) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
        } else if (how == QLatin1String("enter")) {
            QTest::keyClick(view, Qt::Key_Return);
        } else if (how == QLatin1String("menu")) {
            // The timer is armed before the right-click. The menu is handled within sendEvent, as
            // the visibility check after it requires, so the timer fires inside the menu's own
            // loop, makes the first action active and presses Return.
            QTimer::singleShot(0, [] {
                if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                    menu->setActiveAction(menu->actions().value(0));
                    QTest::keyClick(menu, Qt::Key_Return);
                }
            });
            QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row.center(),
                                         view->viewport()->mapToGlobal(row.center()));
            QApplication::sendEvent(view->viewport(), &rightClick);
        } else if (how == QLatin1String("cancel")) {
            QTest::mouseClick(button(list, "CANCEL"), Qt::LeftButton);
        } else if (how == QLatin1String("ok")) {
            auto *ok = button(list, "OK");
            QVERIFY(ok->isHidden());
            QCOMPARE(ok->text(), QStringLiteral("&OK"));
            ok->click();
        }
        // Every way, choosing or cancelling, closes the dialog before run returns.
        QVERIFY(!list->isVisible());
    });
    ctx.request = SelectRecord;
    QCOMPARE(PersonsListWindow::run(ctx, nullptr), response);
    QCOMPARE(ctx.response, response);
    // The outcome comes back both as run's result and in ctx.response, and the request is reset to
    // NoRequest.
    QCOMPARE(ctx.request, int(NoRequest));
    if (response == RequestCompleted) {
        QCOMPARE(ctx.persons().buffer().number(Per::ID_PERSON), id);
        // The chosen person arrives in the buffer: identifier 3 with kTitles.at(2), "Fox Terrier".
        QCOMPARE(ctx.persons().buffer().text(Per::TITLE), kTitles.at(id - 1));
    }
}

void TestPersonsList::insertChangeDeleteThroughTheForm()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // Insert: the form opens in insert mode; the new person is highlighted afterwards.
    QString formTitle;
    // The handler stands ready before INSERT is clicked, because the form opens modally; it types
    // the new title and confirms.
    onNextModal([&](QDialog *form) {
        formTitle = form->windowTitle();
        QTest::keyClicks(child<QLineEdit>(form, "PER:TITLE"), QStringLiteral("Snowy Owl"));
        QTest::mouseClick(button(form, "OK"), Qt::LeftButton);
    });
    QTest::mouseClick(button(&list, "INSERT"), Qt::LeftButton);
    QCOMPARE(formTitle, QStringLiteral("Record Will Be Added"));
    // The new person gets identifier 6 and becomes the current row, while the list stays open.
    QCOMPARE(listedIds(list), (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(list.browse()->currentRecord().text(Per::TITLE), QStringLiteral("Snowy Owl"));
    QVERIFY(list.isVisible());

    // Change the highlighted person.
    list.browse()->setCurrentRow(1);
    QString shownTitle;
    // Changing the current row (row 1, person 2) opens the form with the stored title, which is
    // selected and typed over.
    onNextModal([&](QDialog *form) {
        formTitle = form->windowTitle();
        auto *title = child<QLineEdit>(form, "PER:TITLE");
        shownTitle = title->text();
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Timber Wolf"));
        QTest::mouseClick(button(form, "OK"), Qt::LeftButton);
    });
    QTest::mouseClick(button(&list, "CHANGE"), Qt::LeftButton);
    QCOMPARE(formTitle, QStringLiteral("Record Will Be Changed"));
    QCOMPARE(shownTitle, QStringLiteral("Grey Wolf"));
    // After the change the same row stays current and shows the new title.
    QCOMPARE(list.browse()->currentRow(), 1);
    QCOMPARE(list.browse()->currentRecord().text(Per::TITLE), QStringLiteral("Timber Wolf"));

    // Delete: no window, the confirmation, then the row is gone.
    presenter.answer(MessageButton::Yes);
    // DELETE opens no form; its only message is the confirmation, answered Yes by the scripted
    // presenter before the click.
    QTest::mouseClick(button(&list, "DELETE"), Qt::LeftButton);
    QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Confirm Delete")});
    QCOMPARE(listedIds(list), (QList<int>{1, 3, 4, 5, 6}));
    // Person 2 is gone and row 1 stays current, now holding person 3.
    QCOMPARE(list.browse()->currentRow(), 1);

    // Declined: nothing changes.
    presenter.answer(MessageButton::No);
    // With No, the list keeps the same five persons.
    QTest::mouseClick(button(&list, "DELETE"), Qt::LeftButton);
    QCOMPARE(listedIds(list), (QList<int>{1, 3, 4, 5, 6}));
}

void TestPersonsList::viewModeLeavesUpdatesOut()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    // In ViewRecord mode, INSERT and DELETE show no message and change no row.
    ctx.request = ViewRecord;
    PersonsListDialog list(ctx, nullptr);
    list.show();
    QTest::mouseClick(button(&list, "INSERT"), Qt::LeftButton);
    QTest::mouseClick(button(&list, "DELETE"), Qt::LeftButton);
    QVERIFY(presenter.shown().isEmpty());
    QCOMPARE(listedIds(list), (QList<int>{1, 2, 3, 4, 5}));
    // Outside selection mode the hidden OK closes as completed.
    button(&list, "OK")->click();
    // The response is read from the dialog itself, since no run call is involved.
    QCOMPARE(list.response(), int(RequestCompleted));
}

void TestPersonsList::identifierPicture()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    QStringList titles;
    // Seventeen persons put identifier 17, a two-digit number, in row 16.
    for (int i = 1; i <= 17; ++i)
        titles.append(QStringLiteral("Person %1").arg(i));
    addPersons(ctx, titles);
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    auto *view = child<QTableView>(&list, "LIST");
    QAbstractItemModel *model = view->model();
    // Column 0 shows identifier 17 as "000-017", column 1 the title.
    QCOMPARE(model->data(model->index(16, 0)).toString(), QStringLiteral("000-017"));
    QCOMPARE(model->data(model->index(16, 1)).toString(), QStringLiteral("Person 17"));
    // The list is never shown here, so the view's property must already report the page loaded
    // after construction.
    QCOMPARE(view->property("trelvanePageLoaded").toBool(), true);
    // Both columns are left-aligned, the identifier as the title.
    for (int column : {0, 1}) {
        const auto alignment = model->data(model->index(16, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
        QCOMPARE(alignment & Qt::AlignHorizontal_Mask, Qt::Alignment(Qt::AlignLeft));
    }
}

void TestPersonsList::keyboardCommands()
{
    // The hide command is a single dbus-send call with these arguments; show is the keyboard path
    // set in init.
    const QStringList hide{QStringLiteral("dbus-send"), QStringLiteral("--type=method_call"),
                           QStringLiteral("--dest=org.onboard.Onboard"), QStringLiteral("/org/onboard/Onboard/Keyboard"),
                           QStringLiteral("org.onboard.Onboard.Keyboard.Hide")};
    const QStringList show{QStringLiteral("onboard")};
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);

    // Tablet mode off: focus starts nothing; the button does; closing hides.
    onNextModal([&](QDialog *list) {
        // With tablet mode off, moving the focus to the list and back to the query starts nothing.
        QCOMPARE(m_started, QList<QStringList>{});
        child<QTableView>(list, "LIST")->setFocus();
        queryEdit(list)->setFocus();
        QCOMPARE(m_started, QList<QStringList>{});
        auto *keyboard = button(list, "KEYBOARD");
        QTest::mouseClick(keyboard, Qt::LeftButton);
        // The keyboard button starts the keyboard and hands the focus back to the query.
        QCOMPARE(m_started, QList<QStringList>{show});
        QCOMPARE(QApplication::focusWidget(), queryEdit(list));
        QTest::mouseClick(button(list, "CANCEL"), Qt::LeftButton);
    });
    ctx.request = SelectRecord;
    PersonsListWindow::run(ctx, nullptr);
    // Closing the list added the hide command after the show.
    QCOMPARE(m_started, (QList<QStringList>{show, hide}));

    // Tablet mode on: the query's focus at opening starts the keyboard, and again on return.
    m_started.clear();
    Glo::setTabletMode(1);
    onNextModal([&](QDialog *list) {
        // With tablet mode on, the query's focus at opening has already started the keyboard once;
        // bringing the focus back from the list starts it a second time.
        QCOMPARE(m_started, QList<QStringList>{show});
        child<QTableView>(list, "LIST")->setFocus();
        queryEdit(list)->setFocus();
        QCOMPARE(m_started, (QList<QStringList>{show, show}));
        list->close();
    });
    ctx.request = SelectRecord;
    PersonsListWindow::run(ctx, nullptr);
    // Only the last entry is checked: closing ends with the hide command.
    QCOMPARE(m_started.last(), hide);
}

// The wheel over the query entry scrolls the list: the entry is no wheel
// target, so the focus stays where it was and, in tablet mode, the on-screen
// keyboard is not started again.
void TestPersonsList::wheelOverTheQueryScrollsTheList()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    QStringList many;
    // Eighty persons give the vertical scroll bar room to move; the numbers are padded to three
    // digits, e.g. "Person 007".
    for (int i = 0; i < 80; ++i)
        many.append(QStringLiteral("Person %1").arg(i, 3, 10, QLatin1Char('0')));
    addPersons(ctx, many);
    Glo::setTabletMode(1);
    int before = -1;
    int after = -1;
    QWidget *focusAfter = nullptr;
    QTableView *table = nullptr;
    int started = -1;
    onNextModal([&](QDialog *list) {
        table = child<QTableView>(list, "LIST");
        table->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(table));
        // The count of started programs is taken once the table has focus, so only starts caused
        // by the wheel event are counted.
        started = int(m_started.size());
        before = table->verticalScrollBar()->value();
        QLineEdit *query = queryEdit(list);
        const QPointF at = QRectF(query->rect()).center();
        // An angle delta of -240 is two standard notches of 120 toward the user, which scrolls
        // down; the event is sent straight to the query entry.
        QWheelEvent down(at, query->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(query, &down);
        after = table->verticalScrollBar()->value();
        focusAfter = QApplication::focusWidget();
        started = int(m_started.size()) - started;
        list->close();
    });
    ctx.request = SelectRecord;
    PersonsListWindow::run(ctx, nullptr);
    // On failure, the message gives both scroll positions.
    QVERIFY2(after > before, qPrintable(QStringLiteral("scrolled from %1 to %2").arg(before).arg(after)));
    QCOMPARE(focusAfter, static_cast<QWidget *>(table));
    QCOMPARE(started, 0);
}

void TestPersonsList::menuOffersOnlySelect()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    // buildMenu returns a new menu, which the unique_ptr deletes when the case ends; in selection
    // mode it has one action, "&Select".
    std::unique_ptr<QMenu> menu(list.browse()->buildMenu(&list));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("&Select"));
}

void TestPersonsList::controls()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    // The error manager's procedure name is saved first. The dialog sets its own while it exists,
    // and the saved one must be back after the inner block destroys the dialog.
    const QString before = ErrorManager::instance().procedure();
    ctx.request = SelectRecord;
    // A response is left set on purpose, to show that constructing the dialog clears both request
    // and response.
    ctx.response = RequestCompleted;
    {
        PersonsListDialog list(ctx, nullptr);
        QCOMPARE(ctx.request, int(NoRequest));
        QCOMPARE(ctx.response, int(NoResponse));
        QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Persons_List_Window"));
        QCOMPARE(button(&list, "CANCEL")->toolTip(), QStringLiteral("Cancel Operation"));
        QCOMPARE(queryEdit(&list)->maxLength(), 255);
        // Every action button must carry an icon; if one lacks it, the button's name is printed.
        for (const char *name : {"FUZZYGO", "FUZZYCLEAR", "KEYBOARD", "SELECT", "INSERT", "CHANGE", "DELETE", "CANCEL"})
            QVERIFY2(!button(&list, name)->icon().isNull(), name);
        QCOMPARE(listedIds(list), QList<int>{}); // an empty file lists nobody
        // With nobody listed there is no row to choose, so SELECT is disabled.
        QVERIFY(!button(&list, "SELECT")->isEnabled());
    }
    QCOMPARE(ErrorManager::instance().procedure(), before);
}

void TestPersonsList::fuzzyOrderSeesWritesFromElsewhere()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    list.show();
    QLineEdit *query = queryEdit(&list);
    QTest::keyClicks(query, QStringLiteral("Wolf"));
    QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
    QCOMPARE(listedIds(list), QList<int>{2});

    // Another window's context renames a person.
    {
        // A second DataContext on the same directory writes the way another window would; it is
        // destroyed before the list queries again.
        DataContext other(dir.path());
        renamePerson(other, 4, QStringLiteral("Brown Wolf"));
    }
    // Go again reads the stored change, so renamed person 4 now joins person 2.
    QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
    QCOMPARE(listedIds(list), (QList<int>{2, 4}));

    // This context adds one through the list's own form.
    onNextModal([&](QDialog *form) {
        QTest::keyClicks(child<QLineEdit>(form, "PER:TITLE"), QStringLiteral("Wolf Spider"));
        QTest::mouseClick(button(form, "OK"), Qt::LeftButton);
    });
    // The person added through the form gets identifier 6 and becomes current in the fuzzy order
    // too.
    QTest::mouseClick(button(&list, "INSERT"), Qt::LeftButton);
    QCOMPARE(listedIds(list), (QList<int>{2, 4, 6})); // all three score 85: reading order
    QCOMPARE(list.browse()->currentRecord().number(Per::ID_PERSON), 6);
}

void TestPersonsList::readAhead_data()
{
    QTest::addColumn<int>("chunk");     // persons read ahead per pass at most
    QTest::addColumn<int>("passes");    // passes of the event loop before the query
    QTest::addColumn<bool>("renamed"); // another context renames person 4 after the read-ahead
    QTest::addColumn<QList<int>>("ids");

    // chunk is the most read ahead per pass, and passes is how many event-loop passes run first.
    // With 0 passes the query starts before anything is read ahead; with 100 the read-ahead must
    // have finished.
    QTest::newRow("all read ahead") << 2 << 100 << false << QList<int>{2};
    QTest::newRow("partly read ahead") << 2 << 1 << false << QList<int>{2};
    QTest::newRow("nothing read ahead") << 2 << 0 << false << QList<int>{2};
    QTest::newRow("one chunk") << 100 << 100 << false << QList<int>{2};
    // A rename by another context must show whether it lands after the read-ahead finished or
    // while persons were still unread.
    QTest::newRow("renamed after reading ahead") << 2 << 100 << true << QList<int>{2, 4};
    QTest::newRow("renamed while reading ahead") << 2 << 1 << true << QList<int>{2, 4};
}

void TestPersonsList::readAhead()
{
    QFETCH(int, chunk);
    QFETCH(int, passes);
    QFETCH(bool, renamed);
    QFETCH(QList<int>, ids);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    // The read-ahead size is set before the dialog is built and reset to 0 once the query has run,
    // so later cases do not inherit it.
    PersonsListDialog::setReadAheadRows(chunk);
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    list.show();
    // The loop stops early once the read-ahead reports done.
    for (int i = 0; i < passes && !list.readAheadDone(); ++i)
        QCoreApplication::processEvents();
    if (passes >= 100)
        QVERIFY(list.readAheadDone());
    if (renamed) {
        DataContext other(dir.path());
        renamePerson(other, 4, QStringLiteral("Brown Wolf"));
    }
    // fuzzyGo is called directly rather than through the Go button.
    queryEdit(&list)->setText(QStringLiteral("Wolf"));
    list.fuzzyGo();
    PersonsListDialog::setReadAheadRows(0);
    QCOMPARE(listedIds(list), ids);
    // Running the query completes the reading, however much was done before.
    QVERIFY(list.readAheadDone());
    // The next query is scored from what was read.
    queryEdit(&list)->setText(QStringLiteral("Fox"));
    list.fuzzyGo();
    // "Fox" lists 1, 3 and 5 in this order: Red Fox, Fox Terrier, Arctic Fox.
    QCOMPARE(listedIds(list), (QList<int>{1, 3, 5}));
}

// Many persons, read in blocks and scored while the rest is read: the list
// shows what scoring every stored person shows, best first, equal scores in
// stored order, however far the read-ahead came and whatever was written.
void TestPersonsList::scoredWhileRead_data()
{
    // BlockRows is the number of persons in one PersonTitles block; the rows place the read-ahead
    // around block edges.
    constexpr int block = int(PersonTitles::BlockRows);
    QTest::addColumn<int>("readAhead"); // persons read ahead before the query
    QTest::addColumn<bool>("renamed");  // another context renames a person after the read-ahead

    QTest::newRow("nothing read ahead") << 0 << false;
    QTest::newRow("part of the first block") << 100 << false;
    // block + 7 ends seven persons into the second block; the next row ends exactly on a block
    // boundary.
    QTest::newRow("into the second block") << block + 7 << false;
    QTest::newRow("two whole blocks") << 2 * block << false;
    // With block + 7 read ahead, the renamed person block + 2 is already held, so the list must
    // replace a title it has read.
    QTest::newRow("renamed while reading ahead") << block + 7 << true;
}

void TestPersonsList::scoredWhileRead()
{
    QFETCH(int, readAhead);
    QFETCH(bool, renamed);
    constexpr int block = int(PersonTitles::BlockRows);
    // With count = 2 * block + 300, the third block is only partly filled, so reading ends
    // mid-block.
    const int count = 2 * block + 300; // two full blocks and part of a third

    // The persons are written once and copied for every case.
    static QTemporaryDir seeded;
    TestDir dir;
    // The lambda runs only when the seed is still missing. In it, wolves maps row indexes to
    // titles, and the person at index i gets identifier i + 1. So indexes block - 1 and block sit
    // on both sides of the first block boundary, and count - 1 is the last person.
    seedOnceAndCopy(seeded, [&] {
        // Wolves of differing scores in every block, some of equal score.
        const QHash<int, QString> wolves{{3, QStringLiteral("Grey Wolf")},
                                         {block - 1, QStringLiteral("Wolf")},
                                         {block, QStringLiteral("Wolfgang")},
                                         {block + 5, QStringLiteral("Red Wolf")},
                                         {2 * block - 1, QStringLiteral("Wolf Spider")},
                                         {2 * block + 10, QStringLiteral("Wolfe")},
                                         {count - 1, QStringLiteral("Wool Folder")}};
        QStringList titles;
        for (int i = 0; i < count; ++i)
            titles.append(wolves.value(i, QStringLiteral("Person %1").arg(i + 1)));
        return titles;
    }, dir);
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    showAndReadAhead(list, ctx, readAhead);
    if (renamed) {
        DataContext other(dir.path());
        // Person block + 2 is the row at index block + 1, titled "Person block + 2" before the
        // rename.
        renamePerson(other, block + 2, QStringLiteral("Wolf Hall"));
    }
    // The other context's rename causes no further reading: exactly readAhead persons are still
    // held.
    QCOMPARE(PersonTitles::of(ctx).size(), qsizetype(readAhead));

    // Every stored person scored in one go, as the yardstick.
    std::vector<FuzzyCandidate> stored;
    // The yardstick scans the store itself, after any rename, and ranks it with rankFuzzy on the
    // default options; the list must show the same identifiers in the same order.
    QCOMPARE(ctx.persons().scan({}, [&](const Record &r) {
        stored.push_back({r.number(Per::ID_PERSON), r.text(Per::TITLE)});
        return true;
    }), StoreStatus::Ok);
    QList<int> expected;
    for (const FuzzyHit &hit : rankFuzzy(QStringLiteral("Wolf"), stored))
        expected.append(stored[size_t(hit.index)].id);
    // At least six persons must match, so the comparison covers wolves from several blocks.
    QVERIFY(expected.size() >= 6);

    QTest::keyClicks(queryEdit(&list), QStringLiteral("Wolf"));
    QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
    QCOMPARE(listedIds(list), expected);
    QVERIFY(list.readAheadDone());
    // After the query, every stored person is held.
    QCOMPARE(PersonTitles::of(ctx).size(), qsizetype(count));
}

// A window context keeps the persons it read for every later opening of
// the list, but a person added, changed or deleted since (by this context or
// another window or program) shows on the next opening.
void TestPersonsList::openingsShareWhatWasRead_data()
{
    // kept is what readAheadDone reports right after the second opening is shown.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept"); // the second opening finds every person read
    QTest::addColumn<QList<int>>("ids");

    QTest::newRow("nothing changed") << QString() << true << QList<int>{2};
    QTest::newRow("renamed elsewhere") << QStringLiteral("rename other") << false << QList<int>{2, 4};
    QTest::newRow("renamed here") << QStringLiteral("rename here") << false << QList<int>{2, 4};
    QTest::newRow("added elsewhere") << QStringLiteral("add other") << false << QList<int>{2, 6};
    // Deleting person 2, Grey Wolf, leaves nobody to match "Wolf".
    QTest::newRow("deleted elsewhere") << QStringLiteral("delete other") << false << QList<int>{};
}

void TestPersonsList::openingsShareWhatWasRead()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    QFETCH(QList<int>, ids);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kTitles);
    // Each opening starts with the state clear, so only Go switches to the fuzzy order; the window
    // is cancelled before the lambda returns what was listed.
    auto openAndQuery = [&](bool *readBeforeQuery) {
        Glo::setFuzzyState(false);
        ctx.request = SelectRecord;
        PersonsListDialog list(ctx, nullptr);
        list.show();
        if (readBeforeQuery)
            *readBeforeQuery = list.readAheadDone();
        QTest::keyClicks(queryEdit(&list), QStringLiteral("Wolf"));
        QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
        const QList<int> listed = listedIds(list);
        QTest::mouseClick(button(&list, "CANCEL"), Qt::LeftButton);
        return listed;
    };
    QCOMPARE(openAndQuery(nullptr), QList<int>{2});

    {
        DataContext other(dir.path());
        // Rows ending in "here" write through the list's own context; the others write through a
        // second context on the same directory.
        DataContext &writer = change.endsWith(QLatin1String("here")) ? ctx : other;
        FileManager &persons = writer.persons();
        if (change.startsWith(QLatin1String("rename"))) {
            renamePerson(writer, 4, QStringLiteral("Brown Wolf"));
        } else if (change.startsWith(QLatin1String("add"))) {
            addPersons(writer, {QStringLiteral("Wolf Spider")});
        } else if (change.startsWith(QLatin1String("delete"))) {
            persons.buffer().setNumber(Per::ID_PERSON, 2);
            QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
            // The deletion goes through the persons relation, after the keyed fetch made person 2
            // current.
            QCOMPARE(writer.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
        }
    }

    bool read = false;
    QCOMPARE(openAndQuery(&read), ids);
    QCOMPARE(read, kept);
}

// Titles of every kind (accented, other scripts, beyond the basic plane,
// empty, as long as a title may be) are held as stored, however the memory
// they are held in is cut and however far the read-ahead came: the list
// shows what scoring every stored person shows.
void TestPersonsList::titlesReadAsStored_data()
{
    QTest::addColumn<int>("regionBytes"); // 0: as the program has it
    QTest::addColumn<int>("readAhead");   // persons read ahead before the query
    QTest::addColumn<QString>("query");

    const int block = int(PersonTitles::BlockRows);
    QTest::newRow("wolf, nothing read ahead") << 0 << 0 << QStringLiteral("Wolf");
    // 64 * 1024 is 65536 bytes per region; the guard in titlesReadAsStored puts back 32 << 20
    // bytes, 32 MiB, afterwards.
    QTest::newRow("wolf, small regions") << 64 * 1024 << 0 << QStringLiteral("Wolf");
    QTest::newRow("wolf, small regions, read ahead into the second block")
        << 64 * 1024 << block + 3 << QStringLiteral("Wolf");
    // "ström" meets the "Åsa Ström" titles, one in every seven persons.
    QTest::newRow("accented query, small regions") << 64 * 1024 << 500 << QStringLiteral("ström");
    // Seven persons read ahead stop inside the first block.
    QTest::newRow("other script") << 0 << 7 << QStringLiteral("狼");
}

void TestPersonsList::titlesReadAsStored()
{
    QFETCH(int, regionBytes);
    QFETCH(int, readAhead);
    QFETCH(QString, query);
    const int block = int(PersonTitles::BlockRows);
    // count = block + 400 gives one full block and part of a second.
    const int count = block + 400; // a full block and part of a second

    static QTemporaryDir seeded;
    TestDir dir;
    // count is captured by value; since the seed is static, every data row sees the same titles.
    seedOnceAndCopy(seeded, [count] {
        QStringList titles;
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i + 1);
            // The seven kinds cycle with i % 7, so every block holds each kind.
            switch (i % 7) {
            case 0: titles.append(QStringLiteral("Åsa Ström ") + n); break;
            case 1: titles.append(QStringLiteral("Zoë Wolf ") + n); break;
            case 2: titles.append(QStringLiteral("狼 %1 灰色").arg(n)); break;
            case 3: titles.append(QStringLiteral("\U0001F43A Wolf ") + n); break; // beyond the basic plane
            // Digits plus w's make exactly 1000 characters: for i = 4, n is "5" followed by 999
            // w's.
            case 4: titles.append(n + QString(1000 - n.size(), QLatin1Char('w'))); break;
            case 5: titles.append(QStringLiteral("Person ") + n); break;
            // Only index 6 gets the empty title; every other row with i % 7 == 6 gets "Wölfin n".
            default: titles.append(i == 6 ? QString() : QStringLiteral("Wölfin ") + n); break; // one empty title
            }
        }
        return titles;
    }, dir);
    // Zero leaves the region size as it is.
    if (regionBytes > 0)
        PersonTitles::setRegionBytes(size_t(regionBytes));
    // The guard puts back 32 << 20 bytes when the case ends, even when a QCOMPARE returns early,
    // so the static setting does not reach later cases.
    auto restore = qScopeGuard([] { PersonTitles::setRegionBytes(size_t(32) << 20); });

    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    ctx.request = SelectRecord;
    PersonsListDialog list(ctx, nullptr);
    showAndReadAhead(list, ctx, readAhead);
    // Before the query, exactly readAhead persons are held.
    QCOMPARE(PersonTitles::of(ctx).size(), qsizetype(readAhead));

    std::vector<FuzzyCandidate> stored;
    std::vector<qint64> positions;
    QCOMPARE(ctx.persons().scan({}, [&](const Record &r) {
        stored.push_back({r.number(Per::ID_PERSON), r.text(Per::TITLE)});
        // Storage positions are recorded too, so each held row can be checked against the record
        // it came from.
        positions.push_back(r.position());
        return true;
    }), StoreStatus::Ok);
    // The scan must see every seeded person, the empty title included.
    QCOMPARE(int(stored.size()), count);
    QList<int> expected;
    for (const FuzzyHit &hit : rankFuzzy(query, stored))
        expected.append(stored[size_t(hit.index)].id);
    QVERIFY(!expected.isEmpty());

    queryEdit(&list)->setText(query); // typed (key clicks type ASCII only)
    QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
    QCOMPARE(listedIds(list), expected);

    // What the list holds is every person as stored, in stored order.
    const PersonTitles &titles = PersonTitles::of(ctx);
    // Besides the ranking, each held row must match the scan in the same place: identifier,
    // position and title, including the 1000-character ones and the empty one.
    QCOMPARE(titles.size(), qsizetype(count));
    for (int row = 0; row < count; ++row) {
        QCOMPARE(titles.id(row), stored[size_t(row)].id);
        QCOMPARE(titles.position(row), positions[size_t(row)]);
        QCOMPARE(titles.title(row).toString(), stored[size_t(row)].title);
    }
}

// QTEST_MAIN provides main: it runs every slot of TestPersonsList with an application object that
// supports widgets.
QTEST_MAIN(TestPersonsList)
// Titles are stored composed; a query pasted in decomposed form ("e" and a
// combining diaeresis) must list exactly what the composed query lists.
void TestPersonsList::decomposedQueryFindsComposedTitles()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    // The titles use composed ë (U+00EB): person 1 is "Zoë Marchetti" and person 3 is "Chloë
    // Vance".
    addPersons(ctx, {QStringLiteral("Zo\u00EB Marchetti"), QStringLiteral("Joel Brandt"), QStringLiteral("Chlo\u00EB Vance")});
    QList<int> lists[2];
    // The second query spells the same word as a plain e followed by U+0308, the combining
    // diaeresis.
    const QString queries[2] = {QStringLiteral("Zo\u00EB"), QStringLiteral("Zoe\u0308")};
    for (int k = 0; k < 2; ++k) {
        // Each pass opens a fresh list with the state clear, so both queries start alike.
        Glo::setFuzzyState(false);
        ctx.request = SelectRecord;
        PersonsListDialog list(ctx, nullptr);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        queryEdit(&list)->setText(queries[k]);
        QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
        QCOMPARE(list.browse()->order(), 2);
        lists[k] = listedIds(list);
    }
    QVERIFY(!lists[0].isEmpty());
    // Person 1 ranks first for the composed query, and the decomposed one must give the identical
    // list.
    QCOMPARE(lists[0].first(), 1);
    QCOMPARE(lists[1], lists[0]);
}

namespace {
// Inserted in order, these get identifiers 1 to 6; suggestion rows name the expected person by
// that identifier, kSuggestionTitles.at(id - 1).
const QStringList kSuggestionTitles{QStringLiteral("Margaret Holloway"), QStringLiteral("Luca Marchetti"),
                                    QStringLiteral("Chidi Okafor"), QStringLiteral("J\u00FCrgen M\u00FCller"),
                                    QStringLiteral("Jos\u00E9 \u00C1lvarez"), QStringLiteral("Anna Stra\u00DFe")};

QStringList suggestionTexts(SuggestionList *suggestions)
{
    QStringList texts;
    // Row 0 is left out: offers start at row 1, which is also where a click picks the first offer.
    for (int row = 1; row < suggestions->count(); ++row)
        texts << suggestions->item(row)->text();
    return texts;
}

// A store of the titles above, the list opened to choose a person in it.
struct TitlesToSuggest {
    // The body runs after the members are built, so ctx already uses dir's path when the persons
    // are added; the state is cleared and the request set to selecting.
    TitlesToSuggest()
    {
        addPersons(ctx, kSuggestionTitles);
        Glo::setFuzzyState(false);
        ctx.request = SelectRecord;
    }
    // dir must stay declared before ctx: members are initialized in declaration order, and ctx
    // reads dir.path().
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx{dir.path()};
};

// Shows `list` and runs `query` through its Go button; false when the list
// did not show.
bool showAndQuery(PersonsListDialog &list, const QString &query)
{
    list.show();
    if (!QTest::qWaitForWindowExposed(&list))
        return false;
    queryEdit(&list)->setText(query);
    QTest::mouseClick(button(&list, "FUZZYGO"), Qt::LeftButton);
    return true;
}
} // namespace

// A query that lists nobody offers up to five persons whose titles come
// close; a click, or Down and Enter from the query, chooses one as selecting
// a row would. The list itself stays empty: its rows, order and threshold
// are the fuzzy order's.
void TestPersonsList::suggestionsWhenNobodyIsListed_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("how"); // "click", "keys" or "" (nothing offered)
    QTest::addColumn<int>("id");
    QTest::newRow("missing letter, clicked") << QStringLiteral("holoway") << "click" << 1;
    QTest::newRow("two missing in a long word, keys") << QStringLiteral("marcheti") << "keys" << 2;
    QTest::newRow("missing letter in a short word") << QStringLiteral("okafr") << "click" << 3;
    // Plain u stands for both ü, and the first offer must still be Jürgen Müller.
    QTest::newRow("umlaut left out") << QStringLiteral("jurgen muller") << "keys" << 4;
    QTest::newRow("accents left out") << QStringLiteral("jose alvarez") << "click" << 5;
    // "strasse" must offer "Anna Straße" first.
    QTest::newRow("sharp s written out") << QStringLiteral("strasse") << "keys" << 6;
    // Two swapped letter pairs and reversed word order must still offer Margaret Holloway first.
    QTest::newRow("swaps, words in another order") << QStringLiteral("hollowya margaert") << "click" << 1;
    // Far from every title: nothing is offered, and the dialog is cancelled.
    QTest::newRow("nothing close") << QStringLiteral("zebra crossing") << "" << 0;
    // Two letters are too short for any offer.
    QTest::newRow("too short") << QStringLiteral("qx") << "" << 0;
}

void TestPersonsList::suggestionsWhenNobodyIsListed()
{
    QFETCH(QString, query);
    QFETCH(QString, how);
    QFETCH(int, id);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, kSuggestionTitles);
    // The buffer is cleared so that the identifier and title afterwards come only from the chosen
    // offer.
    ctx.persons().buffer().clear();
    Glo::setFuzzyState(false);

    onNextModal([&](QDialog *dialog) {
        auto *list = static_cast<PersonsListDialog *>(dialog);
        QTest::keyClicks(queryEdit(list), query);
        // Return in the query and then Go both run; the list must still be empty, in order 2.
        QTest::keyClick(queryEdit(list), Qt::Key_Return); // accepting the query
        QTest::mouseClick(button(list, "FUZZYGO"), Qt::LeftButton);
        QCOMPARE(list->browse()->order(), 2);
        QCOMPARE(listedIds(*list), QList<int>());
        // The offers live in a SuggestionList child named "SUGGESTIONS".
        auto *suggestions = list->findChild<SuggestionList *>(QStringLiteral("SUGGESTIONS"));
        QVERIFY(suggestions);
        if (how.isEmpty()) {
            QVERIFY(!suggestions->isVisible());
            QTest::mouseClick(button(list, "CANCEL"), Qt::LeftButton);
            return;
        }
        QVERIFY(suggestions->isVisible());
        const QStringList offered = suggestionTexts(suggestions);
        // Between one and five offers; on failure, they are printed joined by "|".
        QVERIFY2(!offered.isEmpty() && offered.size() <= 5, qPrintable(offered.join(u'|')));
        // The expected person must be the first offer.
        QCOMPARE(offered.first(), kSuggestionTitles.at(id - 1));
        if (how == QLatin1String("click")) {
            QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {},
                              suggestions->visualItemRect(suggestions->item(1)).center());
        } else {
            // Down in the focused query moves the focus into the offers, where Return chooses the
            // current one.
            queryEdit(list)->setFocus();
            QTest::keyClick(queryEdit(list), Qt::Key_Down);
            QVERIFY(suggestions->hasFocus());
            QTest::keyClick(suggestions, Qt::Key_Return);
        }
        // Choosing an offer closes the dialog, as selecting a row does.
        QVERIFY(!list->isVisible());
    });
    ctx.request = SelectRecord;
    // The run completes when something was chosen and is cancelled otherwise.
    const int expected = how.isEmpty() ? int(RequestCancelled) : int(RequestCompleted);
    QCOMPARE(PersonsListWindow::run(ctx, nullptr), expected);
    if (expected == RequestCompleted) {
        QCOMPARE(ctx.persons().buffer().number(Per::ID_PERSON), id);
        QCOMPARE(ctx.persons().buffer().text(Per::TITLE), kSuggestionTitles.at(id - 1));
    }
    // No message was shown on any path.
    QVERIFY(presenter.shown().isEmpty());
}

// A suggested person deleted by another window before the click is not
// chosen: the list is read again and the suggestion goes.
void TestPersonsList::suggestionOfAPersonDeletedMeanwhile()
{
    TitlesToSuggest store;
    // The structured binding names the fixture's members by reference, so dir, presenter and ctx
    // live as long as store.
    auto &[dir, presenter, ctx] = store;
    PersonsListDialog list(ctx, nullptr);
    QVERIFY(showAndQuery(list, QStringLiteral("okafr")));
    auto *suggestions = list.findChild<SuggestionList *>(QStringLiteral("SUGGESTIONS"));
    QCOMPARE(suggestionTexts(suggestions).value(0), QStringLiteral("Chidi Okafor"));

    // The other context deletes person 3 while the offers still show that person.
    DataContext other(dir.path());
    other.persons().buffer().setNumber(Per::ID_PERSON, 3);
    QCOMPARE(other.persons().fetch(Per::ID_Persons_Key), StoreStatus::Ok);
    QCOMPARE(other.persons().deleteCurrent(), StoreStatus::Ok);

    QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {},
                      suggestions->visualItemRect(suggestions->item(1)).center());
    // The click chooses nobody and the dialog stays open; the offers are rebuilt without the
    // deleted title.
    QVERIFY(list.isVisible()); // nobody chosen
    QVERIFY(!suggestionTexts(suggestions).contains(QStringLiteral("Chidi Okafor")));
}

// The index of suggestions is built once the persons are read, before any
// query lists nobody, and built again when another window adds a person.
void TestPersonsList::suggestionsIndexedWhileNobodyAsks()
{
    TitlesToSuggest store;
    auto &[dir, presenter, ctx] = store;
    {
        PersonsListDialog list(ctx, nullptr);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // QTRY_VERIFY processes events until the index reports ready, within QTest's default
        // timeout; by then every person must be held.
        QTRY_VERIFY(PersonTitles::of(ctx).suggestionsReady());
        QVERIFY(PersonTitles::of(ctx).isComplete());
    }

    // The new person gets identifier 7 through another context, after the index was built; the
    // first dialog is already destroyed.
    DataContext other(dir.path());
    addPersons(other, {QStringLiteral("Wilhelmina Quarrington")});

    PersonsListDialog list(ctx, nullptr);
    // "quarington" lacks one r, so nobody is listed.
    QVERIFY(showAndQuery(list, QStringLiteral("quarington")));
    QCOMPARE(listedIds(list), QList<int>());
    auto *suggestions = list.findChild<SuggestionList *>(QStringLiteral("SUGGESTIONS"));
    // The only offer is the added person, so the index was built again to include it.
    QCOMPARE(suggestionTexts(suggestions), QStringList{QStringLiteral("Wilhelmina Quarrington")});
}

#include "tst_persons_list.moc"
