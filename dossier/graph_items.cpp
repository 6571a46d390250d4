/*
 * Draws the relationship graph. Each person is a selectable box with a thumbnail, or a plain
 * filled rectangle, and an elided title. Each relationship is an arrow from one box to another,
 * labelled with its kind. An edge works out its curve, arrowhead, label position and bounds in
 * adjust(), from the scene positions of its two nodes at that moment, so it keeps that shape until
 * adjust() runs again. Highlighting is a per-item flag that switches colour and pen width and
 * repaints only on a change.
 */
#include "dossier/graph_items.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <cmath>

namespace trelvane {

namespace {

const QColor NodeFill(0x26, 0x30, 0x3b);
const QColor NodeFrame(0x7d, 0x8c, 0x9b);
const QColor CentreFrame(0xe8, 0xb9, 0x4a);
const QColor SelectedFrame(0x4f, 0xa3, 0xf7);
const QColor Highlight(0xf2, 0x5c, 0x3d);
const QColor EdgeColour(0x9a, 0xa8, 0xb6);
const QColor TextColour(0xf1, 0xf6, 0xfa);

// Below this scale the texts are too small to read and are not drawn.
constexpr double TextDetail = 0.35;
constexpr double HeadLength = 9;
constexpr double LabelWidth = 110;

QFont labelFont(double pointSize)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(pointSize);
    return font;
}

// Where the line from the box's centre towards `towards` leaves the box.
QPointF boxExit(const QRectF &box, const QPointF &towards)
{
    const QPointF c = box.center();
    const QPointF d = towards - c;
    if (qFuzzyIsNull(d.x()) && qFuzzyIsNull(d.y()))
        return c;
    // Each axis scale is the one that makes the step reach that side. For a 100 by 40 box and d =
    // (100, 10): sx = 0.5, sy = 2, so s = 0.5 and the exit is (50, 5) from the centre. A near-zero
    // axis gets a huge scale so it never wins, and the cap at 1 stops a target inside the box
    // being overshot.
    const double sx = qFuzzyIsNull(d.x()) ? 1e9 : (box.width() / 2) / std::abs(d.x());
    const double sy = qFuzzyIsNull(d.y()) ? 1e9 : (box.height() / 2) / std::abs(d.y());
    const double s = std::min({sx, sy, 1.0});
    return c + d * s;
}

} // namespace

GraphNodeItem::GraphNodeItem(qint32 personId, const QString &title, bool centre)
    : m_personId(personId), m_title(title), m_centre(centre)
{
    setFlag(ItemIsSelectable);
    setZValue(1);
    setToolTip(title);
    // Elided once to the inner width (Width less 6), so paint need not do it; the full title stays
    // in the tooltip.
    m_shownTitle = QFontMetricsF(labelFont(8)).elidedText(title, Qt::ElideRight, Width - 6);
}

void GraphNodeItem::setHighlighted(bool on)
{
    if (m_highlighted != on) {
        m_highlighted = on;
        update();
    }
}

// Two units larger on each side than the box, so the 3-wide frame pen, centred on the box edge, is
// not clipped.
QRectF GraphNodeItem::boundingRect() const { return QRectF(-Width / 2 - 2, -Height / 2 - 2, Width + 4, Height + 4); }

void GraphNodeItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QRectF box(-Width / 2, -Height / 2, Width, Height);
    // Highlight wins over selection, and selection over the centre person; any of the three gets
    // the 3-wide pen.
    const QColor frame = m_highlighted ? Highlight : isSelected() ? SelectedFrame : m_centre ? CentreFrame : NodeFrame;
    painter->setPen(QPen(frame, m_highlighted || isSelected() || m_centre ? 3 : 1));
    painter->setBrush(NodeFill);
    painter->drawRect(box);
    const QRectF picture(-ThumbnailWidth / 2, box.top() + 4, ThumbnailWidth, ThumbnailHeight);
    if (!m_thumbnail.isNull()) {
        // Fitted into the picture area keeping its aspect ratio, then centred in it.
        QSizeF size = QSizeF(m_thumbnail.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRectF(picture.center() - QPointF(size.width() / 2, size.height() / 2), size), m_thumbnail);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x3a, 0x46, 0x52));
        painter->drawRect(picture);
    }
    // Frame and picture are still drawn when zoomed out; only the title is dropped.
    if (option->levelOfDetailFromTransform(painter->worldTransform()) < TextDetail)
        return;
    painter->setPen(TextColour);
    painter->setFont(labelFont(8));
    painter->drawText(QRectF(box.left() + 3, picture.bottom() + 2, Width - 6, box.bottom() - picture.bottom() - 3),
                      Qt::AlignHCenter | Qt::AlignVCenter, m_shownTitle);
}

