// The dossier window as a whole: its controls at opening, choosing the
// person through the person list, several windows sharing the current
// person, adding a relationship, the banner link and the window's lifetime.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "open_dossier.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "data/datetime.h"
#include "dossier/dossier_window.h"
#include "dossier/events_panel.h"
#include "dossier/main_trelvane.h"
#include "dossier/pictures_panel.h"
#include "dossier/pin_strip.h"
#include "dossier/quick_facts.h"
#include "dossier/relationship_panel.h"
#include "platform/browse.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/dialogunits.h"
#include "platform/filedialogs.h"
#include "platform/imageview.h"
#include "platform/launcher.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QtTest>
#include <memory>
#include <optional>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Counts every row of a browse list. A model that fetches lazily reports only the rows loaded so
// far, so fetchMore is called until canFetchMore says no, and only then is rowCount read. An empty
// list skips the loop and gives 0.
int rowsOf(Browse *list)
{
    BrowseModel *model = list->model();
    while (model->canFetchMore({}))
        model->fetchMore({});
    return model->rowCount();
}

// Rows of `table` whose `field` holds `value`, read through a context of the test's own.
int rowsNaming(TableId table, const char *field, qint32 value)
{
    // The field index is looked up once from the table definition, and each record's number at
    // that index is compared with value. For example, Events records with ID_PERSON 2, 2 and 5
    // give 2 when value is 2 and 0 when value is 9. The callback returns true for every record.
    DataContext reader;
    ScanOptions options;
    int rows = 0;
    const int index = tableDef(table).fieldIndex(field);
    reader.file(table).scan(options, [&](const Record &r) {
        rows += r.number(index) == value ? 1 : 0;
        return true;
    });
    return rows;
}

// Finds the push button by object name anywhere under parent and left-clicks it. A missing button
// fails with its name as the message, and the click is not attempted.
void clickButton(QWidget *parent, const char *name)
{
    auto *button = named<QPushButton>(parent, QLatin1String(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Reads column 2 of each row of the events panel's list, trimmed, in row order. One stored event
// of kind "moved" gives {"moved"}. Unlike rowsOf, it fetches no more rows, so only rows the model
// already holds are read.
QStringList eventKinds(DossierWindow &window)
{
    QStringList kinds;
    QAbstractItemModel *model = window.eventsPanel()->list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        kinds.append(model->index(row, 2).data().toString().trimmed());
    return kinds;
}

} // namespace

// Each test function builds its own TestDir and ScriptedPresenter. init calls Glo::reset before
// every one, so each test starts from Glo's reset state rather than the person or title another
// test made current.
class TestDossierWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Glo::reset(); }
    void controlsAtOpening();
    void choosePerson_data();
    void choosePerson();
    void windowsShareTheCurrentPerson();
    void addingARelationship_data();
    void addingARelationship();
    void personDeletedInTheListClearsTheDossier();
    void bannerLinkOpensTheWebSite();
    void placeholdersFromTheWorkingDirectory();
    void startOpensSeveralWindowsInTheArea();
};

