// The image view: loading (content-detected format, EXIF orientation, size
// limit, failures leaving the view as it was), zoom and fits, hotspots.

#include "input/vsmousewheelclass.h"
#include "platform/imageload.h"
#include "platform/imageview.h"
#include "support/testdir.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace trelvane;

namespace {

// Builds a solid-colour 32-bit RGB picture, so any pixel read back from a lossless format compares
// exactly with the fill colour.
QImage filled(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Encodes the picture into an in-memory byte array in the named format, letting the tests feed
// loadFromData without touching disk.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A BMP header announcing a picture of width x height 32-bit pixels, with no pixel data.
QByteArray bmpHeader(qint32 width, qint32 height)
{
    // The 54 bytes are the 14-byte BMP file header plus the 40-byte info header; zero-filled, so
    // every field not written below stays zero.
    QByteArray bytes(54, '\0');
    // Stores v little-endian, low byte first, as BMP fields are laid out; for example 54 becomes
    // the bytes 0x36 0x00 0x00 0x00.
    auto put32 = [&bytes](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (8 * i)) & 0xff);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The file size and the pixel-data offset are both 54, so the file ends exactly where pixels
    // would begin: the header announces a size the bytes never back.
    put32(2, 54);
    put32(10, 54);
    // Info-header size 40, then width at offset 18 and height at offset 22.
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    // One colour plane and 32 bits per pixel at offset 28 give 4 bytes per pixel, which is what
    // makes the declared size so large.
    bytes[26] = 1;
    bytes[28] = 32;
    return bytes;
}

} // namespace

class TestImageView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewIsWheelTargetAndLeavesTheFocus();
    void loadsFromFileByContentNotName();
    void loadsFromBytes();
    void failedLoadLeavesViewAsItWas_data();
    void failedLoadLeavesViewAsItWas();
    void appliesExifOrientation();
    void refusesPicturesPastTheLimit();
    void fits_data();
    void fits();
    void fitFollowsResizeUntilZoomIsSet();
    void hotspotReportsNumberAndButton_data();
    void hotspotReportsNumberAndButton();
    void paintEndsWithPaintedNotification();
};

// In a window, the view is what the wheel turns over it reach (not the text
// that has the focus), and clicking it reports the hotspot without taking
// the focus from the text being typed.
void TestImageView::viewIsWheelTargetAndLeavesTheFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *text = new QPlainTextEdit(&window);
    text->setPlainText(QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    auto *view = new ImageView(&window);
    view->setImage(filled(40, 30, Qt::red));
    // The hotspot is far larger than the 40x30 picture, so the click at (5, 5) below lands inside
    // it.
    view->addHotspot(QRect(0, 0, 600, 600));
    layout->addWidget(text);
    layout->addWidget(view);
    window.resize(200, 300);
    window.show();
    // Focus is only reported inside an active window, so the test waits for activation before
    // giving the text focus.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    text->setFocus();
    QTRY_VERIFY(text->hasFocus());
    QTextCursor cursor = text->textCursor();
    // Places the cursor on the third line (block 2); the check after the wheel turn expects it to
    // be still there.
    cursor.setPosition(text->document()->findBlockByNumber(2).position());
    text->setTextCursor(cursor);

    // After init over the window, the list of controls must include the view, which makes the view
    // the target of wheel turns over it.
    VsMouseWheelClass wheel;
    wheel.init(&window);
    QVERIFY(wheel.controls().contains(view));
    const QPointF at = QRectF(view->rect()).center();
    // A delta of (0, -120) is one standard notch downward, sent straight to the view at its
    // centre.
    QWheelEvent turn(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &turn);
    QCOMPARE(text->textCursor().blockNumber(), 2); // the focused text did not scroll

    QSignalSpy clicks(view, &ImageView::hotspotClicked);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicks.size(), 1);
    // The signal carries the hotspot index first (0, the only one) and the number second (1 for
    // the left button).
    QCOMPARE(clicks.at(0).at(0).toInt(), 0);
    QCOMPARE(clicks.at(0).at(1).toInt(), 1);
    // The click reported the hotspot but left the focus with the text.
    QVERIFY(text->hasFocus());
}

