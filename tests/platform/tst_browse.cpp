// The browse: its model (checked by QAbstractItemModelTester), page loading,
// sort orders, range refill, reselection, update controls, keys and menu.

#include "modaldriver.h"
#include "support/scriptedpresenter.h"
#include "support/windowcase.h"
#include "support/testdir.h"

#include "data/datacontext.h"
#include "platform/browse.h"
#include "platform/dialogunits.h"
#include "base/errormanager.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Speeds up seeding: the data file of `fm` without waiting for the disk.
void fastWrites(DataContext &ctx, FileManager &fm)
{
    QVERIFY(fm.ensureOpened());
    const QByteArray schema = fm.schema().toUtf8();
    const QByteArray pragma = "PRAGMA \"" + schema + "\".synchronous=OFF";
    sqlite3_exec(ctx.connection(), pragma.constData(), nullptr, nullptr, nullptr);
}

void addPersons(DataContext &ctx, int count, const QString &prefix = QStringLiteral("Person"))
{
    // A QCOMPARE failing inside this helper returns only from the helper, so the calling test goes
    // on after it.
    FileManager &persons = ctx.persons();
    fastWrites(ctx, persons);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
        // The title is built from the id primed for insert, so in a fresh store the 17th person is
        // "Fox 17" or "Person 17".
        persons.buffer().setText(Per::TITLE, prefix + QLatin1Char(' ') + QString::number(persons.buffer().number(Per::ID_PERSON)));
        QCOMPARE(persons.insert(), StoreStatus::Ok);
    }
}

void addEvent(DataContext &ctx, qint32 person, const QString &kind)
{
    FileManager &events = ctx.events();
    QCOMPARE(events.primeForInsert(), StoreStatus::Ok);
    events.buffer().setNumber(Eve::ID_PERSON, person);
    events.buffer().setText(Eve::KIND, kind);
    QCOMPARE(events.insert(), StoreStatus::Ok);
}

// Reads only the rows loaded so far; call fetchAll first to see every row.
QList<int> ids(BrowseModel &model, int field = Per::ID_PERSON)
{
    QList<int> list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.record(row).number(field));
    return list;
}

void fetchAll(BrowseModel &model)
{
    // Fetches pages until the model reports no more.
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
}

QList<int> range(int from, int to, int step = 1)
{
    QList<int> list;
    // Both bounds are inclusive in either direction: range(450, 1, -1) is 450 down to 1.
    for (int i = from; step > 0 ? i <= to : i >= to; i += step)
        list.append(i);
    return list;
}

// A list window: the view, a button to click (input for the range check) and the browse.
struct ListWindow {
    // Declared first because members are built in declaration order, and the view and the button
    // need `window` as their parent; `browse` comes last and takes the view.
    QWidget window;
    QTableView *view = new QTableView(&window);
    QPushButton *button = new QPushButton(&window);
    Browse *browse;
    ListWindow(DataContext &ctx, TableId table)
        : browse(new Browse(ctx, table, view))
    {
        view->setGeometry(0, 0, 300, 200);
        button->setGeometry(0, 210, 50, 20);
        window.resize(320, 240);
        window.show();
    }
};

// A list window over `count` persons, by title in stored order, in a
// store of its own.
struct PersonsByTitle {
    // The comma expression seeds the persons before `list` is built; it works because dir,
    // presenter and ctx are declared, and so constructed, before list.
    explicit PersonsByTitle(int count)
        : list((addPersons(ctx, count), ctx), TableId::Persons)
    {
        // One title column and one order with default settings.
        list.browse->addColumn({Per::TITLE, {}, {}, 0, {}, {}});
        list.browse->addOrder({});
    }
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx{dir.path()};
    ListWindow list;
};

} // namespace

class TestBrowse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::failOnFatalMessages(); }

    void modelTester_data();
    void modelTester();
    void pagesLoadAsNeeded();
    void orders_data();
    void orders();
    void columnsUsePictures();
    void dateColumnsAreNeverCut();
    void rangeFollowsItsValue();
    void reselectionAfterRefill();
    void updateControls();
    void keysOnTheList();
    void menuEntries();
    void selectByDoubleClick();
};

void TestBrowse::modelTester_data()
{
    QTest::addColumn<bool>("computed");
    QTest::newRow("keyset") << false;
    QTest::newRow("computed") << true;
}