// Opens the window with no person chosen and checks four things: the controls by object name,
// which of them start hidden, the placeholder images and how they are fitted, and the minimum
// size.
void TestDossierWindow::controlsAtOpening()
{
    TestDir dir;
    ScriptedPresenter presenter;
    auto window = openDossier();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Main_Encyclopedia_Window"));
    // While the window lives, the error manager's current procedure names the window's procedure.
    // The check after window.reset shows the window gives that name up when it is destroyed.
    QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Main_Trelvane"));
    const QStringList names{
        QStringLiteral("MENUBAR1"), QStringLiteral("WEBLINK"), QStringLiteral("GLO:TITLE"), QStringLiteral("PERSONS"),
        QStringLiteral("PREVIOUS_PAGE"), QStringLiteral("NEXT_PAGE"), QStringLiteral("VIEWER"), QStringLiteral("MEDIA"),
        QStringLiteral("PICS_LIST"), QStringLiteral("ADD_MEDIA"), QStringLiteral("INSERT:2"), QStringLiteral("DELETE:2"),
        QStringLiteral("CHANGE:2"), QStringLiteral("PIN"), QStringLiteral("ANALIZE"), QStringLiteral("CHANGE:4"),
        QStringLiteral("INITIALPLAY"), QStringLiteral("PAUSE"), QStringLiteral("STOP"), QStringLiteral("3SBACK"),
        QStringLiteral("3SFORWARD"), QStringLiteral("MUTE"), QStringLiteral("MINUSVOL"), QStringLiteral("MOREVOL"),
        QStringLiteral("SLOWER"), QStringLiteral("FASTER"), QStringLiteral("INFO"), QStringLiteral("PICINF:INFORMATION"),
        QStringLiteral("INSERT:3"), QStringLiteral("CHANGE:3"), QStringLiteral("DELETE:3"),
        QStringLiteral("PREV_REL_R"), QStringLiteral("NEXT_REL_R"), QStringLiteral("ADD_RELATIONSHIP"),
        QStringLiteral("PREV_REL_L"), QStringLiteral("NEXT_REL_L"), QStringLiteral("LIST"), QStringLiteral("INSERT"),
        QStringLiteral("CHANGE"), QStringLiteral("DELETE"), QStringLiteral("QUICK_FACTS_TEXT")};
    // Each expected name must match a widget somewhere under the window; a missing one fails with
    // that name as the message.
    for (const QString &name : names)
        QVERIFY2(window->findChild<QWidget *>(name), qPrintable(name));
    // Seventeen image views: main, six pins, ten relationship slots.
    QCOMPARE(window->findChildren<ImageView *>().size(), 17);
    // Besides the main "VIEWER", the other views are named VIEWER:2 to VIEWER:17. That is sixteen
    // names, and with the main view it makes the seventeen counted above.
    for (int n = 2; n <= 17; ++n)
        QVERIFY2(named<ImageView>(window.get(), QStringLiteral("VIEWER:%1").arg(n)), qPrintable(QString::number(n)));
    // isHidden is checked rather than isVisible because the window is never shown on screen here.
    // isHidden is true only for widgets hidden explicitly, while isVisible would be false for
    // every child of an unshown window.
    for (const char *hidden : {"MEDIA", "CHANGE:2", "CHANGE:4", "INITIALPLAY", "SLOWER", "FASTER", "WEBLINK",
                               "PREV_REL_R", "PREV_REL_L", "PREVIOUS_PAGE", "NEXT_PAGE"})
        QVERIFY2(named<QWidget>(window.get(), QLatin1String(hidden))->isHidden(), hidden);
    // On both relationship panels the previous buttons start hidden, as listed above, while the
    // next buttons are not hidden.
    QVERIFY(!window->rightPanel()->nextButton()->isHidden());
    QVERIFY(!window->leftPanel()->nextButton()->isHidden());
    // Placeholders loaded: main view fitted, the relationship slots too; labels and quick facts empty.
    auto *main = named<ImageView>(window.get(), QStringLiteral("VIEWER"));
    QCOMPARE(main->image().size(), QSize(570, 320));
    QCOMPARE(main->fit(), ImageView::Fit::Whole);
    // The two relationship panels fit their slots differently: the right panel by width, the left
    // panel by height.
    QCOMPARE(window->rightPanel()->view(0)->fit(), ImageView::Fit::Width);
    QCOMPARE(window->leftPanel()->view(0)->fit(), ImageView::Fit::Height);
    // The pin slots show the placeholder drawn for their size, fitted whole.
    QCOMPARE(window->pinStrip()->view(0)->image().size(), QSize(120, 78));
    QCOMPARE(window->pinStrip()->view(0)->fit(), ImageView::Fit::Whole);
    QVERIFY(window->rightPanel()->titleLabel(0)->text().isEmpty());
    QVERIFY(window->quickFacts()->toPlainText().isEmpty());
    QVERIFY(window->quickFacts()->isReadOnly());
    // The design size, 798 x 431 dialog units of the window's font, is the smallest size.
    const DialogUnits units(window->font());
    QCOMPARE(window->minimumSize(), units.size(798, 431));

    window.reset();
    // Only inequality is checked, because which procedure name is current after the window closes
    // is not asserted here.
    QVERIFY(ErrorManager::instance().procedure() != QStringLiteral("Main_Trelvane"));
}

