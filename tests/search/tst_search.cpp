// The annotation search driven for real: its orders and the fuzzy state, the
// highlighted annotation's text, picture and owner, a deleted picture, the
// keyboard in tablet mode, two windows and a person list side by side, and
// closing from the frame's area.

#include "support/scriptedpresenter.h"
#include "support/windowcase.h"
#include "support/testdir.h"

#include "data/datacontext.h"
#include "platform/placeholders.h"
#include "platform/browse.h"
#include "base/errormanager.h"
#include "base/globals.h"
#include "platform/imageload.h"
#include "platform/imageview.h"
#include "platform/launcher.h"
#include "search/core/annotationranker.h"
#include "search/persons_list_window.h"
#include "search/search.h"
#include "search/suggestionlist.h"

#include <QBuffer>
#include <QLineEdit>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace trelvane;
using namespace trelvane::test;

namespace {

template <typename T> T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Fills a solid-colour image and encodes it as JPEG at quality 95 into memory. JPEG is lossy, so
// the tests never compare against the source QImage; they decode these same bytes with
// ImageLoad::fromData and compare that to what the window shows.
QByteArray jpeg(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// Built once on first use and then shared, so every picture row and every expected image in
// highlight and deletedPicture use byte-for-byte the same encoding.
const QByteArray &redThumbnail()
{
    static const QByteArray bytes = jpeg(QSize(60, 40), Qt::red);
    return bytes;
}

// At 30x60 this thumbnail is taller than wide, unlike the 60x40 red one. The highlight rows still
// expect Fit::Height for both, so the window's fit does not follow the thumbnail's aspect ratio.
const QByteArray &tallThumbnail()
{
    static const QByteArray bytes = jpeg(QSize(30, 60), Qt::blue);
    return bytes;
}

// One picture row to insert. person is the owning person's identifier and type goes to
// TYPE_OF_FILE. thumbnail is written to both the BLOB and BLOB_TN columns.
struct PictureRow {
    qint32 person;
    qint32 type;
    QByteArray thumbnail;
};

// One annotation row. picture links it to a picture identifier, which gives the highlight its
// picture and, through that picture, its owner.
struct AnnotationRow {
    qint32 picture;
    const char *title;
    const char *text;
};

// Persons 1-3; pictures 1-7 (1: thumbnail, 2: none, 3: media, 4: tall
// thumbnail, 5: deleted later by the tests that need it, 6: of an unknown
// kind, 7: bytes that are no picture); annotations 1-7, one per picture,
// annotation 5's picture being 5.
void fillStore(const QString &directory)
{
    // A failed QCOMPARE in this void helper returns only from the helper. QtTest still records the
    // failure against the test whose init called it.
    DataContext ctx(directory);
    for (const char *title : {"Red Fox", "Grey Wolf", "Brown Bear"}) {
        // Each row needs primeForInsert before its buffer is written and insert afterwards. The
        // three titles are what ownerTitles and the person search ("Wolf" finds the second)
        // compare against.
        QCOMPARE(ctx.persons().primeForInsert(), StoreStatus::Ok);
        ctx.persons().buffer().setText(Per::TITLE, QString::fromUtf8(title));
        QCOMPARE(ctx.persons().insert(), StoreStatus::Ok);
    }
    // Insert order fixes each picture's role. Picture 2 has type 0 and no bytes, so its annotation
    // shows the main placeholder. Picture 3 has type 1 and shows the media placeholder. Picture 4
    // has the tall thumbnail and belongs to person 2. Picture 6 has type 2. Picture 7 holds ten
    // bytes that decode to nothing.
    const PictureRow pictures[] = {{1, 0, redThumbnail()},       {2, 0, {}}, {3, 1, {}}, {2, 0, tallThumbnail()},
                                   {1, 0, redThumbnail()},       {3, 2, {}}, {3, 0, QByteArray("no picture")}};
    for (const PictureRow &p : pictures) {
        FileManager &file = ctx.pictures();
        QCOMPARE(file.primeForInsert(), StoreStatus::Ok);
        file.buffer().setNumber(Pic::ID_PERSON, p.person);
        file.buffer().setNumber(Pic::TYPE_OF_FILE, p.type);
        // The same bytes go to both the full and the thumbnail column, so the expected image does
        // not depend on which column the window reads.
        file.buffer().setBlob(Pic::BLOB, p.thumbnail);
        file.buffer().setBlob(Pic::BLOB_TN, p.thumbnail);
        QCOMPARE(file.insert(), StoreStatus::Ok);
    }
    // "Harbour" is placed on purpose. It is the first word of title 1, lower-case in title 2,
    // inside "Harbourmaster's" in text 3, and in text 5. It is absent from 4, 6 and 7, which is
    // why the "go, query" row lists exactly 1, 2, 3 and 5.
    const AnnotationRow annotations[] = {
        {1, "Harbour at dusk", "Boats in the harbour."},
        {2, "harbour wall", "stones"},
        {3, "Market", "A Harbourmaster's voice"},
        {4, "Quay", "nothing here"},
        {5, "Lost", "gone harbour"},
        {6, "Odd", "of an odd kind"},
        {7, "Broken", "a broken thumbnail"},
    };
    for (const AnnotationRow &a : annotations) {
        FileManager &file = ctx.picsInformation();
        QCOMPARE(file.primeForInsert(), StoreStatus::Ok);
        file.buffer().setNumber(PicInf::ID_PICTURE, a.picture);
        file.buffer().setText(PicInf::TITLE, QString::fromUtf8(a.title));
        file.buffer().setText(PicInf::INFORMATION, QString::fromUtf8(a.text));
        QCOMPARE(file.insert(), StoreStatus::Ok);
    }
}

// Deletes a picture from another context, leaving its annotation behind.
void deletePicture(const QString &directory, qint32 id)
{
    // A second context stands apart from the one the open window reads. The window only notices
    // the deletion after it queries again.
    DataContext other(directory);
    FileManager &pictures = other.pictures();
    // The identifier goes into the buffer first, then fetch by ID_Picture_Key positions on that
    // row, and deleteCurrent removes it.
    pictures.buffer().setNumber(Pic::ID_PICTURE, id);
    QCOMPARE(pictures.fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
    QCOMPARE(pictures.deleteCurrent(), StoreStatus::Ok);
}

// Keeps calling fetchMore until canFetchMore says no, so the list holds every row and not only the
// first loaded batch. Identifiers are read in display order, which is the order the ranking rows
// compare against.
QList<int> listedIds(Browse *browse, int field)
{
    BrowseModel *model = browse->model();
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QList<int> ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->record(row).number(field));
    return ids;
}

// Reads the display text of column 0 for each owner row already in the model, with no fetching.
// Every expectation here is zero or one title.
QStringList ownerTitles(SearchWindow &w)
{
    BrowseModel *model = w.owner()->model();
    QStringList titles;
    for (int row = 0; row < model->rowCount(); ++row)
        titles.append(model->data(model->index(row, 0)).toString());
    return titles;
}

// Gives -1 when the annotation is not listed; highlight rejects that before moving the selection.
int rowOfAnnotation(SearchWindow &w, int id) { return listedIds(w.annotations(), PicInf::ID_INFORMATION).indexOf(id); }

// Builds the expected placeholder image by loading the file Placeholders::path gives for the name,
// the same way any stored picture file is loaded.
QImage placeholder(const char *name) { return ImageLoad::fromFile(Placeholders::path(QLatin1String(name))); }

// The query field and its buttons are found by object name. child() stops the run with qFatal if a
// name no longer matches.
QLineEdit *queryEdit(QWidget *w) { return child<QLineEdit>(w, "FUZZYQUERY:2"); }
QPushButton *button(QWidget *w, const char *name) { return child<QPushButton>(w, name); }

void typeAndGo(SearchWindow &w, const QString &query)
{
    // keyClicks inserts at the cursor, so without clearing first a second call would append to the
    // previous query. For example, "Harbour" then "zebra" would search "Harbourzebra".
    queryEdit(&w)->clear();
    QTest::keyClicks(queryEdit(&w), query);
    QTest::mouseClick(button(&w, "FUZZYGO:2"), Qt::LeftButton);
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before all tests. The programs it records land in m_started, which
        // keyboardAtEachSelection counts.
        test::failOnFatalMessages();
        test::recordStartedPrograms(&m_started);
    }
    void cleanupTestCase() { Launcher::setProgramStarter({}); }
    void init()
    {
        // Resets the shared flags before every test so that one test's fuzzy state or tablet mode
        // cannot change the next one's opening order.
        Glo::reset();
        // Every recorded keyboard start is compared against exactly this one-element argument
        // list.
        Glo::setKeyboardPath(QStringLiteral("onboard"));
        m_started.clear();
        // Each test gets a fresh directory and a freshly filled store. deletedPicture's deletion
        // and its placeholder file therefore reach no other test.
        m_dir = std::make_unique<TestDir>();
        fillStore(m_dir->path());
    }
    // Dropping the TestDir after each test removes that test's store and files.
    void cleanup() { m_dir.reset(); }

    void controls();
    void orders_data();
    void orders();
    void fuzzyStateAcrossOpenings();
    void wordInsideALongerWord_data();
    void wordInsideALongerWord();
    void twoWordsAtTheThreshold_data();
    void twoWordsAtTheThreshold();
    void highlight_data();
    void highlight();
    void deletedPicture();
    void nothingListedShowsNothing();
    void keyboardAtEachSelection_data();
    void keyboardAtEachSelection();
    void twoSearchesAndAPersonList();
    void closeFromTheArea();
    void locator();
    void suggestionsWhenNothingIsListed_data();
    void suggestionsWhenNothingIsListed();

private:
    // One entry per program start recorded since the last init, each holding that start's argument
    // list.
    QList<QStringList> m_started;
    // Owned per test: created in init and released in cleanup.
    std::unique_ptr<TestDir> m_dir;
};

void TestSearch::controls()
{
    ScriptedPresenter presenter;
    SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Opening the window sets the error manager's procedure name. closeFromTheArea checks that
    // closing restores the earlier name.
    QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Search"));
    QCOMPARE(QApplication::focusWidget(), queryEdit(&w)); // the first field
    QCOMPARE(queryEdit(&w)->maxLength(), 255);
    QCOMPARE(button(&w, "CLOSE")->toolTip(), QStringLiteral("Close Window"));
    QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("KEYBOARD"))); // no keyboard button
    QVERIFY(child<QPlainTextEdit>(&w, "PIC_INFO")->isReadOnly());
    QCOMPARE(child<QTableView>(&w, "BROWSE:1")->model()->columnCount(), 1);
    QCOMPARE(child<QTableView>(&w, "LIST")->model()->columnCount(), 1);
    // The horizontal mask strips the vertical flags before comparing. Row 0 exists because
    // annotation 1, owned by Red Fox, is highlighted at opening.
    QCOMPARE(w.owner()->model()->data(w.owner()->model()->index(0, 0), Qt::TextAlignmentRole).toInt() &
                 Qt::AlignHorizontal_Mask,
             int(Qt::AlignHCenter));
    QCOMPARE(child<ImageView>(&w, "MAINPIC")->focusPolicy(), Qt::StrongFocus);
    // Nothing is edited from here: no update controls, no menu entries.
    QCOMPARE(w.annotations()->menuEntries(), 0);
    // The presenter recorded nothing shown, so opening the window raised no message.
    QVERIFY(presenter.shown().isEmpty());
}

