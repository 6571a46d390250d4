#pragma once
// The relationship graph of a dossier: a window of its own that shows a
// person and everyone linked to it within 1 to 3 steps (chosen in the
// window), each person a node with its thumbnail and title, each
// relationship an arrow from its left side to its right side labelled with
// its kind.
//
// The network is read from the dossier's store (see relationship_network.h)
// and placed on a worker thread (graph_layout.h), so the window stays
// responsive; a newer reading supersedes a layout still running. Beyond the
// cap the nearest persons are shown and the status line says how many were
// left out.
//
// The view zooms with the wheel (around the mouse) and pans by dragging the
// background. A click chooses a person, Ctrl+click a second one.
// "Shortest link" highlights the shortest chain between the two chosen
// persons; with one chosen, the other is picked in the person list. A
// double-click on a person hands it to the dossier (openPerson). The graph
// is saved as an SVG drawing or a PNG picture.

#include "dossier/relationship_network.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <vector>

class QGraphicsScene;
class QLabel;
class QPushButton;
class QSpinBox;

namespace trelvane {

class DataContext;
class GraphEdgeItem;
class GraphNodeItem;
class GraphView;

class RelationshipGraph : public QWidget {
    Q_OBJECT
public:
    // Called with a person's identifier and title when its node is double-clicked.
    using OpenPerson = std::function<void(qint32 personId, const QString &title)>;

    static constexpr int DefaultSteps = 2;

    // `ctx` is the dossier's and must outlive the window.
    RelationshipGraph(DataContext &ctx, OpenPerson openPerson, QWidget *parent = nullptr);
    ~RelationshipGraph() override;

    // Reads and lays out the network of `personId` (the window's centre).
    void showPerson(qint32 personId);
    qint32 centre() const { return m_centre; }
    // Reads again at the steps chosen in the window.
    void reload();

    void shortestLink();
    void save();
    // Writes the drawing to `path`: PNG when it ends in ".png", SVG otherwise.
    bool saveTo(const QString &path);

    // Whether the network read last is not drawn yet (being placed).
    bool isLayingOut() const;
    const RelationshipNetwork &network() const { return m_network; }
    const std::vector<GraphNodeItem *> &nodeItems() const { return m_nodes; }
    const std::vector<GraphEdgeItem *> &edgeItems() const { return m_edges; }
    GraphNodeItem *nodeItem(qint32 personId) const;
    GraphView *view() const { return m_view; }
    QString statusText() const;

Q_SIGNALS:
    // The drawing shows the network read last (after each layout).
    void laidOut();

private:
    struct Placed {
        int generation = 0;
        bool ok = false;
        std::vector<QPointF> centres;
        std::vector<QImage> thumbnails;
    };
    void placed();
    void draw(const Placed &placed);
    void clearDrawing();
    void showStatus();
    void openNode(GraphNodeItem *node);
    void highlight(const RelationshipNetwork::Path &path);

    DataContext &m_ctx;
    OpenPerson m_openPerson;
    qint32 m_centre = 0;
    int m_generation = 0; // of the reading last started
    int m_drawn = 0;      // of the reading on show
    RelationshipNetwork m_network;
    std::vector<GraphNodeItem *> m_nodes;
    std::vector<GraphEdgeItem *> m_edges;
    QSpinBox *m_steps = nullptr;
    QPushButton *m_shortest = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_status = nullptr;
    QGraphicsScene *m_scene = nullptr;
    GraphView *m_view = nullptr;
    QFutureWatcher<Placed> m_watcher;
};

} // namespace trelvane