// Two rows: one selects the second person in the list, the other cancels the list, in which case
// the window must keep the first person.
void TestDossierWindow::choosePerson_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("person chosen") << true;
    QTest::newRow("list cancelled") << false;
}

void TestDossierWindow::choosePerson()
{
    QFETCH(bool, choose);
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    // Two people, one relationship stored with second as the person and first as the related one,
    // and one dated event each. This lets the events list, the panels and the quick facts each
    // show which person is on display.
    const qint32 first = addPerson(store, QStringLiteral("Harbour Office"));
    const qint32 second = addPerson(store, QStringLiteral("North Pier"));
    addRelationship(store, {second, first, QStringLiteral("tenant"), QString(), QStringLiteral("landlord"),
                            QStringLiteral("Harbour Office"), QStringLiteral("North Pier")});
    QVERIFY(addEvent(store, second, storeDate(QDate(2020, 5, 17)), QStringLiteral("opened"), QString()));
    QVERIFY(addEvent(store, first, storeDate(QDate(2021, 1, 2)), QStringLiteral("moved"), QString()));

    auto window = openDossier();
    QVERIFY(window);
    // The person is made current through Glo, and then both refreshes are run. The second-window
    // test shows that refreshDossier is the step that fills the panels.
    Glo::setCurrentPerson(first, QStringLiteral("Harbour Office"));
    window->refreshWindow();
    window->refreshDossier();
    QCOMPARE(eventKinds(*window), QStringList{QStringLiteral("moved")});

    // The handler is registered before the click that opens the list. The modal list runs its own
    // loop, so the click does not return until the list has closed.
    whenModal(QStringLiteral("Persons_List_Window"), [&](QDialog *list) {
        QVERIFY(choose ? selectInPersonList(list, second) : cancelPersonList(list));
    });
    QTest::mouseClick(named<QPushButton>(window.get(), QStringLiteral("PERSONS")), Qt::LeftButton);
    // Pending events are processed before checking, so any update posted while the list closed has
    // run.
    QCoreApplication::processEvents();

    if (choose) {
        // With second current, the stored relationship is seen from its person's side. It fills
        // the right panel with Harbour Office and role "landlord", and the quick facts count one
        // link.
        QCOMPARE(Glo::currentPersonId(), second);
        QCOMPARE(Glo::title(), QStringLiteral("North Pier"));
        QCOMPARE(window->titleLabel()->text(), QStringLiteral("North Pier"));
        QCOMPARE(window->rightPanel()->titleLabel(0)->text(), QStringLiteral("Harbour Office"));
        QCOMPARE(window->rightPanel()->roleLabel(0)->text(), QStringLiteral("landlord"));
        QCOMPARE(window->quickFacts()->toPlainText(),
                 QStringLiteral("North Pier is linked to 1 other cases or individuals "));
        QCOMPARE(eventKinds(*window), QStringList{QStringLiteral("opened")});
        QCOMPARE(window->eventsPanel()->list()->model()->index(0, 0).data().toString(), QStringLiteral("17/05/2020"));
    } else {
        // When the list is cancelled, first stays current. From first's side the same relationship
        // appears in the left panel instead, showing North Pier.
        QCOMPARE(Glo::currentPersonId(), first);
        QCOMPARE(window->titleLabel()->text(), QStringLiteral("Harbour Office"));
        QCOMPARE(window->leftPanel()->titleLabel(0)->text(), QStringLiteral("North Pier"));
        QCOMPARE(window->quickFacts()->toPlainText(),
                 QStringLiteral("Harbour Office is linked to 1 other cases or individuals "));
        QCOMPARE(eventKinds(*window), QStringList{QStringLiteral("moved")});
    }
    // Neither row shows any message through the presenter.
    QVERIFY(presenter.shown().isEmpty());
}