void TestSearch::orders_data()
{
    QTest::addColumn<bool>("stateBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action"); // go, clear, accept, none
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("stateAfter");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("entry");

    // With no query every annotation is listed. In order 1 that is by identifier; in fuzzy order
    // every annotation scores the same, so ties leave them in identifier order.
    const QList<int> all{1, 2, 3, 4, 5, 6, 7};
    // With nothing typed the opening order follows the stored state: 1 when clear, 2 when set.
    QTest::newRow("opening, state clear") << false << "" << "none" << 1 << false << all << "";
    QTest::newRow("opening, state set") << true << "" << "none" << 2 << true << all << "";
    // 90 (title's first word, same case), 80 (other case), 80 (inside a
    // longer word), 75 (other case in the text); ties by identifier.
    QTest::newRow("go, query") << false << "Harbour" << "go" << 2 << true << QList<int>{1, 2, 3, 5} << "Harbour";
    // A blank query does not switch to fuzzy order, and the three typed blanks stay in the entry.
    QTest::newRow("go, blank, state clear") << false << "   " << "go" << 1 << false << all << "   ";
    QTest::newRow("go, blank, state set") << true << "" << "go" << 2 << true << all << "";
    // Clear empties the entry, sets order 1 and clears the state, whatever it was before.
    QTest::newRow("clear, state set") << true << "Harbour" << "clear" << 1 << false << all << "";
    QTest::newRow("clear, state clear") << false << "Quay" << "clear" << 1 << false << all << "";
    // Accepting the entry does not refresh: the list stays as opened.
    QTest::newRow("accept, state set") << true << "Quay" << "accept" << 2 << true << all << "Quay";
    QTest::newRow("accept, state clear") << false << "Quay" << "accept" << 1 << false << all << "Quay";
    // "6" appears in no title or text, so only annotation 6 is found, through its identifier.
    QTest::newRow("identifier digits") << false << "6" << "go" << 2 << true << QList<int>{6} << "6";
    // A query with no matches still sets the fuzzy state and order 2. The list is empty and the
    // current row is -1.
    QTest::newRow("no match") << false << "zebra" << "go" << 2 << true << QList<int>{} << "zebra";
}

