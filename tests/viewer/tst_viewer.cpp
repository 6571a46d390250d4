// The viewer window driven as a user would: its controls, zoom by buttons,
// keys, list and slider, the picture operations checked by pixel, opening
// files (multi-image and hostile ones), the lens and panning with the mouse,
// and the gestures that rotate the picture.

#include "data/datacontext.h"
#include "input/mousegestureclass.h"
#include "platform/imageview.h"
#include "platform/modaldriver.h"
#include "support/pictures.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"
#include "viewer/lens.h"
#include "viewer/viewer.h"

#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleOptionSlider>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using namespace trelvane;
using test::child;

namespace {

// A 3 x 2 picture with six different colours, so every turn and mirror shows.
QImage asymmetric()
{
    // Colours are laid out row by row, with x = i % 3 and y = i / 3: red, green, blue on top, then
    // yellow, cyan, magenta.
    QImage image(3, 2, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                            qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[i]);
    return image;
}

// Encodes into memory in the given format, such as PNG or JPG, for the viewer to open as if from
// the store or a file.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Little-endian, low byte first, as the icon and bitmap formats store numbers: 40 becomes the
// bytes 28 00 00 00 in hex.
void append32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}
void append16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}

// An icon file holding one entry per colour (32-bit bitmaps of side 16, 24, 32...).
QByteArray iconFile(const QList<QColor> &colours)
{
    QByteArray file;
    // Icon file header: reserved 0, type 1 for an icon, then the number of entries.
    append16(file, 0);
    append16(file, 1);
    append16(file, quint16(colours.size()));
    QList<QByteArray> images;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        // Entry i is 16 + 8i pixels square: 16, 24 and 32 for three colours.
        const int side = 16 + 8 * int(i);
        QByteArray dib;
        append32(dib, 40);
        append32(dib, quint32(side));
        // The bitmap height inside an icon is twice the side, covering both the colour rows and
        // the mask rows.
        append32(dib, quint32(side * 2));
        append16(dib, 1);
        append16(dib, 32);
        append32(dib, 0);
        // Mask rows hold one bit per pixel, padded to whole 4-byte words: 4 bytes for sides up to
        // 32, 8 for a side of 40.
        const int maskRow = ((side + 31) / 32) * 4;
        // The image size is the colour bytes plus the mask bytes: for side 16, 1024 + 64 = 1088.
        append32(dib, quint32(side * side * 4 + maskRow * side));
        for (int k = 0; k < 4; ++k)
            append32(dib, 0);
        const QColor c = colours[i];
        // Pixels are stored blue, green, red, alpha, all opaque and all in the entry's colour.
        for (int p = 0; p < side * side; ++p) {
            dib.append(char(c.blue()));
            dib.append(char(c.green()));
            dib.append(char(c.red()));
            dib.append(char(255));
        }
        // An all-zero mask leaves every pixel visible.
        dib.append(QByteArray(maskRow * side, '\0'));
        images.append(dib);
    }
    // The first image starts after the 6-byte header and one 16-byte directory entry per image: 54
    // for three entries.
    quint32 offset = 6 + 16 * quint32(colours.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int side = 16 + 8 * int(i);
        // Directory entry: width and height in one byte each, no palette, reserved 0, one plane,
        // 32 bits, then the image's size and its offset. The offset then moves past this image.
        file.append(char(side));
        file.append(char(side));
        file.append('\0');
        file.append('\0');
        append16(file, 1);
        append16(file, 32);
        append32(file, quint32(images[i].size()));
        append32(file, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        file.append(image);
    return file;
}

// Returns an empty path when the file cannot be opened. The QFile closes when the function
// returns, so the bytes are on disk before the path is used.
QString writeFile(const test::TestDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.file(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

// A BMP header announcing a picture of width x height 32-bit pixels, with no pixel data.
QByteArray bmpBomb(qint32 width, qint32 height)
{
    // A 14-byte file header (signature, file size 54, reserved, pixel data at 54) and a 40-byte
    // info header whose last 24 bytes are zero. The 54-byte file claims 60000 x 60000 x 4 bytes of
    // pixels, about 14.4 GB.
    QByteArray bytes("BM");
    append32(bytes, 54);
    append32(bytes, 0);
    append32(bytes, 54);
    append32(bytes, 40);
    append32(bytes, quint32(width));
    append32(bytes, quint32(height));
    append16(bytes, 1);
    append16(bytes, 32);
    bytes.append(QByteArray(24, '\0'));
    return bytes;
}

// Sends a mouse event to `w` at `pos` (view pixels).
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sent with sendEvent, so the widget has handled the event before this returns; the global
    // position comes from mapToGlobal.
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

// Drags with the left button from `from` to `to` in small moves.
void leftDrag(QWidget *w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Ten moves, at from + (to - from) x k / 10, the last landing exactly on to. The moves carry
    // no button but hold the left button down, as real moves do.
    for (int k = 1; k <= 10; ++k)
        mouse(w, QEvent::MouseMove, from + (to - from) * k / 10, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Draws a right-button gesture through the corners, in 4-pixel moves.
void gesture(QWidget *w, const QList<QPoint> &corners, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move without buttons comes first, then the right-button press at the first corner.
    mouse(w, QEvent::MouseMove, corners.first(), Qt::NoButton, Qt::NoButton, modifiers);
    mouse(w, QEvent::MouseButtonPress, corners.first(), Qt::RightButton, Qt::RightButton, modifiers);
    QPoint at = corners.first();
    for (qsizetype i = 1; i < corners.size(); ++i) {
        const QPoint d = corners[i] - at;
        // Each leg is cut into moves of about 4 pixels: 60 pixels up gives 15 moves. A leg shorter
        // than 4 pixels gives n = 0, so no move is sent and nothing is divided, and the next leg
        // starts from that corner.
        const int n = std::max(std::abs(d.x()), std::abs(d.y())) / 4;
        for (int k = 1; k <= n; ++k)
            mouse(w, QEvent::MouseMove, at + d * k / n, Qt::NoButton, Qt::RightButton, modifiers);
        at = corners[i];
    }
    mouse(w, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton, modifiers);
}

// Owns the window; view points into it and stays null when opening failed.
struct Opened {
    std::unique_ptr<ViewerWindow> window;
    ImageView *view = nullptr;
};

// A window that never shows gives back an empty Opened, which every test catches with
// QVERIFY(o.view).
Opened open(const QByteArray &picture)
{
    Opened o;
    o.window = std::make_unique<ViewerWindow>(picture);
    o.window->resize(900, 640);
    o.window->show();
    if (!QTest::qWaitForWindowExposed(o.window.get()))
        return {};
    o.view = o.window->view();
    return o;
}

} // namespace

class TestViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function, so no chooser set by an earlier test answers in a later one.
    void init() { ViewerWindow::setFileChooser({}); }
    void controlsHaveTheirPicturesAndTooltips_data();
    void controlsHaveTheirPicturesAndTooltips();
    void opensAtHundredPercentWithTheLensInTheMiddle();
    void emptyPictureLeavesTheViewEmpty();
    void keypadKeysActAsTheButtons_data();
    void keypadKeysActAsTheButtons();
    void keypadKeysUnderTheWindowSystem();
    void sliderDragStopsOnStepsOf25_data();
    void sliderDragStopsOnStepsOf25();
    void zoomFromTheListAndTheSlider();
    void typedZoomIsRewrittenFromTheView_data();
    void typedZoomIsRewrittenFromTheView();
    void typedZoomCountsHoweverTheFieldIsLeft_data();
    void typedZoomCountsHoweverTheFieldIsLeft();
    void operationsChangeThePictureShown_data();
    void operationsChangeThePictureShown();
    void operationsAccumulateAndKeepTheZoom();
    void imageNumberOfAMultiImageFile();
    void singleImageHidesTheImageNumber();
    void hostileFilesLeaveTheViewAsItWas_data();
    void hostileFilesLeaveTheViewAsItWas();
    void cancelledDialogChangesNothing();
    void lensDragInEitherMode_data();
    void lensDragInEitherMode();
    void lensShowsTheViewEnlargedAroundItsCentre_data();
    void lensShowsTheViewEnlargedAroundItsCentre();
    void gesturesRotate_data();
    void gesturesRotate();
    void viewFollowsTheWindowSize();
    void closingTakesTheFiltersOff();
    void opensThePictureOfTheStore();
};

void TestViewer::controlsHaveTheirPicturesAndTooltips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("zoom in") << u"ZOOMIN"_qs << u"Zoom in\n(Grey +)"_qs;
    QTest::newRow("zoom out") << u"ZOOMOUT"_qs << u"Zoom out\n(Grey -)"_qs;
    QTest::newRow("100") << u"ZOOM100"_qs << u"Zoom to original size\n(Grey /)"_qs;
    QTest::newRow("fit") << u"ZOOMTOFIT"_qs << u"Zoom to fit\n(Grey *)"_qs;
    QTest::newRow("fit width") << u"ZOOMTOFITWIDTH"_qs << u"Zoom to fit horizontally"_qs;
    QTest::newRow("fit height") << u"ZOOMTOFITHEIGHT"_qs << u"Zoom to fit vertically"_qs;
    QTest::newRow("rotate left") << u"ROTATELEFT"_qs << u"Rotate left"_qs;
    QTest::newRow("rotate 180") << u"ROTATE180"_qs << u"Rotate 180\u00b0"_qs;
    QTest::newRow("rotate right") << u"ROTATERIGHT"_qs << u"Rotate right"_qs;
    QTest::newRow("flip h") << u"FLIPHORIZONTALLY"_qs << u"Flip horizontally"_qs;
    QTest::newRow("flip v") << u"FLIPVERTICALLY"_qs << u"Flip vertically"_qs;
    QTest::newRow("grey") << u"GRAYSCALE"_qs << u"Grayscale"_qs;
    QTest::newRow("invert") << u"INVERT"_qs << u"Invert"_qs;
    QTest::newRow("load") << u"LOAD"_qs << u"Open an image\n(Ctrl+O)"_qs;
    // The close button is only checked for its picture; an empty tooltip skips the comparison.
    QTest::newRow("close") << u"BUTTON1"_qs << QString();
}

void TestViewer::controlsHaveTheirPicturesAndTooltips()
{
    QFETCH(QString, name);
    QFETCH(QString, tooltip);
    // Built from an empty picture and never shown; the buttons are still found by object name.
    ViewerWindow window(QByteArray{});
    auto *button = window.findChild<QToolButton *>(name);
    QVERIFY(button);
    QVERIFY2(!button->icon().pixmap(24, 24).isNull(), "the button's picture is missing");
    if (!tooltip.isEmpty())
        QCOMPARE(button->toolTip(), tooltip);
}

void TestViewer::opensAtHundredPercentWithTheLensInTheMiddle()
{
    Opened o = open(encoded(filled(1200, 900, Qt::darkGreen), "PNG"));
    QVERIFY(o.view);
    QCOMPARE(o.window->zoomText(), u"100%"_qs);
    QCOMPARE(o.view->zoomPercent(), 100.0);
    const QSize size = o.view->size();
    // The lens square is 150 pixels, centred with integer division.
    QCOMPARE(o.window->lens()->state().pos, QPoint((size.width() - 150) / 2, (size.height() - 150) / 2));
    QVERIFY(o.window->lens()->state().circular);
    QCOMPARE(o.view->mouseMode(), int(ImageView::MouseProgram));
    QVERIFY(o.view->hasFocus());
    QVERIFY(o.window->gestures()->isCurrent());
    QVERIFY(!child<QSpinBox>(o.window.get(), "LOC:IMAGEINDEX")->isVisible());
    // SLIDER is the lens magnification, starting at 10; the zoom slider is SLIDER1.
    QCOMPARE(child<QSlider>(o.window.get(), "SLIDER")->value(), 10);
    QCOMPARE(o.view->pictureSize(), QSize(1200, 900));
}

void TestViewer::emptyPictureLeavesTheViewEmpty()
{
    Opened o = open(QByteArray());
    QVERIFY(o.view);
    QVERIFY(!o.view->hasImage());
    QCOMPARE(o.window->zoomText(), u"100%"_qs);
    // The lens is still drawn (over the black view) and nothing breaks.
    const QImage shot = o.view->grab().toImage();
    // Pixel (2, 2) lies in the corner, away from the centred lens.
    QCOMPARE(shot.pixelColor(2, 2), QColor(Qt::black));
}

void TestViewer::keypadKeysActAsTheButtons_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("focus"); // the control that has the focus when the key is pressed
    const struct {
        const char *name;
        Qt::Key key;
        const char16_t *button;
    } keys[] = {{"plus", Qt::Key_Plus, u"ZOOMIN"},
                {"minus", Qt::Key_Minus, u"ZOOMOUT"},
                {"divide", Qt::Key_Slash, u"ZOOM100"},
                {"multiply", Qt::Key_Asterisk, u"ZOOMTOFIT"}};
    // Four keys, each pressed with the focus on the view, on the zoom field and on the second
    // mouse-mode radio button: twelve rows.
    for (const auto &k : keys)
        for (const char16_t *focus : {u"VIEWER", u"LOC:ZOOM", u"MOUSEMODE:RADIO2"})
            QTest::addRow("%s, focus on %s", k.name, qPrintable(QString::fromUtf16(focus)))
                << int(k.key) << QString::fromUtf16(k.button) << QString::fromUtf16(focus);
}

void TestViewer::keypadKeysActAsTheButtons()
{
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(QString, focus);
    // The zoom the button gives from 300 %...
    Opened byButton = open(encoded(filled(800, 600, Qt::gray), "PNG"));
    QVERIFY(byButton.view);
    byButton.view->setZoomPercent(300);
    // The first window gives the zoom the button reaches from 300 %. It must differ from 300 for
    // the key's check to mean anything.
    QTest::mouseClick(byButton.window->findChild<QToolButton *>(button), Qt::LeftButton);
    const double expected = byButton.view->zoomPercent();
    QVERIFY(expected != 300.0);
    // Closed before the second window opens, so only one viewer is open while the key is pressed.
    byButton.window.reset();

    // ... is the zoom the key gives, and the field shows it.
    Opened byKey = open(encoded(filled(800, 600, Qt::gray), "PNG"));
    QVERIFY(byKey.view);
    byKey.view->setZoomPercent(300);
    QWidget *focused = focus == u"VIEWER" ? static_cast<QWidget *>(byKey.view)
                                          : byKey.window->findChild<QWidget *>(focus);
    QVERIFY(focused);
    // An editable combo box's typing goes to its line edit, so that is the widget given the focus.
    if (auto *combo = qobject_cast<QComboBox *>(focused))
        focused = combo->lineEdit();
    focused->setFocus(Qt::TabFocusReason);
    QVERIFY(focused->hasFocus());
    // KeypadModifier marks the key as coming from the keypad; the same key without it is tried
    // below.
    QTest::keyClick(focused, Qt::Key(key), Qt::KeypadModifier);
    QCOMPARE(byKey.view->zoomPercent(), expected);
    // The field shows the zoom rounded down, so 156.25 shows as "156%". The 1e-6 lifts a value a
    // hair below a whole number, such as 124.9999999, to 125.
    QCOMPARE(byKey.window->zoomText(), QString::number(qint64(std::floor(expected + 1e-6))) + u'%');
    QVERIFY(byKey.view->hasFocus()); // as after the button
    // The same key off the keypad zooms nothing.
    const double before = byKey.view->zoomPercent();
    QTest::keyClick(byKey.view, Qt::Key(key));
    QCOMPARE(byKey.view->zoomPercent(), before);
}

// The keypad keys as the X window system delivers them: the test runs itself
// again under a virtual X server and presses the keys through the server's
// test extension, so the keys take the window system's whole path.
void TestViewer::keypadKeysUnderTheWindowSystem()
{
    // One function plays two roles. With the variable set, it is the child under the virtual X
    // server and makes the presses; without it, it starts that child and judges its output.
    if (qEnvironmentVariableIsSet("TRELVANE_VIEWER_X_CHILD")) {
        Opened o = open(encoded(filled(800, 600, Qt::gray), "PNG"));
        QVERIFY(o.view);
        o.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(o.window.get()));
        const struct {
            const char *keysym;
            const char *focus;
            double zoom;
        } presses[] = {{"KP_Add", "VIEWER", 125},   {"KP_Add", "LOC:ZOOM", 156.25},
                       {"KP_Subtract", "VIEWER", 125}, {"KP_Divide", "MOUSEMODE:RADIO2", 100},
                       {"KP_Add", "VIEWER", 125},   {"KP_Multiply", "LOC:ZOOM", -1}};
        // Each zoom step multiplies or divides by 1.25: 100 becomes 125, then 156.25, and
        // KP_Divide returns to 100. A zoom of -1 stands for zoom to fit, checked through fit()
        // instead of a percentage.
        for (const auto &p : presses) {
            QWidget *focused = QLatin1String(p.focus) == u"VIEWER" ? static_cast<QWidget *>(o.view)
                                                                   : o.window->findChild<QWidget *>(QLatin1String(p.focus));
            QVERIFY(focused);
            focused->setFocus(Qt::TabFocusReason);
            // Waits until the focus is inside the viewer window, because xdotool sends the key to
            // whatever window has the focus.
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == o.window.get());
            QCOMPARE(QProcess::execute(u"xdotool"_qs, {u"key"_qs, QLatin1String(p.keysym)}), 0);
            // QTRY, because the key reaches the window through the X server after the call, not
            // during it.
            if (p.zoom > 0)
                QTRY_COMPARE(o.view->zoomPercent(), p.zoom);
            else
                QTRY_COMPARE(o.view->fit(), ImageView::Fit::Whole);
            QCOMPARE(o.window->zoomText(), QString::number(qint64(std::floor(o.view->zoomPercent() + 1e-6))) + u'%');
        }
        return;
    }
    const QString xvfb = QStandardPaths::findExecutable(u"xvfb-run"_qs);
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        QSKIP("needs xvfb-run and xdotool");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TRELVANE_VIEWER_X_CHILD"_qs, u"1"_qs);
    env.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    child.setProcessEnvironment(env);
    // Merged channels, so the log read below holds everything the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // xvfb-run -a picks a free display number and -s passes the screen size. The program runs only
    // this test function, with QT_QPA_PLATFORM=xcb so it talks to X.
    child.start(xvfb, {u"-a"_qs, u"-s"_qs, u"-screen 0 1280x1024x24"_qs, QCoreApplication::applicationFilePath(),
                       u"keypadKeysUnderTheWindowSystem"_qs});
    // Two minutes for the server to start and the child to finish.
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The PASS line is required as well as exit code 0, which shows the function actually ran in
    // the child.
    QVERIFY2(output.contains("PASS   : TestViewer::keypadKeysUnderTheWindowSystem"), output.constData());
}

