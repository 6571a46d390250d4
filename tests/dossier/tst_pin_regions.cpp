// Frames of pinned persons on a picture, driven from the dossier as a user
// would: the viewer opened by a click on the main view, F to show the frames,
// frames drawn, moved, resized and removed with the mouse and the Delete key,
// the person chosen in the real person list, and what the dossiers and the
// store show afterwards.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "base/globals.h"
#include "data/pinregions.h"
#include "dossier/dossier_window.h"
#include "dossier/pictures_panel.h"
#include "dossier/pin_strip.h"
#include "platform/imageview.h"
#include "viewer/region_frames.h"
#include "viewer/viewer.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <optional>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// The picture is 200 x 100 pixels, so 0.1 is 20 pixels across but only 10 down. kBlock therefore
// covers pixels 40 to 79 across and 20 to 59 down, a 40 x 40 square, which is why a pin cut to it
// measures 40 x 40.
constexpr QSize kPicture(200, 100);
// The red block of the picture, normalised: where the tests put Bert.
const QRectF kBlock(0.2, 0.2, 0.2, 0.4);

// Paints a white picture with the kBlock area in (220, 0, 0) and returns it as PNG bytes. PNG
// keeps pixels unchanged, so the red read back later is exactly the red painted here.
QByteArray pictureWithBlock()
{
    QImage image(kPicture, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRect block(int(kBlock.x() * kPicture.width()), int(kBlock.y() * kPicture.height()),
                      int(kBlock.width() * kPicture.width()), int(kBlock.height() * kPicture.height()));
    // Truncation gives QRect(40, 20, 40, 40). Its right() and bottom() are the last pixels, 79 and
    // 59, so the inclusive loops fill exactly 40 x 40 pixels.
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x)
            image.setPixel(x, y, qRgb(220, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Anna owns the picture; Bert and Carl own nothing.
struct Store {
    // Members are built in declaration order, so ctx exists before the person and picture
    // initialisers below run against it.
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext ctx;
    qint32 anna = addPerson(ctx, QStringLiteral("Anna"));
    qint32 bert = addPerson(ctx, QStringLiteral("Bert"));
    qint32 carl = addPerson(ctx, QStringLiteral("Carl"));
    qint32 picture = addPicture(ctx, anna, pictureWithBlock());
};

std::unique_ptr<DossierWindow> dossierOf(qint32 person, const QString &title)
{
    auto window = std::make_unique<DossierWindow>();
    window->resize(window->minimumSize());
    window->show();
    // A window that never becomes exposed yields an empty pointer, which every caller checks with
    // QVERIFY.
    if (!QTest::qWaitForWindowExposed(window.get()))
        return {};
    window->goToPerson(person, title);
    return window;
}

void mouse(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // sendEvent delivers at once, so the widget has handled the event when this returns. button is
    // the button that changed. buttons is the state after the event: pressed on press, held on
    // move, none on release.
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void leftDrag(QWidget *w, QPointF from, QPointF to)
{
    // Ten equal moves follow the press with LeftButton held. From (0, 0) to (20, 10) they land on
    // (2, 1), (4, 2) and so on up to (20, 10), so the last move and the release share the end
    // point.
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int k = 1; k <= 10; ++k)
        mouse(w, QEvent::MouseMove, from + (to - from) * k / 10, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void leftClick(QWidget *w, QPointF at)
{
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The view point of the normalised picture point `p` as the picture is shown (not turned).
QPointF at(ImageView *view, QPointF p)
{
    // Scales the normalised point to picture pixels before the view's own mapping. kBlock's top
    // left (0.2, 0.2) becomes picture pixel (40, 20).
    return view->imageToView(QPointF(p.x() * view->pictureSize().width(), p.y() * view->pictureSize().height()));
}

// Opens the viewer from the dossier's main view, runs `body` in it with the
// frames shown, and returns once the viewer has closed.
void inViewer(DossierWindow &window, const std::function<void(ViewerWindow *, ImageView *)> &body)
{
    // ran records that the viewer handler finished. A failing QVERIFY inside the lambda only
    // returns from the lambda, leaving ran false, so the check after the click fails too.
    bool ran = false;
    // The handler is registered before the click below, since that click is what opens the viewer.
    whenModal(QStringLiteral("Viewer"), [&](QDialog *dialog) {
        auto *viewer = qobject_cast<ViewerWindow *>(dialog);
        QVERIFY(viewer);
        viewer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(viewer));
        // The frames exist once the viewer opens but start hidden; the F key below shows them.
        QVERIFY(viewer->regions());
        QVERIFY(!viewer->regions()->isShown());
        // The lens is dragged out of the way, into the view's bottom right corner.
        ImageView *view = viewer->view();
        leftDrag(view, view->rect().center(), QPointF(view->width() - 2, view->height() - 2));
        QTest::keyClick(viewer, Qt::Key_F);
        QVERIFY(viewer->regions()->isShown());
        body(viewer, view);
        ran = true;
    });
    leftClick(window.picturesPanel()->mainView(), window.picturesPanel()->mainView()->rect().center());
    QVERIFY(ran);
}

// The region stored for `pin`, read through a context of the test's own.
std::optional<QRectF> storedRegion(qint32 pin)
{
    // A fresh context reads what reached the store, not what the test's ctx holds. The tests treat
    // an empty result as a pin with no region.
    DataContext reader;
    return PinRegions::ofPin(reader, pin);
}

int regionRows()
{
    DataContext reader;
    return int(reader.file(TableId::PinRegions).count());
}

// The default tolerance of 0.011 is 2.2 pixels across and 1.1 pixels down on the 200 x 100
// picture. That allows for a drag whose end lands a pixel off.
bool near(const QRectF &a, const QRectF &b, double tolerance = 0.011)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
           std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

QString show(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The colour the view shows at the middle of frame `index`.
QRgb middleOfFrame(ImageView *view, RegionFrames *frames, int index)
{
    // Grabbing the widget gives what is actually drawn after zooming, turning or mirroring, so the
    // check follows the frame wherever the view places it.
    const QImage shown = view->grab().toImage();
    return shown.pixel(frames->viewRect(index).center().toPoint());
}

// The block's (220, 0, 0) passes. White fails, since its green of 255 is far above 60.
bool isRed(QRgb rgb) { return qRed(rgb) > 180 && qGreen(rgb) < 60 && qBlue(rgb) < 60; }

} // namespace

class TestPinRegions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls init before every test function and every data row, so a current person or
    // picture never carries into the next case.
    void init() { Glo::reset(); }

    void drawnFramePinsThePersonAndLeadsToTheirDossier()
    {
        Store s;
        auto window = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(window);
        QCOMPARE(Glo::currentPictureId(), s.picture);
        QCOMPARE(window->pinStrip()->shownPicture(0), 0); // no pins yet

        inViewer(*window, [&](ViewerWindow *viewer, ImageView *view) {
            RegionFrames *frames = viewer->regions();
            QVERIFY(frames->frames().empty());
            // Bert is found in the person list by its fuzzy search.
            bool listed = false;
            // Drawing a frame opens the person list, so its handler is set before the drag. listed
            // is checked only after the drag returns.
            whenModal(QStringLiteral("Persons_List_Window"), [&](QDialog *list) {
                QTest::keyClicks(named<QLineEdit>(list, QStringLiteral("FUZZYQUERY")), QStringLiteral("bert"));
                QTest::mouseClick(named<QPushButton>(list, QStringLiteral("FUZZYGO")), Qt::LeftButton);
                QVERIFY(selectInPersonList(list, s.bert));
                listed = true;
            });
            leftDrag(view, at(view, kBlock.topLeft()), at(view, kBlock.bottomRight()));
            QVERIFY(listed);
            QCOMPARE(frames->frames().size(), size_t(1));
            QCOMPARE(frames->frames().front().title, QStringLiteral("Bert"));
            QCOMPARE(frames->frames().front().personId, s.bert);
            // The frame's middle shows the block's red, so the frame lies where the block is
            // shown.
            QVERIFY(isRed(middleOfFrame(view, frames, 0)));
            const qint32 pin = frames->frames().front().pinId;
            const std::optional<QRectF> stored = storedRegion(pin);
            QVERIFY(stored);
            QVERIFY2(near(*stored, kBlock), qPrintable(show(*stored)));
            // A click on the frame closes the viewer and leads to Bert.
            leftClick(view, frames->viewRect(0).center());
            QVERIFY(!viewer->isVisible());
        });

        QCOMPARE(Glo::currentPersonId(), s.bert);
        QCOMPARE(window->titleLabel()->text(), QStringLiteral("Bert"));
        // Bert's pin strip shows Anna's picture, cut to his region.
        QCOMPARE(window->pinStrip()->shownPicture(0), s.picture);
        QCOMPARE(window->pinStrip()->shownPicture(1), 0);
        // The strip's picture is cut to the region, the 40 x 40 block, whose middle pixel (20, 20)
        // is red.
        QCOMPARE(window->pinStrip()->view(0)->pictureSize(), QSize(40, 40));
        QVERIFY(isRed(window->pinStrip()->view(0)->image().pixel(20, 20)));

        // Anna's dossier shows Bert's frame on her picture.
        auto annas = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(annas);
        // A second dossier on Anna reads the pin back from the store and shows it as Bert's frame.
        inViewer(*annas, [&](ViewerWindow *viewer, ImageView *) {
            QCOMPARE(viewer->regions()->frames().size(), size_t(1));
            QCOMPARE(viewer->regions()->frames().front().title, QStringLiteral("Bert"));
        });
        QVERIFY(s.presenter.shown().isEmpty());
    }

    void existingPinGetsTheRegion()
    {
        Store s;
        auto window = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(window);
        // Anna pinned on her own picture with ?PIN: a pin without a region.
        QTest::mouseClick(named<QPushButton>(window.get(), QStringLiteral("PIN")), Qt::LeftButton);
        QCOMPARE(countRows(s.ctx, TableId::Pins), 1);
        // Showing the pin read no region and made no file for them.
        QCOMPARE(window->pinStrip()->shownPicture(0), s.picture);
        // The pin has no region yet, so the strip shows the whole 200 x 100 picture.
        QCOMPARE(window->pinStrip()->view(0)->pictureSize(), kPicture);
        QVERIFY(!QFile::exists(QStringLiteral("Pin_Area.tps")));
        // The script picks Anna in the person list that the drawn frame opens, in place of a modal
        // handler.
        PersonListScript lists;
        lists.select(s.anna);
        inViewer(*window, [&](ViewerWindow *viewer, ImageView *view) {
            leftDrag(view, at(view, kBlock.topLeft()), at(view, kBlock.bottomRight()));
            QCOMPARE(viewer->regions()->frames().size(), size_t(1));
            QCOMPARE(viewer->regions()->frames().front().title, QStringLiteral("Anna"));
        });
        QCOMPARE(lists.opened(), 1);
        QCOMPARE(countRows(s.ctx, TableId::Pins), 1); // the same pin, now with its region
        QCOMPARE(regionRows(), 1);
        // Once the region is stored, the strip shows the 40 x 40 cut instead of the whole picture.
        QCOMPARE(window->pinStrip()->view(0)->pictureSize(), QSize(40, 40));
    }

    void framesFollowTheViewAndMovesPersist_data()
    {
        QTest::addColumn<QString>("button");   // pressed before the frame is moved; empty: none
        QTest::addColumn<QString>("zoom");     // typed into the zoom field; empty: none
        QTest::addColumn<QPointF>("expected"); // the move of the region for a drag of (20, 10) view pixels
        // These rows expect one view pixel per picture pixel as opened. A drag of (20, 10) then
        // moves the region 20/200 = 0.1 across and 10/100 = 0.1 down. At 200%, half of that gives
        // (0.05, 0.05).
        QTest::newRow("as opened") << QString() << QString() << QPointF(0.1, 0.1);
        QTest::newRow("zoomed to 200%") << QString() << QStringLiteral("200%") << QPointF(0.05, 0.05);
        // Turned right, a rightward drag runs backwards along the picture's y axis and a downward
        // drag along its x axis. So 20 pixels give -20/100 = -0.2 in y and 10 pixels give 10/200 =
        // 0.05 in x. Turning left reverses both signs; mirroring flips only the x move, giving
        // -0.1.
        QTest::newRow("turned right") << QStringLiteral("ROTATERIGHT") << QString() << QPointF(0.05, -0.2);
        QTest::newRow("turned left") << QStringLiteral("ROTATELEFT") << QString() << QPointF(-0.05, 0.2);
        QTest::newRow("mirrored") << QStringLiteral("FLIPHORIZONTALLY") << QString() << QPointF(-0.1, 0.1);
    }
    void framesFollowTheViewAndMovesPersist()
    {
        QFETCH(QString, button);
        QFETCH(QString, zoom);
        QFETCH(QPointF, expected);
        Store s;
        // Bert's region is written straight into the store before the dossier opens, so the viewer
        // finds the frame at once.
        const qint32 pin = PinRegions::pinWithRegion(s.ctx, s.bert, s.picture, kBlock);
        QVERIFY(pin != 0);
        auto window = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(window);
        inViewer(*window, [&](ViewerWindow *viewer, ImageView *view) {
            RegionFrames *frames = viewer->regions();
            QCOMPARE(frames->frames().size(), size_t(1));
            if (!button.isEmpty())
                QTest::mouseClick(named<QToolButton>(viewer, button), Qt::LeftButton);
            if (!zoom.isEmpty()) {
                QLineEdit *field = named<QComboBox>(viewer, QStringLiteral("LOC:ZOOM"))->lineEdit();
                // Selecting all first makes the typed text replace the current zoom. Return
                // applies it, and zoomText confirms the view took it.
                field->selectAll();
                QTest::keyClicks(field, zoom);
                QTest::keyClick(field, Qt::Key_Return);
                QCOMPARE(viewer->zoomText(), zoom);
            }
            // The frame still lies on the block, wherever the view shows it now.
            QVERIFY(isRed(middleOfFrame(view, frames, 0)));
            const QPointF middle = frames->viewRect(0).center();
            // The drag starts on the frame's middle, so the frame moves instead of being resized
            // as at a corner.
            leftDrag(view, middle, middle + QPointF(20, 10));
            QVERIFY(viewer->isVisible()); // a drag is no click
        });
        // This is read after the viewer closed, so the moved region must already be in the store.
        const std::optional<QRectF> moved = storedRegion(pin);
        QVERIFY(moved);
        QVERIFY2(near(*moved, kBlock.translated(expected)), qPrintable(show(*moved)));
    }

    void resizeAtACornerPersists()
    {
        Store s;
        const qint32 pin = PinRegions::pinWithRegion(s.ctx, s.bert, s.picture, kBlock);
        auto window = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(window);
        inViewer(*window, [&](ViewerWindow *viewer, ImageView *view) {
            // The view rectangle is taken once. The first drag moves only the bottom right corner,
            // so the top left held here still matches for the second drag.
            const QRectF frame = viewer->regions()->viewRect(0);
            leftDrag(view, frame.bottomRight(), frame.bottomRight() + QPointF(20, 20));
            leftDrag(view, frame.topLeft(), frame.topLeft() - QPointF(10, 10));
        });
        const std::optional<QRectF> resized = storedRegion(pin);
        QVERIFY(resized);
        // The (20, 20) drag adds 0.1 across and 0.2 down, taking right to 0.5 and bottom to 0.8.
        // The (-10, -10) drag takes left to 0.15 and top to 0.1. Width is then 0.5 - 0.15 = 0.35
        // and height 0.8 - 0.1 = 0.7.
        QVERIFY2(near(*resized, QRectF(0.15, 0.1, 0.35, 0.7)), qPrintable(show(*resized)));
    }

    void deleteKeyRemovesTheFrameAndThePin_data()
    {
        QTest::addColumn<MessageButton>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("confirmed") << MessageButton::Yes << true;
        QTest::newRow("declined") << MessageButton::No << false;
    }
    void deleteKeyRemovesTheFrameAndThePin()
    {
        QFETCH(MessageButton, answer);
        QFETCH(bool, removed);
        Store s;
        PinRegions::pinWithRegion(s.ctx, s.bert, s.picture, kBlock);
        // Carl's region starts at 0.6 across, clear of Bert's block, which ends at 0.4. The mouse
        // over the block is therefore over Bert's frame only.
        const qint32 carlsPin = PinRegions::pinWithRegion(s.ctx, s.carl, s.picture, QRectF(0.6, 0.2, 0.2, 0.2));
        QCOMPARE(countRows(s.ctx, TableId::Pins), 2);
        auto window = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(window);
        // The presenter gives this row's answer to the confirmation that the Delete key raises.
        s.presenter.answer(answer);
        inViewer(*window, [&](ViewerWindow *viewer, ImageView *view) {
            RegionFrames *frames = viewer->regions();
            QCOMPARE(frames->frames().size(), size_t(2));
            const QPointF overBert = at(view, kBlock.center());
            // A move with no button pressed rests the mouse over Bert's frame, the one the Delete
            // key is expected to remove.
            mouse(view, QEvent::MouseMove, overBert, Qt::NoButton, Qt::NoButton);
            QTest::keyClick(view, Qt::Key_Delete);
            QCOMPARE(frames->frames().size(), size_t(removed ? 1 : 2));
            QCOMPARE(frames->frames().front().title, removed ? QStringLiteral("Carl") : QStringLiteral("Bert"));
        });
        // Exactly one confirmation is asked in both rows, whatever the answer.
        QCOMPARE(s.presenter.captions(), QStringList{QStringLiteral("Confirm Delete")});
        QCOMPARE(countRows(s.ctx, TableId::Pins), removed ? 1 : 2);
        QCOMPARE(regionRows(), removed ? 1 : 2);
        QVERIFY(storedRegion(carlsPin)); // Carl's frame stays
        // Bert's dossier shows the pin no more.
        window->goToPerson(s.bert, QStringLiteral("Bert"));
        QCOMPARE(window->pinStrip()->shownPicture(0), removed ? 0 : s.picture);
    }

    void deletingThePersonDeletesTheRegion()
    {
        Store s;
        const qint32 pin = PinRegions::pinWithRegion(s.ctx, s.bert, s.picture, kBlock);
        PinRegions::pinWithRegion(s.ctx, s.carl, s.picture, QRectF(0.6, 0.2, 0.2, 0.2));
        QCOMPARE(regionRows(), 2);
        auto window = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(window);
        // Bert deleted in the person list.
        s.presenter.answer(MessageButton::Yes);
        whenModal(QStringLiteral("Persons_List_Window"), [&](QDialog *list) {
            auto *view = named<QTableView>(list, QStringLiteral("LIST"));
            // The list's first column shows identifiers through this field picture, so Bert's row
            // is found by formatting his identifier the same way.
            const QString shown = FieldPicture(QStringLiteral("@P###-###P")).format(s.bert);
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                if (view->model()->index(row, 0).data().toString() == shown)
                    view->setCurrentIndex(view->model()->index(row, 0));
            }
            QTest::mouseClick(named<QPushButton>(list, QStringLiteral("DELETE")), Qt::LeftButton);
            QVERIFY(cancelPersonList(list));
        });
        // The PERSONS button opens the person list that the handler above works in.
        QTest::mouseClick(named<QPushButton>(window.get(), QStringLiteral("PERSONS")), Qt::LeftButton);
        QCOMPARE(s.presenter.captions(), QStringList{QStringLiteral("Confirm Delete")});
        // The file holds Carl's region only.
        QVERIFY(QFile::exists(QStringLiteral("Pin_Area.tps")));
        QCOMPARE(regionRows(), 1);
        QVERIFY(!storedRegion(pin));
        inViewer(*window, [&](ViewerWindow *viewer, ImageView *) {
            QCOMPARE(viewer->regions()->frames().size(), size_t(1));
            QCOMPARE(viewer->regions()->frames().front().title, QStringLiteral("Carl"));
        });
    }

    void framesBeyondThePictureAreClippedAndEmptyOnesRefused_data()
    {
        QTest::addColumn<QPointF>("from"); // normalised picture points, may lie beyond it
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("stored"); // empty: refused
        // Clipped at the top left: from (-0.2, -0.3) to (0.3, 0.4) keeps the part from (0, 0) to
        // (0.3, 0.4).
        QTest::newRow("over the top left") << QPointF(-0.2, -0.3) << QPointF(0.3, 0.4) << QRectF(0, 0, 0.3, 0.4);
        // Clipped at the bottom right: the end (1.3, 1.5) becomes (1, 1), leaving 0.3 x 0.2 from
        // (0.7, 0.8).
        QTest::newRow("over the bottom right") << QPointF(0.7, 0.8) << QPointF(1.3, 1.5) << QRectF(0.7, 0.8, 0.3, 0.2);
        // Drawn backwards, the corners are swapped into a 0.4 x 0.4 rectangle from (0.2, 0.3).
        QTest::newRow("drawn backwards") << QPointF(0.6, 0.7) << QPointF(0.2, 0.3) << QRectF(0.2, 0.3, 0.4, 0.4);
        // A drag with no width, no height, or lying wholly beside the picture leaves nothing after
        // clipping and is refused.
        QTest::newRow("no width") << QPointF(0.5, 0.2) << QPointF(0.5, 0.6) << QRectF();
        QTest::newRow("no height") << QPointF(0.2, 0.5) << QPointF(0.6, 0.5) << QRectF();
        QTest::newRow("beside the picture") << QPointF(1.1, 0.2) << QPointF(1.4, 0.6) << QRectF();
    }
    void framesBeyondThePictureAreClippedAndEmptyOnesRefused()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRectF, stored);
        Store s;
        auto window = dossierOf(s.anna, QStringLiteral("Anna"));
        QVERIFY(window);
        PersonListScript lists;
        lists.select(s.bert);
        inViewer(*window, [&](ViewerWindow *, ImageView *view) { leftDrag(view, at(view, from), at(view, to)); });
        // A default QRectF is empty and marks the refused rows. For those, no person list opens,
        // one message captioned Viewer appears, and no pin or region is stored.
        if (stored.isEmpty()) {
            QCOMPARE(lists.opened(), 0);
            QCOMPARE(s.presenter.captions(), QStringList{QStringLiteral("Viewer")});
            QCOMPARE(s.presenter.shown().first().text, QStringLiteral("A frame needs a width and a height on the picture."));
            QCOMPARE(countRows(s.ctx, TableId::Pins), 0);
            QCOMPARE(regionRows(), 0);
            return;
        }
        QCOMPARE(lists.opened(), 1);
        QVERIFY(s.presenter.shown().isEmpty());
        DataContext reader;
        const auto regions = PinRegions::onPicture(reader, s.picture);
        QCOMPARE(regions.size(), size_t(1));
        QVERIFY2(near(regions.front().rect, stored), qPrintable(show(regions.front().rect)));
    }
};

QTEST_MAIN(TestPinRegions)
#include "tst_pin_regions.moc"
