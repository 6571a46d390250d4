// The dossier's relationship panels against a real store: paging, thumbnails,
// navigation by click, erase and edit from the slot menu, placeholder slots
// that must never act, and the quick-facts sentence.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "open_dossier.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "dossier/dossier_window.h"
#include "dossier/relationship_panel.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/imageview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// A slot counts as showing the placeholder when its view's image has exactly these dimensions; the
// test photos are 60 by 40, so a leftover photo never passes this check.
const QSize PlaceholderSize(150, 92); // the built-in ".\pic_na.jpg"

// Numbers are zero-padded to two digits, so 3 gives "Person 03" and 12 gives "Person 12", and
// every expected label can be rebuilt from an entry's 1-based index.
QString personTitle(int n) { return QStringLiteral("Person %1").arg(n, 2, 10, QLatin1Char('0')); }

// A centre person with `count` relationships on one side, each to a person of its own.
struct PanelFixture {
    // Members are constructed in declaration order and destroyed in reverse, so the directory
    // exists before the presenter and the store and outlives both.
    TestDir dir;
    // Supplies scripted answers through answer() and records every message it was asked to show,
    // which the tests read back through shown().
    ScriptedPresenter presenter;
    DataContext store;
    qint32 centre = 0;
    // Person ids in creation order: others[i] is the person titled personTitle(i + 1).
    std::vector<qint32> others;
    // Relationship ids in the same order as others, so relationships[1] is the link to "Person
    // 02".
    std::vector<qint32> relationships;

    // With right set, the centre is the left end of every relationship, so the entries land in the
    // right panel; otherwise they land in the left panel. A count of zero leaves the centre with
    // no relationships.
    PanelFixture(int count, bool right)
    {
        // Runs before any person is added, so the current person and title left by an earlier test
        // row do not carry into this one.
        Glo::reset();
        centre = addPerson(store, QStringLiteral("Centre"));
        for (int i = 1; i <= count; ++i) {
            const qint32 other = addPerson(store, personTitle(i));
            others.push_back(other);
            RelationshipData data;
            // Kind and roles carry the entry's number, so the paging checks can tell which
            // relationship a slot shows.
            data.kind = QStringLiteral("kind %1").arg(i);
            data.parentRole = QStringLiteral("parent %1").arg(i);
            data.childRole = QStringLiteral("child %1").arg(i);
            // The right panel shows the title and the child role, and the left panel shows
            // titleParent and the parent role. In both branches the other person's title sits in
            // the field that its panel shows.
            if (right) {
                data.left = centre;
                data.right = other;
                data.title = personTitle(i);
                data.titleParent = QStringLiteral("Centre");
            } else {
                data.left = other;
                data.right = centre;
                data.title = QStringLiteral("Centre");
                data.titleParent = personTitle(i);
            }
            relationships.push_back(addRelationship(store, data));
        }
    }
};

void clickSlot(RelationshipPanel *panel, int slot, Qt::MouseButton button)
{
    // The point (5, 5) lies inside the slot's image view, so the click reaches the view itself and
    // not a neighbouring label.
    QTest::mouseClick(panel->view(slot), button, {}, QPoint(5, 5));
}

} // namespace

class TestRelationshipPanels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paging_data();
    void paging();
    void thumbnailsAndPlaceholders();
    void leftClickGoesToThePerson_data();
    void leftClickGoesToThePerson();
    void placeholderSlotsNeverAct();
    void eraseFromTheMenu_data();
    void eraseFromTheMenu();
    void editFromTheMenu();
    void pagesStayUnlessARelationshipChanged_data();
    void pagesStayUnlessARelationshipChanged();
    void rightClickOnLeftPanelDoesNothing();
    void quickFacts();
    void longTitlesAreCut();
};