void TestViewer::sliderDragStopsOnStepsOf25_data()
{
    QTest::addColumn<int>("dragTo"); // pixels from the groove's left end, in thousandths of its length
    QTest::newRow("a tenth") << 100;
    QTest::newRow("a third") << 333;
    QTest::newRow("near the middle") << 517;
    QTest::newRow("near the end") << 987;
}

void TestViewer::sliderDragStopsOnStepsOf25()
{
    QFETCH(int, dragTo);
    Opened o = open(encoded(filled(400, 300, Qt::gray), "PNG"));
    QVERIFY(o.view);
    auto *slider = child<QSlider>(o.window.get(), "SLIDER1");
    slider->setFixedWidth(1013); // more pixels than steps, so a drag can land between steps
    // QTRY waits until the layout has given the slider its new width, before any position is
    // measured.
    QTRY_COMPARE(slider->width(), 1013);
    // The option describes the slider's current state, so the style gives the handle and groove
    // rectangles the drag must hit.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QPoint from = handle.center();
    // The target is dragTo thousandths along the groove, on the handle's row.
    const QPoint to(groove.left() + groove.width() * dragTo / 1000, from.y());
    QList<int> seen;
    // Records each zoom in thousandths of a percent, rounded, so steps of 25 show as multiples of
    // 25000. Any value reported between two steps fails the check below.
    connect(o.view, &ImageView::zoomChanged, this, [&](double percent) { seen.append(int(std::lround(percent * 1000))); });
    mouse(slider, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Forty moves, each landing on a pixel that may lie between two steps.
    for (int k = 1; k <= 40; ++k)
        mouse(slider, QEvent::MouseMove, from + (to - from) * k / 40, Qt::NoButton, Qt::LeftButton);
    mouse(slider, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!seen.isEmpty());
    for (int zoom : std::as_const(seen))
        QVERIFY2(zoom % 25000 == 0, qPrintable(QString::number(zoom / 1000.0)));
    QCOMPARE(slider->value() % 25, 0);
    QCOMPARE(o.view->zoomPercent(), double(slider->value()));
    QCOMPARE(o.window->zoomText(), QString::number(slider->value()) + u'%');
    // Where the drag ended, give or take one step.
    const double wanted = 25 + (5000 - 25) * double(to.x() - groove.left() - handle.width() / 2)
                                   / (groove.width() - handle.width());
    // The expected value maps the handle centre's travel, from groove.left() + handle/2 over
    // groove width minus handle width, onto 25 to 5000. The allowance is one step of 25 plus two
    // pixels' worth of value: with 995 pixels of travel a pixel is worth 5, giving 35.
    QVERIFY2(std::abs(slider->value() - wanted) <= 25 + 4975.0 / (groove.width() - handle.width()) * 2,
             qPrintable(QStringLiteral("%1 for %2").arg(slider->value()).arg(wanted)));
}

void TestViewer::zoomFromTheListAndTheSlider()
{
    Opened o = open(encoded(filled(400, 300, Qt::gray), "PNG"));
    QVERIFY(o.view);
    auto *zoom = child<QComboBox>(o.window.get(), "LOC:ZOOM");
    // 17 entries, from 5% to 5000%.
    QCOMPARE(zoom->count(), 17);
    QCOMPARE(zoom->itemText(0), u"5%"_qs);
    QCOMPARE(zoom->itemText(16), u"5000%"_qs);
    const int at = zoom->findText(u"150%"_qs);
    zoom->setCurrentIndex(at);
    // setCurrentIndex does not emit activated, the signal of a user's choice, so it is emitted
    // here.
    Q_EMIT zoom->activated(at);
    QCOMPARE(o.view->zoomPercent(), 150.0);
    QCOMPARE(o.window->zoomText(), u"150%"_qs);
    QVERIFY(o.view->hasFocus());

    auto *slider = child<QSlider>(o.window.get(), "SLIDER1");
    QCOMPARE(slider->minimum(), 25);
    QCOMPARE(slider->maximum(), 5000);
    // The zoom slider covers 25 to 5000, and its value is the zoom percent.
    slider->setValue(2500);
    QCOMPARE(o.view->zoomPercent(), 2500.0);
    QCOMPARE(o.window->zoomText(), u"2500%"_qs);

    // The view's own steps rewrite the field too.
    QTest::mouseClick(o.window->findChild<QToolButton *>(u"ZOOMOUT"_qs), Qt::LeftButton);
    QCOMPARE(o.window->zoomText(), u"2000%"_qs);
}

void TestViewer::typedZoomIsRewrittenFromTheView_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("number and sign") << u"37%"_qs << u"37%"_qs;
    QTest::newRow("number only") << u"250"_qs << u"250%"_qs;
    // The field shows the zoom rounded down, so 12.5 shows as 12.
    QTest::newRow("fraction") << u"12.5%"_qs << u"12%"_qs;
    // Capped at the largest zoom, 5000.
    QTest::newRow("past the largest") << u"90000%"_qs << u"5000%"_qs;
    // Text that is not a number leaves the opening zoom of 100 in force.
    QTest::newRow("not a number") << u"big%"_qs << u"100%"_qs;
}

