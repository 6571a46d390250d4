// The dossier's pictures, annotations and pins: what the main view shows for
// each kind of row, the pin strip's pages, clicks on pin slots, ?PIN, and
// that nothing the dossier shows reads a whole picture from the store.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "dossier/pin_strip.h"
#include "platform/placeholders.h"
#include "platform/browse.h"
#include "base/globals.h"
#include "platform/imageload.h"
#include "platform/imageview.h"
#include "viewer/viewer.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include "support/pictures.h"
#include <memory>
#include <sqlite3.h>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// The placeholders' own pictures, to recognise them in a view.
QImage placeholder(const char *name) { return ImageLoad::fromFile(QLatin1String(":/") + QLatin1String(name)); }

// Adds a row with TYPE_OF_FILE 1, a path and no thumbnail for `person`, and returns its new
// ID_PICTURE, or 0 if priming or inserting fails. The tests below expect the panel to report kind
// 1 for such a row and to show its media buttons.
qint32 addMedia(DataContext &ctx, qint32 person)
{
    FileManager &pictures = ctx.pictures();
    if (pictures.primeForInsert() != StoreStatus::Ok)
        return 0;
    pictures.buffer().setNumber(Pic::ID_PERSON, person);
    pictures.buffer().setNumber(Pic::TYPE_OF_FILE, 1);
    pictures.buffer().setText(Pic::PATH, QStringLiteral("/nowhere/clip.mp4"));
    return pictures.insert() == StoreStatus::Ok ? pictures.buffer().number(Pic::ID_PICTURE) : 0;
}

// The buffer is cleared rather than primed, and nothing stops the same person and picture from
// being pinned twice. The picture may belong to another person or may not exist at all; the tests
// use both cases.
bool addPin(DataContext &ctx, qint32 person, qint32 picture)
{
    FileManager &pins = ctx.pins();
    pins.buffer().clear();
    pins.buffer().setNumber(Pin::ID_PERSON, person);
    pins.buffer().setNumber(Pin::ID_PICTURE, picture);
    return pins.insert() == StoreStatus::Ok;
}

// A picture with a big PIC:BLOB and a small coloured thumbnail.
qint32 addBigPicture(DataContext &ctx, qint32 person, QColor colour)
{
    // The thumbnail comes from the coloured JPEG. The row is then fetched by its key, and its BLOB
    // column is replaced with 3 MiB (3 * 1024 * 1024 = 3145728 bytes) of filler, which the later
    // readBlob check measures. The function returns 0 if the fetch or the update fails.
    const qint32 id = addPicture(ctx, person, jpegOf(colour, QSize(570, 320)));
    FileManager &pictures = ctx.pictures();
    pictures.buffer().setNumber(Pic::ID_PICTURE, id);
    if (pictures.fetch(Pic::ID_Picture_Key) != StoreStatus::Ok)
        return 0;
    pictures.buffer().setBlob(Pic::BLOB, QByteArray(3 * 1024 * 1024, 'B'));
    return pictures.update() == StoreStatus::Ok ? id : 0;
}

// Adds an annotation with `text` to `picture`. QCOMPARE records a failed prime or insert as a test
// failure, so the helper has no return value.
void addNote(DataContext &ctx, qint32 picture, const QString &text)
{
    FileManager &notes = ctx.picsInformation();
    QCOMPARE(notes.primeForInsert(), StoreStatus::Ok);
    notes.buffer().setNumber(PicInf::ID_PICTURE, picture);
    notes.buffer().setText(PicInf::INFORMATION, text);
    QCOMPARE(notes.insert(), StoreStatus::Ok);
}

// The default tolerance of 30 leaves room for JPEG's lossy colours. Pass 0 for pictures saved
// losslessly.
bool near(QColor a, QColor b, int tolerance = 30) { return test::nearColour(a, b, tolerance); }

// Compares one pixel at the middle of the shown image, which the fitting of a plain-coloured
// picture does not change.
QColor centre(const ImageView *view) { return view->image().pixelColor(view->image().rect().center()); }

// Each test builds its own fixture. The test adds every row it needs to `store` before calling
// open(), because open() builds and refreshes the window from what is stored at that moment.
struct PanelFixture {
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    qint32 person = 0;
    qint32 other = 0;
    std::unique_ptr<DossierWindow> window;