void TestDossierWindow::windowsShareTheCurrentPerson()
{
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    const qint32 first = addPerson(store, QStringLiteral("First"));
    const qint32 second = addPerson(store, QStringLiteral("Second"));
    addRelationship(store, {first, second, QStringLiteral("knows"), QString(), QString(), QStringLiteral("Second"),
                            QStringLiteral("First")});
    // Both events are stored with date 0 because only their kinds are compared in this test.
    QVERIFY(addEvent(store, first, 0, QStringLiteral("first's event"), QString()));
    QVERIFY(addEvent(store, second, 0, QStringLiteral("second's event"), QString()));

    auto windowA = openDossier();
    QVERIFY(windowA);
    Glo::setCurrentPerson(first, QStringLiteral("First"));
    windowA->refreshWindow();
    windowA->refreshDossier();

    // A second window opened now shows the person's title and lists, not its panels.
    auto windowB = openDossier();
    QVERIFY(windowB);
    QCOMPARE(windowB->titleLabel()->text(), QStringLiteral("First"));
    QCOMPARE(eventKinds(*windowB), QStringList{QStringLiteral("first's event")});
    // A count of 0 and empty quick facts show that the panels are not built when the window opens.
    // They are filled only once refreshDossier runs on this window.
    QCOMPARE(windowB->rightPanel()->count(), 0);
    QVERIFY(windowB->quickFacts()->toPlainText().isEmpty());
    windowB->refreshDossier();
    QCOMPARE(windowB->rightPanel()->titleLabel(0)->text(), QStringLiteral("Second"));

    // Window A chooses another person (a click on its slot).
    QTest::mouseClick(windowA->rightPanel()->view(0), Qt::LeftButton, {}, QPoint(5, 5));
    // The click makes the slot's person current, and window A's events follow at once, without the
    // event loop running.
    QCOMPARE(Glo::currentPersonId(), second);
    QCOMPARE(eventKinds(*windowA), QStringList{QStringLiteral("second's event")});

    // Window B follows at its next event; its panels keep the person they had.
    QCoreApplication::processEvents();
    QCOMPARE(eventKinds(*windowB), QStringList{QStringLiteral("second's event")});
    // Window B's title and events move to Second, but its quick facts still describe First. Its
    // right panel still shows Second only because Second was First's related person.
    QCOMPARE(windowB->titleLabel()->text(), QStringLiteral("Second"));
    QCOMPARE(windowB->rightPanel()->titleLabel(0)->text(), QStringLiteral("Second"));
    QCOMPARE(windowB->quickFacts()->toPlainText(), QStringLiteral("First is linked to 1 other cases or individuals "));
}

void TestDossierWindow::addingARelationship_data()
{
    // Two rows: the person list selects Other and the form is saved with a kind, or both the list
    // and the form are cancelled.
    QTest::addColumn<bool>("complete");
    QTest::newRow("person chosen and stored") << true;
    QTest::newRow("list and form cancelled") << false;
}

