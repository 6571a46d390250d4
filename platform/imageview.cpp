/*
 * Shows one picture scaled by a zoom factor and offset by a pan, converts between view and picture
 * pixels, and applies whole-picture operations to it. It keeps several copies of the picture:
 * m_image at full size, m_display derived from it for the draw mode, m_preview from a reduced
 * decode, and m_scaled made at one zoom. imageRect places the picture in the view, and every
 * conversion, paint and pan clamp builds on it. A paint copies pixels directly from m_scaled when
 * that copy matches the current zoom. Otherwise it scales the visible part on the fly and restarts
 * a timer that asks for a new copy. m_generation is raised whenever the picture changes, so scaled
 * copies made from an older picture are dropped.
 */
#include "platform/imageview.h"

#include "platform/imageops.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace trelvane {

namespace {
// setZoomFactor clamps every zoom to this range, including the fits, so a tiny view can never ask
// for a zoom below 1 %.
constexpr double MinZoom = 0.01; // 1 %
constexpr double MaxZoom = 50.0; // 5000 %
// zoomIn from 100 % gives 125 %; zoomOut from 100 % gives 80 %.
constexpr double ZoomStep = 1.25;

// A quarter turn; the picture as it was when there is no memory for the turned one.
QImage turned(const QImage &image, bool clockwise)
{
    QImage result = ImageOps::quarterTurn(image, clockwise);
    return result.isNull() ? image : result;
}

// Maps Qt buttons to the numbers carried by the signals; any other button gives 0, which never
// triggers a hotspot.
int buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 3;
    default: return 0;
    }
}

} // namespace

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    setProperty("trelvaneImageView", true);
    setFocusPolicy(Qt::NoFocus);
    // paintEvent fills every dirty pixel itself, either black or picture, so Qt does not need to
    // clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(false);
    // Single shot, and each paint below 100 % restarts it, so ensureScaledCopy runs only after 120
    // ms without such paints.
    m_scaleTimer = new QTimer(this);
    m_scaleTimer->setSingleShot(true);
    m_scaleTimer->setInterval(120);
    connect(m_scaleTimer, &QTimer::timeout, this, &ImageView::ensureScaledCopy);
}

// Waits for any running job, so no worker finishes after the view is gone.
ImageView::~ImageView() { cancelBackgroundWork(); }

// Cancels work first so a finished job cannot deliver into the new picture; the zoom and fit mode
// are kept.
void ImageView::resetPicture()
{
    cancelBackgroundWork();
    ++m_generation;
    m_image = QImage();
    m_display = QImage();
    m_preview = QImage();
    m_pending.clear();
    m_scaled = QImage();
    m_scaledZoom = 0.0;
    m_size = QSize();
    m_pan = {};
}

void ImageView::setImage(const QImage &image)
{
    resetPicture();
    // A null image (from clear) leaves m_size empty, so hasImage is false and applyFit does
    // nothing.
    m_image = ImageOps::drawable(image);
    m_size = m_image.size();
    rebuildDisplay();
    applyFit();
    update();
}

const QImage &ImageView::image() const
{
    // May block until the full decode ends; the const_cast is there because filling m_image
    // changes cached state.
    const_cast<ImageView *>(this)->ensureFullSize();
    return m_image;
}

void ImageView::clear() { setImage(QImage()); }

void ImageView::apply(Operation operation)
{
    // Operations act on the full picture, never on the reduced preview.
    ensureFullSize();
    if (m_image.isNull())
        return;
    cancelBackgroundWork();
    // Let go of the copies drawn from the old picture before making the new one.
    const QPointF centre = viewToImage(QPointF(width() / 2.0, height() / 2.0));
    m_scaled = QImage();
    m_scaledZoom = 0.0;
    m_display = QImage();
    ++m_generation;
    QPointF newCentre = centre;
    const int w = m_image.width();
    const int h = m_image.height();
    switch (operation) {
    case Operation::Rotate90:
        m_image = turned(m_image, true);
        // A clockwise turn moves the point (x, y) of a w×h picture to (h − y, x); for example, in
        // a 400×300 picture, (100, 50) becomes (250, 100).
        newCentre = QPointF(h - centre.y(), centre.x());
        break;
    case Operation::Rotate180:
        ImageOps::mirror(m_image, true, true);
        newCentre = QPointF(w - centre.x(), h - centre.y());
        break;
    case Operation::Rotate270:
        m_image = turned(m_image, false);
        newCentre = QPointF(centre.y(), w - centre.x());
        break;
    case Operation::FlipHorizontally:
        ImageOps::mirror(m_image, true, false);
        newCentre.setX(w - centre.x());
        break;
    case Operation::FlipVertically:
        ImageOps::mirror(m_image, false, true);
        newCentre.setY(h - centre.y());
        break;
    case Operation::Grayscale: ImageOps::grayscale(m_image); break;
    case Operation::Invert: ImageOps::invert(m_image); break;
    }
    m_size = m_image.size();
    rebuildDisplay();
    // The zoom stays; the same picture point stays in the middle of the view.
    m_pan = newCentre * m_zoom - QPointF(width() / 2.0, height() / 2.0);
    clampPan();
    update();
}