GraphEdgeItem::GraphEdgeItem(qint32 relationshipId, const QString &kind, GraphNodeItem *from, GraphNodeItem *to,
                             double bow)
    : m_relationshipId(relationshipId), m_kind(kind), m_from(from), m_to(to), m_bow(bow)
{
    setToolTip(kind);
    m_shownKind = QFontMetricsF(labelFont(7)).elidedText(kind, Qt::ElideRight, LabelWidth);
    adjust();
}

void GraphEdgeItem::setHighlighted(bool on)
{
    if (m_highlighted != on) {
        m_highlighted = on;
        // Raised above other edges but kept under the nodes (z 1), so a highlighted path shows
        // over those it crosses.
        setZValue(on ? 0.5 : 0);
        update();
    }
}

void GraphEdgeItem::adjust()
{
    // Must come before m_bounds changes, since boundingRect() is about to return something new.
    prepareGeometryChange();
    const QRectF fromBox = m_from->mapRectToScene(QRectF(-GraphNodeItem::Width / 2, -GraphNodeItem::Height / 2,
                                                          GraphNodeItem::Width, GraphNodeItem::Height));
    const QRectF toBox = m_to->mapRectToScene(QRectF(-GraphNodeItem::Width / 2, -GraphNodeItem::Height / 2,
                                                      GraphNodeItem::Width, GraphNodeItem::Height));
    m_path = QPainterPath();
    QPointF end;
    QPointF direction;
    if (m_from == m_to) {
        // A loop over the top right corner, larger for each further one.
        const double grow = 22 + std::abs(m_bow);
        const QPointF start(fromBox.right() - 30, fromBox.top());
        end = QPointF(fromBox.right(), fromBox.top() + 20);
        m_path.moveTo(start);
        m_path.cubicTo(start + QPointF(0, -grow), end + QPointF(grow, 0), end);
        // The loop's last control point is end + (grow, 0), so the curve arrives heading left.
        direction = QPointF(-1, 0);
        m_labelAt = QPointF(fromBox.right() + grow * 0.3, fromBox.top() - grow * 0.6);
    } else {
        const QPointF a = fromBox.center();
        const QPointF b = toBox.center();
        // The direction a to b turned a quarter, made unit length unless the two centres coincide.
        QPointF normal(a.y() - b.y(), b.x() - a.x());
        const double length = std::hypot(normal.x(), normal.y());
        if (length > 0)
            normal /= length;
        // The midpoint pushed sideways by twice the bow, so bow 0 gives a straight line and
        // opposite signs bend to opposite sides. With a = (0, 0), b = (100, 0) and bow 10: normal
        // (0, 1), control (50, 20).
        const QPointF control = (a + b) / 2 + normal * m_bow * 2;
        // Both ends aim at the control point, so the curve leaves and enters the boxes along its
        // own tangents.
        const QPointF start = boxExit(fromBox, control);
        end = boxExit(toBox, control);
        m_path.moveTo(start);
        m_path.quadTo(control, end);
        // The tangent at the end of a quadratic curve, so the head lines up with the curve.
        direction = end - control;
        m_labelAt = m_path.pointAtPercent(0.5);
    }
    const double d = std::hypot(direction.x(), direction.y());
    // A zero-length direction falls back to pointing right.
    const QPointF unit = d > 0 ? direction / d : QPointF(1, 0);
    const QPointF side(-unit.y(), unit.x());
    const QPointF back = end - unit * HeadLength;
    // The tip is at the end, the base HeadLength back, and each side HeadLength / 2.2 (about 4.1)
    // off the line.
    m_head = QPolygonF{end, back + side * (HeadLength / 2.2), back - side * (HeadLength / 2.2)};
    // Bounds take in the path, the head and the label box, plus 3 units for the 3-wide highlighted
    // pen.
    m_bounds = (m_path.boundingRect() | m_head.boundingRect() |
                QRectF(m_labelAt - QPointF(LabelWidth / 2, 8), QSizeF(LabelWidth, 16)))
                   .adjusted(-3, -3, 3, 3);
}

QRectF GraphEdgeItem::boundingRect() const { return m_bounds; }

void GraphEdgeItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QColor colour = m_highlighted ? Highlight : EdgeColour;
    painter->setPen(QPen(colour, m_highlighted ? 3 : 1.2));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(m_head);
    // An empty kind draws no label at any scale.
    if (m_kind.isEmpty() || option->levelOfDetailFromTransform(painter->worldTransform()) < TextDetail)
        return;
    painter->setPen(m_highlighted ? Highlight : TextColour);
    painter->setFont(labelFont(7));
    painter->drawText(QRectF(m_labelAt - QPointF(LabelWidth / 2, 8), QSizeF(LabelWidth, 16)),
                      Qt::AlignCenter, m_shownKind);
}

} // namespace trelvane