void TestViewer::typedZoomIsRewrittenFromTheView()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Opened o = open(encoded(filled(400, 300, Qt::gray), "PNG"));
    QVERIFY(o.view);
    auto *zoom = child<QComboBox>(o.window.get(), "LOC:ZOOM");
    // Selecting all first makes the typed text replace what the field held.
    zoom->lineEdit()->selectAll();
    QTest::keyClicks(zoom->lineEdit(), typed);
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
    QCOMPARE(o.window->zoomText(), shown);
}

void TestViewer::typedZoomCountsHoweverTheFieldIsLeft_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leave"); // "Enter", "Tab" or "click" on the picture
    QTest::addColumn<double>("zoom");
    const struct {
        const char16_t *typed;
        double zoom;
    } values[] = {{u"7", 7}, {u"2", 2}, {u"1", 1}, {u"250", 250}, {u"15", 15}, {u"37%", 37}};
    // Each value is tried with each of the three ways of leaving: eighteen rows, plus two for text
    // that is not a number. The values 7, 2 and 1 lie below the list's 5 % and the slider's 25 %,
    // yet each is expected to take effect as typed.
    for (const auto &v : values)
        for (const char16_t *leave : {u"Enter", u"Tab", u"click"})
            QTest::addRow("\"%s\" then %s", qPrintable(QString::fromUtf16(v.typed)),
                          qPrintable(QString::fromUtf16(leave)))
                << QString::fromUtf16(v.typed) << QString::fromUtf16(leave) << v.zoom;
    QTest::newRow("not a number, then Tab") << u"big"_qs << u"Tab"_qs << 100.0;
    QTest::newRow("not a number, then click") << u"big"_qs << u"click"_qs << 100.0;
}

