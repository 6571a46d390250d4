/*
 * A zooming, panning view of the relationship graph. Wheel notches are added up and turned into
 * scale steps clamped between MinScale and MaxScale, fitAll shows every item at no more than one
 * point per pixel, and a double-click reports the topmost node under the mouse. scale() reads the
 * horizontal factor of the view's transform, which zooming and fitting both keep equal on the two
 * axes.
 */
#include "dossier/graph_view.h"

#include "dossier/graph_items.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

namespace trelvane {

namespace {
// One notch of a standard mouse wheel, in the eighths of a degree that Qt reports in angleDelta.
constexpr int NotchDelta = 120;
}

GraphView::GraphView(QGraphicsScene *scene, QWidget *parent) : QGraphicsView(scene, parent)
{
    setDragMode(ScrollHandDrag);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    setViewportUpdateMode(SmartViewportUpdate);
    setBackgroundBrush(QColor(0x1b, 0x22, 0x2a));
}

double GraphView::scale() const { return transform().m11(); }

void GraphView::fitAll()
{
    if (!scene())
        return;
    // A 20-point margin around all items, so nodes at the edge do not touch the viewport's border.
    const QRectF all = scene()->itemsBoundingRect().adjusted(-20, -20, 20, 20);
    fitInView(all, Qt::KeepAspectRatio);
    // fitInView may enlarge a small graph; resetting to the identity transform caps it at 1.0, and
    // centerOn then keeps the drawing in the middle.
    if (scale() > 1.0)
        setTransform(QTransform());
    centerOn(all.center());
}

void GraphView::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() == 0) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    event->accept();
    // Touchpads send deltas smaller than a notch, so they add up here and the remainder is kept:
    // 50 + 50 + 50 = 150 gives one notch and leaves 30; -150 gives -1 and leaves -30.
    m_pendingDelta += event->angleDelta().y();
    const int notches = m_pendingDelta / NotchDelta;
    if (notches == 0)
        return;
    m_pendingDelta -= notches * NotchDelta;
    // The target scale is clamped, then divided by the current scale so that QGraphicsView::scale
    // lands on exactly that value. At 6.4, one notch up wants 8.0, a factor of 1.25; at 8.0 the
    // factor is 1.
    const double wanted = std::clamp(scale() * std::pow(ZoomStep, notches), MinScale, MaxScale);
    const double factor = wanted / scale();
    QGraphicsView::scale(factor, factor);
}

void GraphView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // items() lists the topmost item first, so the first node found wins and edges under the point
    // are passed over.
    for (QGraphicsItem *item : items(event->position().toPoint())) {
        if (auto *node = dynamic_cast<GraphNodeItem *>(item)) {
            Q_EMIT nodeDoubleClicked(node);
            event->accept();
            return;
        }
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

} // namespace trelvane