void TestDossierWindow::addingARelationship()
{
    QFETCH(bool, complete);
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    const qint32 me = addPerson(store, QStringLiteral("Me"));
    const qint32 other = addPerson(store, QStringLiteral("Other"));
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(me, QStringLiteral("Me"));
    // Me's panels are built now, before a third person and relationship are written straight to
    // the store.
    window->refreshDossier();
    // Written by someone else meanwhile: shows after the form because the panels are rebuilt.
    const qint32 third = addPerson(store, QStringLiteral("Third"));
    // Third is the person and Me the related one, so from Me's side the relationship belongs in
    // the left panel. The check after the form finds it there in both rows.
    addRelationship(store, {third, me, QStringLiteral("cousin"), QStringLiteral("cousin"), QString(),
                            QStringLiteral("Me"), QStringLiteral("Third")});

    // Scripts the person list that the relationship form opens: select Other, or cancel.
    PersonListScript lists;
    if (complete)
        lists.select(other);
    else
        lists.cancel();
    QString formTitle;
    whenModal(QStringLiteral("Update_Relationships"), [&](QDialog *form) {
        formTitle = form->windowTitle();
        // The identifier is 0: the person list opens by itself.
        QTRY_VERIFY(lists.opened() == 1 && test::openDialog() == form);
        if (complete) {
            auto *kind = named<QLineEdit>(form, QStringLiteral("REL:KIND"));
            QTest::keyClicks(kind, QStringLiteral("friend"));
            QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
        } else {
            QTest::mouseClick(named<QPushButton>(form, QStringLiteral("CANCEL")), Qt::LeftButton);
        }
    });
    QTest::mouseClick(named<QPushButton>(window.get(), QStringLiteral("ADD_RELATIONSHIP")), Qt::LeftButton);

    // The title is checked in both rows, so the form opens for adding even when the person list is
    // cancelled.
    QCOMPARE(formTitle, QStringLiteral("Record Will Be Added"));
    QCOMPARE(window->leftPanel()->titleLabel(0)->text(), QStringLiteral("Third"));
    if (complete) {
        // Saving rebuilds the panels. The right panel gains Other with kind "friend", and the
        // table holds two rows: Third's and the new one.
        QCOMPARE(window->rightPanel()->count(), 1);
        QCOMPARE(window->rightPanel()->titleLabel(0)->text(), QStringLiteral("Other"));
        QCOMPARE(window->rightPanel()->kindLabel(0)->text(), QStringLiteral("friend"));
        QCOMPARE(countRows(store, TableId::Relationships), 2);
        std::optional<Record> added;
        store.relationships().scan({}, [&](const Record &r) {
            // Only the new record has Me as its person, since Third's record has Third as the
            // person. So at most one record is kept.
            if (r.number(Rel::ID_PERSON) == me)
                added = r;
            return true;
        });
        QVERIFY(added);
        QCOMPARE(added->number(Rel::ID_RELATED), other);
        QCOMPARE(added->text(Rel::TITLE), QStringLiteral("Other"));
        QCOMPARE(added->text(Rel::TITLE_PARENT), QStringLiteral("Me"));
    } else {
        QCOMPARE(window->rightPanel()->count(), 0);
        // After cancelling, only Third's relationship is stored and the right panel stays empty.
        QCOMPARE(countRows(store, TableId::Relationships), 1);
    }
    QVERIFY(presenter.shown().isEmpty());
}