void TestViewer::typedZoomCountsHoweverTheFieldIsLeft()
{
    QFETCH(QString, typed);
    QFETCH(QString, leave);
    QFETCH(double, zoom);
    Opened o = open(encoded(filled(400, 300, Qt::gray), "PNG"));
    QVERIFY(o.view);
    // The window is made active, so Tab and the click move the focus as they would for a user.
    o.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(o.window.get()));
    QLineEdit *field = child<QComboBox>(o.window.get(), "LOC:ZOOM")->lineEdit();
    QTest::mouseClick(field, Qt::LeftButton);
    QVERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, typed);
    if (leave == u"Enter")
        QTest::keyClick(field, Qt::Key_Return);
    else if (leave == u"Tab")
        QTest::keyClick(field, Qt::Key_Tab);
    else
        QTest::mouseClick(o.view, Qt::LeftButton, {}, QPoint(8, 8));
    // However the field is left, it loses the focus, and the view is expected to get it.
    QVERIFY(!field->hasFocus());
    QCOMPARE(o.view->zoomPercent(), zoom);
    // The field shows the zoom in force.
    QCOMPARE(o.window->zoomText(), QString::number(qint64(std::floor(zoom + 1e-6))) + u'%');
    // The line edit shows exactly the window's zoom text.
    QCOMPARE(field->text(), o.window->zoomText());
    QVERIFY(o.view->hasFocus());
}

