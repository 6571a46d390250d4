/*
 * Builds the viewer dialog around one ImageView. The toolbar holds zoom, turn and load buttons, an
 * editable zoom field and a slider kept in step through showZoom and the m_syncing guard, an
 * image-number box for files of several images, the lens slider and the mouse-mode choice. The
 * lens, the recognised text and the pinned frames are separate objects attached to the view, while
 * the wheel and gesture handlers are installed on the first show and removed once by takeDown.
 * Viewer reads the stored picture and its metadata, wires these parts, runs the window, and opens
 * a person only after it closes.
 */
#include "viewer/viewer.h"

#include "data/datacontext.h"
#include "input/mousegestureclass.h"
#include "input/vsmousewheelclass.h"
#include "platform/imageview.h"
#include "platform/launcher.h"
#include "platform/metadatareader.h"
#include "platform/picturefile.h"
#include "platform/localloop.h"
#include "platform/filefilters.h"
#include "viewer/imagefile.h"
#include "viewer/lens.h"
#include "viewer/picturetextview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace trelvane {

namespace {

const char *const ZoomEntries[] = {"5%",   "10%",  "15%",  "20%",   "30%",   "50%",   "70%",   "100%",  "150%",
                                   "200%", "300%", "500%", "700%", "1000%", "2000%", "3000%", "5000%"};

ViewerWindow::FileChooser &fileChooser()
{
    // One chooser for the whole process, shared by every viewer window; empty until setFileChooser
    // sets it.
    static ViewerWindow::FileChooser chooser;
    return chooser;
}

QString platformChooser(QWidget *parent, const QString &filter)
{
    // Used when no chooser was set.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

// The whole part of a zoom, as the zoom field shows it.
QString zoomLabel(double percent) { return QString::number(qint64(std::floor(percent + 1e-6))) + u'%'; }

} // namespace

ViewerWindow::ViewerWindow(const QByteArray &picture, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Viewer"));
    setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));
    setWindowTitle(tr("Viewer"));
    setSizeGripEnabled(true);
    setMinimumSize(640, 400);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("TOOLBAR1"));
    layout->addWidget(bar);

    // The image area takes the whole client area under the toolbar and follows every size change.
    m_view = new ImageView(this);
    m_view->setObjectName(QStringLiteral("VIEWER"));
    m_view->setStretchFilter(4);
    m_view->setDrawMode(0);
    m_view->setMasterAlpha(255);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_view, 1);
    // The lens must exist before buildToolbar, which connects the lens slider to it.
    m_lens = new LensOverlay(m_view);

    m_view->setZoomPercent(100);
    m_view->loadFromData(picture); // nothing is loaded from empty or unreadable bytes
    m_view->setAllowFocus(true);
    m_view->setMouseMode(7);
    buildToolbar(bar);
    // buildToolbar has made the field and the slider, so the starting zoom can be shown now.
    showZoom(m_view->zoomPercent());
    connect(m_view, &ImageView::zoomChanged, this, &ViewerWindow::showZoom);
    // The filter is on the whole application, so it sees key presses of every object; eventFilter
    // keeps only those of this window.
    qApp->installEventFilter(this); // the keypad keys, see eventFilter

    // The information panel lies over the picture's top left corner, hidden
    // until I is pressed; the window's layout stays as it is.
    m_info = new QFrame(m_view);
    m_info->setObjectName(QStringLiteral("INFOPANEL"));
    m_info->setStyleSheet(QStringLiteral("QFrame#INFOPANEL { background: rgba(11,17,23,200); border: 1px solid #5a6b7c; "
                                         "border-radius: 4px; } QFrame#INFOPANEL QLabel { color: #e8f4fb; }"));
    auto *infoLayout = new QVBoxLayout(m_info);
    infoLayout->setContentsMargins(8, 6, 8, 6);
    m_infoText = new QLabel(m_info);
    m_infoText->setObjectName(QStringLiteral("INFOTEXT"));
    m_infoText->setTextFormat(Qt::PlainText);
    m_infoText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    infoLayout->addWidget(m_infoText);
    m_infoMap = new QPushButton(tr("Show on map"), m_info);
    m_infoMap->setObjectName(QStringLiteral("INFOMAP"));
    m_infoMap->setFocusPolicy(Qt::NoFocus);
    infoLayout->addWidget(m_infoMap);
    // The button is visible only with a position, yet the click checks again before reading
    // latitude and longitude.
    connect(m_infoMap, &QPushButton::clicked, this, [this] {
        if (m_metadata && m_metadata->hasPosition())
            Launcher::openMap(this, *m_metadata->latitude, *m_metadata->longitude);
    });
    m_info->hide();
    // Fills the panel with the not-read text until setMetadata is called.
    showInfo();
    auto *info = new QShortcut(QKeySequence(Qt::Key_I), this);
    connect(info, &QShortcut::activated, this, &ViewerWindow::toggleInfo);
    // The window starts at the size its layout asks for.
    resize(sizeHint());
}