void TestDossierWindow::personDeletedInTheListClearsTheDossier()
{
    TestDir dir;
    ScriptedPresenter presenter;
    // A green JPEG is written for the file chooser to return. The stored picture is red, so the
    // two can be told apart.
    const QString jpeg = dir.file(QStringLiteral("new.jpg"));
    {
        QFile file(jpeg);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpegOf(Qt::green));
    }
    // The chooser returns that file without a dialog. The scope guard installs an empty chooser
    // again when the test leaves, even after a failed check.
    FileDialogs::setChooser([&jpeg](QWidget *, FileDialogs::Mode, const QString &) { return jpeg; });
    auto restoreChooser = qScopeGuard([] { FileDialogs::setChooser({}); });
    DataContext store;
    const qint32 anna = addPerson(store, QStringLiteral("Anna"));
    // Bert holds the highest number so that, once he is deleted, the next new person can take it,
    // as the last section checks.
    const qint32 bert = addPerson(store, QStringLiteral("Bert")); // the highest number
    const qint32 picture = addPicture(store, bert, jpegOf(Qt::red));
    QVERIFY(addEvent(store, bert, storeDate(QDate(2020, 5, 17)), QStringLiteral("born"), QString()));
    QVERIFY(addRelationship(store, {bert, anna, QStringLiteral("knows"), QString(), QString(), QStringLiteral("Anna"),
                                    QStringLiteral("Bert")}));
    // An annotation row ties text to Bert's picture. primeForInsert and insert must each return Ok
    // before the window opens.
    FileManager &annotations = store.picsInformation();
    QCOMPARE(annotations.primeForInsert(), StoreStatus::Ok);
    annotations.buffer().setNumber(PicInf::ID_PICTURE, picture);
    annotations.buffer().setText(PicInf::INFORMATION, QStringLiteral("on the quay"));
    QCOMPARE(annotations.insert(), StoreStatus::Ok);

    // Bert is shown, with his picture and pin.
    auto window = openDossier();
    QVERIFY(window);
    whenModal(QStringLiteral("Persons_List_Window"), [&](QDialog *list) { QVERIFY(selectInPersonList(list, bert)); });
    clickButton(window.get(), "PERSONS");
    QCOMPARE(Glo::currentPersonId(), bert);
    // Clicking PIN with Bert's picture current puts that picture in the first pin slot.
    clickButton(window.get(), "PIN");
    PicturesPanel *pictures = window->picturesPanel();
    QCOMPARE(rowsOf(pictures->picturesBrowse()), 1);
    QCOMPARE(window->pinStrip()->shownPicture(0), picture);
    QCOMPARE(window->rightPanel()->count(), 1);
    QVERIFY(presenter.shown().isEmpty());

    // Deleted in the person list, which is then cancelled.
    presenter.answer(MessageButton::Yes);
    whenModal(QStringLiteral("Persons_List_Window"), [&](QDialog *list) {
        auto *view = named<QTableView>(list, QStringLiteral("LIST"));
        // The list shows numbers formatted through this picture, so Bert's row is found by
        // formatting his number the same way and comparing it with column 0.
        const QString shown = FieldPicture(QStringLiteral("@P###-###P")).format(bert);
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->index(row, 0).data().toString() == shown)
                view->setCurrentIndex(view->model()->index(row, 0));
        }
        clickButton(list, "DELETE");
        // The list is cancelled after the delete, yet the dossier must still be cleared, since the
        // shown person no longer exists.
        QVERIFY(cancelPersonList(list));
    });
    clickButton(window.get(), "PERSONS");
    QCOMPARE(presenter.captions(), QStringList{QStringLiteral("Confirm Delete")});
    presenter.clear();

    // The dossier shows no person, as one opened without a person.
    QCOMPARE(Glo::currentPersonId(), 0);
    QCOMPARE(Glo::currentPictureId(), 0);
    QVERIFY(window->titleLabel()->text().isEmpty());
    QCOMPARE(rowsOf(pictures->picturesBrowse()), 0);
    QCOMPARE(rowsOf(pictures->annotationsBrowse()), 0);
    QVERIFY(pictures->annotationText()->toPlainText().isEmpty());
    QCOMPARE(rowsOf(window->eventsPanel()->browse()), 0);
    QCOMPARE(pictures->mainView()->image().size(), QSize(570, 320)); // the placeholder
    QCOMPARE(window->pinStrip()->shownPicture(0), 0);
    QCOMPARE(window->rightPanel()->count(), 0);
    QVERIFY(window->rightPanel()->titleLabel(0)->text().isEmpty());
    QCOMPARE(window->quickFacts()->toPlainText(), QuickFacts::welcomeLine());

    // Its add buttons store nothing: the forms' inserts are refused, ...
    const QString refused = QStringLiteral("An error was experienced during the creation of a record.|File: %1|"
                                           "Error: it belongs to no %2.");
    // One row per add button: the form it opens, the file and owner expected in the refusal, and
    // the answer given when the changed form is cancelled. That answer is No for the pictures form
    // and Yes for the other two.
    const struct {
        const char *button;
        const char *form;
        const char *file;
        const char *owner;
        MessageButton leave; // the answer that leaves the changed form without saving
    } forms[] = {
        {"INSERT:2", "Update_Pictures", "Pictures", "person", MessageButton::No},
        {"INSERT:3", "Update_Pics_Info", "Pic_Inf.tps", "picture", MessageButton::Yes},
        {"ADD_RELATIONSHIP", "Update_Relationships", "Relationships", "person", MessageButton::Yes},
    };
    for (const auto &form : forms) {
        PersonListScript lists;
        lists.select(anna); // the relationship form asks for the related person
        // Two answers are queued in order: Ok for the refusal, then the leave answer. This is why
        // exactly two messages are expected below.
        presenter.answer({MessageButton::Ok, form.leave}); // the refusal; leaving the changed form
        whenModal(QLatin1String(form.form), [&](QDialog *dialog) {
            // Only the fields a given form has are filled: the load button, the note or the kind.
            // named gives null for the rest, so the same handler serves all three forms.
            if (auto *load = named<QPushButton>(dialog, QStringLiteral("FILETOBLOB")))
                QTest::mouseClick(load, Qt::LeftButton);
            if (auto *text = named<QPlainTextEdit>(dialog, QStringLiteral("PICINF:INFORMATION:2")))
                QTest::keyClicks(text, QStringLiteral("a note"));
            if (auto *kind = named<QLineEdit>(dialog, QStringLiteral("REL:KIND")))
                QTest::keyClicks(kind, QStringLiteral("friend"));
            clickButton(dialog, "OK");
            QVERIFY(dialog->isVisible()); // the form stays open after the refusal
            clickButton(dialog, "CANCEL");
        });
        clickButton(window.get(), form.button);
        QVERIFY2(presenter.shown().size() == 2, form.button); // the refusal, then the leave question
        QCOMPARE(presenter.shown().first().caption, QStringLiteral("Record Insert Error"));
        QCOMPARE(presenter.shown().first().text, refused.arg(QLatin1String(form.file), QLatin1String(form.owner)));
        presenter.clear();
    }
    // ... a pin needs a person, and so does an event.
    clickButton(window.get(), "PIN");
    // With no person, the events panel's insert button is disabled, and the PIN click shows no
    // message.
    QVERIFY(!named<QPushButton>(window.get(), QStringLiteral("INSERT"))->isEnabled());
    QVERIFY(presenter.shown().isEmpty());

    // Nothing was written for the deleted person or picture.
    QCOMPARE(rowsNaming(TableId::Pictures, "ID_PERSON", bert), 0);
    QCOMPARE(rowsNaming(TableId::Pins, "ID_PERSON", bert), 0);
    QCOMPARE(rowsNaming(TableId::Events, "ID_PERSON", bert), 0);
    QCOMPARE(rowsNaming(TableId::Relationships, "ID_PERSON", bert), 0);
    QCOMPARE(countRows(store, TableId::Pictures), 0);
    QCOMPARE(countRows(store, TableId::PicsInformation), 0);
    QCOMPARE(countRows(store, TableId::Pins), 0);
    QCOMPARE(countRows(store, TableId::Relationships), 0);

    // The next new person takes the freed number and opens empty.
    whenModal(QStringLiteral("Persons_List_Window"), [&](QDialog *list) {
        // The person form is opened from inside the list, so its handler is registered inside the
        // list's handler. After Carl is saved, selecting Bert's number only succeeds if Carl took
        // the freed number.
        whenModal(QStringLiteral("Update_Persons"), [&](QDialog *form) {
            QTest::keyClicks(named<QLineEdit>(form, QStringLiteral("PER:TITLE")), QStringLiteral("Carl"));
            clickButton(form, "OK");
        });
        clickButton(list, "INSERT");
        QVERIFY(selectInPersonList(list, bert));
    });
    clickButton(window.get(), "PERSONS");
    // Carl has Bert's number, yet none of Bert's pictures, events, pins or relationships come
    // back.
    QCOMPARE(Glo::currentPersonId(), bert);
    QCOMPARE(window->titleLabel()->text(), QStringLiteral("Carl"));
    QCOMPARE(rowsOf(pictures->picturesBrowse()), 0);
    QCOMPARE(rowsOf(window->eventsPanel()->browse()), 0);
    QCOMPARE(window->pinStrip()->shownPicture(0), 0);
    QCOMPARE(window->rightPanel()->count(), 0);
    QCOMPARE(window->leftPanel()->count(), 0);
    QVERIFY(presenter.shown().isEmpty());
}