void TestViewer::operationsChangeThePictureShown_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QImage>("expected");
    const QImage a = asymmetric();
    // rotate(90) is a clockwise quarter turn in image coordinates, matching ROTATERIGHT.
    QTest::newRow("rotate right") << u"ROTATERIGHT"_qs << a.transformed(QTransform().rotate(90));
    QTest::newRow("rotate left") << u"ROTATELEFT"_qs << a.transformed(QTransform().rotate(270));
    QTest::newRow("rotate 180") << u"ROTATE180"_qs << a.mirrored(true, true);
    QTest::newRow("flip horizontally") << u"FLIPHORIZONTALLY"_qs << a.mirrored(true, false);
    QTest::newRow("flip vertically") << u"FLIPVERTICALLY"_qs << a.mirrored(false, true);
    QImage inverted = a;
    inverted.invertPixels();
    QTest::newRow("invert") << u"INVERT"_qs << inverted;
    QImage grey = a;
    // Grey sets each channel to qGray of the pixel.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const int g = qGray(a.pixel(x, y));
            grey.setPixel(x, y, qRgb(g, g, g));
        }
    QTest::newRow("grey") << u"GRAYSCALE"_qs << grey;
}

void TestViewer::operationsChangeThePictureShown()
{
    QFETCH(QString, button);
    QFETCH(QImage, expected);
    Opened o = open(encoded(asymmetric(), "PNG"));
    QVERIFY(o.view);
    QTest::mouseClick(o.window->findChild<QToolButton *>(button), Qt::LeftButton);
    const QImage shown = o.view->image();
    // Pixels are compared as QColor, so the shown picture's format does not matter.
    QCOMPARE(shown.size(), expected.size());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QCOMPARE(QColor(shown.pixel(x, y)), QColor(expected.pixel(x, y)));
    QVERIFY(o.view->hasFocus());
}

void TestViewer::operationsAccumulateAndKeepTheZoom()
{
    const QImage a = asymmetric();
    Opened o = open(encoded(a, "PNG"));
    QVERIFY(o.view);
    o.view->setZoomPercent(3000);
    auto press = [&](const char *name) { QTest::mouseClick(o.window->findChild<QToolButton *>(QLatin1String(name)), Qt::LeftButton); };
    // The first three turns all differ from the original. After one or three, the 3 x 2 picture is
    // 2 x 3; after two, every pixel has moved.
    for (int i = 0; i < 3; ++i) {
        press("ROTATERIGHT");
        QVERIFY(o.view->image().convertToFormat(QImage::Format_RGB32) != a);
    }
    press("ROTATERIGHT");
    QCOMPARE(o.view->image().convertToFormat(QImage::Format_RGB32), a);
    press("INVERT");
    QVERIFY(o.view->image().convertToFormat(QImage::Format_RGB32) != a);
    press("INVERT");
    QCOMPARE(o.view->image().convertToFormat(QImage::Format_RGB32), a);
    // Flipping across and then turning 180° leaves the picture flipped top to bottom, which the
    // last flip undoes.
    press("FLIPHORIZONTALLY");
    press("ROTATE180");
    press("FLIPVERTICALLY");
    QCOMPARE(o.view->image().convertToFormat(QImage::Format_RGB32), a);
    // A zoom of 3000 survived all nine operations.
    QCOMPARE(o.view->zoomPercent(), 3000.0);
    QCOMPARE(o.window->zoomText(), u"3000%"_qs);
    // Still false: the picture came from the store, and the operations do not change that.
    QVERIFY(!o.window->fromFile());
}

