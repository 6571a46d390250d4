#include "platform/imageview.h"

#include "platform/imageload.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace trelvane {

namespace {
constexpr double MinZoom = 0.01; // 1 %
constexpr double MaxZoom = 50.0; // 5000 %
constexpr double ZoomStep = 1.25;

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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(false);
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    m_pan = {};
    rebuildDisplay();
    applyFit();
    update();
}

void ImageView::clear() { setImage(QImage()); }

bool ImageView::loadFromFile(const QString &path)
{
    const QImage image = ImageLoad::fromFile(path);
    if (image.isNull())
        return false;
    setImage(image);
    return true;
}

bool ImageView::loadFromData(const QByteArray &bytes)
{
    const QImage image = ImageLoad::fromData(bytes);
    if (image.isNull())
        return false;
    setImage(image);
    return true;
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

int ImageView::addHotspot(const QRect &rect, const QString &text)
{
    m_hotspots.append({rect, text});
    return int(m_hotspots.size()) - 1;
}

int ImageView::hotspotAt(const QPoint &viewPos) const
{
    for (int i = 0; i < m_hotspots.size(); ++i) {
        if (m_hotspots.at(i).rect.contains(viewPos))
            return i;
    }
    return -1;
}

QRectF ImageView::imageRect() const
{
    if (m_image.isNull())
        return {};
    const QSizeF drawn(m_image.width() * m_zoom, m_image.height() * m_zoom);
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
    return (viewPos - r.topLeft()) / m_zoom;
}

QPointF ImageView::imageToView(const QPointF &imagePos) const
{
    const QRectF r = imageRect();
    return r.topLeft() + imagePos * m_zoom;
}

void ImageView::applyFit()
{
    if (m_fit == Fit::None || m_image.isNull() || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    const double fx = double(width()) / m_image.width();
    const double fy = double(height()) / m_image.height();
    switch (m_fit) {
    case Fit::Whole: setZoomFactor(std::min(fx, fy)); break;
    case Fit::Width: setZoomFactor(fx); break;
    case Fit::Height: setZoomFactor(fy); break;
    case Fit::None: break;
    }
}

void ImageView::setZoomFactor(double factor)
{
    factor = std::clamp(factor, MinZoom, MaxZoom);
    const bool changed = !qFuzzyCompare(factor, m_zoom);
    m_zoom = factor;
    clampPan();
    update();
    if (changed)
        Q_EMIT zoomChanged(zoomPercent());
}

void ImageView::clampPan()
{
    const double maxX = std::max(0.0, m_image.width() * m_zoom - width());
    const double maxY = std::max(0.0, m_image.height() * m_zoom - height());
    m_pan.setX(std::clamp(m_pan.x(), 0.0, maxX));
    m_pan.setY(std::clamp(m_pan.y(), 0.0, maxY));
}

void ImageView::rebuildDisplay()
{
    if (m_drawMode == 0 && m_image.hasAlphaChannel())
        m_display = m_image.convertToFormat(QImage::Format_RGB32);
    else
        m_display = m_image;
}

void ImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_display.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_stretchFilter != 0);
        painter.setOpacity(m_masterAlpha / 255.0);
        painter.drawImage(imageRect(), m_display);
        painter.setOpacity(1.0);
    }
    Q_EMIT painted(&painter);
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
    Q_EMIT buttonPressed(pos, button);
    if (m_mouseMode == MousePan && event->button() == Qt::LeftButton) {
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