void TestSearch::orders()
{
    QFETCH(bool, stateBefore);
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(int, order);
    QFETCH(bool, stateAfter);
    QFETCH(QList<int>, ids);
    QFETCH(QString, entry);

    ScriptedPresenter presenter;
    // Set before construction because the window reads the state when it opens, not when it is
    // shown.
    Glo::setSearchFuzzyState(stateBefore);
    SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The entry starts blank at every opening, even when the fuzzy state is set.
    QCOMPARE(queryEdit(&w)->text(), QString()); // blank at every opening
    QTest::keyClicks(queryEdit(&w), typed);
    if (action == QLatin1String("go"))
        QTest::mouseClick(button(&w, "FUZZYGO:2"), Qt::LeftButton);
    else if (action == QLatin1String("clear"))
        QTest::mouseClick(button(&w, "FUZZYCLEAR:2"), Qt::LeftButton);
    else if (action == QLatin1String("accept"))
        QTest::keyClick(queryEdit(&w), Qt::Key_Return);

    // The action "none" sends nothing, leaving the opening's order and list in place.
    QCOMPARE(w.annotations()->order(), order);
    QCOMPARE(Glo::searchFuzzyState(), stateAfter);
    // The person list keeps its own fuzzy flag, so searching annotations must leave it false.
    QCOMPARE(Glo::fuzzyState(), false); // the person list's state is another
    QCOMPARE(listedIds(w.annotations(), PicInf::ID_INFORMATION), ids);
    QCOMPARE(queryEdit(&w)->text(), entry);
    // The first row is current whenever any row is listed; an empty list has no current row.
    QCOMPARE(w.annotations()->currentRow(), ids.isEmpty() ? -1 : 0);
    QVERIFY(w.isVisible());
}