void TestImageView::loadsFromFileByContentNotName()
{
    test::TestDir dir;
    // A PNG saved under a .jpg name still loads: the format comes from the bytes.
    const QString path = dir.file(QStringLiteral("picture.jpg"));
    QVERIFY(filled(30, 20, Qt::red).save(path, "PNG"));
    ImageView view;
    QVERIFY(view.loadFromFile(path));
    QCOMPARE(view.image().size(), QSize(30, 20));
    // The exact red survives only because the bytes are PNG, which is lossless.
    QCOMPARE(view.image().pixelColor(5, 5), QColor(Qt::red));
}

void TestImageView::loadsFromBytes()
{
    ImageView view;
    QVERIFY(view.loadFromData(encoded(filled(12, 7, Qt::blue), "JPG")));
    // JPEG is lossy, so only the size is checked, not the colour.
    QCOMPARE(view.image().size(), QSize(12, 7));
}

void TestImageView::failedLoadLeavesViewAsItWas_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fromFile");
    // An empty byte array with fromFile means no file is written at all, so the path names a
    // missing file.
    QTest::newRow("missing file") << QByteArray() << true;
    QTest::newRow("text file") << QByteArray("not a picture at all") << true;
    QTest::newRow("empty blob") << QByteArray() << false;
    QTest::newRow("garbage blob") << QByteArray("\x89PNG garbage", 12) << false;
    // The first 40 bytes of a valid JPEG: it starts correctly but its data is cut off.
    QTest::newRow("truncated jpeg") << encoded(filled(40, 40, Qt::green), "JPG").left(40) << false;
}

void TestImageView::failedLoadLeavesViewAsItWas()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fromFile);
    test::TestDir dir;
    ImageView view;
    // Sizing and fitting to width first (100 / 50 = 200%) gives a zoom that any disturbing load
    // would change or announce through zoomChanged.
    view.resize(100, 100);
    view.setImage(filled(50, 25, Qt::yellow));
    view.zoomToFitWidth();
    const double zoom = view.zoomPercent();
    QSignalSpy zoomSpy(&view, &ImageView::zoomChanged);

    bool loaded = true;
    if (fromFile) {
        const QString path = dir.file(QStringLiteral("broken.jpg"));
        if (!bytes.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        loaded = view.loadFromFile(path);
    } else {
        loaded = view.loadFromData(bytes);
    }
    QVERIFY(!loaded);
    // The earlier picture, its pixels and its zoom all remain, and no zoomChanged was emitted.
    QCOMPARE(view.image().size(), QSize(50, 25));
    QCOMPARE(view.image().pixelColor(1, 1), QColor(Qt::yellow));
    QCOMPARE(view.zoomPercent(), zoom);
    QCOMPARE(zoomSpy.count(), 0);
}

void TestImageView::appliesExifOrientation()
{
    // A 40x20 picture stored with "rotate 90 degrees" in its EXIF data shows as 20x40.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The pixels stay 40x20 and the rotation travels only as orientation metadata, so a 20x40
    // result proves the loader applies it.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QVERIFY(writer.write(filled(40, 20, Qt::white)));
    ImageView view;
    QVERIFY(view.loadFromData(bytes));
    QCOMPARE(view.image().size(), QSize(20, 40));
}

void TestImageView::refusesPicturesPastTheLimit()
{
    // 20000 x 20000 pixels of 4 bytes is about 1.5 GB: refused before decoding.
    QVERIFY(ImageLoad::fromData(bmpHeader(20000, 20000)).isNull());
    ImageView view;
    view.setImage(filled(3, 3, Qt::red));
    QVERIFY(!view.loadFromData(bmpHeader(20000, 20000)));
    // The refused load leaves the 3x3 picture in place.
    QCOMPARE(view.image().size(), QSize(3, 3));
}

void TestImageView::fits_data()
{
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<int>("fit"); // 1 whole, 2 width, 3 height
    QTest::addColumn<double>("percent");
    // Whole fit takes the smaller ratio: 200/400 = 0.5 against 100/100 = 1, giving 50%; tall:
    // 200/100 = 2 against 100/400 = 0.25, giving 25%.
    QTest::newRow("whole, wide picture") << QSize(200, 100) << QSize(400, 100) << 1 << 50.0;
    QTest::newRow("whole, tall picture") << QSize(200, 100) << QSize(100, 400) << 1 << 25.0;
    // Width fit uses only the widths: 200/100 = 200%. Height fit uses only the heights: 100/50 =
    // 200%.
    QTest::newRow("width") << QSize(200, 100) << QSize(100, 400) << 2 << 200.0;
    QTest::newRow("height") << QSize(200, 100) << QSize(400, 50) << 3 << 200.0;
}