void TestBrowse::modelTester()
{
    QFETCH(bool, computed);
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, 250);

    BrowseModel model(ctx, TableId::Persons);
    // Attached before the columns are added, so the tester checks those changes too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addColumn({Per::ID_PERSON, QStringLiteral("ID"), QStringLiteral("@P###-###P"), 46, {}, {}});
    model.addColumn({Per::TITLE, QStringLiteral("Title"), QStringLiteral("@s116"), 100, {}, {}});
    BrowseOrder order;
    if (computed)
        order.order = [](const Record &r) { return -double(r.number(Per::ID_PERSON)); };
    model.addOrder(order);
    model.refill();
    fetchAll(model);
    QCOMPARE(model.rowCount(), 250);
    // A new refill drops back to a single page.
    model.refill();
    QCOMPARE(model.rowCount(), BrowseModel::PageSize);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Title"));
}

void TestBrowse::pagesLoadAsNeeded()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, 3000);

    BrowseModel model(ctx, TableId::Persons);
    model.addColumn({Per::ID_PERSON, {}, QStringLiteral("@P###-###P"), 0, {}, {}});
    model.addOrder({});
    model.refill();
    // A refill loads just the first page.
    QCOMPARE(model.rowCount(), BrowseModel::PageSize);
    QVERIFY(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 2 * BrowseModel::PageSize);
    fetchAll(model);
    QCOMPARE(model.rowCount(), 3000);
    QVERIFY(model.atEnd());
    QCOMPARE(ids(model), range(1, 3000));

    // A view scrolled to its end asks for the next pages itself.
    QTableView view;
    view.setModel(&model);
    view.resize(300, 200);
    model.refill();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int before = model.rowCount();
    view.scrollToBottom();
    // Processing events lets the scrolled view request the further pages.
    QCoreApplication::processEvents();
    QVERIFY(model.rowCount() > before);
}

void TestBrowse::orders_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("oddOnly");
    QTest::addColumn<bool>("byOrderFunction");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("file order") << -1 << false << false << false << range(1, 450);
    // The persons' id key, read backwards: 450 down to 1.
    QTest::newRow("key, reversed") << int(Per::ID_Persons_Key) << true << false << false << range(450, 1, -1);
    // The filter applies across all pages: odd ids 1 to 449, 225 rows.
    QTest::newRow("filter over pages") << -1 << false << true << false << range(1, 449, 2);
    // 1000 minus the id, ascending, gives ids descending.
    QTest::newRow("order function") << -1 << false << false << true << range(450, 1, -1);
    QTest::newRow("order function and filter") << -1 << false << true << true << range(449, 1, -2);
}

void TestBrowse::orders()
{
    QFETCH(int, key);
    QFETCH(bool, reverse);
    QFETCH(bool, oddOnly);
    QFETCH(bool, byOrderFunction);
    QFETCH(QList<int>, expected);

    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, 450);

    BrowseModel model(ctx, TableId::Persons);
    model.addColumn({Per::ID_PERSON, {}, {}, 0, {}, {}});
    // addOrder returns the order's number, starting at 1, which setOrder later takes.
    QCOMPARE(model.addOrder({}), 1);
    BrowseOrder order;
    order.key = key;
    order.reverse = reverse;
    if (oddOnly)
        order.filter = [](const Record &r) { return r.number(Per::ID_PERSON) % 2 == 1; };
    if (byOrderFunction)
        order.order = [](const Record &r) { return 1000.0 - r.number(Per::ID_PERSON); };
    QCOMPARE(model.addOrder(order), 2);
    model.setOrder(2);
    model.refill();
    // The first page is cut to PageSize when the expected list is longer.
    QCOMPARE(model.rowCount(), qMin(int(expected.size()), BrowseModel::PageSize));
    fetchAll(model);
    QCOMPARE(ids(model), expected);

    // Back to order 1: every person in stored order.
    model.setOrder(1);
    model.refill();
    fetchAll(model);
    QCOMPARE(ids(model), range(1, 450));
}

void TestBrowse::columnsUsePictures()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    addPersons(ctx, 17, QStringLiteral("Fox"));

    BrowseModel model(ctx, TableId::Persons);
    model.addColumn({Per::ID_PERSON, {}, QStringLiteral("@P###-###P"), 46, {}, {}});
    model.addColumn({Per::TITLE, {}, QStringLiteral("@s4"), 0, {}, {}});
    // Field -1 with a function makes a computed column: "Fox 17" becomes "FOX 17".
    model.addColumn({-1, {}, {}, 0, [](const Record &r) { return r.text(Per::TITLE).toUpper(); }, {}});
    model.addOrder({});
    model.refill();
    // The picture turns 17 into "000-017"; "@s4" cuts "Fox 17" to "Fox ".
    QCOMPARE(model.data(model.index(16, 0)).toString(), QStringLiteral("000-017"));
    QCOMPARE(model.data(model.index(16, 1)).toString(), QStringLiteral("Fox "));
    QCOMPARE(model.data(model.index(16, 2)).toString(), QStringLiteral("FOX 17"));
    // The number column is aligned right and the text column left.
    QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
    QCOMPARE(model.columnWidth(0), 46);
}