void ViewerWindow::setMetadata(const std::optional<PictureMetadata> &metadata)
{
    m_metadata = metadata;
    showInfo();
}

void ViewerWindow::showInfo()
{
    // One line per row that PictureMetadataRows::describe gives.
    m_infoText->setText(m_metadata ? PictureMetadataRows::describe(*m_metadata).join(QLatin1Char('\n'))
                                   : tr("The picture's metadata has not been read yet"));
    m_infoMap->setVisible(m_metadata && m_metadata->hasPosition());
    // Resized to its new text and kept 8 pixels from the view's top left corner.
    m_info->adjustSize();
    m_info->move(8, 8);
}

void ViewerWindow::toggleInfo()
{
    m_info->setVisible(!m_info->isVisible());
    // Raised so that no other child of the view covers it.
    if (m_info->isVisible())
        m_info->raise();
}

// takeDown also runs on close and on done; its flag lets only the first call act.
ViewerWindow::~ViewerWindow() { takeDown(); }

QToolButton *ViewerWindow::button(QWidget *bar, const QString &name, const QString &icon, const QString &tip)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setIcon(QIcon(u":/" + icon));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    // Toolbar buttons never take focus, so the keyboard stays with the view or the zoom field.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void ViewerWindow::buildToolbar(QWidget *bar)
{
    bar->setStyleSheet(QStringLiteral(
        "QFrame#TOOLBAR1 { background-image: url(:/pat5.jpg); border-bottom: 1px solid #0b1117; }"
        "QFrame#TOOLBAR1 QLabel, QFrame#TOOLBAR1 QGroupBox { color: #e8f4fb; }"
        "QFrame#TOOLBAR1 QGroupBox { border: 1px solid #5a6b7c; border-radius: 3px; margin-top: 6px; }"
        "QFrame#TOOLBAR1 QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"
        "QFrame#TOOLBAR1 QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 2px; }"
        "QFrame#TOOLBAR1 QToolButton:hover { background: rgba(255,255,255,40); border-color: #7fb7da; }"
        "QFrame#TOOLBAR1 QToolButton:pressed { background: rgba(58,160,216,110); }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(2);

    auto *close = button(bar, QStringLiteral("BUTTON1"), QStringLiteral("u-turn.png"), QString());
    close->setToolTip(tr("Close"));
    connect(close, &QToolButton::clicked, this, &ViewerWindow::close);
    row->addWidget(close);
    row->addSpacing(8);

    const struct {
        const char *name;
        const char *icon;
        QString tip;
        Qt::Key key; // its key on the keypad
    } zooms[] = {
        {"ZOOMIN", "ZoomIn.ico", tr("Zoom in") + u'\n' + tr("(Grey +)"), Qt::Key_Plus},
        {"ZOOMOUT", "ZoomOut.ico", tr("Zoom out") + u'\n' + tr("(Grey -)"), Qt::Key_Minus},
        {"ZOOM100", "Zoom100.ico", tr("Zoom to original size") + u'\n' + tr("(Grey /)"), Qt::Key_Slash},
        {"ZOOMTOFIT", "ZoomToFit.ico", tr("Zoom to fit") + u'\n' + tr("(Grey *)"), Qt::Key_Asterisk},
        {"ZOOMTOFITWIDTH", "ZoomToWidth.ico", tr("Zoom to fit horizontally"), Qt::Key_unknown},
        {"ZOOMTOFITHEIGHT", "ZoomToHeight.ico", tr("Zoom to fit vertically"), Qt::Key_unknown},
    };
    for (int which = 0; which < int(std::size(zooms)); ++which) {
        const auto &z = zooms[which];
        QToolButton *b = button(bar, QLatin1String(z.name), QLatin1String(z.icon), z.tip);
        // which is the row's index, and zoomButton matches it in the same order: 0 zooms in, 5
        // fits the height.
        connect(b, &QToolButton::clicked, this, [this, which] { zoomButton(which); });
        // Only the first four rows have a keypad key; eventFilter clicks their buttons.
        if (z.key != Qt::Key_unknown)
            m_keypadButtons.append({z.key, b});
        row->addWidget(b);
    }
    row->addSpacing(8);

    const struct {
        const char *name;
        const char *icon;
        QString tip;
        ImageView::Operation operation;
    } operations[] = {
        {"ROTATELEFT", "rotleft.ico", tr("Rotate left"), ImageView::Operation::Rotate270},
        {"ROTATE180", "rot180.ico", tr("Rotate 180") + QChar(0x00B0), ImageView::Operation::Rotate180},
        {"ROTATERIGHT", "rotright.ico", tr("Rotate right"), ImageView::Operation::Rotate90},
        {"FLIPHORIZONTALLY", "fliphorz.ico", tr("Flip horizontally"), ImageView::Operation::FlipHorizontally},
        {"FLIPVERTICALLY", "flipvert.ico", tr("Flip vertically"), ImageView::Operation::FlipVertically},
        {"GRAYSCALE", "grayscale.ico", tr("Grayscale"), ImageView::Operation::Grayscale},
        {"INVERT", "invert.ico", tr("Invert"), ImageView::Operation::Invert},
    };
    for (const auto &o : operations) {
        QToolButton *b = button(bar, QLatin1String(o.name), QLatin1String(o.icon), o.tip);
        // The operation travels as an int and is cast back in operate.
        const int operation = int(o.operation);
        connect(b, &QToolButton::clicked, this, [this, operation] { operate(operation); });
        row->addWidget(b);
    }
    row->addSpacing(8);

    auto *load = button(bar, QStringLiteral("LOAD"), QStringLiteral("open.ico"),
                        tr("Open an image") + u'\n' + tr("(Ctrl+O)"));
    connect(load, &QToolButton::clicked, this, &ViewerWindow::load);
    auto *open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    // Ctrl+O clicks the button, so both paths go through load.
    connect(open, &QShortcut::activated, load, &QToolButton::click);
    auto *frames = new QShortcut(QKeySequence(Qt::Key_F), this);
    frames->setObjectName(QStringLiteral("FRAMES"));
    // F does nothing until showRegions has made the frames.
    connect(frames, &QShortcut::activated, this, [this] {
        if (m_regions)
            m_regions->toggle();
    });
    row->addWidget(load);
    row->addSpacing(12);

    auto *zoomPrompt = new QLabel(tr("&Image Zoom:"), bar);
    zoomPrompt->setObjectName(QStringLiteral("LOC:ZOOM:PROMPT"));
    m_zoom = new QComboBox(bar);
    m_zoom->setObjectName(QStringLiteral("LOC:ZOOM"));
    m_zoom->setEditable(true);
    // Typed values are not added to the list.
    m_zoom->setInsertPolicy(QComboBox::NoInsert);
    m_zoom->setMaxVisibleItems(17);
    m_zoom->lineEdit()->setMaxLength(10);
    for (const char *entry : ZoomEntries)
        m_zoom->addItem(QLatin1String(entry));
    m_zoom->setMinimumContentsLength(6);
    m_zoom->lineEdit()->setAlignment(Qt::AlignRight);
    zoomPrompt->setBuddy(m_zoom);
    // The number typed is the number used: no completion from the list.
    m_zoom->setCompleter(nullptr);
    // A list choice and the end of an edit both land in zoomFromField.
    connect(m_zoom, &QComboBox::activated, this, &ViewerWindow::zoomFromField);
    // A typed zoom counts however the field is left: Enter, Tab or a click elsewhere.
    connect(m_zoom->lineEdit(), &QLineEdit::editingFinished, this, &ViewerWindow::zoomFromField);
    row->addWidget(zoomPrompt);
    row->addWidget(m_zoom);

    m_zoomSlider = new QSlider(Qt::Horizontal, bar);
    m_zoomSlider->setObjectName(QStringLiteral("SLIDER1"));
    // The slider covers 25 % to 5000 % in steps of 25; showZoom rounds any zoom onto it, and the
    // slider clamps values outside its range.
    m_zoomSlider->setRange(25, 5000);
    m_zoomSlider->setSingleStep(25);
    m_zoomSlider->setPageStep(250);
    m_zoomSlider->setMinimumWidth(140);
    m_zoomSlider->setFocusPolicy(Qt::NoFocus);
    connect(m_zoomSlider, &QSlider::valueChanged, this, &ViewerWindow::zoomFromSlider);
    row->addWidget(m_zoomSlider, 1);

    m_imageIndex = new QSpinBox(bar);
    m_imageIndex->setObjectName(QStringLiteral("LOC:IMAGEINDEX"));
    // Stays at 0..0 and hidden until openFile finds a file of more than one image.
    m_imageIndex->setRange(0, 0);
    // Wide enough for four digits plus 24 pixels.
    m_imageIndex->setMinimumWidth(m_imageIndex->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 24);
    m_imageIndex->setToolTip(tr("Image number"));
    m_imageIndex->hide();
    connect(m_imageIndex, &QSpinBox::valueChanged, this, &ViewerWindow::imageIndexChanged);
    row->addWidget(m_imageIndex);
    row->addSpacing(12);

    auto *lensPrompt = new QLabel(tr("Lens Magnification:"), bar);
    lensPrompt->setObjectName(QStringLiteral("STRING1"));
    m_lensSlider = new QSlider(Qt::Horizontal, bar);
    m_lensSlider->setObjectName(QStringLiteral("SLIDER"));
    m_lensSlider->setRange(Lens::MinMagnification, Lens::MaxMagnification);
    m_lensSlider->setSingleStep(1);
    m_lensSlider->setPageStep(1);
    m_lensSlider->setValue(Lens::MinMagnification);
    m_lensSlider->setFixedWidth(110);
    m_lensSlider->setFocusPolicy(Qt::NoFocus);
    // The slider value goes straight to the lens as its magnification.
    connect(m_lensSlider, &QSlider::valueChanged, m_lens, &LensOverlay::setMagnification);
    row->addWidget(lensPrompt);
    row->addWidget(m_lensSlider);
    row->addSpacing(12);

    auto *modes = new QGroupBox(tr("Loc : Mouse Mode"), bar);
    modes->setObjectName(QStringLiteral("LOC:MOUSEMODE"));
    auto *modesRow = new QHBoxLayout(modes);
    modesRow->setContentsMargins(6, 8, 6, 2);
    auto *moveLens = new QRadioButton(tr("Move lens"), modes);
    moveLens->setObjectName(QStringLiteral("MOUSEMODE:RADIO1"));
    auto *panImage = new QRadioButton(tr("Pan image"), modes);
    panImage->setObjectName(QStringLiteral("MOUSEMODE:RADIO2"));
    // Light labels on the dark toolbar; the dot of the chosen radio stays dark on its white circle.
    for (QRadioButton *radio : {moveLens, panImage}) {
        QPalette pal = radio->palette();
        pal.setColor(QPalette::WindowText, QColor(0xe8, 0xf4, 0xfb));
        pal.setColor(QPalette::Text, QColor(0x10, 0x15, 0x1b));
        radio->setPalette(pal);
    }
    m_mouseMode = new QButtonGroup(this);
    // The ids are the offsets that mouseModeChosen and showEvent add to ImageView::MouseProgram.
    m_mouseMode->addButton(moveLens, 0);
    m_mouseMode->addButton(panImage, 1);
    moveLens->setChecked(true);
    connect(m_mouseMode, &QButtonGroup::idClicked, this, &ViewerWindow::mouseModeChosen);
    modesRow->addWidget(moveLens);
    modesRow->addWidget(panImage);
    row->addWidget(modes);
}

void ViewerWindow::showRegions(DataContext &ctx, qint32 pictureId, RegionHooks hooks)
{
    // Only one set of frames is attached to the view at a time; deleting the old one also ends its
    // event filter and paint connection.
    delete m_regions;
    m_regions = new RegionFrames(m_view, ctx, pictureId, std::move(hooks));
}

// Replaces the chooser for every viewer window, already open or opened later.
void ViewerWindow::setFileChooser(FileChooser chooser) { fileChooser() = std::move(chooser); }

QString ViewerWindow::zoomText() const { return m_zoom->currentText(); }

void ViewerWindow::focusView() { m_view->setFocus(Qt::OtherFocusReason); }

void ViewerWindow::showZoom(double percent)
{
    // m_syncing keeps the edit text and slider changes below from coming back as zoom requests.
    m_syncing = true;
    m_zoom->setEditText(zoomLabel(percent));
    // Example: 149.6 % shows as 149% in the field and puts the slider at 150.
    m_zoomSlider->setValue(int(std::lround(percent)));
    m_syncing = false;
}

void ViewerWindow::zoomButton(int which)
{
    // Focus goes back to the view first, so keys act on it after the click.
    focusView();
    switch (which) {
    case 0: m_view->zoomIn(); break;
    case 1: m_view->zoomOut(); break;
    case 2: m_view->setZoomPercent(100); break;
    case 3: m_view->zoomToFit(); break;
    case 4: m_view->zoomToFitWidth(); break;
    default: m_view->zoomToFitHeight(); break;
    }
    showZoom(m_view->zoomPercent());
}

void ViewerWindow::zoomFromField()
{
    if (m_syncing)
        return;
    // Read before the focus moves: leaving the field reports it once more.
    const QString typed = m_zoom->currentText();
    focusView();
    bool ok = false;
    // Everything from the first % on is dropped: "75 %" gives 75, while "abc" fails and "0" is
    // refused, both leaving the zoom as it was.
    const double percent = typed.section(u'%', 0, 0).trimmed().toDouble(&ok);
    if (ok && percent > 0)
        m_view->setZoomPercent(percent);
    // The field shows the zoom in force, also when the text was no zoom.
    showZoom(m_view->zoomPercent());
}

void ViewerWindow::zoomFromSlider(int value)
{
    if (m_syncing)
        return;
    // Dragged or stepped, the slider stops only on its steps of 25.
    const int step = m_zoomSlider->singleStep();
    // Rounds to the nearest step inside the range: 137 is 5.48 steps, so it becomes 125.
    const int stepped = std::clamp(int(std::lround(double(value) / step)) * step, m_zoomSlider->minimum(),
                                   m_zoomSlider->maximum());
    if (stepped != value) {
        m_zoomSlider->setValue(stepped); // comes back here with the step
        return;
    }
    m_view->setZoomPercent(value);
    showZoom(m_view->zoomPercent());
}

bool ViewerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The keypad keys act as their buttons wherever the focus is in this
    // window. They are taken here, before the focused control and before the
    // shortcut map: the window system's shortcut matching drops the keypad
    // flag, so a keypad shortcut would never fire there.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto *widget = qobject_cast<QWidget *>(watched);
        // Only keypad keys, and only for widgets whose window is this dialog; everything else
        // passes on.
        if ((key->modifiers() & Qt::KeypadModifier) && widget && widget->window() == this) {
            for (const KeypadButton &k : std::as_const(m_keypadButtons)) {
                if (k.key == key->key()) {
                    k.button->click();
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ViewerWindow::operate(int operation)
{
    m_view->apply(ImageView::Operation(operation));
    // The frames get the same operation, so they stay on the turned or mirrored picture.
    if (m_regions)
        m_regions->turned(operation);
    focusView();
}

void ViewerWindow::load()
{
    const FileChooser &chooser = fileChooser();
    const QString path = chooser ? chooser(this, FileFilters::picturesForDialog()) : platformChooser(this, FileFilters::picturesForDialog());
    // An empty path, as from a cancelled dialog, changes nothing.
    if (!path.isEmpty())
        openFile(path);
    focusView();
}

bool ViewerWindow::openFile(const QString &path)
{
    // Read first, so only a readable file changes m_file, the frames, the number box or the panel.
    const QImage first = ImageFile::read(path, 0);
    if (first.isNull())
        return false; // the view stays as it was
    // A non-empty m_file lets the image number read other images of this file.
    m_file = path;
    if (m_regions)
        m_regions->disable(); // the frames belong to the stored picture
    m_imageCount = ImageFile::imageCount(path);
    // m_syncing keeps the range and value changes from reaching imageIndexChanged, which would
    // read image 0 a second time.
    m_syncing = true;
    m_imageIndex->setRange(0, m_imageCount - 1);
    // Image 0 is shown, so the number shows 0.
    m_imageIndex->setValue(0);
    m_syncing = false;
    // The number box appears only for files of two or more images.
    m_imageIndex->setVisible(m_imageCount > 1);
    m_view->setImage(first);
    // The panel tells of the file shown now.
    setMetadata(MetadataReader::read(PictureFile::read(path).bytes));
    return true;
}

void ViewerWindow::imageIndexChanged(int index)
{
    if (m_syncing || m_file.isEmpty())
        return; // while the picture comes from the store the number does nothing
    const QImage image = ImageFile::read(m_file, index);
    // A number whose image cannot be read leaves the previous image on show.
    if (!image.isNull())
        m_view->setImage(image);
}

void ViewerWindow::mouseModeChosen(int mode)
{
    m_view->setMouseMode(mode + ImageView::MouseProgram);
    focusView();
}

void ViewerWindow::gestureTaken(const QString &gesture, Qt::KeyboardModifiers modifiers)
{
    constexpr Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // With Shift, Ctrl and Alt all held, every gesture is ignored.
    if ((modifiers & all) == all)
        return;
    // Three gesture codes turn the picture through operate, so the frames turn too; any other code
    // does nothing.
    if (gesture == u"86")
        operate(int(ImageView::Operation::Rotate90));
    else if (gesture == u"84")
        operate(int(ImageView::Operation::Rotate270));
    else if (gesture == u"842")
        operate(int(ImageView::Operation::Rotate180));
}

void ViewerWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Everything below runs on the first show only.
    if (m_opened)
        return;
    m_opened = true;
    m_wheel = new VsMouseWheelClass(this);
    m_wheel->init(this);
    focusView();
    // Placed now that the view has its laid-out size, so the lens starts in its middle.
    m_lens->place();
    // Once the window is open: the circular lens, the mouse mode, the gestures.
    m_lens->setCircular(true);
    // The mouse mode follows whichever radio is checked at that moment.
    m_view->setMouseMode(m_mouseMode->checkedId() + ImageView::MouseProgram);
    m_gestures = new MouseGestureClass(this);
    connect(m_gestures, &MouseGestureClass::gestureTaken, this, &ViewerWindow::gestureTaken);
    m_gestures->init(this);
}

void ViewerWindow::takeDown()
{
    // m_closed makes takeDown act once, whichever of close, done or the destructor comes first.
    if (m_closed)
        return;
    m_closed = true;
    // Gestures first, then the wheel: last installed, first removed.
    if (m_gestures)
        m_gestures->kill();
    if (m_wheel)
        m_wheel->kill();
}

void ViewerWindow::closeEvent(QCloseEvent *event)
{
    takeDown();
    QDialog::closeEvent(event);
}

void ViewerWindow::done(int result)
{
    // Ending through done takes down as well, just as closing does.
    takeDown();
    QDialog::done(result);
}

void Viewer(QWidget *parent, DataContext &context, int pictureId, RegionHooks hooks,
            const std::vector<QRect> &highlight)
{
    QByteArray picture;
    FileManager &pictures = context.aliasPictures();
    pictures.open();
    Record &row = pictures.buffer();
    // A non-zero position with the same picture id means the buffer already stands on this
    // picture's row.
    if (row.position() != 0 && row.number(Pic::ID_PICTURE) == pictureId) {
        // The caller read the row without its full picture: read that alone,
        // so the buffer never holds it after the viewer closes.
        pictures.readBlob(row.position(), Pic::BLOB, picture);
    } else {
        // Otherwise the row is fetched by the picture key; a failed fetch leaves picture empty,
        // and the view then shows nothing.
        row.setNumber(Pic::ID_PICTURE, pictureId);
        if (pictures.tryFetch(Pic::ID_Picture_Key) == StoreStatus::Ok)
            picture = row.blob(Pic::BLOB);
    }
    pictures.close();
    FileManager &metadata = context.file(TableId::PictureMetadata);
    // The metadata table is open only around the read.
    metadata.open();
    const std::optional<PictureMetadata> found = PictureMetadataRows::read(context, pictureId);
    metadata.close();
    // The window lives on this function's stack; the text view and the frames are parented to it
    // or to its view and go with it.
    ViewerWindow viewer(picture, parent);
    new PictureTextView(viewer, context, pictureId, highlight);
    viewer.setMetadata(found);
    qint32 personShown = 0;
    // Frames are made only for a stored picture that is not empty, and only when the caller lent a
    // chooser or an opener.
    if (!picture.isEmpty() && (hooks.choosePerson || hooks.openPerson)) {
        RegionHooks lent = hooks;
        // Here the person is only recorded and the window closed; the caller's opener runs after
        // the loop, once the viewer is off the screen.
        lent.openPerson = [&viewer, &personShown](qint32 personId) {
            personShown = personId;
            viewer.close();
        };
        viewer.showRegions(context, pictureId, std::move(lent));
    }
    // Blocks only the window that opened it: another dossier may open a viewer of its own.
    LocalLoop::run(viewer, parent);
    // personShown stays 0 unless a frame was clicked; the caller's own openPerson is then called
    // with that person.
    if (personShown != 0 && hooks.openPerson)
        hooks.openPerson(personShown);
}

} // namespace trelvane