void TestImageView::fits()
{
    QFETCH(QSize, viewSize);
    QFETCH(QSize, imageSize);
    QFETCH(int, fit);
    QFETCH(double, percent);
    ImageView view;
    view.resize(viewSize);
    view.setImage(filled(imageSize.width(), imageSize.height(), Qt::gray));
    if (fit == 1)
        view.zoomToFit();
    else if (fit == 2)
        view.zoomToFitWidth();
    else
        view.zoomToFitHeight();
    QCOMPARE(view.zoomPercent(), percent);
    // The picture is drawn centred where it is smaller than the view.
    const QRectF drawn = view.imageRect();
    if (drawn.width() < viewSize.width())
        QCOMPARE(drawn.center().x(), viewSize.width() / 2.0);
    if (drawn.height() < viewSize.height())
        QCOMPARE(drawn.center().y(), viewSize.height() / 2.0);
}

void TestImageView::fitFollowsResizeUntilZoomIsSet()
{
    ImageView view;
    view.resize(100, 100);
    view.show(); // a hidden widget receives its resize events only when shown
    view.setImage(filled(200, 200, Qt::gray));
    // 200x200 in a 100x100 view fits at 50%.
    view.zoomToFit();
    QCOMPARE(view.zoomPercent(), 50.0);
    view.resize(300, 300);
    // The fit stays active, so growing the view to 300x300 recomputes it: 300/200 = 150%.
    QCOMPARE(view.zoomPercent(), 150.0);
    // Setting the zoom explicitly drops the fit to None, so the next resize keeps 100%.
    view.setZoomPercent(100);
    view.resize(50, 50);
    QCOMPARE(view.zoomPercent(), 100.0);
    QCOMPARE(view.fit(), ImageView::Fit::None);
}

void TestImageView::hotspotReportsNumberAndButton_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("hotspot"); // -1: no report
    QTest::addColumn<int>("number");
    // (10, 10) lies inside both rectangles yet reports 0, so the earlier hotspot wins where they
    // overlap; the right button reports number 2.
    QTest::newRow("left inside first") << QPoint(10, 10) << Qt::LeftButton << 0 << 1;
    QTest::newRow("right inside first") << QPoint(10, 10) << Qt::RightButton << 0 << 2;
    QTest::newRow("left inside second only") << QPoint(150, 150) << Qt::LeftButton << 1 << 1;
    // (190, 10) is outside both rectangles and the middle button is ignored; neither emits a
    // signal.
    QTest::newRow("outside both") << QPoint(190, 10) << Qt::LeftButton << -1 << 0;
    QTest::newRow("middle button") << QPoint(10, 10) << Qt::MiddleButton << -1 << 0;
}

void TestImageView::hotspotReportsNumberAndButton()
{
    QFETCH(QPoint, at);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, hotspot);
    QFETCH(int, number);
    ImageView view;
    view.resize(200, 200);
    // addHotspot returns indices in the order of adding, 0 then 1; the second call also passes a
    // string.
    QCOMPARE(view.addHotspot(QRect(0, 0, 100, 100)), 0);
    QCOMPARE(view.addHotspot(QRect(0, 0, 160, 160), QStringLiteral("second")), 1);
    QSignalSpy spy(&view, &ImageView::hotspotClicked);
    QTest::mouseClick(&view, button, {}, at);
    if (hotspot < 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), hotspot);
        QCOMPARE(spy.at(0).at(1).toInt(), number);
    }
}

void TestImageView::paintEndsWithPaintedNotification()
{
    ImageView view;
    view.resize(40, 40);
    view.setImage(filled(40, 40, Qt::red));
    QColor underOverlay;
    // The painted handler draws after the picture, so green covers only the top-left 10x10 while
    // (30, 30) stays red.
    connect(&view, &ImageView::painted, &view, [](QPainter *painter) { painter->fillRect(0, 0, 10, 10, Qt::green); });
    // grab() renders the widget into a pixmap at once, without waiting for the event loop.
    const QImage shot = view.grab().toImage();
    underOverlay = shot.pixelColor(5, 5);
    QCOMPARE(underOverlay, QColor(Qt::green));
    QCOMPARE(shot.pixelColor(30, 30), QColor(Qt::red));
}

QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"