void TestSearch::fuzzyStateAcrossOpenings()
{
    ScriptedPresenter presenter;
    {
        SearchWindow first;
        first.show();
        typeAndGo(first, QStringLiteral("Harbour"));
    }
    QVERIFY(Glo::searchFuzzyState());
    // Opened again: blank query, fuzzy order, every annotation (each scores 100).
    SearchWindow second;
    // The second window is never shown, yet its order and list already reflect the stored state at
    // construction.
    QCOMPARE(queryEdit(&second)->text(), QString());
    QCOMPARE(second.annotations()->order(), 2);
    QCOMPARE(listedIds(second.annotations(), PicInf::ID_INFORMATION), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    // Clearing in the second window resets the shared flag, so the third opens in order 1.
    QTest::mouseClick(button(&second, "FUZZYCLEAR:2"), Qt::LeftButton);
    QVERIFY(!Glo::searchFuzzyState());
    SearchWindow third;
    QCOMPARE(third.annotations()->order(), 1);
}

void TestSearch::wordInsideALongerWord_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("ids");
    // Every annotation holding the letters is listed, however poor the
    // occurrence: the lowest quality, 60, meets the threshold.
    QTest::newRow("same case") << "arbour" << QList<int>{1, 2, 5, 3};      // 75, 75, 75, 70
    // The case mismatch costs 10 points at each quality level: 75 becomes 65, and 70 becomes 60,
    // which is still listed.
    QTest::newRow("other case") << "ARBOUR" << QList<int>{1, 2, 5, 3};     // 65, 65, 65, 60
    QTest::newRow("inside one word only") << "RMAST" << QList<int>{3};     // 60
    // Only annotation 3 has "Market", as its whole title. "Harbourmaster's" holds "master", not
    // "market".
    QTest::newRow("title at position 1") << "Market" << QList<int>{3};      // 90
}

void TestSearch::wordInsideALongerWord()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, ids);
    ScriptedPresenter presenter;
    SearchWindow w;
    w.show();
    typeAndGo(w, query);
    QCOMPARE(listedIds(w.annotations(), PicInf::ID_INFORMATION), ids);
}

void TestSearch::twoWordsAtTheThreshold_data()
{
    QTest::addColumn<QString>("query");
    // Worked first row: 85 × 0.65 = 55.25 and the missing word adds nothing, so the score is 55.
    QTest::addColumn<int>("annotation"); // the one annotation the query finds at all
    QTest::addColumn<int>("score");
    QTest::addColumn<QList<int>>("ids");
    // Weights 65 and 35. "stones" between blanks in annotation 2 (85), the
    // second word nowhere: 55, below the search's threshold. "RMAST" and
    // "OIC" each inside a word of annotation 3, in the other case (60 each):
    // 39 + 21 = 60, just listed.
    QTest::newRow("55 is not listed") << "stones zebra" << 2 << 55 << QList<int>{};
    QTest::newRow("60 is listed") << "RMAST OIC" << 3 << 60 << QList<int>{3};
}

void TestSearch::twoWordsAtTheThreshold()
{
    QFETCH(QString, query);
    QFETCH(int, annotation);
    QFETCH(int, score);
    QFETCH(QList<int>, ids);
    // The annotation scores as the row says; every other one scores 0.
    QMap<int, int> scores;
    {
        DataContext ctx(m_dir->path());
        // Each visited record becomes a candidate built from its picture link, identifier, title
        // and text, the fields the score is computed from.
        ctx.picsInformation().scan({}, [&](const Record &r) {
            const AnnotationCandidate candidate{r.number(PicInf::ID_PICTURE), r.number(PicInf::ID_INFORMATION),
                                                r.text(PicInf::TITLE), r.text(PicInf::INFORMATION)};
            const int got = annotationRecordScore(query, candidate);
            if (got > 0)
                scores.insert(candidate.idInformation, got);
            return true;
        });
    }
    // Exactly one annotation may score above zero, and with exactly the score the row gives.
    QCOMPARE(scores, (QMap<int, int>{{annotation, score}}));
    ScriptedPresenter presenter;
    SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    typeAndGo(w, query);
    // The search switches to fuzzy order even when nothing reaches the threshold.
    QCOMPARE(w.annotations()->order(), 2);
    QCOMPARE(listedIds(w.annotations(), PicInf::ID_INFORMATION), ids);
    QVERIFY(presenter.shown().isEmpty());
}

