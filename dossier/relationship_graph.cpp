/*
 * Shows, in a window of its own, the network of relationships within a chosen number of steps of a
 * centre person. reload reads the network on the calling thread and passes node sizes, links and
 * raw thumbnails to a one-thread pool, which computes the layout and decodes the thumbnails. The
 * watcher then brings the result to placed, which draws it only if its generation is still the
 * latest. m_nodes and m_edges follow the network's index order, and highlight and shortestLink
 * rely on that order. The drawing can be saved as PNG or SVG.
 */
#include "dossier/relationship_graph.h"

#include "base/messages.h"
#include "data/datacontext.h"
#include "dossier/graph_items.h"
#include "dossier/graph_layout.h"
#include "dossier/graph_view.h"
#include "platform/filedialogs.h"
#include "search/persons_list_window.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <map>

namespace trelvane {

namespace {

const QString &caption()
{
    static const QString text = QStringLiteral("Relationship graph");
    return text;
}

// Layouts run one at a time (the library allows no more) on a thread of their own.
QThreadPool &layoutPool()
{
    static QThreadPool pool;
    // Set on every call, so the pool never runs two layouts at once; a reload made while one runs
    // waits in the pool's queue.
    pool.setMaxThreadCount(1);
    return pool;
}

// Runs on the layout thread. Empty or undecodable bytes give a null image; otherwise the picture
// is scaled to twice the node's thumbnail box, keeping its aspect ratio.
QImage decodedThumbnail(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return {};
    return image.scaled(QSize(int(GraphNodeItem::ThumbnailWidth * 2), int(GraphNodeItem::ThumbnailHeight * 2)),
                        Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

RelationshipGraph::RelationshipGraph(DataContext &ctx, OpenPerson openPerson, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_openPerson(std::move(openPerson))
{
    setObjectName(QStringLiteral("RELATIONSHIP_GRAPH"));
    setWindowTitle(caption());
    setWindowIcon(QIcon(QStringLiteral(":/lens.ico")));

    auto *stepsPrompt = new QLabel(tr("&Steps:"), this);
    m_steps = new QSpinBox(this);
    m_steps->setObjectName(QStringLiteral("STEPS"));
    m_steps->setRange(RelationshipNetwork::MinSteps, RelationshipNetwork::MaxSteps);
    m_steps->setValue(DefaultSteps);
    stepsPrompt->setBuddy(m_steps);
    // Each change of the step count reads and lays out the network again; before any person is
    // shown, reload returns at once.
    connect(m_steps, &QSpinBox::valueChanged, this, &RelationshipGraph::reload);

    m_shortest = new QPushButton(tr("Shortest &link"), this);
    m_shortest->setObjectName(QStringLiteral("SHORTEST_LINK"));
    m_shortest->setToolTip(tr("Highlights the shortest chain of relationships between the two chosen persons "
                              "(Ctrl+click chooses a second one)"));
    connect(m_shortest, &QPushButton::clicked, this, &RelationshipGraph::shortestLink);
    m_save = new QPushButton(tr("S&ave..."), this);
    m_save->setObjectName(QStringLiteral("SAVE_GRAPH"));
    connect(m_save, &QPushButton::clicked, this, &RelationshipGraph::save);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("GRAPH_STATUS"));
    m_status->setWordWrap(true);

    m_scene = new QGraphicsScene(this);
    m_view = new GraphView(m_scene, this);
    m_view->setObjectName(QStringLiteral("GRAPH_VIEW"));
    connect(m_view, &GraphView::nodeDoubleClicked, this, &RelationshipGraph::openNode);

    auto *bar = new QHBoxLayout;
    bar->addWidget(stepsPrompt);
    bar->addWidget(m_steps);
    bar->addSpacing(12);
    bar->addWidget(m_shortest);
    bar->addWidget(m_save);
    bar->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    resize(900, 640);

    // Connected once: each setFuture in reload replaces the future being watched, so placed sees
    // only the latest run's end.
    connect(&m_watcher, &QFutureWatcher<Placed>::finished, this, &RelationshipGraph::placed);
}

RelationshipGraph::~RelationshipGraph()
{
    // A layout still running finishes on its own thread; its result is dropped.
    m_watcher.disconnect(this);
    clearDrawing();
}

void RelationshipGraph::showPerson(qint32 personId)
{
    m_centre = personId;
    reload();
}

void RelationshipGraph::reload()
{
    if (m_centre == 0)
        return; // no person yet
    // The store is read synchronously here; only the layout and the thumbnail decoding leave this
    // thread.
    m_network = RelationshipNetwork::read(m_ctx, m_centre, m_steps->value());
    // Each reload takes a new generation; m_drawn keeps the old one until this run's result
    // arrives, so isLayingOut is true in between and the status reads "Placing N persons...".
    const int generation = ++m_generation;
    showStatus();

    GraphLayout::Input input;
    input.nodes.assign(m_network.nodes.size(), QSizeF(GraphNodeItem::Width, GraphNodeItem::Height));
    input.links.reserve(m_network.edges.size());
    for (const GraphEdge &edge : m_network.edges)
        input.links.emplace_back(edge.from, edge.to);
    std::vector<QByteArray> thumbnails;
    thumbnails.reserve(m_network.nodes.size());
    for (const GraphNode &node : m_network.nodes)
        thumbnails.push_back(node.thumbnail);

    // The task captures only its own copies of the generation, input and thumbnails, never this or
    // m_network, so those may change while it runs.
    m_watcher.setFuture(QtConcurrent::run(&layoutPool(), [generation, input = std::move(input),
                                                         thumbnails = std::move(thumbnails)] {
        Placed placed;
        placed.generation = generation;
        GraphLayout::Result result = GraphLayout::compute(input);
        placed.ok = result.ok;
        placed.centres = std::move(result.centres);
        placed.thumbnails.reserve(thumbnails.size());
        for (const QByteArray &bytes : thumbnails)
            placed.thumbnails.push_back(decodedThumbnail(bytes));
        return placed;
    }));
}

bool RelationshipGraph::isLayingOut() const { return m_drawn != m_generation; }

void RelationshipGraph::placed()
{
    const Placed result = m_watcher.result();
    // If steps are changed from 2 to 3 quickly, generations 1 and 2 are started; a result carrying
    // 1 that arrives when m_generation is 2 is dropped, and only 2 is drawn.
    if (result.generation != m_generation)
        return; // a newer reading is being placed
    m_drawn = result.generation;
    draw(result);
    showStatus();
    Q_EMIT laidOut();
}

void RelationshipGraph::clearDrawing()
{
    // The vectors are emptied first because QGraphicsScene::clear deletes every item, which would
    // leave their pointers dangling.
    m_nodes.clear();
    m_edges.clear();
    m_scene->clear();
}

void RelationshipGraph::draw(const Placed &placed)
{
    clearDrawing();
    // m_network belongs to the same generation as placed, which the check in placed guarantees, so
    // the node indices match the layout centres.
    const size_t count = m_network.nodes.size();
    m_nodes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const GraphNode &node = m_network.nodes[i];
        auto *item = new GraphNodeItem(node.personId, node.title, i == 0);
        // Without a layout (the library failed) the persons stand in rows.
        const QPointF at = placed.ok && i < placed.centres.size()
                               ? placed.centres[i]
                               : QPointF(double(i % 40) * (GraphNodeItem::Width + 20),
                                         double(i / 40) * (GraphNodeItem::Height + 20));
        item->setPos(at);
        if (i < placed.thumbnails.size())
            item->setThumbnail(placed.thumbnails[i]);
        m_scene->addItem(item);
        m_nodes.push_back(item);
    }
    // Relationships between the same two persons bow apart; a person's own
    // relationships loop over it one outside the other.
    std::map<std::pair<int, int>, int> between;
    for (const GraphEdge &edge : m_network.edges)
        ++between[{std::min(edge.from, edge.to), std::max(edge.from, edge.to)}];
    std::map<std::pair<int, int>, int> drawn;
    m_edges.reserve(m_network.edges.size());
    for (const GraphEdge &edge : m_network.edges) {
        const std::pair<int, int> pair{std::min(edge.from, edge.to), std::max(edge.from, edge.to)};
        const int k = drawn[pair]++;
        const int total = between[pair];
        // Parallel edges fan out around zero: three between nodes 2 and 5 get bows of −14, 0 and
        // 14, and two get −7 and 7. Loops on one node grow outward as 0, 14, 28.
        double bow = edge.from == edge.to ? 14.0 * k : 14.0 * (k - (total - 1) / 2.0);
        if (edge.from > edge.to)
            bow = -bow; // the same side whichever way the arrow points
        auto *item = new GraphEdgeItem(edge.relationshipId, edge.kind, m_nodes[size_t(edge.from)],
                                       m_nodes[size_t(edge.to)], bow);
        m_scene->addItem(item);
        m_edges.push_back(item);
    }
    // Leaves 200 units of room on every side so the drawing can be scrolled past its edges.
    m_scene->setSceneRect(m_scene->itemsBoundingRect().adjusted(-200, -200, 200, 200));
    m_view->fitAll();
}

QString RelationshipGraph::statusText() const { return m_status->text(); }

void RelationshipGraph::showStatus()
{
    const QLocale locale;
    QString text;
    // The status shows progress while a layout is pending; otherwise it shows counts, with the
    // singular wording only when the step count is exactly 1.
    if (isLayingOut())
        text = tr("Placing %1 persons...").arg(locale.toString(qlonglong(m_network.nodes.size())));
    else
        text = (m_network.steps == 1 ? tr("%1 persons and %2 relationships within %3 step.")
                                     : tr("%1 persons and %2 relationships within %3 steps."))
                   .arg(locale.toString(qlonglong(m_network.nodes.size())),
                        locale.toString(qlonglong(m_network.edges.size())), QString::number(m_network.steps));
    // A note on persons left out of the network is appended in either state.
    if (m_network.leftOut > 0)
        text += QLatin1Char(' ') + tr("Only the nearest %1 are shown; %2 more were left out.")
                                       .arg(locale.toString(qlonglong(m_network.nodes.size())),
                                            locale.toString(m_network.leftOut));
    m_status->setText(text);
}

GraphNodeItem *RelationshipGraph::nodeItem(qint32 personId) const
{
    // A linear search over the drawn nodes; nullptr when the person is not in the drawing.
    for (GraphNodeItem *node : m_nodes) {
        if (node->personId() == personId)
            return node;
    }
    return nullptr;
}

void RelationshipGraph::openNode(GraphNodeItem *node)
{
    if (node && m_openPerson)
        m_openPerson(node->personId(), node->title());
}

void RelationshipGraph::highlight(const RelationshipNetwork::Path &path)
{
    // Everything is cleared first, so an empty path simply removes the previous highlight.
    for (GraphNodeItem *node : m_nodes)
        node->setHighlighted(false);
    for (GraphEdgeItem *edge : m_edges)
        edge->setHighlighted(false);
    for (int n : path.nodes)
        m_nodes[size_t(n)]->setHighlighted(true);
    for (int e : path.edges)
        m_edges[size_t(e)]->setHighlighted(true);
}

void RelationshipGraph::shortestLink()
{
    // Refuses while a newer network has been read but not yet drawn, since the indices of m_nodes
    // would then not match m_network.
    if (isLayingOut() || m_nodes.size() != m_network.nodes.size())
        return;
    std::vector<int> chosen;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i]->isSelected())
            chosen.push_back(int(i));
    }
    // Zero or more than two selected nodes cannot name the two ends, so the user is told how to
    // choose them.
    if (chosen.empty() || chosen.size() > 2) {
        Messages::show(caption(),
                       tr("Choose two persons in the graph for the shortest link:|a click chooses the first, "
                          "Ctrl+click the second."),
                       MessageIcon::Information);
        return;
    }
    QString otherTitle;
    // With one node chosen, the second end comes from the person list over the whole store, read
    // from the persons buffer.
    if (chosen.size() == 1) {
        // The other end is picked in the person list, from the whole store.
        m_ctx.request = SelectRecord;
        if (PersonsListWindow::run(m_ctx, this) != RequestCompleted)
            return;
        const Record &person = m_ctx.persons().buffer();
        otherTitle = person.text(Per::TITLE);
        // indexOf gives a negative index when that person is not in the graph; the path is then
        // left empty, and the message below names the person by the title taken from the list.
        chosen.push_back(m_network.indexOf(person.number(Per::ID_PERSON)));
    }
    const RelationshipNetwork::Path path =
        chosen[1] < 0 ? RelationshipNetwork::Path{} : m_network.shortestLink(chosen[0], chosen[1]);
    highlight(path);
    if (path.nodes.empty()) {
        const QString second = chosen[1] >= 0 ? m_network.nodes[size_t(chosen[1])].title : otherTitle;
        Messages::show(caption(),
                       tr("No chain of relationships shown here links|%1|and|%2.")
                           .arg(m_network.nodes[size_t(chosen[0])].title, second),
                       MessageIcon::Information);
    }
}

