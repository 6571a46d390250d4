#pragma once
// The relationship graph's view: the wheel zooms around the mouse by a
// quarter per notch (as the viewer's zoom steps), dragging the background
// pans, a click chooses a node (Ctrl+click adds one), a double-click on a
// node reports it.

#include <QGraphicsView>

namespace trelvane {

class GraphNodeItem;

class GraphView : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double ZoomStep = 1.25;
    static constexpr double MinScale = 0.02;
    static constexpr double MaxScale = 8.0;

    explicit GraphView(QGraphicsScene *scene, QWidget *parent = nullptr);

    double scale() const; // 1.0: one point of the drawing per pixel
    // Shows the whole drawing, never larger than 100 %.
    void fitAll();

Q_SIGNALS:
    void nodeDoubleClicked(GraphNodeItem *node);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    int m_pendingDelta = 0;
};

} // namespace trelvane