// With five slots per page, twelve entries page as 1-5, 6-10 and 11-12. The third page has two
// filled slots and no next button. Five entries fill page 1 and still offer next, which leads to
// an empty page 2 with only previous shown.
void TestRelationshipPanels::paging_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("steps");        // F first page, N next, P previous
    QTest::addColumn<QStringList>("expected"); // per step: first entry shown:filled slots:previous shown:next shown
    for (bool right : {true, false}) {
        const char *side = right ? "right" : "left";
        // With no entries the first-entry field is never read, because no slot is filled.
        QTest::addRow("%s, none", side) << right << 0 << QStringLiteral("F") << QStringList{QStringLiteral("0:0:0:0")};
        QTest::addRow("%s, five", side) << right << 5 << QStringLiteral("FNP")
                                        << QStringList{QStringLiteral("1:5:0:1"), QStringLiteral("0:0:1:0"),
                                                       QStringLiteral("1:5:0:1")};
        QTest::addRow("%s, twelve", side)
            << right << 12 << QStringLiteral("FNNPP")
            << QStringList{QStringLiteral("1:5:0:1"), QStringLiteral("6:5:1:1"), QStringLiteral("11:2:1:0"),
                           QStringLiteral("6:5:1:1"), QStringLiteral("1:5:0:1")};
    }
}

void TestRelationshipPanels::paging()
{
    QFETCH(bool, right);
    QFETCH(int, count);
    QFETCH(QString, steps);
    QFETCH(QStringList, expected);
    // The fixture fills the store before the dossier opens, so the first refresh already sees
    // every relationship.
    PanelFixture fx(count, right);
    auto window = openDossier();
    QVERIFY(window);
    // Only sets the current person; nothing is shown until the 'F' step calls refreshDossier.
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    RelationshipPanel *panel = right ? window->rightPanel() : window->leftPanel();
    RelationshipPanel *other = right ? window->leftPanel() : window->rightPanel();

    for (int s = 0; s < steps.size(); ++s) {
        const QChar step = steps.at(s);
        if (step == QLatin1Char('F'))
            window->refreshDossier();
        else
            QTest::mouseClick(step == QLatin1Char('N') ? panel->nextButton() : panel->previousButton(), Qt::LeftButton);
        const QStringList want = expected.at(s).split(QLatin1Char(':'));
        const int first = want.at(0).toInt();
        const int filled = want.at(1).toInt();
        // Every slot past the filled ones must be fully cleared, so text or a picture left from a
        // fuller page fails here.
        for (int k = 0; k < RelationshipPanel::SlotCount; ++k) {
            if (k < filled) {
                const int n = first + k;
                QCOMPARE(panel->isFilled(k), true);
                QCOMPARE(panel->titleLabel(k)->text(), personTitle(n));
                QCOMPARE(panel->kindLabel(k)->text(), QStringLiteral("kind %1").arg(n));
                QCOMPARE(panel->roleLabel(k)->text(),
                         (right ? QStringLiteral("child %1") : QStringLiteral("parent %1")).arg(n));
            } else {
                QCOMPARE(panel->isFilled(k), false);
                QVERIFY(panel->titleLabel(k)->text().isEmpty());
                QVERIFY(panel->kindLabel(k)->text().isEmpty());
                QVERIFY(panel->roleLabel(k)->text().isEmpty());
                QCOMPARE(panel->view(k)->image().size(), PlaceholderSize);
            }
        }
        // isHidden reflects only explicit hide and show calls, so this check does not depend on
        // whether the window itself is on screen.
        QCOMPARE(!panel->previousButton()->isHidden(), want.at(2) == QLatin1String("1"));
        QCOMPARE(!panel->nextButton()->isHidden(), want.at(3) == QLatin1String("1"));
        // The other panel has nothing: five placeholders, its next button hidden.
        QCOMPARE(other->count(), 0);
        QVERIFY(other->nextButton()->isHidden());
    }
}