void TestDossierWindow::bannerLinkOpensTheWebSite()
{
    TestDir dir;
    ScriptedPresenter presenter;
    QStringList opened;
    // The link opener is replaced by a recorder, so a click records the address instead of opening
    // it. It is cleared before the comparison, so a failing comparison does not leave the recorder
    // installed.
    Launcher::setLinkOpener([&opened](const QString &address) { opened.append(address); });
    auto window = openDossier();
    QVERIFY(window);
    auto *region = named<QWidget>(window.get(), QStringLiteral("WEBLINK_REGION"));
    QVERIFY(region);
    QCOMPARE(region->cursor().shape(), Qt::PointingHandCursor);
    // The region starts at the window's top left and spans at least the window's width less two
    // pixels. childAt at the clicked point returns the region itself, so no other widget covers it
    // there.
    QCOMPARE(region->geometry().topLeft(), QPoint(0, 0));
    QVERIFY(region->width() >= window->width() - 2);
    // x is half the window width and y half the region height. A window 800 wide with a region 60
    // tall gives (400, 30). The region sits at (0, 0), so the point is the same in window and
    // region coordinates.
    const QPoint inside(window->width() / 2, region->height() / 2);
    QCOMPARE(window->childAt(inside), region);
    QTest::mouseClick(region, Qt::LeftButton, {}, inside);
    Launcher::setLinkOpener({});
    QCOMPARE(opened, QStringList{QStringLiteral("https://www.corvantis.example")});
}