void TestViewer::imageNumberOfAMultiImageFile()
{
    test::TestDir dir;
    const QString icons = writeFile(dir, u"three.ico"_qs, iconFile({Qt::red, Qt::green, Qt::blue}));
    Opened o = open(encoded(filled(50, 50, Qt::white), "PNG"));
    QVERIFY(o.view);
    auto *spin = child<QSpinBox>(o.window.get(), "LOC:IMAGEINDEX");
    // While the picture comes from the store the number does nothing.
    spin->setRange(0, 5);
    spin->setValue(2);
    QCOMPARE(o.view->image().pixelColor(1, 1), QColor(Qt::white));

    ViewerWindow::setFileChooser([&](QWidget *, const QString &filter) {
        // The QVERIFY sits in a lambda of its own because on failure it returns from the enclosing
        // function, and the chooser must return a QString.
        [&] { QVERIFY(filter.startsWith(u"All images (*.bmp *.tif")); }();
        return icons;
    });
    // Ctrl+O opens the chooser, which answers with the icon file.
    QTest::keyClick(o.window.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(o.window->fromFile());
    QVERIFY(spin->isVisible());
    QCOMPARE(spin->minimum(), 0);
    // Three entries give numbers 0 to 2, starting at the first one, red.
    QCOMPARE(spin->maximum(), 2);
    QCOMPARE(spin->value(), 0);
    QCOMPARE(o.view->image().pixelColor(1, 1), QColor(Qt::red));
    spin->setValue(2);
    QCOMPARE(o.view->image().pixelColor(1, 1), QColor(Qt::blue));
    // Entry 2 is 16 + 8 x 2 = 32 pixels square.
    QCOMPARE(o.view->image().size(), QSize(32, 32));
    // The down arrow lowers the number to 1, green.
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(o.view->image().pixelColor(1, 1), QColor(Qt::green));
    QVERIFY(o.view->hasFocus() || spin->hasFocus());
}

void TestViewer::singleImageHidesTheImageNumber()
{
    test::TestDir dir;
    const QString three = writeFile(dir, u"three.ico"_qs, iconFile({Qt::red, Qt::green, Qt::blue}));
    const QString one = writeFile(dir, u"one.png"_qs, encoded(filled(20, 10, Qt::yellow), "PNG"));
    Opened o = open(QByteArray());
    QVERIFY(o.view);
    auto *spin = child<QSpinBox>(o.window.get(), "LOC:IMAGEINDEX");
    QVERIFY(o.window->openFile(three));
    QVERIFY(spin->isVisible());
    spin->setValue(2);
    QVERIFY(o.window->openFile(one));
    // Opening a single picture hides the number and sets it back to 0.
    QVERIFY(!spin->isVisible());
    QCOMPARE(spin->value(), 0);
    QCOMPARE(o.view->image().size(), QSize(20, 10));
    QCOMPARE(o.view->image().pixelColor(3, 3), QColor(Qt::yellow));
}

void TestViewer::hostileFilesLeaveTheViewAsItWas_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("pipe"); // a named pipe in the file's place
    // The 54-byte bitmap from bmpBomb.
    QTest::newRow("bomb: 60000 x 60000 bitmap") << bmpBomb(60000, 60000) << false;
    // Only the first 60 bytes of a JPEG.
    QTest::newRow("truncated jpeg") << encoded(filled(300, 200, Qt::green), "JPG").left(60) << false;
    QByteArray noise(4096, '\0');
    // The noise bytes are the top byte of a linear congruential sequence with a fixed start, the
    // same on every run.
    quint32 seed = 12345;
    for (char &c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    QTest::newRow("random bytes") << noise << false;
    // The 8-byte PNG signature followed by the noise.
    QTest::newRow("random bytes after a PNG signature") << QByteArray("\x89PNG\r\n\x1a\n", 8) + noise << false;
    QTest::newRow("empty file") << QByteArray() << false;
    // A FIFO that the test creates in the file's place.
    QTest::newRow("named pipe") << QByteArray() << true;
    QTest::newRow("progressive jpeg of 20000 scans") << test::withRepeatedScan(test::progressiveJpeg({64, 48}), 20000)
                                                     << false;
    QTest::newRow("gif on a screen of 11000 x 11000") << test::gifOnHugeScreen(11000) << false;
}

void TestViewer::hostileFilesLeaveTheViewAsItWas()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, pipe);
    test::TestDir dir;
    // For the pipe only the path is taken; mkfifo then creates the FIFO there, readable and
    // writable by the owner.
    const QString path = pipe ? dir.file(u"hostile.png"_qs) : writeFile(dir, u"hostile.png"_qs, bytes);
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Opened o = open(encoded(asymmetric(), "PNG"));
    QVERIFY(o.view);
    // The zoom of 700 and the store picture are what must survive the failed load.
    o.view->setZoomPercent(700);
    ViewerWindow::setFileChooser([&](QWidget *, const QString &) { return path; });
    QTest::mouseClick(o.window->findChild<QToolButton *>(u"LOAD"_qs), Qt::LeftButton);
    QCOMPARE(o.view->image().convertToFormat(QImage::Format_RGB32), asymmetric());
    QCOMPARE(o.view->zoomPercent(), 700.0);
    // fromFile stays false: the failed open did not switch the picture's source.
    QVERIFY(!o.window->fromFile());
    QVERIFY(o.view->hasFocus());
}