void TestSearch::highlight_data()
{
    QTest::addColumn<int>("annotation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("picture"); // red, tall, main, media, empty
    QTest::addColumn<int>("fit");
    QTest::addColumn<QStringList>("owner");

    // The Fit values are stored as ints for the data column and compared as ints in highlight.
    const int height = int(ImageView::Fit::Height);
    const int width = int(ImageView::Fit::Width);
    QTest::newRow("thumbnail") << 1 << "Boats in the harbour." << "red" << height << QStringList{QStringLiteral("Red Fox")};
    QTest::newRow("tall thumbnail") << 4 << "nothing here" << "tall" << height << QStringList{QStringLiteral("Grey Wolf")};
    // Annotation 2's picture has type 0 but no bytes, so the main placeholder is shown, fitted by
    // width.
    QTest::newRow("no thumbnail") << 2 << "stones" << "main" << width << QStringList{QStringLiteral("Grey Wolf")};
    QTest::newRow("media") << 3 << "A Harbourmaster's voice" << "media" << width << QStringList{QStringLiteral("Brown Bear")};
    // Picture 7's bytes decode to no image, so the area holds a null image and no fit is checked.
    QTest::newRow("unreadable thumbnail") << 7 << "a broken thumbnail" << "empty" << width
                                          << QStringList{QStringLiteral("Brown Bear")};
}

void TestSearch::highlight()
{
    QFETCH(int, annotation);
    QFETCH(QString, text);
    QFETCH(QString, picture);
    QFETCH(int, fit);
    QFETCH(QStringList, owner);

    ScriptedPresenter presenter;
    SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Move the highlight with the keyboard, always from another annotation.
    QTableView *list = child<QTableView>(&w, "BROWSE:1");
    // At opening the list is in order 1, so the row follows identifier order.
    const int row = rowOfAnnotation(w, annotation);
    QVERIFY(row >= 0);
    list->setFocus();
    // The selection must arrive from another row. Row 0 takes one Down and then an Up; row 3 takes
    // three Downs. Each expected detail is therefore produced by a real move of the highlight.
    for (int i = 0; i < std::max(row, 1); ++i)
        QTest::keyClick(list, Qt::Key_Down);
    if (row == 0)
        QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(w.annotations()->currentRow(), row);

    QCOMPARE(w.annotationText()->toPlainText(), text);
    // Thumbnails are expected as decodings of the stored bytes. Picture-less kinds expect the
    // named placeholder, and anything else a null image.
    const QImage expected = picture == QLatin1String("red")     ? ImageLoad::fromData(redThumbnail())
                            : picture == QLatin1String("tall")  ? ImageLoad::fromData(tallThumbnail())
                            : picture == QLatin1String("main")  ? placeholder(Placeholders::Main)
                            : picture == QLatin1String("media") ? placeholder(Placeholders::Media)
                                                                : QImage();
    QCOMPARE(w.picture()->image(), expected);
    // A null image has no meaningful fit, so fit is compared only when an image is expected.
    if (!expected.isNull())
        QCOMPARE(int(w.picture()->fit()), fit);
    QCOMPARE(ownerTitles(w), owner);
}

void TestSearch::deletedPicture()
{
    ScriptedPresenter presenter;
    // A placeholder in the working directory takes the place of the built-in one.
    QImage local(17, 11, QImage::Format_RGB32);
    local.fill(Qt::green);
    // The file is 17x11, a size unlike any built-in picture, so the later size check shows that
    // this file, not another image, was shown.
    QVERIFY(local.save(m_dir->file(QString::fromLatin1(Placeholders::Main)), "JPG"));

    SearchWindow w;
    w.show();
    // "Lost" matches only title 5, whose picture 5 still exists with the red thumbnail and belongs
    // to Red Fox.
    typeAndGo(w, QStringLiteral("Lost"));
    QCOMPARE(listedIds(w.annotations(), PicInf::ID_INFORMATION), QList<int>{5});
    QCOMPARE(w.picture()->image(), ImageLoad::fromData(redThumbnail()));
    QCOMPARE(ownerTitles(w), QStringList{QStringLiteral("Red Fox")});

    deletePicture(m_dir->path(), 5);
    // Searching again re-reads annotation 5, which stays listed and highlighted although its
    // picture row is gone.
    QTest::mouseClick(button(&w, "FUZZYGO:2"), Qt::LeftButton); // the list is read again
    QCOMPARE(w.annotationText()->toPlainText(), QStringLiteral("gone harbour"));
    QCOMPARE(w.picture()->image().size(), QSize(17, 11));
    QCOMPARE(w.picture()->image(), placeholder(Placeholders::Main));
    // Placeholders are fitted by width, like the no-thumbnail and media rows in highlight.
    QCOMPARE(w.picture()->fit(), ImageView::Fit::Width);
    // With picture 5 gone there is no owning person to list.
    QCOMPARE(ownerTitles(w), QStringList());
    QVERIFY(presenter.shown().isEmpty()); // a missing picture is no error
}

void TestSearch::nothingListedShowsNothing()
{
    ScriptedPresenter presenter;
    SearchWindow w;
    w.show();
    // Annotation 6's picture is of an unknown kind: the area keeps the
    // picture shown before.
    typeAndGo(w, QStringLiteral("Odd"));
    QCOMPARE(listedIds(w.annotations(), PicInf::ID_INFORMATION), QList<int>{6});
    QCOMPARE(w.picture()->image(), ImageLoad::fromData(redThumbnail())); // annotation 1's, shown at opening
    // The owner still resolves through picture 6 to person 3, although the picture area is
    // unchanged.
    QCOMPARE(ownerTitles(w), QStringList{QStringLiteral("Brown Bear")});

    // With nothing listed, the text, picture and owner are all emptied rather than kept.
    typeAndGo(w, QStringLiteral("zebra"));
    QCOMPARE(w.annotations()->currentRow(), -1);
    QCOMPARE(w.annotationText()->toPlainText(), QString());
    QVERIFY(!w.picture()->hasImage());
    QCOMPARE(ownerTitles(w), QStringList());
}

void TestSearch::keyboardAtEachSelection_data()
{
    QTest::addColumn<int>("tablet");
    QTest::addColumn<QStringList>("steps");
    // commands is the number of keyboard starts expected in total. It rises by one at the opening
    // and at each return of focus to the query that the rows count. For example, "clickList
    // clickQuery tabToList backtabToQuery" gives 1 + 2 = 3.
    QTest::addColumn<int>("commands");
    // Splits a space-separated step list into the step names that keyboardAtEachSelection
    // interprets.
    const auto steps = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    // The opening focuses the query: one command before any step.
    QTest::newRow("opening") << 1 << QStringList{} << 1;
    // Clicking the query that already has focus starts nothing more.
    QTest::newRow("clicking the query that has the focus") << 1 << steps("clickQuery") << 1;
    QTest::newRow("list by Tab, back by Backtab") << 1 << steps("tabToList backtabToQuery") << 2;
    QTest::newRow("list by click, back by click") << 1 << steps("clickList clickQuery") << 2;
    QTest::newRow("to the list and back, twice") << 1 << steps("clickList clickQuery tabToList backtabToQuery") << 3;
    QTest::newRow("other program, back by clicking the query") << 1 << steps("otherProgram backClickingQuery") << 2;
    QTest::newRow("other program twice, back by clicking the query")
        << 1 << steps("otherProgram backClickingQuery otherProgram backClickingQuery") << 3;
    // Under X the press reaches the query before its window is active again.
    QTest::newRow("other program, back by a press on the query arriving first")
        << 1 << steps("otherProgram pressFirstOnQuery") << 2;
    QTest::newRow("list, other program, back by a press on the query arriving first")
        << 1 << steps("clickList otherProgram pressFirstOnQuery") << 2;
    // Activating the frame alone, or clicking the list on return, adds no start.
    QTest::newRow("other program, back to the front only") << 1 << steps("otherProgram backToFront") << 1;
    QTest::newRow("other program, back by clicking the list") << 1 << steps("otherProgram backClickingList") << 1;
    QTest::newRow("list, other program, back by clicking the query")
        << 1 << steps("clickList otherProgram backClickingQuery") << 2;
    QTest::newRow("other window in the frame, back by clicking the query")
        << 1 << steps("otherWindow clickQuery") << 2;
    QTest::newRow("other window in the frame, back to the front only") << 1 << steps("otherWindow searchToFront") << 1;
    // In desktop mode the same moves start no keyboard at all.
    QTest::newRow("desktop mode")
        << 0 << steps("clickList clickQuery tabToList backtabToQuery otherProgram backClickingQuery") << 0;
}

// The search runs in the frame's area beside another window, as the toolbar
// starts it; "another program" is a window outside the frame.
void TestSearch::keyboardAtEachSelection()
{
    QFETCH(int, tablet);
    QFETCH(QStringList, steps);
    QFETCH(int, commands);
    ScriptedPresenter presenter;
    // Tablet mode is set before the search starts in the frame.
    Glo::setTabletMode(tablet);

    // The frame holds a second subwindow with its own line edit, giving "otherWindow" somewhere
    // inside the frame to take focus.
    QMdiArea frame;
    frame.resize(900, 700);
    auto *otherEdit = new QLineEdit;
    QMdiSubWindow *otherSub = frame.addSubWindow(otherEdit);
    otherSub->show();
    frame.show();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    // Search::start adds the search to the frame and returns its subwindow, whose widget is the
    // SearchWindow.
    QMdiSubWindow *sub = Search::start(&frame);
    auto *w = qobject_cast<SearchWindow *>(sub->widget());
    QVERIFY(w);
    QLineEdit *query = queryEdit(w);
    auto *list = child<QTableView>(w, "BROWSE:1");
    // QTRY_COMPARE polls while processing events, because focus may settle only after the start's
    // pending events have run.
    QTRY_COMPARE(QApplication::focusWidget(), query);

    // A separate top-level window plays the other program outside the frame.
    QLineEdit otherProgram;
    otherProgram.setWindowTitle(QStringLiteral("another program"));
    // Activates the window and waits. A timeout returns false, which the QVERIFY around each use
    // turns into a failure.
    const auto toFront = [](QWidget *window) {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    };
    for (const QString &step : std::as_const(steps)) {
        if (step == QLatin1String("clickQuery")) {
            QTest::mouseClick(query, Qt::LeftButton);
        } else if (step == QLatin1String("clickList")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), list);
        } else if (step == QLatin1String("tabToList")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), list);
        } else if (step == QLatin1String("backtabToQuery")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        } else if (step == QLatin1String("otherProgram")) {
            otherProgram.show();
            QVERIFY(toFront(&otherProgram));
        } else if (step == QLatin1String("backToFront")) {
            QVERIFY(toFront(&frame)); // as the window system brings it back: the click lands first
        } else if (step == QLatin1String("backClickingQuery")) {
            QVERIFY(toFront(&frame));
            QTest::mouseClick(query, Qt::LeftButton);
        } else if (step == QLatin1String("pressFirstOnQuery")) {
            // The press reaches the query while the frame is still inactive; activation follows.
            QTest::mouseClick(query, Qt::LeftButton);
            QVERIFY(toFront(&frame));
        } else if (step == QLatin1String("backClickingList")) {
            QVERIFY(toFront(&frame));
            QTest::mouseClick(list->viewport(), Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), list);
        } else if (step == QLatin1String("otherWindow")) {
            QTest::mouseClick(otherEdit, Qt::LeftButton);
            QCOMPARE(frame.activeSubWindow(), otherSub);
            QCOMPARE(QApplication::focusWidget(), otherEdit);
        } else if (step == QLatin1String("searchToFront")) {
            frame.setActiveSubWindow(sub);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        // Every step whose name contains "Query" must leave focus there: clickQuery,
        // backtabToQuery, backClickingQuery and pressFirstOnQuery.
        if (step.contains(QLatin1String("Query")))
            QCOMPARE(QApplication::focusWidget(), query);
    }
    // m_started was cleared in init, so it counts only this row's starts.
    QCOMPARE(m_started.size(), commands);
    for (const QStringList &started : std::as_const(m_started))
        QCOMPARE(started, QStringList{QStringLiteral("onboard")});
}