void TestRelationshipPanels::thumbnailsAndPlaceholders()
{
    PanelFixture fx(7, true);
    addPicture(fx.store, fx.others[0], jpegOf(Qt::red));
    addPicture(fx.store, fx.others[1], jpegOf(Qt::green));
    // Person 2 gets green and then blue. Slot 1 showing green proves that the first picture stored
    // for a person is the one used.
    addPicture(fx.store, fx.others[1], jpegOf(Qt::blue)); // a second picture: not the first
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    window->refreshDossier();
    RelationshipPanel *panel = window->rightPanel();

    // Samples the centre pixel with loose thresholds, because JPEG compression does not keep the
    // pure colours exactly.
    auto colourOf = [panel](int slot) {
        const QImage image = panel->view(slot)->image();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // The size differs from PlaceholderSize, which shows that slot 0 holds the photo and not the
    // placeholder.
    QCOMPARE(panel->view(0)->image().size(), QSize(60, 40));
    QVERIFY(colourOf(0).red() > 200 && colourOf(0).green() < 60);
    QVERIFY(colourOf(1).green() > 200 && colourOf(1).blue() < 60);
    // A person without a picture: the placeholder of the rebuild stays.
    QCOMPARE(panel->view(2)->image().size(), PlaceholderSize);

    // Page 2: persons 6 and 7 have no picture, so their slots show the
    // placeholder, not the photos page 1 left in the views.
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    // Page 2 of seven entries starts at entry 6 in slot 0; slots 2 to 4 are empty.
    QCOMPARE(panel->titleLabel(0)->text(), personTitle(6));
    QCOMPARE(panel->titleLabel(1)->text(), personTitle(7));
    for (int k = 0; k < RelationshipPanel::SlotCount; ++k)
        QCOMPARE(panel->view(k)->image().size(), PlaceholderSize);
    // Back on page 1 the photos come back.
    QTest::mouseClick(panel->previousButton(), Qt::LeftButton);
    QVERIFY(colourOf(0).red() > 200 && colourOf(0).green() < 60);
    QVERIFY(colourOf(1).green() > 200 && colourOf(1).blue() < 60);
}

void TestRelationshipPanels::leftClickGoesToThePerson_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("slot");
    QTest::newRow("right panel, first slot") << true << 1 << 0;
    QTest::newRow("right panel, page 2, second slot") << true << 2 << 1;
    QTest::newRow("left panel, fifth slot") << false << 1 << 4;
}

void TestRelationshipPanels::leftClickGoesToThePerson()
{
    QFETCH(bool, right);
    QFETCH(int, page);
    QFETCH(int, slot);
    PanelFixture fx(8, right);
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    window->refreshDossier();
    RelationshipPanel *panel = right ? window->rightPanel() : window->leftPanel();
    if (page == 2)
        QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    // Maps page and slot to the 1-based entry: page 2, slot 1 gives 5 + 1 + 1 = 7, so others[6]
    // and "Person 07".
    const int n = (page - 1) * 5 + slot + 1;

    clickSlot(panel, slot, Qt::LeftButton);

    QCOMPARE(Glo::currentPersonId(), fx.others[size_t(n - 1)]);
    QCOMPARE(Glo::title(), personTitle(n));
    QCOMPARE(window->titleLabel()->text(), personTitle(n));
    // The panels now show the new person: the centre on the opposite side.
    RelationshipPanel *opposite = right ? window->leftPanel() : window->rightPanel();
    // The new person's only relationship is the one with the centre, so it sits on the opposite
    // side and the clicked panel becomes empty.
    QCOMPARE(panel->count(), 0);
    QCOMPARE(opposite->count(), 1);
    QCOMPARE(opposite->titleLabel(0)->text(), QStringLiteral("Centre"));
    // The sentence ends with a trailing space, and the count is 1 because only the link back to
    // the centre exists.
    QCOMPARE(window->quickFacts()->toPlainText(),
             personTitle(n) + QStringLiteral(" is linked to 1 other cases or individuals "));
    // Moving to a person must not raise any message through the presenter.
    QVERIFY(fx.presenter.shown().isEmpty());
}

void TestRelationshipPanels::placeholderSlotsNeverAct()
{
    PanelFixture fx(5, true);
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    window->refreshDossier();
    RelationshipPanel *panel = window->rightPanel();
    int menus = 0;
    // Replaces the popup with a chooser that counts calls and would always pick erase. A menu
    // offered by a placeholder slot would therefore both raise the count and remove a row.
    panel->setMenuChooser([&menus](QMenu *, const QPoint &) {
        ++menus;
        return int(RelationshipPanel::EraseChoice);
    });

    // Page 2 of five entries: every slot shows a placeholder but once showed an entry.
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    for (int k = 0; k < RelationshipPanel::SlotCount; ++k) {
        clickSlot(panel, k, Qt::LeftButton);
        clickSlot(panel, k, Qt::RightButton);
    }
    QCOMPARE(Glo::currentPersonId(), fx.centre);
    QCOMPARE(menus, 0);
    QCOMPARE(countRows(fx.store, TableId::Relationships), 5);
    QVERIFY(fx.presenter.shown().isEmpty());

    // Back on page 1 the same slots act again.
    QTest::mouseClick(panel->previousButton(), Qt::LeftButton);
    // Proves the guard follows the current page's content and not the slot itself.
    clickSlot(panel, 0, Qt::RightButton);
    QCOMPARE(menus, 1);
}