    // Glo::reset() clears the shared current person and picture, so a previous test's selection
    // does not carry over. `other` owns the pictures that pins point at from outside the current
    // dossier.
    PanelFixture()
    {
        Glo::reset();
        person = addPerson(store, QStringLiteral("Pinned person"));
        other = addPerson(store, QStringLiteral("Owner of other pictures"));
    }
    // The current person is set before the window is built, so the dossier opens on that person.
    // The window is sized to its minimum, and refreshWindow() runs before refreshDossier().
    void open()
    {
        Glo::setCurrentPerson(person, QStringLiteral("Pinned person"));
        window = std::make_unique<DossierWindow>();
        window->resize(window->minimumSize());
        window->show();
        window->refreshWindow();
        window->refreshDossier();
    }
    PicturesPanel *panel() { return window->picturesPanel(); }
    PinStrip *strip() { return window->pinStrip(); }
    ImageView *main() { return panel()->mainView(); }
    QPushButton *button(const char *name) { return named<QPushButton>(window.get(), QLatin1String(name)); }
    // Clicks at (5, 5), a point inside any slot or view whatever its size.
    void leftClick(ImageView *view) { QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 5)); }
};

} // namespace

class TestPicturesPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mainViewShowsTheHighlightedRowByKind();
    void personWithoutPicturesKeepsTheView();
    void undecodableThumbnailKeepsTheView();
    void newPictureShowsItsFirstAnnotation_data();
    void newPictureShowsItsFirstAnnotation();
    void pinPages_data();
    void pinPages();
    void pinTwiceShowsTwice();
    void pinButtonPinsTheHighlightedPicture();
    void pinSlotClickShowsAPictureOfAnotherDossier();
    void pinSlotRemembersItsPicture_data();
    void pinSlotRemembersItsPicture();
    void dossierNeverReadsAWholePicture();
    void personDeleteTakesPicturesAnnotationsAndPinsAlong();
    void viewerOpensOnTheWholeCurrentPicture_data();
    void viewerOpensOnTheWholeCurrentPicture();
};

// The three rows cover the three kinds: a picture with a thumbnail, a picture with empty thumbnail
// bytes, and a media item.
void TestPicturesPanel::mainViewShowsTheHighlightedRowByKind()
{
    PanelFixture f;
    const qint32 red = addPicture(f.store, f.person, jpegOf(Qt::red, QSize(570, 320)));
    const qint32 noThumb = addPicture(f.store, f.person, QByteArray());
    const qint32 media = addMedia(f.store, f.person);
    // A placeholder in the working directory is taken before the built-in one.
    QImage mediaPlaceholder(64, 36, QImage::Format_RGB32);
    mediaPlaceholder.fill(Qt::magenta);
    // The magenta 64x36 picture differs from the built-in one in both size and colour. That lets
    // the checks at the end tell which placeholder the view took.
    QVERIFY(mediaPlaceholder.save(f.dir.file(QLatin1String(Placeholders::Media)), "PNG"));
    f.open();
    Browse *list = f.panel()->picturesBrowse();
    // The list shows the rows in the order they were added: red, then noThumb, then media.
    QCOMPARE(list->model()->rowCount(), 3);

    struct Step {
        int row;
        qint32 picture;
        int kind;
        bool mediaButtons;
    };
    // The steps go red, media, noThumb, red, so each change of row also changes the kind, and the
    // media buttons are checked both appearing and disappearing.
    const Step steps[] = {{0, red, 0, false}, {2, media, 1, true}, {1, noThumb, 0, false}, {0, red, 0, false}};
    for (const Step &step : steps) {
        list->setCurrentRow(step.row);
        QCOMPARE(Glo::currentPictureId(), step.picture);
        QCOMPARE(f.panel()->itemKind(), step.kind);
        for (size_t i = 0; i < f.panel()->mediaButtons().size(); ++i)
            QCOMPARE(f.panel()->mediaButtons()[i]->isVisible(), step.mediaButtons && i < 8);
        QVERIFY(f.main()->isVisible());
        // Choosing a media row keeps the main view and never shows the media host.
        QVERIFY(!f.panel()->mediaHost()->isVisible());
    }
    // The last step shows the thumbnail fitted to the height.
    QVERIFY(near(centre(f.main()), Qt::red));
    // A thumbnail is fitted to the height, while both placeholders below are fitted to the width.
    QCOMPARE(f.main()->fit(), ImageView::Fit::Height);
    list->setCurrentRow(1);
    QCOMPARE(f.main()->image(), placeholder(Placeholders::Main));
    QCOMPARE(f.main()->fit(), ImageView::Fit::Width);
    list->setCurrentRow(2);
    QCOMPARE(f.main()->image().size(), mediaPlaceholder.size());
    // The tolerance is 0 because the placeholder was saved as PNG, which keeps its colours
    // exactly.
    QVERIFY(near(centre(f.main()), Qt::magenta, 0));
    QCOMPARE(f.main()->fit(), ImageView::Fit::Width);
}