void ImageView::setZoomPercent(double percent)
{
    m_fit = Fit::None;
    setZoomFactor(percent / 100.0);
}

double ImageView::zoomPercent() const { return m_zoom * 100.0; }

void ImageView::zoomIn() { setZoomPercent(zoomPercent() * ZoomStep); }

void ImageView::zoomOut() { setZoomPercent(zoomPercent() / ZoomStep); }

void ImageView::zoomToFit()
{
    m_fit = Fit::Whole;
    applyFit();
}

void ImageView::zoomToFitWidth()
{
    m_fit = Fit::Width;
    applyFit();
}

void ImageView::zoomToFitHeight()
{
    m_fit = Fit::Height;
    applyFit();
}

void ImageView::setStretchFilter(int filter)
{
    // Only a switch between nearest and smooth drops the copy; changing 4 to 1 keeps it, since
    // both values mean smooth.
    if ((filter != 0) != (m_stretchFilter != 0)) {
        m_scaled = QImage();
        m_scaledZoom = 0.0;
    }
    m_stretchFilter = filter;
    update();
}

void ImageView::setDrawMode(int mode)
{
    m_drawMode = mode;
    rebuildDisplay();
    update();
}

void ImageView::setMasterAlpha(int alpha)
{
    m_masterAlpha = std::clamp(alpha, 0, 255);
    update();
}

void ImageView::setAllowFocus(bool allow) { setFocusPolicy(allow ? Qt::StrongFocus : Qt::NoFocus); }

int ImageView::addHotspot(const QRect &rect, const QString &text)
{
    m_hotspots.append({rect, text});
    // The number is the index in the list, so numbers are valid only until clearHotspots.
    return int(m_hotspots.size()) - 1;
}

int ImageView::hotspotAt(const QPoint &viewPos) const
{
    // Searched in the order added, so an overlap reports the earliest hotspot.
    for (int i = 0; i < m_hotspots.size(); ++i) {
        if (m_hotspots.at(i).rect.contains(viewPos))
            return i;
    }
    return -1;
}

QRectF ImageView::imageRect() const
{
    if (m_size.isEmpty())
        return {};
    const QSizeF drawn(m_size.width() * m_zoom, m_size.height() * m_zoom);
    // Centred when it fits; otherwise placed from the top-left corner plus the pan.
    const double x = drawn.width() <= width() ? (width() - drawn.width()) / 2.0 : -m_pan.x();
    const double y = drawn.height() <= height() ? (height() - drawn.height()) / 2.0 : -m_pan.y();
    return {QPointF(x, y), drawn};
}

QPointF ImageView::viewToImage(const QPointF &viewPos) const
{
    const QRectF r = imageRect();
    if (r.isEmpty())
        return {};
    // The result can fall outside the picture; callers get a null point when there is no picture.
    return (viewPos - r.topLeft()) / m_zoom;
}

QPointF ImageView::imageToView(const QPointF &imagePos) const
{
    const QRectF r = imageRect();
    return r.topLeft() + imagePos * m_zoom;
}

void ImageView::setPan(const QPointF &pan)
{
    m_pan = pan;
    clampPan();
    update();
}

double ImageView::fitZoom(Fit fit) const
{
    // Divides by the picture size, so only call this for a non-empty m_size, as applyFit does. For
    // an 800×600 view and a 1600×900 picture, fx = 0.5 and fy ≈ 0.667, so Whole gives 0.5.
    const double fx = double(width()) / m_size.width();
    const double fy = double(height()) / m_size.height();
    switch (fit) {
    case Fit::Whole: return std::min(fx, fy);
    case Fit::Width: return fx;
    case Fit::Height: return fy;
    case Fit::None: break;
    }
    return m_zoom;
}