void TestRelationshipPanels::eraseFromTheMenu_data()
{
    // The number of Down presses before Return: from no current item, one Down selects the first
    // entry (erase) and two select the second (edit).
    QTest::addColumn<int>("keyDowns"); // 0: Escape closes the menu
    QTest::addColumn<MessageButton>("answer");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<bool>("asked");
    QTest::newRow("erase, yes") << 1 << MessageButton::Yes << 2 << true;
    QTest::newRow("erase, no") << 1 << MessageButton::No << 3 << true;
    // Escape closes the menu without a choice, so no confirmation is asked and all three rows
    // stay.
    QTest::newRow("menu closed") << 0 << MessageButton::Yes << 3 << false;
}

void TestRelationshipPanels::eraseFromTheMenu()
{
    QFETCH(int, keyDowns);
    QFETCH(MessageButton, answer);
    QFETCH(int, remaining);
    QFETCH(bool, asked);
    PanelFixture fx(3, true);
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    window->refreshDossier();
    RelationshipPanel *panel = window->rightPanel();
    fx.presenter.answer(answer);

    QStringList items;
    // Registered before the click; it runs once the context menu pops up, records the item texts
    // first and then drives the keyboard.
    whenPopup([&items, keyDowns](QMenu *menu) {
        for (QAction *action : menu->actions())
            items.append(action->text());
        if (keyDowns == 0) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        for (int i = 0; i < keyDowns; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Slot 1 on page 1 is the relationship to "Person 02", the one an accepted erase removes.
    clickSlot(panel, 1, Qt::RightButton);

    // The erase item's text includes a trailing space and the edit item's text does not.
    QCOMPARE(items, (QStringList{QStringLiteral("Erase this relationship "), QStringLiteral("Edit this relationship")}));
    QCOMPARE(countRows(fx.store, TableId::Relationships), remaining);
    if (asked) {
        QCOMPARE(fx.presenter.shown().size(), 1);
        QCOMPARE(fx.presenter.shown().at(0).caption, QStringLiteral("Confirm Delete"));
        QCOMPARE(fx.presenter.shown().at(0).text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    } else {
        QVERIFY(fx.presenter.shown().isEmpty());
    }
    // Both panels and the quick facts are rebuilt from the store at once.
    QCOMPARE(panel->count(), remaining);
    QCOMPARE(window->quickFacts()->toPlainText(),
             QStringLiteral("Centre is linked to %1 other cases or individuals ").arg(remaining));
    for (int k = 0; k < RelationshipPanel::SlotCount; ++k) {
        QCOMPARE(panel->isFilled(k), k < remaining);
        if (k < remaining) {
            // After the second entry is erased, slot 0 still shows "Person 01" and slot 1 moves up
            // to "Person 03"; with all three kept, slot k shows entry k + 1.
            const int n = remaining == 3 || k == 0 ? k + 1 : k + 2; // the second one erased
            QCOMPARE(panel->titleLabel(k)->text(), personTitle(n));
        }
    }
    // The erased relationship's slot leads to what it shows now.
    clickSlot(panel, 1, Qt::LeftButton);
    // Slot 1 now leads to others[2] ("Person 03") when the erase happened, and to others[1]
    // otherwise.
    QCOMPARE(Glo::currentPersonId(), fx.others[remaining == 3 ? 1 : 2]);
}

void TestRelationshipPanels::pagesStayUnlessARelationshipChanged_data()
{
    QTest::addColumn<int>("keyDowns"); // 1: erase, 2: edit
    QTest::addColumn<MessageButton>("answer"); // to the erase question
    QTest::addColumn<QString>("formButton");   // edit: the form's button pressed
    QTest::addColumn<bool>("rebuilt");
    // MessageButton::None below means no answer is scripted, since the edit path asks no question.
    QTest::newRow("erase declined") << 1 << MessageButton::No << QString() << false;
    QTest::newRow("erase done") << 1 << MessageButton::Yes << QString() << true;
    QTest::newRow("edit cancelled") << 2 << MessageButton::None << QStringLiteral("CANCEL") << false;
    QTest::newRow("edit stored") << 2 << MessageButton::None << QStringLiteral("OK") << true;
}

// Only a relationship that really changed rebuilds the panels (back to
// their first pages); a declined erase or a cancelled edit leaves the page
// the user was looking at.
void TestRelationshipPanels::pagesStayUnlessARelationshipChanged()
{
    QFETCH(int, keyDowns);
    QFETCH(MessageButton, answer);
    QFETCH(QString, formButton);
    QFETCH(bool, rebuilt);
    // Twelve entries give the panel a page 2, which starts at "Person 06".
    PanelFixture fx(12, true);
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    window->refreshDossier();
    RelationshipPanel *panel = window->rightPanel();
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    QCOMPARE(panel->titleLabel(0)->text(), personTitle(6));
    if (answer != MessageButton::None)
        fx.presenter.answer(answer);

    whenPopup([keyDowns](QMenu *menu) {
        for (int i = 0; i < keyDowns; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    bool formShown = false;
    if (!formButton.isEmpty()) {
        // Registered before the click. The edit form is recognised by this name, and the lambda
        // presses the named button as soon as the form appears.
        whenModal(QStringLiteral("Update_Relationships"), [&](QDialog *form) {
            formShown = true;
            QTest::mouseClick(named<QPushButton>(form, formButton), Qt::LeftButton);
        });
    }
    // Slot 1 on page 2 is entry 7; which menu item is chosen depends on keyDowns.
    clickSlot(panel, 1, Qt::RightButton);
    QCOMPARE(formShown, !formButton.isEmpty());

    // A rebuild returns to page 1, so "Person 01" shows and previous is hidden; otherwise the
    // panel is still on page 2 with "Person 06".
    QCOMPARE(panel->titleLabel(0)->text(), personTitle(rebuilt ? 1 : 6));
    QCOMPARE(panel->previousButton()->isHidden(), rebuilt);
}

void TestRelationshipPanels::editFromTheMenu()
{
    PanelFixture fx(2, true);
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    window->refreshDossier();
    RelationshipPanel *panel = window->rightPanel();

    // Two Down presses select the second item, "Edit this relationship".
    whenPopup([](QMenu *menu) {
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QString formTitle;
    QString shownKind;
    // Records the form's title and the kind it shows, then replaces the kind with "sister" and
    // stores it with OK.
    whenModal(QStringLiteral("Update_Relationships"), [&](QDialog *form) {
        formTitle = form->windowTitle();
        auto *kind = named<QLineEdit>(form, QStringLiteral("REL:KIND"));
        QVERIFY(kind);
        shownKind = kind->text();
        kind->clear();
        QTest::keyClicks(kind, QStringLiteral("sister"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    clickSlot(panel, 1, Qt::RightButton);

    QCOMPARE(formTitle, QStringLiteral("Record Will Be Changed"));
    QCOMPARE(shownKind, QStringLiteral("kind 2"));
    // Reads the edited row back by placing its id in the buffer and fetching by the relationship
    // key, independently of what the panel shows.
    fx.store.relationships().buffer().setNumber(Rel::ID_RELATIONSHIP, fx.relationships[1]);
    QCOMPARE(fx.store.relationships().fetch(Rel::ID_Relationship_Key), StoreStatus::Ok);
    // Compared after trimming, so surrounding whitespace in the stored field does not matter.
    QCOMPARE(fx.store.relationships().buffer().text(Rel::KIND).trimmed(), QStringLiteral("sister"));
    // Rebuilt at once: the slot shows the relationship as stored now.
    QCOMPARE(panel->kindLabel(1)->text(), QStringLiteral("sister"));
    QCOMPARE(panel->count(), 2);
}

void TestRelationshipPanels::rightClickOnLeftPanelDoesNothing()
{
    PanelFixture fx(2, false);
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(fx.centre, QStringLiteral("Centre"));
    window->refreshDossier();
    int menus = 0;
    // The chooser would erase if a menu were offered, so an unchanged row count and a zero call
    // count both show that the left panel ignores right clicks.
    window->leftPanel()->setMenuChooser([&menus](QMenu *, const QPoint &) {
        ++menus;
        return int(RelationshipPanel::EraseChoice);
    });
    clickSlot(window->leftPanel(), 0, Qt::RightButton);
    QCOMPARE(menus, 0);
    QCOMPARE(countRows(fx.store, TableId::Relationships), 2);
    QCOMPARE(Glo::currentPersonId(), fx.centre);
}

void TestRelationshipPanels::quickFacts()
{
    TestDir dir;
    ScriptedPresenter presenter;
    Glo::reset();
    DataContext store;
    const qint32 a = addPerson(store, QStringLiteral("North Pier"));
    const qint32 b = addPerson(store, QStringLiteral("Harbour Office"));
    // The first relationship links North Pier to Harbour Office; its titles follow the fixture's
    // pattern, with the right person's title first.
    addRelationship(store, {a, b, QStringLiteral("works at"), QString(), QString(), QStringLiteral("Harbour Office"),
                            QStringLiteral("North Pier")});
    // A self-relationship is both an outgoing and an incoming link, so it appears on both panels:
    // right counts 2, left counts 1, and the sentence says 3.
    addRelationship(store, {a, a, QStringLiteral("self"), QString(), QString(), QStringLiteral("North Pier"),
                            QStringLiteral("North Pier")});
    auto window = openDossier();
    QVERIFY(window);
    QVERIFY(window->quickFacts()->toPlainText().isEmpty()); // empty until the first rebuild

    window->refreshDossier();
    // After the reset no person is current, so the rebuild shows the welcome sentence instead of a
    // count.
    QCOMPARE(window->quickFacts()->toPlainText(),
             QStringLiteral("Welcome to Trelvane. Choose a person to open a dossier."));

    Glo::setCurrentPerson(a, QStringLiteral("North Pier"));
    window->refreshDossier();
    // Right: to Harbour Office and to itself; left: from itself.
    QCOMPARE(window->quickFacts()->toPlainText(), QStringLiteral("North Pier is linked to 3 other cases or individuals "));
    QCOMPARE(window->rightPanel()->count(), 2);
    QCOMPARE(window->leftPanel()->count(), 1);

    // Right slot 0 holds the first relationship added, which leads to Harbour Office.
    clickSlot(window->rightPanel(), 0, Qt::LeftButton);
    QCOMPARE(Glo::currentPersonId(), b);
    // Harbour Office is the right end of only one relationship, so its sentence counts 1.
    QCOMPARE(window->quickFacts()->toPlainText(),
             QStringLiteral("Harbour Office is linked to 1 other cases or individuals "));
}

void TestRelationshipPanels::longTitlesAreCut()
{
    TestDir dir;
    ScriptedPresenter presenter;
    Glo::reset();
    DataContext store;
    // The title is 6 + 124 = 130 characters long.
    const QString longTitle = QStringLiteral("Start ") + QString(124, QLatin1Char('x'));
    const qint32 a = addPerson(store, QStringLiteral("A"));
    const qint32 b = addPerson(store, longTitle);
    // The two relationships put the long title in the right panel's slot 0 and in the left panel's
    // slot 0.
    addRelationship(store, {a, b, QStringLiteral("k"), QString(), QString(), longTitle, QStringLiteral("A")});
    addRelationship(store, {b, a, QStringLiteral("k"), QString(), QString(), QStringLiteral("A"), longTitle});
    auto window = openDossier();
    QVERIFY(window);
    Glo::setCurrentPerson(a, QStringLiteral("A"));
    window->refreshDossier();
    // Too long for its label on either panel: the start is kept and the end becomes "…".
    for (RelationshipPanel *panel : {window->rightPanel(), window->leftPanel()}) {
        QLabel *label = panel->titleLabel(0);
        const QString shown = label->text();
        // U+2026 is the single-character ellipsis.
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(shown.size() > 1);
        // With the ellipsis removed, what remains must be a prefix of the full title, so the text
        // was cut only at its end.
        QVERIFY(longTitle.startsWith(shown.chopped(1)));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        // Both the tooltip and the global title after the click hold only the first 116 of the 130
        // characters.
        QCOMPARE(label->toolTip(), longTitle.left(116));
    }
    // A wider window shows more of the title.
    QLabel *label = window->rightPanel()->titleLabel(0);
    const qsizetype narrow = label->text().size();
    // Widening by half gives the label more room. QTRY_VERIFY polls because the relayout and
    // re-elision happen only once the resize event is processed.
    window->resize(window->width() * 3 / 2, window->height());
    QTRY_VERIFY(label->text().size() > narrow);
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());

    clickSlot(window->rightPanel(), 0, Qt::LeftButton);
    QCOMPARE(Glo::title(), longTitle.left(116));
    QCOMPARE(window->titleLabel()->text(), longTitle.left(116));
}

// QTEST_MAIN creates the application object and runs each private slot, calling a slot's _data
// function first to supply its rows.
QTEST_MAIN(TestRelationshipPanels)
#include "tst_relationship_panels.moc"