void TestPicturesPanel::undecodableThumbnailKeepsTheView()
{
    PanelFixture f;
    addPicture(f.store, f.person, jpegOf(Qt::red, QSize(570, 320)));
    // These bytes do not decode as a picture.
    const qint32 broken = addPicture(f.store, f.person, QByteArray("\xff\xd8\xff\xe0 not a picture at all"));
    f.open();
    Browse *list = f.panel()->picturesBrowse();
    QVERIFY(near(centre(f.main()), Qt::red));
    const QImage before = f.main()->image();
    list->setCurrentRow(1);
    QCOMPARE(Glo::currentPictureId(), broken);
    // A failed decode leaves the previous image and its fit in place instead of showing the
    // placeholder.
    QCOMPARE(f.main()->image(), before); // not the placeholder
    QCOMPARE(f.main()->fit(), ImageView::Fit::Height);
}

void TestPicturesPanel::newPictureShowsItsFirstAnnotation_data()
{
    // When byPinSlot is true, y belongs to the other person and is reached only through a pin;
    // otherwise y is the second row of the person's own list.
    QTest::addColumn<bool>("byPinSlot"); // else by the pictures list
    QTest::newRow("pictures list") << false;
    QTest::newRow("pin slot") << true;
}

// With the third annotation of one picture highlighted, another picture
// shows its own first annotation, not its third.
void TestPicturesPanel::newPictureShowsItsFirstAnnotation()
{
    // Annotations are added alternately to x and y, so each picture's three annotations are not
    // next to each other in the store. The list must still show only the current picture's three.
    QFETCH(bool, byPinSlot);
    PanelFixture f;
    const qint32 x = addPicture(f.store, f.person, jpegOf(Qt::red, QSize(570, 320)));
    const qint32 y = addPicture(f.store, byPinSlot ? f.other : f.person, jpegOf(Qt::blue, QSize(570, 320)));
    for (const QString &n : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
        addNote(f.store, x, QStringLiteral("X") + n);
        addNote(f.store, y, QStringLiteral("Y") + n);
    }
    if (byPinSlot)
        QVERIFY(addPin(f.store, f.person, y));
    f.open();
    // On opening, the first picture of the list is the current one.
    QCOMPARE(Glo::currentPictureId(), x);
    Browse *notes = f.panel()->annotationsBrowse();
    QCOMPARE(notes->model()->rowCount(), 3);
    // Row 2 of x's annotations is X3.
    notes->setCurrentRow(2);
    QCOMPARE(f.panel()->annotationText()->toPlainText(), QStringLiteral("X3"));

    if (byPinSlot)
        f.leftClick(f.strip()->view(0));
    else
        f.panel()->picturesBrowse()->setCurrentRow(1);
    QCOMPARE(Glo::currentPictureId(), y);
    // The annotation row goes back to 0 whichever way the new picture was chosen.
    QCOMPARE(notes->currentRow(), 0);
    QCOMPARE(f.panel()->annotationText()->toPlainText(), QStringLiteral("Y1"));

    // The same picture shown again keeps the highlighted annotation.
    notes->setCurrentRow(1);
    // showPicture() with the picture already on show does not reset the annotation row, so row 1
    // (Y2) stays.
    f.panel()->showPicture(y);
    QCOMPARE(f.panel()->annotationText()->toPlainText(), QStringLiteral("Y2"));
}