void TestSearch::twoSearchesAndAPersonList()
{
    ScriptedPresenter presenter;
    SearchWindow a;
    SearchWindow b;
    DataContext listContext;
    listContext.request = SelectRecord;
    // The person list gets its own context, with SelectRecord as the request.
    PersonsListDialog persons(listContext, nullptr);
    a.show();
    b.show();
    persons.show();

    typeAndGo(a, QStringLiteral("Harbour"));
    typeAndGo(b, QStringLiteral("broken thumbnail"));
    // The person list's controls use the names without the suffix used by the search window's.
    QTest::keyClicks(child<QLineEdit>(&persons, "FUZZYQUERY"), QStringLiteral("Wolf"));
    QTest::mouseClick(child<QPushButton>(&persons, "FUZZYGO"), Qt::LeftButton);

    // Each window keeps its own query, rows and highlight.
    QCOMPARE(listedIds(a.annotations(), PicInf::ID_INFORMATION), (QList<int>{1, 2, 3, 5}));
    // "broken thumbnail" matches only annotation 7's text.
    QCOMPARE(listedIds(b.annotations(), PicInf::ID_INFORMATION), QList<int>{7});
    // "Wolf" matches only person 2, Grey Wolf.
    QCOMPARE(listedIds(persons.browse(), Per::ID_PERSON), QList<int>{2});
    QCOMPARE(a.annotationText()->toPlainText(), QStringLiteral("Boats in the harbour."));
    QCOMPARE(b.annotationText()->toPlainText(), QStringLiteral("a broken thumbnail"));
    QCOMPARE(ownerTitles(a), QStringList{QStringLiteral("Red Fox")});
    QCOMPARE(ownerTitles(b), QStringList{QStringLiteral("Brown Bear")});

    // Refreshed again, one after the other, each with its own query.
    a.refresh();
    b.refresh();
    persons.refresh();
    QCOMPARE(listedIds(a.annotations(), PicInf::ID_INFORMATION), (QList<int>{1, 2, 3, 5}));
    QCOMPARE(listedIds(b.annotations(), PicInf::ID_INFORMATION), QList<int>{7});
    QCOMPARE(listedIds(persons.browse(), Per::ID_PERSON), QList<int>{2});

    // One flag for every search window, another for the person list.
    QVERIFY(Glo::searchFuzzyState());
    QVERIFY(Glo::fuzzyState());
    // Clearing in one search window resets the flag that all search windows share, but not the
    // person list's flag.
    QTest::mouseClick(button(&a, "FUZZYCLEAR:2"), Qt::LeftButton);
    QVERIFY(!Glo::searchFuzzyState());
    QVERIFY(Glo::fuzzyState());
    // b still holds its query, yet after the refresh it follows the shared flag into order 1.
    b.refresh();
    QCOMPARE(b.annotations()->order(), 1);
    persons.refresh();
    // The person list keeps order 2 and its single row.
    QCOMPARE(persons.browse()->order(), 2);
    QCOMPARE(listedIds(persons.browse(), Per::ID_PERSON), QList<int>{2});
    persons.close();
}