void RelationshipGraph::save()
{
    const QString path = FileDialogs::saveFileName(this, QStringLiteral("SVG drawings (*.svg)|*.svg|PNG pictures (*.png)|*.png"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    if (!saveTo(path))
        Messages::show(caption(),
                       tr("The graph could not be saved as|%1").arg(QDir::toNativeSeparators(path)),
                       MessageIcon::Exclamation);
}

bool RelationshipGraph::saveTo(const QString &path)
{
    const QRectF area = m_scene->itemsBoundingRect().adjusted(-20, -20, 20, 20);
    // The format follows the suffix, compared without regard to case: ".png" gives a bitmap,
    // anything else gives SVG.
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
        // At full size up to a picture of 64 megapixels, smaller beyond.
        const double scale = std::min(1.0, std::sqrt(64e6 / std::max(1.0, area.width() * area.height())));
        QImage image((area.size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        // A null image means the bitmap could not be allocated at that size.
        if (image.isNull())
            return false;
        image.fill(m_view->backgroundBrush().color());
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                   QPainter::SmoothPixmapTransform);
            m_scene->render(&painter, QRectF(image.rect()), area);
        }
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // save leaves any existing file as it was.
        return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(area.size().toSize());
    svg.setViewBox(QRectF(QPointF(0, 0), area.size()));
    svg.setTitle(caption());
    {
        QPainter painter;
        // Returning here skips commit, so QSaveFile discards the partial file.
        if (!painter.begin(&svg))
            return false;
        painter.fillRect(QRectF(QPointF(0, 0), area.size()), m_view->backgroundBrush());
        m_scene->render(&painter, QRectF(QPointF(0, 0), area.size()), area);
    }
    return file.commit();
}

} // namespace trelvane