// The other person has no pictures of their own. Going to that person empties the list but keeps
// the current picture and the main view.
void TestPicturesPanel::personWithoutPicturesKeepsTheView()
{
    PanelFixture f;
    const qint32 green = addPicture(f.store, f.person, jpegOf(Qt::green, QSize(570, 320)));
    f.open();
    QCOMPARE(Glo::currentPictureId(), green);
    QVERIFY(near(centre(f.main()), Qt::green));
    f.window->goToPerson(f.other, QStringLiteral("Owner of other pictures"));
    QCOMPARE(f.panel()->picturesBrowse()->model()->rowCount(), 0);
    QCOMPARE(Glo::currentPictureId(), green);
    QVERIFY(near(centre(f.main()), Qt::green));
}

// Every page list has PinStrip::SlotCount entries (six), because check() indexes them up to that
// count. With exactly six pins the next button still shows and leads to a page of placeholders.
void TestPicturesPanel::pinPages_data()
{
    QTest::addColumn<int>("pins");
    QTest::addColumn<QList<int>>("firstPage");  // pictures shown per slot (index into the pins; -1 placeholder)
    QTest::addColumn<bool>("nextOnFirst");
    QTest::addColumn<QList<int>>("secondPage");
    QTest::addColumn<bool>("nextOnSecond");
    QTest::newRow("none") << 0 << QList<int>{-1, -1, -1, -1, -1, -1} << false << QList<int>{} << false;
    QTest::newRow("five") << 5 << QList<int>{0, 1, 2, 3, 4, -1} << false << QList<int>{} << false;
    QTest::newRow("exactly six") << 6 << QList<int>{0, 1, 2, 3, 4, 5} << true
                                 << QList<int>{-1, -1, -1, -1, -1, -1} << false;
    QTest::newRow("seven") << 7 << QList<int>{0, 1, 2, 3, 4, 5} << true << QList<int>{6, -1, -1, -1, -1, -1}
                           << false;
}

void TestPicturesPanel::pinPages()
{
    QFETCH(int, pins);
    QFETCH(QList<int>, firstPage);
    QFETCH(bool, nextOnFirst);
    QFETCH(QList<int>, secondPage);
    QFETCH(bool, nextOnSecond);
    PanelFixture f;
    QList<qint32> pictures;
    for (int i = 0; i < pins; ++i) {
        // The pictures belong to `other` and differ only in hue, i * 50. For up to seven pins that
        // gives 0 to 300, so every slot's colour names its pin.
        pictures.append(addPicture(f.store, f.other, jpegOf(QColor::fromHsv(i * 50, 255, 255), QSize(570, 320))));
        QVERIFY(addPin(f.store, f.person, pictures.last()));
    }
    f.open();
    auto check = [&](const QList<int> &page) {
        for (int k = 0; k < PinStrip::SlotCount; ++k) {
            const int pin = page[k];
            // A placeholder slot reports picture 0 and is fitted whole.
            QCOMPARE(f.strip()->shownPicture(k), pin < 0 ? 0 : pictures[pin]);
            if (pin < 0)
                QCOMPARE(f.strip()->view(k)->fit(), ImageView::Fit::Whole);
            else
                QVERIFY(near(centre(f.strip()->view(k)), QColor::fromHsv(pin * 50, 255, 255)));
        }
    };
    QVERIFY(!f.strip()->previousButton()->isVisible());
    QCOMPARE(f.strip()->nextButton()->isVisible(), nextOnFirst);
    check(firstPage);
    // Rows without a second page stop here.
    if (secondPage.isEmpty())
        return;
    QTest::mouseClick(f.strip()->nextButton(), Qt::LeftButton);
    QVERIFY(f.strip()->previousButton()->isVisible());
    QCOMPARE(f.strip()->nextButton()->isVisible(), nextOnSecond);
    check(secondPage);
    // Going back restores the first page exactly, with the previous button hidden again.
    QTest::mouseClick(f.strip()->previousButton(), Qt::LeftButton);
    QVERIFY(!f.strip()->previousButton()->isVisible());
    QVERIFY(f.strip()->nextButton()->isVisible());
    check(firstPage);
}