void ImageView::applyFit()
{
    if (m_fit == Fit::None || m_size.isEmpty() || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    setZoomFactor(fitZoom(m_fit));
}

void ImageView::setZoomFactor(double factor)
{
    factor = std::clamp(factor, MinZoom, MaxZoom);
    const bool changed = !qFuzzyCompare(factor, m_zoom);
    if (changed && !m_size.isEmpty()) {
        // The centre point is read with the old zoom, then the pan is scaled so the same point
        // stays there. For example, point 400 at zoom 2 minus a half-view of 400 gives pan 400.
        const QPointF centre(width() / 2.0, height() / 2.0);
        const QPointF atCentre = viewToImage(centre);
        m_zoom = factor;
        m_pan = atCentre * m_zoom - centre;
    }
    m_zoom = factor;
    clampPan();
    // previewScale is 0 without a preview, so this starts the full decode only when bytes are
    // still pending and the preview is too coarse for the zoom.
    if (m_zoom > previewScale() + 1e-9)
        startFullDecode();
    update();
    if (changed)
        Q_EMIT zoomChanged(zoomPercent());
}

void ImageView::clampPan()
{
    // A 1600-pixel-wide picture at zoom 1 in an 800-pixel view can pan from 0 to 800.
    const double maxX = std::max(0.0, m_size.width() * m_zoom - width());
    const double maxY = std::max(0.0, m_size.height() * m_zoom - height());
    m_pan.setX(std::clamp(m_pan.x(), 0.0, maxX));
    m_pan.setY(std::clamp(m_pan.y(), 0.0, maxY));
}

void ImageView::rebuildDisplay()
{
    m_scaled = QImage();
    m_scaledZoom = 0.0;
    // Opaque mode converts to RGB32 so alpha is ignored when drawing; any scaled copy came from
    // the old display and is dropped.
    if (m_drawMode == 0 && m_image.hasAlphaChannel())
        m_display = m_image.convertToFormat(QImage::Format_RGB32);
    else
        m_display = m_image;
}

const QImage &ImageView::sharpest(double *scale) const
{
    // scale is source pixels per picture pixel: 1 for the full copy, or for example 0.25 for a
    // quarter-size preview.
    if (!m_display.isNull()) {
        *scale = 1.0;
        return m_display;
    }
    *scale = previewScale();
    return m_preview;
}

void ImageView::render(QPainter *painter, const QRectF &target, const QRectF &viewArea) const
{
    painter->fillRect(target, Qt::black);
    const QRectF picture = imageRect();
    const QRectF area = viewArea & picture;
    if (area.isEmpty() || viewArea.isEmpty())
        return;
    double scale = 0.0;
    const QImage &source = sharpest(&scale);
    if (source.isNull())
        return;
    const double sx = target.width() / viewArea.width();
    const double sy = target.height() / viewArea.height();
    const QRectF into(target.x() + (area.x() - viewArea.x()) * sx, target.y() + (area.y() - viewArea.y()) * sy,
                      area.width() * sx, area.height() * sy);
    // Maps view pixels to source pixels. At zoom 0.5 with a 0.25 preview, k = 0.5, so a point 100
    // view pixels into the picture reads source pixel 50.
    const double k = scale / m_zoom;
    const QRectF from((area.x() - picture.x()) * k, (area.y() - picture.y()) * k, area.width() * k, area.height() * k);
    painter->save();
    // Scaling down on the fly (until the copy at the zoom is ready) samples
    // the nearest pixels: fast enough for a hand zooming step after step.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, m_stretchFilter != 0 && !m_quickDraw);
    painter->setOpacity(m_masterAlpha / 255.0);
    painter->drawImage(into, source, from);
    painter->restore();
}

void ImageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    const QRectF picture = imageRect();
    const bool fromCopy = hasScaledCopy();
    // Black where the picture does not cover the view (its fractional edges
    // included). The copy at the zoom goes on whole pixels, drawn without resampling.
    const QRect covered = fromCopy ? QRect(picture.topLeft().toPoint(), m_scaled.size())
                                   : QRect(QPoint(int(std::ceil(picture.left())), int(std::ceil(picture.top()))),
                                           QPoint(int(std::floor(picture.right())) - 1,
                                                  int(std::floor(picture.bottom())) - 1));
    for (const QRect &r : QRegion(dirty) - QRegion(covered))
        painter.fillRect(r, Qt::black);
    if (fromCopy) {
        // One pixel of the copy per pixel of the view: a plain copy of the visible part.
        const QRect visible = covered & dirty;
        painter.setOpacity(m_masterAlpha / 255.0);
        painter.drawImage(visible.topLeft(), m_scaled, visible.translated(-covered.topLeft()));
        painter.setOpacity(1.0);
    } else if (!picture.isEmpty()) {
        const QRectF visible = QRectF(dirty) & picture;
        // Set only around render, so smoothing is off only for on-the-fly scaling below 50 %.
        m_quickDraw = m_zoom < 0.5;
        render(&painter, visible, visible);
        m_quickDraw = false;
    }
    Q_EMIT painted(&painter);
    // The copy for this zoom is made once the zoom has rested a moment, so a
    // hand zooming step after step is not slowed by copies it passes by.
    if (!fromCopy && m_zoom < 1.0)
        m_scaleTimer->start();
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fit != Fit::None)
        applyFit();
    else
        clampPan();
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    const int button = buttonNumber(event->button());
    const QPoint pos = event->position().toPoint();
    // Reset before the emit so a directly connected handler can call claimPress during it and stop
    // the drag from starting.
    m_pressClaimed = false;
    Q_EMIT buttonPressed(pos, button);
    if (m_mouseMode == MousePan && event->button() == Qt::LeftButton && !m_pressClaimed) {
        m_dragging = true;
        m_dragStart = pos;
        m_panStart = m_pan;
    }
    if (button == 1 || button == 2) {
        const int hotspot = hotspotAt(pos);
        if (hotspot >= 0)
            Q_EMIT hotspotClicked(hotspot, button);
    }
    event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragging) {
        // The pan moves opposite to the mouse: dragging 20 pixels right lowers the pan by 20, so
        // the picture follows the hand.
        m_pan = m_panStart - QPointF(pos - m_dragStart);
        clampPan();
        update();
    }
    Q_EMIT mouseMoved(pos);
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    Q_EMIT buttonReleased(event->position().toPoint(), buttonNumber(event->button()));
}

} // namespace trelvane