void TestSearch::closeFromTheArea()
{
    ScriptedPresenter presenter;
    // Saved so the test can check that closing restores the name that was current before the
    // search opened.
    const QString before = ErrorManager::instance().procedure();
    QMdiArea area;
    area.show();
    QMdiSubWindow *sub = Search::start(&area);
    auto *w = qobject_cast<SearchWindow *>(sub->widget());
    QVERIFY(w);
    QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Search"));
    // The search window's context reads the annotation table exactly once.
    QCOMPARE(w->context().picsInformation().useCount(), 1);
    // QPointer turns null when the subwindow is destroyed, so destruction can be checked without
    // holding a dangling pointer.
    QPointer<QMdiSubWindow> watched(sub);
    QTest::mouseClick(button(w, "CLOSE"), Qt::LeftButton);
    // Polls until the subwindow is gone, since it may be destroyed only after events are
    // processed.
    QTRY_VERIFY(watched.isNull());
    QVERIFY(area.subWindowList().isEmpty());
    QCOMPARE(ErrorManager::instance().procedure(), before);
}

void TestSearch::locator()
{
    ScriptedPresenter presenter;
    SearchWindow w;
    w.show();
    QTableView *list = child<QTableView>(&w, "BROWSE:1");
    list->setFocus();
    auto currentId = [&] { return w.annotations()->currentRecord().number(PicInf::ID_INFORMATION); };

    // Order 1: digits on the list go to the first identifier at least that large.
    QTest::keyClick(list, Qt::Key_5);
    // In order 1 the digit 5 lands on identifier 5, and the detail area follows.
    QCOMPARE(currentId(), 5);
    QCOMPARE(w.annotationText()->toPlainText(), QStringLiteral("gone harbour"));
    QTest::keyClick(list, Qt::Key_0); // 50: beyond the last, nothing moves
    QCOMPARE(currentId(), 5);
    // locate(0) picks the first identifier at least 0, which is 1, and reports success.
    QVERIFY(w.locate(0));
    QCOMPARE(currentId(), 1);
    // The smallest qint32 behaves like 0: it selects 1.
    QVERIFY(w.locate(std::numeric_limits<qint32>::min()));
    QCOMPARE(currentId(), 1);
    // No identifier is 8 or larger, so locate fails and the selection stays on 1.
    QVERIFY(!w.locate(8));
    QCOMPARE(currentId(), 1);

    // Order 2 is ranked by score: digits do not locate there.
    typeAndGo(w, QStringLiteral("Harbour"));
    list->setFocus();
    // In ranked order the digit is ignored, and the selection stays on the top-ranked annotation
    // 1.
    QTest::keyClick(list, Qt::Key_5);
    QCOMPARE(currentId(), 1);
}