// Two clicks on ?PIN add two pin rows for the same picture, shown in slots 0 and 1. Slot 2 stays a
// placeholder.
void TestPicturesPanel::pinTwiceShowsTwice()
{
    PanelFixture f;
    const qint32 picture = addPicture(f.store, f.person, jpegOf(Qt::blue, QSize(570, 320)));
    f.open();
    QTest::mouseClick(f.button("PIN"), Qt::LeftButton);
    QTest::mouseClick(f.button("PIN"), Qt::LeftButton);
    QCOMPARE(countRows(f.store, TableId::Pins), 2);
    QCOMPARE(f.strip()->shownPicture(0), picture);
    QCOMPARE(f.strip()->shownPicture(1), picture);
    QCOMPARE(f.strip()->shownPicture(2), 0);
}

// Row 1 of the list is `second`. The pin added on open fills slot 0, so the new pin is expected in
// slot 1.
void TestPicturesPanel::pinButtonPinsTheHighlightedPicture()
{
    PanelFixture f;
    addPicture(f.store, f.person, jpegOf(Qt::red));
    const qint32 second = addPicture(f.store, f.person, jpegOf(Qt::green));
    const qint32 foreign = addPicture(f.store, f.other, jpegOf(Qt::blue));
    QVERIFY(addPin(f.store, f.person, foreign));
    f.open();
    f.panel()->picturesBrowse()->setCurrentRow(1);
    // The current picture is another dossier's (shown from a pin slot); ?PIN
    // takes the highlighted row of the list, not the current picture.
    f.leftClick(f.strip()->view(0));
    QCOMPARE(Glo::currentPictureId(), foreign);
    QTest::mouseClick(f.button("PIN"), Qt::LeftButton);
    QList<qint32> pinned;
    // Pins come back in the order they were added: the foreign pin first, then the one just made.
    f.store.pins().scan({}, [&](const Record &r) {
        if (r.number(Pin::ID_PERSON) == f.person)
            pinned.append(r.number(Pin::ID_PICTURE));
        return true;
    });
    QCOMPARE(pinned, (QList<qint32>{foreign, second}));
    QCOMPARE(f.strip()->shownPicture(1), second);
}