void TestViewer::cancelledDialogChangesNothing()
{
    Opened o = open(encoded(asymmetric(), "PNG"));
    QVERIFY(o.view);
    int asked = 0;
    // An empty path is how the chooser reports a cancel.
    ViewerWindow::setFileChooser([&](QWidget *, const QString &) {
        ++asked;
        return QString();
    });
    QTest::mouseClick(o.window->findChild<QToolButton *>(u"LOAD"_qs), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QVERIFY(!o.window->fromFile());
    QCOMPARE(o.view->image().convertToFormat(QImage::Format_RGB32), asymmetric());
}

void TestViewer::lensDragInEitherMode_data()
{
    QTest::addColumn<int>("mode"); // 0 move lens, 1 pan image
    QTest::addColumn<bool>("onLens");
    QTest::addColumn<bool>("lensMoves");
    QTest::addColumn<bool>("picturePans");
    // A press on the lens drags the lens in both modes; beside it, only pan mode pans the picture.
    QTest::newRow("move lens, on the lens") << 0 << true << true << false;
    QTest::newRow("move lens, beside the lens") << 0 << false << false << false;
    QTest::newRow("pan image, on the lens") << 1 << true << true << false;
    QTest::newRow("pan image, beside the lens") << 1 << false << false << true;
}

void TestViewer::lensDragInEitherMode()
{
    QFETCH(int, mode);
    QFETCH(bool, onLens);
    QFETCH(bool, lensMoves);
    QFETCH(bool, picturePans);
    Opened o = open(encoded(filled(3000, 2000, Qt::darkCyan), "PNG"));
    QVERIFY(o.view);
    o.view->setPan(QPointF(500, 500));
    QTest::mouseClick(child<QRadioButton>(o.window.get(), mode == 0 ? "MOUSEMODE:RADIO1" : "MOUSEMODE:RADIO2"),
                      Qt::LeftButton);
    // The radio buttons set mouse modes 4 and 5, which are the data's 0 and 1 plus 4.
    QCOMPARE(o.view->mouseMode(), mode + 4);
    const QPoint lensAt = o.window->lens()->state().pos;
    const QPointF pan = o.view->pan();
    // On the lens means its centre, 75 in from its top-left; beside means 60 up and left of its
    // top-left, outside the square.
    const QPoint from = onLens ? lensAt + QPoint(75, 75) : lensAt + QPoint(-60, -60);
    leftDrag(o.view, from, from + QPoint(-100, -50));
    QCOMPARE(o.window->lens()->state().pos != lensAt, lensMoves);
    if (lensMoves)
        QCOMPARE(o.window->lens()->state().pos, lensAt + QPoint(-100, -50));
    QCOMPARE(o.view->pan() != pan, picturePans);
    // The pan moves opposite to the mouse: a drag by (-100, -50) adds (100, 50).
    if (picturePans)
        QCOMPARE(o.view->pan(), pan + QPointF(100, 50));
    // Either way, the release ends any lens drag.
    QVERIFY(!o.window->lens()->state().dragging);
}

void TestViewer::lensShowsTheViewEnlargedAroundItsCentre_data()
{
    QTest::addColumn<int>("magnification");
    QTest::addColumn<double>("scale");
    QTest::newRow("slider start: two times") << 10 << 2.0;
    QTest::newRow("20: four times") << 20 << 4.0;
    QTest::newRow("25: about 5.66 times") << 25 << 5.656854;
}

void TestViewer::lensShowsTheViewEnlargedAroundItsCentre()
{
    QFETCH(int, magnification);
    QFETCH(double, scale);
    // Vertical stripes 1 pixel apart at 100 %: under the lens a white stripe
    // is `scale` pixels wide.
    QImage stripes(800, 600, QImage::Format_RGB32);
    for (int x = 0; x < 800; ++x)
        for (int y = 0; y < 600; ++y)
            stripes.setPixel(x, y, x % 20 < 10 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    Opened o = open(encoded(stripes, "PNG"));
    QVERIFY(o.view);
    o.view->setStretchFilter(0); // sharp edges to count
    // The SLIDER value is the lens magnification, here 10, 20 or 25.
    child<QSlider>(o.window.get(), "SLIDER")->setValue(magnification);
    const Lens::State &lens = o.window->lens()->state();
    QCOMPARE(lens.magnification, double(magnification));
    const QImage shot = o.view->grab().toImage();
    // The view drawn through render into an image of its own size; the checks below compare it
    // with the shot taken by grab.
    const QImage plain = [&] {
        QImage image(o.view->size(), QImage::Format_RGB32);
        QPainter p(&image);
        o.view->render(&p, QRectF(image.rect()), QRectF(image.rect()));
        return image;
    }();
    // Count the white pixels across the middle row of the lens, and in the view beside it.
    const int y = lens.centre().y();
    int lensWhite = 0;
    // 70 pixels across the lens's middle row, from 40 to 110 in from its left edge, all inside the
    // disc.
    for (int x = lens.pos.x() + 40; x < lens.pos.x() + 110; ++x)
        lensWhite += QColor(shot.pixel(x, y)).lightness() > 128;
    int viewWhite = 0;
    for (int x = lens.centre().x() - 35; x < lens.centre().x() + 35; ++x)
        viewWhite += QColor(plain.pixel(x, y)).lightness() > 128;
    // 70 lens pixels show 70 / scale view pixels; about half of them white.
    QVERIFY2(std::abs(lensWhite - 35) <= 10 * scale, qPrintable(QString::number(lensWhite)));
    // Edges are changes between neighbouring pixels. 70 view pixels cross about 7 stripe edges,
    // while at scale 2 the lens shows 35 view pixels, with 3 or 4 edges.
    int stripesInLens = 0;
    for (int x = lens.pos.x() + 40; x < lens.pos.x() + 110; ++x)
        stripesInLens += (QColor(shot.pixel(x, y)).lightness() > 128) != (QColor(shot.pixel(x - 1, y)).lightness() > 128);
    int stripesInView = 0;
    for (int x = lens.centre().x() - 35; x < lens.centre().x() + 35; ++x)
        stripesInView += (QColor(plain.pixel(x, y)).lightness() > 128) != (QColor(plain.pixel(x - 1, y)).lightness() > 128);
    // Edges inside 70 pixels of lens = edges in 70 / scale pixels of the view.
    QVERIFY2(std::abs(stripesInLens - stripesInView / scale) <= 1.5,
             qPrintable(QStringLiteral("%1 edges in the lens, %2 in the view").arg(stripesInLens).arg(stripesInView)));
    // The lens centre shows the view's centre pixel; the corners of the lens square show the view itself.
    QCOMPARE(QColor(shot.pixel(lens.centre())).lightness() > 128, QColor(plain.pixel(lens.centre())).lightness() > 128);
    // The frame picture: its ring is drawn just outside the disc (left of the lens square's middle row).
    QVERIFY(QColor(shot.pixel(lens.pos.x() - 8, y)).saturation() < 60);
}

void TestViewer::gesturesRotate_data()
{
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("turn"); // degrees clockwise, 0 for none
    // The paths start at (400, 400) and move in legs of 60 pixels. The row names spell the legs
    // with 8 for up, 6 for right, 4 for left and 2 for down.
    const QPoint o(400, 400);
    const QList<QPoint> right{o, o + QPoint(0, -60), o + QPoint(60, -60)};
    const QList<QPoint> left{o, o + QPoint(0, -60), o + QPoint(-60, -60)};
    const QList<QPoint> half{o, o + QPoint(0, -60), o + QPoint(-60, -60), o + QPoint(-60, 0)};
    // Shift, Ctrl and Alt together.
    const int all = int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("86 rotates right") << right << 0 << 90;
    QTest::newRow("84 rotates left") << left << 0 << 270;
    QTest::newRow("842 rotates 180") << half << 0 << 180;
    QTest::newRow("86 with Shift+Ctrl+Alt does nothing") << right << all << 0;
    QTest::newRow("86 with Shift+Ctrl rotates") << right << int(Qt::ShiftModifier | Qt::ControlModifier) << 90;
    // A single 80-pixel stroke to the right matches no rotation.
    QTest::newRow("another gesture does nothing") << QList<QPoint>{o, o + QPoint(80, 0)} << 0 << 0;
}

void TestViewer::gesturesRotate()
{
    QFETCH(QList<QPoint>, path);
    QFETCH(int, modifiers);
    QFETCH(int, turn);
    // Records any message the viewer shows; a gesture, matched or not, must show none.
    test::ScriptedPresenter presenter;
    const QImage a = asymmetric();
    Opened o = open(encoded(a, "PNG"));
    QVERIFY(o.view);
    gesture(o.view, path, Qt::KeyboardModifiers(modifiers));
    // A turn of 0 compares with the unturned picture.
    QCOMPARE(o.view->image().convertToFormat(QImage::Format_RGB32), a.transformed(QTransform().rotate(turn)));
    QVERIFY(presenter.shown().isEmpty());
}

void TestViewer::viewFollowsTheWindowSize()
{
    Opened o = open(encoded(filled(400, 300, Qt::gray), "PNG"));
    QVERIFY(o.view);
    // Fitted first, so each resize must refit the picture: for example, an 800 x 450 view would
    // give min(2, 1.5) x 100 = 150.
    QTest::mouseClick(o.window->findChild<QToolButton *>(u"ZOOMTOFIT"_qs), Qt::LeftButton);
    for (const QSize size : {QSize(1100, 800), QSize(700, 450)}) {
        o.window->resize(size);
        QTRY_COMPARE(o.view->width(), o.window->width());
        // The view's bottom edge is the window's last row.
        QCOMPARE(o.view->geometry().bottom(), o.window->height() - 1);
        // The fit follows the new size.
        QCOMPARE(o.view->zoomPercent(), std::min(o.view->width() / 400.0, o.view->height() / 300.0) * 100);
    }
}

void TestViewer::closingTakesTheFiltersOff()
{
    Opened o = open(encoded(filled(40, 30, Qt::gray), "PNG"));
    QVERIFY(o.view);
    MouseGestureClass *gestures = o.window->gestures();
    QVERIFY(gestures->isInstalled());
    // BUTTON1 is the close button. Closing hides the window and removes the gesture filter,
    // leaving no current gesture object.
    QTest::mouseClick(o.window->findChild<QToolButton *>(u"BUTTON1"_qs), Qt::LeftButton);
    QVERIFY(!o.window->isVisible());
    QVERIFY(!gestures->isInstalled());
    QCOMPARE(MouseGestureClass::current(), nullptr);
}

void TestViewer::opensThePictureOfTheStore()
{
    test::TestDir dir;
    DataContext ctx(dir.path());
    FileManager &persons = ctx.persons(); // the picture's person
    // The person goes in first, so the picture can carry its id in ID_PERSON.
    QCOMPARE(persons.primeForInsert(), StoreStatus::Ok);
    persons.buffer().setText(Per::TITLE, QStringLiteral("Sitter"));
    QCOMPARE(persons.insert(), StoreStatus::Ok);
    FileManager &pictures = ctx.pictures();
    QCOMPARE(pictures.primeForInsert(), StoreStatus::Ok);
    pictures.buffer().setNumber(Pic::ID_PERSON, persons.buffer().number(Per::ID_PERSON));
    pictures.buffer().setBlob(Pic::BLOB, encoded(asymmetric(), "PNG"));
    // A 4 x 4 thumbnail is stored beside the picture.
    pictures.buffer().setBlob(Pic::BLOB_TN, encoded(filled(4, 4, Qt::black), "JPG"));
    QCOMPARE(pictures.insert(), StoreStatus::Ok);
    // The id is read after the insert, which fills it in.
    const int id = pictures.buffer().number(Pic::ID_PICTURE);

    QWidget opener;
    opener.show();
    bool seen = false;
    // Runs when the viewer dialog comes up, while the Viewer call below is still under way.
    test::onNextModal([&](QDialog *dialog) {
        auto *viewer = qobject_cast<ViewerWindow *>(dialog);
        QVERIFY(viewer);
        QCOMPARE(viewer->view()->image().convertToFormat(QImage::Format_RGB32), asymmetric());
        // Only the window that opened it is blocked, not the whole program.
        QCOMPARE(viewer->windowModality(), Qt::NonModal);
        QVERIFY(!opener.isEnabled());
        QVERIFY(!opener.isAncestorOf(viewer));
        seen = true;
    });
    // Returns once the dialog is done, and the opener is enabled again afterwards.
    Viewer(&opener, ctx, id);
    QVERIFY(seen);
    QVERIFY(opener.isEnabled());

    // A picture that is not there opens an empty view.
    seen = false;
    test::onNextModal([&](QDialog *dialog) {
        QVERIFY(!qobject_cast<ViewerWindow *>(dialog)->view()->hasImage());
        seen = true;
    });
    // An id 100 past the stored one finds no picture.
    Viewer(&opener, ctx, id + 100);
    QVERIFY(seen);
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