// QTEST_MAIN supplies main(). Slots defined after it still run, because they are declared in the
// class and found through moc.
QTEST_MAIN(TestSearch)
// A query that lists nobody offers the annotations it comes close to; a
// click or Enter on one shows it as highlighting a row would. The list's
// own rows stay as the fuzzy order makes them: none.
void TestSearch::suggestionsWhenNothingIsListed_data()
{
    QTest::addColumn<QString>("query");
    // Each suggestion reads "title: text", the format shown in the offered column.
    QTest::addColumn<QStringList>("offered"); // empty: the suggestions stay hidden
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<QString>("text");        // shown after picking the first
    QTest::addColumn<QStringList>("owner");
    QTest::newRow("swapped letters, picked by a click")
        << QStringLiteral("Markte") << QStringList{QStringLiteral("Market: A Harbourmaster's voice")} << false
        << QStringLiteral("A Harbourmaster's voice") << QStringList{QStringLiteral("Brown Bear")};
    QTest::newRow("swapped letters, picked with Enter")
        << QStringLiteral("quya") << QStringList{QStringLiteral("Quay: nothing here")} << true
        << QStringLiteral("nothing here") << QStringList{QStringLiteral("Grey Wolf")};
    QTest::newRow("a letter missing in two words")
        << QStringLiteral("brokn thumbnal") << QStringList{QStringLiteral("Broken: a broken thumbnail")} << true
        << QStringLiteral("a broken thumbnail") << QStringList{QStringLiteral("Brown Bear")};
    QTest::newRow("nothing close") << QStringLiteral("zebra") << QStringList() << false << QString() << QStringList();
    // Two letters are too few for any suggestion, so the list stays hidden.
    QTest::newRow("too short to suggest") << QStringLiteral("qz") << QStringList() << false << QString()
                                          << QStringList();
}

void TestSearch::suggestionsWhenNothingIsListed()
{
    QFETCH(QString, query);
    QFETCH(QStringList, offered);
    QFETCH(bool, byKeyboard);
    QFETCH(QString, text);
    QFETCH(QStringList, owner);

    ScriptedPresenter presenter;
    SearchWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    typeAndGo(w, query);
    // The list itself stays empty even when suggestions are offered.
    QCOMPARE(listedIds(w.annotations(), PicInf::ID_INFORMATION), QList<int>());
    SuggestionList *suggestions = w.findChild<SuggestionList *>(QStringLiteral("SUGGESTIONS"));
    QVERIFY(suggestions);
    QCOMPARE(suggestions->isVisible(), !offered.isEmpty());
    if (offered.isEmpty())
        return;
    QStringList shown;
    // Row 0 is skipped. Item 1 is the one compared first and the one clicked.
    for (int row = 1; row < suggestions->count(); ++row)
        shown << suggestions->item(row)->text();
    // Only the leading rows must match; further suggestions may follow.
    QCOMPARE(shown.mid(0, offered.size()), offered);

    if (byKeyboard) {
        // Tab moves focus from the query straight into the suggestions.
        QTest::keyClick(queryEdit(&w), Qt::Key_Tab); // the suggestions follow the query
        QVERIFY(suggestions->hasFocus());
        QTest::keyClick(suggestions, Qt::Key_Return);
    } else {
        // visualItemRect is in viewport coordinates, so the click goes to the viewport at that
        // rectangle's centre.
        const QRect first = suggestions->visualItemRect(suggestions->item(1));
        QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {}, first.center());
    }
    // Picking a suggestion fills the text and owner as highlighting that annotation's row would,
    // while the list stays empty.
    QCOMPARE(w.annotationText()->toPlainText(), text);
    QCOMPARE(ownerTitles(w), owner);
    QVERIFY(presenter.shown().isEmpty());

    // A query that lists rows again takes the suggestions away.
    typeAndGo(w, QStringLiteral("Market"));
    QVERIFY(!listedIds(w.annotations(), PicInf::ID_INFORMATION).isEmpty());
    QVERIFY(!suggestions->isVisible());
}

#include "tst_search.moc"