void TestBrowse::dateColumnsAreNeverCut()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    ListWindow list(ctx, TableId::Events);
    // A date column narrower than its text, a text column at its own width
    // (not the last one, which stretches).
    list.browse->addColumn({Eve::DATE, {}, QStringLiteral("@d6"), 10, {}, {}});
    list.browse->addColumn({Eve::KIND, {}, QStringLiteral("@s35"), 40, {}, {}});
    list.browse->addColumn({Eve::ID_PERSON, {}, {}, 40, {}, {}});
    const QFontMetrics before(list.view->font());
    QVERIFY(list.view->columnWidth(0) > before.horizontalAdvance(QStringLiteral("28/12/2000")));
    // The text column keeps its own width, converted from dialog units in the view's font.
    QCOMPARE(list.view->columnWidth(1), DialogUnits(list.view->font()).x(40));

    // A larger font later (as a style sheet may bring) widens the date column again.
    QFont larger = list.view->font();
    larger.setPointSize(larger.pointSize() * 2);
    // Changing the font is expected to widen the date column again for the new metrics.
    list.view->setFont(larger);
    QVERIFY(list.view->columnWidth(0) > QFontMetrics(larger).horizontalAdvance(QStringLiteral("28/12/2000")));
}

void TestBrowse::rangeFollowsItsValue()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx(dir.path());
    // Person 1 gets a1 and a2, person 2 gets b1, b2 and b3.
    addPersons(ctx, 2); // the events' persons
    addEvent(ctx, 1, QStringLiteral("a1"));
    addEvent(ctx, 2, QStringLiteral("b1"));
    addEvent(ctx, 1, QStringLiteral("a2"));
    addEvent(ctx, 2, QStringLiteral("b2"));
    addEvent(ctx, 2, QStringLiteral("b3"));

    ListWindow list(ctx, TableId::Events);
    qint32 current = 1;
    list.browse->addColumn({Eve::KIND, {}, {}, 0, {}, {}});
    BrowseOrder byPerson;
    byPerson.key = Eve::Events_ID_Person_Key;
    list.browse->addOrder(byPerson);
    // The range is a function that is read again, so changing `current` changes which events the
    // list shows.
    list.browse->setRange([&current] { return QVariant(current); });
    list.browse->refill(true);
    list.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.window));
    QCOMPARE(ids(*list.browse->model(), Eve::ID_PERSON), (QList<int>{1, 1}));

    QSignalSpy selections(list.browse, &Browse::newSelection);
    // Nothing changed: an event passes without a refill.
    QTest::mouseClick(list.button, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(selections.size(), 0);

    // The value changes during an event: the list follows at its end.
    connect(list.button, &QPushButton::clicked, list.browse, [&current] { current = 2; });
    QTest::mouseClick(list.button, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(ids(*list.browse->model(), Eve::ID_PERSON), (QList<int>{2, 2, 2}));
    QCOMPARE(selections.size(), 1);
    QCOMPARE(selections.first().first().toInt(), 0);
    QCOMPARE(list.browse->model()->rangeValue(), QVariant(2));

    // Changed outside any event: refreshIfRangeChanged() refills at once.
    current = 3;
    QVERIFY(list.browse->refreshIfRangeChanged());
    QCOMPARE(list.browse->model()->rowCount(), 0);
    QCOMPARE(selections.last().first().toInt(), -1);
    QVERIFY(!list.browse->refreshIfRangeChanged());
}

void TestBrowse::reselectionAfterRefill()
{
    PersonsByTitle fixture(300);
    auto &[dir, presenter, ctx, list] = fixture;
    // refill(true) starts from the top, at row 0.
    list.browse->refill(true);
    QCOMPARE(list.browse->currentRow(), 0);

    QSignalSpy selections(list.browse, &Browse::newSelection);
    list.browse->setCurrentRow(5);
    QCOMPARE(selections.size(), 1);
    QCOMPARE(selections.last().first().toInt(), 5);

    // A plain refill keeps row 5, which is id 6, and reports it again.
    list.browse->refill();
    QCOMPARE(selections.size(), 2); // reported once again after the refill
    QCOMPARE(selections.last().first().toInt(), 5);
    QCOMPARE(list.browse->currentRecord().number(Per::ID_PERSON), 6);

    // A highlighted record beyond the first page is found again.
    fetchAll(*list.browse->model());
    list.browse->setCurrentRow(250);
    const qint32 id = list.browse->currentRecord().number(Per::ID_PERSON);
    list.browse->refill();
    QCOMPARE(list.browse->currentRecord().number(Per::ID_PERSON), id);

    // Gone from the file: the row that took its place is highlighted.
    ctx.persons().buffer().setNumber(Per::ID_PERSON, 7);
    QCOMPARE(ctx.persons().fetch(Per::ID_Persons_Key), StoreStatus::Ok);
    list.browse->setCurrentRow(6);
    QCOMPARE(ctx.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
    list.browse->refill();
    QCOMPARE(list.browse->currentRow(), 6);
    QCOMPARE(list.browse->currentRecord().number(Per::ID_PERSON), 8);

    // From the top.
    list.browse->refill(true);
    QCOMPARE(list.browse->currentRow(), 0);
}

void TestBrowse::updateControls()
{
    PersonsByTitle fixture(3);
    auto &[dir, presenter, ctx, list] = fixture;
    auto *insert = new QPushButton(&list.window);
    auto *change = new QPushButton(&list.window);
    auto *remove = new QPushButton(&list.window);
    list.browse->setUpdateControls(insert, change, remove);

    struct Call {
        int request;
        QString bufferTitle;
    };
    QList<Call> calls;
    int answer = RequestCompleted;
    // Records the request and the buffer title, clears the request, acts on the persons only when
    // the answer is RequestCompleted, and returns that answer.
    list.browse->setUpdateProcedure([&](DataContext &c, QWidget *) {
        calls.append({c.request, c.persons().buffer().text(Per::TITLE)});
        const int request = c.request;
        c.request = NoRequest;
        FileManager &persons = c.persons();
        if (answer == RequestCompleted) {
            if (request == InsertRecord) {
                persons.primeForInsert();
                persons.buffer().setText(Per::TITLE, QStringLiteral("Inserted"));
                persons.insert();
            } else if (request == ChangeRecord) {
                persons.buffer().setText(Per::TITLE, QStringLiteral("Changed"));
                persons.update();
            } else if (request == DeleteRecord) {
                c.relation(TableId::Persons).deleteRecord(false);
            }
        }
        c.response = answer;
        return answer;
    });
    list.browse->refill(true);
    QSignalSpy updated(list.browse, &Browse::updated);

    // Insert: a cleared buffer; afterwards the new record is highlighted.
    ctx.persons().buffer().setText(Per::TITLE, QStringLiteral("left over"));
    QTest::mouseClick(insert, Qt::LeftButton);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].request, int(InsertRecord));
    QCOMPARE(calls[0].bufferTitle, QString());
    QCOMPARE(list.browse->model()->rowCount(), 4);
    QCOMPARE(list.browse->currentRecord().text(Per::TITLE), QStringLiteral("Inserted"));
    QCOMPARE(updated.last().at(0).toInt(), int(InsertRecord));
    QCOMPARE(updated.last().at(1).toInt(), int(RequestCompleted));

    // Change: the highlighted record, read afresh.
    list.browse->setCurrentRow(1);
    QTest::mouseClick(change, Qt::LeftButton);
    QCOMPARE(calls.last().request, int(ChangeRecord));
    // Row 1 is id 2, read afresh into the buffer as "Person 2".
    QCOMPARE(calls.last().bufferTitle, QStringLiteral("Person 2"));
    QCOMPARE(list.browse->currentRow(), 1);
    QCOMPARE(list.browse->currentRecord().text(Per::TITLE), QStringLiteral("Changed"));

    // Cancelled delete keeps everything; completed delete removes the row.
    answer = RequestCancelled;
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(list.browse->model()->rowCount(), 4);
    QCOMPARE(updated.last().at(1).toInt(), int(RequestCancelled));
    answer = RequestCompleted;
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(calls.last().request, int(DeleteRecord));
    // The delete goes to row 1, now titled "Changed", and row 1 stays highlighted.
    QCOMPARE(calls.last().bufferTitle, QStringLiteral("Changed"));
    QCOMPARE(list.browse->model()->rowCount(), 3);
    QCOMPARE(list.browse->currentRow(), 1);

    // An empty list disables change and delete.
    while (list.browse->model()->rowCount() > 0) {
        list.browse->setCurrentRow(0);
        QTest::mouseClick(remove, Qt::LeftButton);
    }
    QVERIFY(!change->isEnabled());
    QVERIFY(!remove->isEnabled());
    QVERIFY(insert->isEnabled());
}