// Only the foreign picture has an annotation, so a non-empty annotation text shows which picture
// is current.
void TestPicturesPanel::pinSlotClickShowsAPictureOfAnotherDossier()
{
    PanelFixture f;
    const qint32 own = addPicture(f.store, f.person, jpegOf(Qt::red, QSize(570, 320)));
    const qint32 foreign = addPicture(f.store, f.other, jpegOf(Qt::blue, QSize(570, 320)));
    FileManager &notes = f.store.picsInformation();
    QCOMPARE(notes.primeForInsert(), StoreStatus::Ok);
    notes.buffer().setNumber(PicInf::ID_PICTURE, foreign);
    notes.buffer().setText(PicInf::INFORMATION, QStringLiteral("note on the foreign picture"));
    QCOMPARE(notes.insert(), StoreStatus::Ok);
    QVERIFY(addPin(f.store, f.person, foreign));
    f.open();
    QCOMPARE(Glo::currentPictureId(), own);
    QCOMPARE(f.panel()->annotationText()->toPlainText(), QString());

    // A right click does nothing; a left click shows the pinned picture.
    QTest::mouseClick(f.strip()->view(0), Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(Glo::currentPictureId(), own);
    f.leftClick(f.strip()->view(0));
    QCOMPARE(Glo::currentPictureId(), foreign);
    QVERIFY(near(centre(f.main()), Qt::blue));
    QCOMPARE(f.panel()->picturesBrowse()->currentRow(), 0); // the list keeps its row
    QCOMPARE(f.panel()->annotationText()->toPlainText(), QStringLiteral("note on the foreign picture"));
    // A placeholder slot does nothing.
    f.leftClick(f.strip()->view(3));
    QCOMPARE(Glo::currentPictureId(), foreign);
}

// "gone" pins an ID that no row has. There is nothing to annotate, so that row stops after the
// display checks.
void TestPicturesPanel::pinSlotRemembersItsPicture_data()
{
    QTest::addColumn<QString>("pinned"); // what the pin names
    QTest::addColumn<bool>("annotate");
    QTest::newRow("picture of another dossier") << QStringLiteral("thumbnail") << true;
    QTest::newRow("picture without thumbnail") << QStringLiteral("no thumbnail") << true;
    QTest::newRow("media item") << QStringLiteral("media") << true;
    QTest::newRow("picture gone") << QStringLiteral("gone") << false;
}

// Whatever its slot can show of it, a pin's slot remembers its picture: a
// click shows that item, and ?INSERT:3 then annotates it.
void TestPicturesPanel::pinSlotRemembersItsPicture()
{
    QFETCH(QString, pinned);
    QFETCH(bool, annotate);
    PanelFixture f;
    const qint32 own = addPicture(f.store, f.person, jpegOf(Qt::red, QSize(570, 320)));
    // Kept only by the "gone" row. The other rows replace it with the ID of the row they insert.
    qint32 picture = 4242; // no such picture
    if (pinned == QLatin1String("thumbnail"))
        picture = addPicture(f.store, f.other, jpegOf(Qt::blue, QSize(570, 320)));
    else if (pinned == QLatin1String("no thumbnail"))
        picture = addPicture(f.store, f.other, QByteArray());
    else if (pinned == QLatin1String("media"))
        picture = addMedia(f.store, f.other);
    // The helpers return 0 when their insert fails, so this check catches a failed setup before
    // any pin is made.
    QVERIFY(picture != 0);
    QVERIFY(addPin(f.store, f.person, picture));
    f.open();
    QCOMPARE(Glo::currentPictureId(), own);

    // The slot stands for the pinned item and shows what it can of it.
    QCOMPARE(f.strip()->shownPicture(0), picture);
    // One pin fills only slot 0; slot 1 reports no picture.
    QCOMPARE(f.strip()->shownPicture(1), 0);
    const QImage slot = f.strip()->view(0)->image();
    if (pinned == QLatin1String("thumbnail"))
        QVERIFY(near(centre(f.strip()->view(0)), Qt::blue));
    else if (pinned == QLatin1String("media"))
        QCOMPARE(slot, placeholder(Placeholders::Media));
    else
        QCOMPARE(slot, placeholder("pic_na_pin.jpg"));

    // A click shows it in the main view; the list keeps its row.
    f.leftClick(f.strip()->view(0));
    QCOMPARE(Glo::currentPictureId(), picture);
    QCOMPARE(f.panel()->picturesBrowse()->currentRow(), 0);
    // The kind and the media buttons follow the item on show, not the highlighted row of the list.
    QCOMPARE(f.panel()->itemKind(), pinned == QLatin1String("media") ? 1 : 0);
    for (size_t i = 0; i < 8; ++i)
        QCOMPARE(f.panel()->mediaButtons()[i]->isVisible(), pinned == QLatin1String("media"));
    if (pinned == QLatin1String("thumbnail"))
        QVERIFY(near(centre(f.main()), Qt::blue));
    else if (pinned == QLatin1String("media"))
        QCOMPARE(f.main()->image(), placeholder(Placeholders::Media));
    else
        QCOMPARE(f.main()->image(), placeholder(Placeholders::Main));
    if (!annotate)
        return;

    // ?INSERT:3 annotates the item on show, not the highlighted row's picture.
    whenModal(QStringLiteral("Update_Pics_Info"), [](QDialog *form) {
        QTest::keyClicks(named<QPlainTextEdit>(form, QStringLiteral("PICINF:INFORMATION:2")),
                         QStringLiteral("seen on the pier"));
        QTest::mouseClick(named<QPushButton>(form, QStringLiteral("OK")), Qt::LeftButton);
    });
    QTest::mouseClick(f.button("INSERT:3"), Qt::LeftButton);
    QList<qint32> annotated;
    // A second context, built like the fixture's, reads back what the form stored.
    DataContext files;
    files.picsInformation().scan({}, [&annotated](const Record &r) {
        annotated.append(r.number(PicInf::ID_PICTURE));
        return true;
    });
    // Exactly one annotation exists, and it names the pinned item, not `own`.
    QCOMPARE(annotated, QList<qint32>{picture});
    QCOMPARE(f.panel()->annotationText()->toPlainText(), QStringLiteral("seen on the pier"));
    // No message was presented during the insert.
    QVERIFY(f.presenter.shown().isEmpty());
}

void TestPicturesPanel::dossierNeverReadsAWholePicture()
{
    PanelFixture f;
    // Both pictures carry the 3 MiB BLOB and are pinned, so a full read through either the list or
    // a pin slot would show up in the trace.
    const qint32 a = addBigPicture(f.store, f.person, Qt::red);
    const qint32 b = addBigPicture(f.store, f.person, Qt::green);
    QVERIFY(a && b);
    QVERIFY(addPin(f.store, f.person, a));
    QVERIFY(addPin(f.store, f.person, b));
    f.open();
    // Every statement the window's connection runs from here on.
    QStringList statements;
    // With SQLITE_TRACE_STMT, SQLite passes each prepared statement to the callback.
    // sqlite3_expanded_sql returns its text with the bound values filled in, in memory that must
    // be freed with sqlite3_free. The callback's return value is ignored for this event, and 0 is
    // conventional.
    sqlite3_trace_v2(
        f.window->context().connection(), SQLITE_TRACE_STMT,
        [](unsigned, void *list, void *statement, void *) {
            char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
            static_cast<QStringList *>(list)->append(QString::fromUtf8(sql));
            sqlite3_free(sql);
            return 0;
        },
        &statements);
    Browse *list = f.panel()->picturesBrowse();
    // The row changes, the click on pin slot 1 (picture b) and the refresh together drive every
    // path that loads a thumbnail.
    list->setCurrentRow(1);
    list->setCurrentRow(0);
    f.leftClick(f.strip()->view(1));
    f.window->refreshDossier();
    // Tracing is switched off while `statements` still exists, so no later statement writes into a
    // destroyed list.
    sqlite3_trace_v2(f.window->context().connection(), 0, nullptr, nullptr);
    QVERIFY(near(centre(f.main()), Qt::green));
    // More than four statements must have run, so the checks below are not passing on an empty
    // trace.
    QVERIFY(statements.size() > 4);
    // The picture's column is never selected (the thumbnail's, "BLOB_TN", is).
    const QRegularExpression picture(QStringLiteral("\"BLOB\"(?!_)"));
    for (const QString &sql : std::as_const(statements))
        QVERIFY2(!picture.match(sql).hasMatch(), qPrintable(sql));
    QVERIFY(statements.filter(QStringLiteral("\"BLOB_TN\"")).size() >= 3);
    // The row on show is in Alias_Pictures with its thumbnail and without its picture.
    const Record &shown = f.window->context().aliasPictures().buffer();
    QCOMPARE(shown.number(Pic::ID_PICTURE), b);
    // The record keeps its row position, and readBlob() uses that position to fetch the full
    // picture only on demand.
    QVERIFY(shown.position() > 0);
    QVERIFY(shown.blob(Pic::BLOB).isEmpty());
    QVERIFY(!shown.blob(Pic::BLOB_TN).isEmpty());
    QByteArray whole;
    QCOMPARE(f.window->context().aliasPictures().readBlob(shown.position(), Pic::BLOB, whole), StoreStatus::Ok);
    QCOMPARE(whole.size(), 3 * 1024 * 1024);
    // An unknown position returns NotFound and leaves the output empty, even though the previous
    // call had filled it.
    QCOMPARE(f.window->context().aliasPictures().readBlob(99999, Pic::BLOB, whole), StoreStatus::NotFound);
    QVERIFY(whole.isEmpty());
}

void TestPicturesPanel::personDeleteTakesPicturesAnnotationsAndPinsAlong()
{
    PanelFixture f;
    // The person's own picture and the other person's picture each get an annotation without text.
    // The person pins `kept`, and so does the other person.
    const qint32 own = addPicture(f.store, f.person, jpegOf(Qt::red));
    const qint32 kept = addPicture(f.store, f.other, jpegOf(Qt::green));
    for (qint32 picture : {own, kept}) {
        FileManager &notes = f.store.picsInformation();
        QCOMPARE(notes.primeForInsert(), StoreStatus::Ok);
        notes.buffer().setNumber(PicInf::ID_PICTURE, picture);
        QCOMPARE(notes.insert(), StoreStatus::Ok);
    }
    QVERIFY(addPin(f.store, f.person, kept));
    QVERIFY(addPin(f.store, f.other, kept));
    FileManager &persons = f.store.persons();
    persons.buffer().setNumber(Per::ID_PERSON, f.person);
    QCOMPARE(persons.fetch(Per::ID_Persons_Key), StoreStatus::Ok);
    QCOMPARE(f.store.relation(TableId::Persons).deleteRecord(false), StoreStatus::Ok);
    // The person's picture and its annotation go with the person. So does the person's pin on
    // `kept`, although `kept` itself stays because it belongs to `other`.
    QCOMPARE(countRows(f.store, TableId::Pictures), 1);
    QCOMPARE(countRows(f.store, TableId::PicsInformation), 1);
    QCOMPARE(countRows(f.store, TableId::Pins), 1);
    f.store.pins().scan({}, [&](const Record &r) {
        // On failure QCOMPARE returns with no value. The scan callback must return bool, so the
        // check is wrapped in a lambda of its own.
        [&] { QCOMPARE(r.number(Pin::ID_PERSON), f.other); }();
        return true;
    });
}

QTEST_MAIN(TestPicturesPanel)
void TestPicturesPanel::viewerOpensOnTheWholeCurrentPicture_data()
{
    // Both ways of opening the viewer must give the same result.
    QTest::addColumn<bool>("byButton");
    QTest::newRow("click on the main view") << false;
    QTest::newRow("?ANALIZE") << true;
}

// The main view shows a thumbnail; the viewer gets the stored picture itself
// (here larger than any thumbnail and of another colour), and the dossier's
// buffer holds no full picture once the viewer has closed.
void TestPicturesPanel::viewerOpensOnTheWholeCurrentPicture()
{
    QFETCH(bool, byButton);
    PanelFixture f;
    // `second` keeps its blue thumbnail but gets a green 1200x900 BLOB. A viewer showing green at
    // that size has read the stored picture, not the thumbnail.
    const qint32 first = addPicture(f.store, f.person, jpegOf(Qt::red, QSize(570, 320)));
    const qint32 second = addPicture(f.store, f.person, jpegOf(Qt::blue, QSize(570, 320)));
    FileManager &pictures = f.store.pictures();
    pictures.buffer().setNumber(Pic::ID_PICTURE, second);
    QCOMPARE(pictures.fetch(Pic::ID_Picture_Key), StoreStatus::Ok);
    pictures.buffer().setBlob(Pic::BLOB, jpegOf(Qt::green, QSize(1200, 900)));
    QCOMPARE(pictures.update(), StoreStatus::Ok);
    // `first` fills row 0, so row 1 of the list is `second`.
    QVERIFY(first != 0);
    f.open();
    f.panel()->picturesBrowse()->setCurrentRow(1);
    QCOMPARE(Glo::currentPictureId(), second);

    QSize shownSize;
    QColor shownColour;
    bool opened = false;
    // The size and colour are read inside the handler, while the modal viewer is still open.
    whenModal(QStringLiteral("Viewer"), [&](QDialog *dialog) {
        auto *viewer = qobject_cast<ViewerWindow *>(dialog);
        QVERIFY(viewer);
        opened = true;
        shownSize = viewer->view()->pictureSize();
        const QImage image = viewer->view()->image();
        shownColour = image.pixelColor(image.rect().center());
    });
    if (byButton)
        QTest::mouseClick(f.button("ANALIZE"), Qt::LeftButton);
    else
        QTest::mouseClick(f.main(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(opened);
    QCOMPARE(shownSize, QSize(1200, 900));
    QVERIFY(near(shownColour, Qt::green));
    // Once the viewer closes, the dossier's row buffer again holds no full picture.
    QVERIFY(f.window->context().aliasPictures().buffer().blob(Pic::BLOB).isEmpty());
    QVERIFY(near(centre(f.main()), Qt::blue)); // the main view still shows the thumbnail
}

#include "tst_pictures_panel.moc"
