#pragma once
// What the relationship graph draws: a node per person (thumbnail above,
// title below, a frame that shows selection and the highlighted shortest
// link) and an arrow per relationship from its left side to its right side,
// labelled with its kind. A relationship of a person with itself is a loop
// above the node; several relationships between the same two persons are
// drawn as bows side by side. Texts are left out when drawn very small.

#include <QGraphicsItem>
#include <QImage>
#include <QString>

namespace trelvane {

class GraphNodeItem : public QGraphicsItem {
public:
    static constexpr double Width = 120;
    static constexpr double Height = 66;
    static constexpr double ThumbnailWidth = 64;
    static constexpr double ThumbnailHeight = 40;

    GraphNodeItem(qint32 personId, const QString &title, bool centre);

    qint32 personId() const { return m_personId; }
    QString title() const { return m_title; }
    const QImage &thumbnail() const { return m_thumbnail; }
    void setThumbnail(const QImage &thumbnail) { m_thumbnail = thumbnail; update(); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    qint32 m_personId;
    QString m_title;
    QString m_shownTitle; // elided to the node's width
    QImage m_thumbnail;
    bool m_centre;
    bool m_highlighted = false;
};

class GraphEdgeItem : public QGraphicsItem {
public:
    // `bow`: how far, in points, the arrow bends sideways (0: straight), for
    // several relationships between the same two persons.
    GraphEdgeItem(qint32 relationshipId, const QString &kind, GraphNodeItem *from, GraphNodeItem *to, double bow);

    qint32 relationshipId() const { return m_relationshipId; }
    QString kind() const { return m_kind; }
    GraphNodeItem *from() const { return m_from; }
    GraphNodeItem *to() const { return m_to; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);
    // Recomputes the arrow after the nodes moved.
    void adjust();

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    qint32 m_relationshipId;
    QString m_kind;
    QString m_shownKind; // elided to the label's width
    GraphNodeItem *m_from;
    GraphNodeItem *m_to;
    double m_bow;
    bool m_highlighted = false;
    QPainterPath m_path;
    QPolygonF m_head;
    QPointF m_labelAt;
    QRectF m_bounds;
};

} // namespace trelvane