void TestDossierWindow::placeholdersFromTheWorkingDirectory()
{
    TestDir dir;
    ScriptedPresenter presenter;
    // A 33 by 21 image saved as pic_na.jpg in the test directory is used for the slot
    // placeholders. Its size, unlike that of a drawn placeholder, shows it was read from the file.
    QImage own(33, 21, QImage::Format_RGB32);
    own.fill(Qt::magenta);
    QVERIFY(own.save(dir.file(QStringLiteral("pic_na.jpg")), "JPG"));
    // A placeholder that is not a picture leaves the view as it was.
    QFile broken(dir.file(QStringLiteral("pic_na_main.jpg")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    auto window = openDossier();
    QVERIFY(window);
    QCOMPARE(window->rightPanel()->view(2)->image().size(), QSize(33, 21));
    QCOMPARE(window->pinStrip()->view(5)->image().size(), QSize(33, 21));
    // The main view, whose placeholder file is not a picture, ends up holding no image at all.
    QVERIFY(!named<ImageView>(window.get(), QStringLiteral("VIEWER"))->hasImage());
    QVERIFY(presenter.shown().isEmpty());
}

void TestDossierWindow::startOpensSeveralWindowsInTheArea()
{
    TestDir dir;
    ScriptedPresenter presenter;
    // The area is shown and exposed before any window is started in it.
    QMdiArea area;
    area.resize(1600, 1000);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // Each start call adds its own sub-window holding a separate DossierWindow, and the two
    // windows must not share a data context.
    QMdiSubWindow *one = MainTrelvane::start(&area);
    QMdiSubWindow *two = MainTrelvane::start(&area);
    QVERIFY(one && two && one != two);
    QCOMPARE(area.subWindowList().size(), 2);
    auto *first = qobject_cast<DossierWindow *>(one->widget());
    auto *second = qobject_cast<DossierWindow *>(two->widget());
    QVERIFY(first && second);
    QVERIFY(&first->context() != &second->context());
    QCOMPARE(one->windowTitle(), QStringLiteral("Main_Encyclopedia_Window"));
    // QPointer becomes null once the window is deleted. QTRY_VERIFY waits because the deletion can
    // happen after close returns, and after it the area lists one sub-window.
    QPointer<DossierWindow> guard(first);
    one->close();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(area.subWindowList().size(), 1);
}

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDossierWindow)
#include "tst_dossier_window.moc"