void TestBrowse::keysOnTheList()
{
    PersonsByTitle fixture(3);
    auto &[dir, presenter, ctx, list] = fixture;
    auto *insert = new QPushButton(&list.window);
    auto *change = new QPushButton(&list.window);
    auto *remove = new QPushButton(&list.window);
    list.browse->setUpdateControls(insert, change, remove);
    QList<int> requests;
    list.browse->setUpdateProcedure([&](DataContext &c, QWidget *) {
        requests.append(c.request);
        return int(RequestCancelled);
    });
    list.browse->refill(true);

    // Insert, Return and Delete map to the three requests; the procedure cancels each one.
    QTest::keyClick(list.view, Qt::Key_Insert);
    QTest::keyClick(list.view, Qt::Key_Return);
    QTest::keyClick(list.view, Qt::Key_Delete);
    QCOMPARE(requests, (QList<int>{InsertRecord, ChangeRecord, DeleteRecord}));

    // With a select control, Enter selects.
    auto *select = new QPushButton(&list.window);
    list.browse->setSelectControl(select);
    QSignalSpy selected(list.browse, &Browse::selected);
    list.browse->setCurrentRow(2);
    // With a select control, keypad Enter selects without a request and puts row 2, "Person 3", in
    // the buffer.
    QTest::keyClick(list.view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(ctx.persons().buffer().text(Per::TITLE), QStringLiteral("Person 3"));
    QCOMPARE(requests.size(), 3);
}

void TestBrowse::menuEntries()
{
    PersonsByTitle fixture(2);
    auto &[dir, presenter, ctx, list] = fixture;
    auto *insert = new QPushButton(&list.window);
    auto *select = new QPushButton(&list.window);
    list.browse->setUpdateControls(insert, nullptr, nullptr);
    list.browse->setSelectControl(select);
    QList<int> requests;
    list.browse->setUpdateProcedure([&](DataContext &c, QWidget *) {
        requests.append(c.request);
        return int(RequestCancelled);
    });
    list.browse->refill(true);

    auto texts = [&] {
        // A fresh menu is built on every call and deleted by unique_ptr.
        std::unique_ptr<QMenu> menu(list.browse->buildMenu(&list.window));
        QStringList list;
        for (QAction *a : menu->actions())
            list.append(a->text());
        return list;
    };
    // Only an insert control is given for updating, yet View is listed, and the select control
    // adds Select.
    QCOMPARE(texts(), (QStringList{QStringLiteral("&Insert"), QStringLiteral("&View"), QStringLiteral("&Select")}));
    list.browse->setMenuEntries(Browse::MenuSelect);
    QCOMPARE(texts(), QStringList{QStringLiteral("&Select")});

    // A right click opens the menu; choosing "View" calls the procedure in view mode.
    list.browse->setMenuEntries(Browse::MenuView | Browse::MenuSelect);
    list.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.window));
    QStringList shown;
    // The queued call runs inside the menu's own loop once it is open, records its entries and
    // triggers View with Return.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions()) {
            shown.append(a->text());
            if (a->text() == QLatin1String("&View"))
                menu->setActiveAction(a);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QRect row = list.view->visualRect(list.browse->model()->index(1, 0));
    // The left click highlights row 1 before the context menu opens.
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, row.center());
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row.center(), list.view->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(list.view->viewport(), &rightClick);
    QCOMPARE(shown, (QStringList{QStringLiteral("&View"), QStringLiteral("&Select")}));
    // View is the one request made.
    QCOMPARE(requests, QList<int>{ViewRecord});
}

void TestBrowse::selectByDoubleClick()
{
    PersonsByTitle fixture(4);
    auto &[dir, presenter, ctx, list] = fixture;
    auto *select = new QPushButton(&list.window);
    list.browse->setSelectControl(select);
    list.browse->refill(true);
    list.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list.window));
    QSignalSpy selected(list.browse, &Browse::selected);

    const QRect row = list.view->visualRect(list.browse->model()->index(2, 0));
    // A click and then a double click on row 2 select id 3; the select button on row 0 then
    // selects id 1.
    QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list.view->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(selected.size(), 1);
    QCOMPARE(ctx.persons().buffer().number(Per::ID_PERSON), 3);

    list.browse->setCurrentRow(0);
    QTest::mouseClick(select, Qt::LeftButton);
    QCOMPARE(selected.size(), 2);
    QCOMPARE(ctx.persons().buffer().number(Per::ID_PERSON), 1);
}

QTEST_MAIN(TestBrowse)
#include "tst_browse.moc"
