// The relationship graph opened with Ctrl+G in a real dossier over a real
// store: which persons and relationships it draws per number of steps, the
// shortest link, the cap on persons, double-click to go to a person, cycles
// and self-relationships, and saving the drawing.

#include "dossier_fixture.h"
#include "modal_helper.h"
#include "open_dossier.h"
#include "support/scriptedpresenter.h"
#include "support/testdir.h"

#include "base/globals.h"
#include "data/storetransaction.h"
#include "dossier/dossier_window.h"
#include "dossier/graph_items.h"
#include "dossier/graph_view.h"
#include "dossier/relationship_graph.h"
#include "dossier/relationship_panel.h"
#include "platform/filedialogs.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <map>
#include <memory>
#include <set>

using namespace trelvane;
using namespace trelvane::test;

namespace {

// Splits on spaces and drops empty parts, so "A B C" gives the names A, B and C.
QStringList words(const char *text) { return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts); }

// Long enough for 2,000 persons on a loaded machine; a hang fails it.
constexpr int LayoutWait = 120000;

// A small network of persons A to G:
//   A -parent-> B, C -friend-> A, B -colleague-> D, D -sibling-> E,
//   E -neighbour-> F, C -knows-> B; G stands apart. A and B have pictures.
struct Network {
    TestDir dir;
    ScriptedPresenter presenter;
    DataContext store;
    std::map<QString, qint32> person;       // title -> identifier
    std::map<qint32, QString> titleOf;
    std::map<QString, qint32> relationship; // kind -> identifier

    // The class has no init slot, so the globals are reset here. Tests that build their own store
    // call Glo::reset themselves.
    Network()
    {
        Glo::reset();
        for (const char *name : {"A", "B", "C", "D", "E", "F", "G"})
            add(QLatin1String(name));
        // Every kind differs, so each relationship keeps its own entry in relationship. From A, B
        // and C are one step away, D two, E three, F four, and G none.
        link("A", "B", "parent");
        link("C", "A", "friend");
        link("B", "D", "colleague");
        link("D", "E", "sibling");
        link("E", "F", "neighbour");
        link("C", "B", "knows");
        addPicture(store, id("A"), jpegOf(Qt::red));
        addPicture(store, id("B"), jpegOf(Qt::green));
    }
    // An unknown title goes through std::map's operator[], which inserts and returns 0 instead of
    // failing.
    qint32 id(const char *title) { return person[QLatin1String(title)]; }
    void add(const QString &title)
    {
        const qint32 id = addPerson(store, title);
        person[title] = id;
        titleOf[id] = title;
    }
    void link(const char *left, const char *right, const char *kind)
    {
        RelationshipData data;
        data.left = id(left);
        data.right = id(right);
        data.kind = QLatin1String(kind);
        data.titleParent = QLatin1String(left);
        data.title = QLatin1String(right);
        relationship[data.kind] = addRelationship(store, data);
    }
};

// Ctrl+G in the dossier; waits until the graph has been drawn.
RelationshipGraph *pressCtrlG(DossierWindow *window)
{
    // The key goes to the dossier. Without a current person there is no graph, and the result is
    // null.
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    RelationshipGraph *graph = window->relationshipGraph();
    if (!graph)
        return nullptr;
    // The spy starts after the key press, so a layout that finished during the press is not waited
    // for. Only a layout still running is awaited, and a timeout yields null.
    QSignalSpy drawn(graph, &RelationshipGraph::laidOut);
    if (graph->isLayingOut() && !drawn.wait(LayoutWait))
        return nullptr;
    return graph;
}

// Declared ahead because GraphOn's constructor uses it before its definition below.
bool chooseSteps(RelationshipGraph *graph, int steps);

// A dossier on `person` and its graph (Ctrl+G) at `steps`.
struct GraphOn {
    std::unique_ptr<DossierWindow> window;
    RelationshipGraph *graph = nullptr;

    // Any failing step leaves graph null, which each test checks. The window is owned here, so the
    // dossier lives as long as the GraphOn.
    GraphOn(qint32 person, const QString &title, int steps)
    {
        window = openDossier();
        if (!window)
            return;
        window->goToPerson(person, title);
        graph = pressCtrlG(window.get());
        if (graph && !chooseSteps(graph, steps))
            graph = nullptr;
    }
};

bool chooseSteps(RelationshipGraph *graph, int steps)
{
    auto *spin = graph->findChild<QSpinBox *>(QStringLiteral("STEPS"));
    if (!spin)
        return false;
    // The spy starts before the value changes, so the new layout's signal is caught. An unchanged
    // value returns at once: QSpinBox emits no change for the same value, so waiting would only
    // time out.
    QSignalSpy drawn(graph, &RelationshipGraph::laidOut);
    if (spin->value() == steps)
        return true;
    spin->setValue(steps);
    return drawn.wait(LayoutWait);
}

QStringList shownPersons(RelationshipGraph *graph, const std::map<qint32, QString> &titleOf)
{
    // A node unknown to titleOf shows as "?" and makes the comparison fail. Sorting makes the
    // order of items irrelevant.
    QStringList names;
    for (GraphNodeItem *node : graph->nodeItems()) {
        const auto it = titleOf.find(node->personId());
        names << (it == titleOf.end() ? QStringLiteral("?") : it->second);
    }
    names.sort();
    return names;
}

// "left>right:kind" of every arrow drawn.
QStringList shownArrows(const std::vector<GraphEdgeItem *> &edges, bool highlightedOnly = false)
{
    // Sorting makes the list independent of drawing order; highlightedOnly keeps only lit arrows.
    QStringList arrows;
    for (GraphEdgeItem *edge : edges) {
        if (!highlightedOnly || edge->isHighlighted())
            arrows << edge->from()->title() + u'>' + edge->to()->title() + u':' + edge->kind();
    }
    arrows.sort();
    return arrows;
}

void clickNode(RelationshipGraph *graph, GraphNodeItem *node, Qt::KeyboardModifiers modifiers = {})
{
    GraphView *view = graph->view();
    // Centring first puts the node inside the viewport, so the mapped point can take the click.
    // Ctrl lets a second click add to the chosen node.
    view->centerOn(node);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->mapFromScene(node->scenePos()));
}

// Whether no two persons' boxes overlap much (the layout placed them).
bool spreadOut(const std::vector<GraphNodeItem *> &nodes)
{
    // Compares every pair once. Two boxes count as stacked when their positions differ by less
    // than half a box both across and down.
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (size_t j = i + 1; j < nodes.size(); ++j) {
            const QPointF d = nodes[i]->pos() - nodes[j]->pos();
            if (std::abs(d.x()) < GraphNodeItem::Width / 2 && std::abs(d.y()) < GraphNodeItem::Height / 2)
                return false;
        }
    }
    return true;
}

} // namespace

class TestRelationshipGraph : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void personsAndRelationshipsPerSteps_data();
    void personsAndRelationshipsPerSteps();
    void shortestLinkBetweenTwoChosen();
    void shortestLinkToAPersonFromTheList_data();
    void shortestLinkToAPersonFromTheList();
    void capShowsTheNearest();
    void doubleClickGoesToThePerson();
    void cycleAndSelfRelationshipFinish_data();
    void cycleAndSelfRelationshipFinish();
    void savesSvgAndPng_data();
    void savesSvgAndPng();
    void wheelZoomsAndDragPans();
    void openedFromTheContextMenu();
    void nothingWithoutAPerson();
};

void TestRelationshipGraph::personsAndRelationshipsPerSteps_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QStringList>("persons");
    QTest::addColumn<QStringList>("arrows");
    const QString ab = QStringLiteral("A>B:parent"), ca = QStringLiteral("C>A:friend"),
                  cb = QStringLiteral("C>B:knows"), bd = QStringLiteral("B>D:colleague"),
                  de = QStringLiteral("D>E:sibling");
    // Steps ignore arrow direction: C counts as one step from A though its arrow points to A. C>B
    // is drawn at one step because both ends are shown.
    QTest::newRow("one step") << 1 << words("A B C") << QStringList{ab, ca, cb};
    QTest::newRow("two steps") << 2 << words("A B C D") << QStringList{ab, bd, ca, cb};
    QTest::newRow("three steps") << 3 << words("A B C D E") << QStringList{ab, bd, ca, cb, de};
}

void TestRelationshipGraph::personsAndRelationshipsPerSteps()
{
    QFETCH(int, steps);
    QFETCH(QStringList, persons);
    QFETCH(QStringList, arrows);
    Network net;
    // The graph opens at the default steps and is then set to the row's steps.
    GraphOn on(net.id("A"), QStringLiteral("A"), RelationshipGraph::DefaultSteps);
    QVERIFY(on.graph);
    RelationshipGraph *graph = on.graph;
    QVERIFY(graph->isVisible());
    QCOMPARE(graph->centre(), net.id("A"));
    QVERIFY(chooseSteps(graph, steps));

    QCOMPARE(shownPersons(graph, net.titleOf), persons);
    QCOMPARE(shownArrows(graph->edgeItems()), arrows);
    QVERIFY(spreadOut(graph->nodeItems()));
    // Only the start is compared, so "step" matches both the singular and the plural.
    QVERIFY(graph->statusText().startsWith(QStringLiteral("%1 persons and %2 relationships within %3 step")
                                               .arg(persons.size())
                                               .arg(arrows.size())
                                               .arg(steps)));
    // Thumbnails of the persons with a picture, none for the others.
    for (GraphNodeItem *node : graph->nodeItems()) {
        const QString title = net.titleOf[node->personId()];
        QCOMPARE(node->title(), title);
    }
    // A's thumbnail is red in the middle; C, with no picture, has none.
    const QImage red = graph->nodeItem(net.id("A"))->thumbnail();
    QVERIFY(!red.isNull());
    QVERIFY(red.pixelColor(red.width() / 2, red.height() / 2).red() > 200);
    QVERIFY(graph->nodeItem(net.id("C"))->thumbnail().isNull());
}

void TestRelationshipGraph::shortestLinkBetweenTwoChosen()
{
    Network net;
    GraphOn on(net.id("A"), QStringLiteral("A"), 3);
    QVERIFY(on.graph);
    RelationshipGraph *graph = on.graph;

    // C is chosen, then E with Ctrl, so both are selected when the button is pressed.
    clickNode(graph, graph->nodeItem(net.id("C")));
    clickNode(graph, graph->nodeItem(net.id("E")), Qt::ControlModifier);
    QTest::mouseClick(graph->findChild<QPushButton *>(QStringLiteral("SHORTEST_LINK")), Qt::LeftButton);
    QVERIFY(net.presenter.shown().isEmpty());

    QStringList lit;
    for (GraphNodeItem *node : graph->nodeItems()) {
        if (node->isHighlighted())
            lit << node->title();
    }
    lit.sort();
    // C to E through B and D takes three relationships. The way through A takes four, so A stays
    // unlit.
    QCOMPARE(lit, (words("B C D E")));
    QCOMPARE(shownArrows(graph->edgeItems(), true),
             (words("B>D:colleague C>B:knows D>E:sibling")));

    // Nobody chosen: a message, and the highlight goes.
    graph->view()->scene()->clearSelection();
    // With the selection cleared, the button only shows one message asking for two persons.
    QTest::mouseClick(graph->findChild<QPushButton *>(QStringLiteral("SHORTEST_LINK")), Qt::LeftButton);
    QCOMPARE(net.presenter.shown().size(), 1);
    QVERIFY(net.presenter.shown().at(0).text.startsWith(QStringLiteral("Choose two persons")));
}

void TestRelationshipGraph::shortestLinkToAPersonFromTheList_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<QStringList>("lit"); // empty: no link, a message
    // At two steps from A the graph shows A, B, C and D. D is reached through B. F is four steps
    // away and not shown, and G has no relationship, so both of those rows expect a message and
    // nothing lit.
    QTest::newRow("linked") << QStringLiteral("D") << words("A B D");
    QTest::newRow("beyond the steps") << QStringLiteral("F") << QStringList{};
    QTest::newRow("apart") << QStringLiteral("G") << QStringList{};
}

void TestRelationshipGraph::shortestLinkToAPersonFromTheList()
{
    QFETCH(QString, other);
    QFETCH(QStringList, lit);
    Network net;
    GraphOn on(net.id("A"), QStringLiteral("A"), 2);
    QVERIFY(on.graph);
    RelationshipGraph *graph = on.graph;

    // Only A is chosen on the graph, so the button opens the person list, where the script picks
    // the other person.
    clickNode(graph, graph->nodeItem(net.id("A")));
    PersonListScript list;
    list.select(net.person[other]);
    QTest::mouseClick(graph->findChild<QPushButton *>(QStringLiteral("SHORTEST_LINK")), Qt::LeftButton);
    QCOMPARE(list.opened(), 1);

    QStringList shown;
    for (GraphNodeItem *node : graph->nodeItems()) {
        if (node->isHighlighted())
            shown << node->title();
    }
    shown.sort();
    QCOMPARE(shown, lit);
    if (lit.isEmpty()) {
        QCOMPARE(net.presenter.shown().size(), 1);
        QCOMPARE(net.presenter.shown().at(0).text,
                 QStringLiteral("No chain of relationships shown here links|A|and|%1.").arg(other));
        QCOMPARE(shownArrows(graph->edgeItems(), true), QStringList{});
    } else {
        QVERIFY(net.presenter.shown().isEmpty());
        QCOMPARE(shownArrows(graph->edgeItems(), true), (words("A>B:parent B>D:colleague")));
    }
}

void TestRelationshipGraph::capShowsTheNearest()
{
    // A centre with 1,990 persons one step away; the first 20 of them each
    // lead to a person of its own two steps away: 2,011 persons in all.
    TestDir dir;
    ScriptedPresenter presenter;
    Glo::reset();
    DataContext store;
    qint32 centre = 0;
    std::set<qint32> near, far;
    {
        // All rows are written in one transaction over the persons and relationships tables. begin
        // and commit each fill error, which is shown if they fail.
        StoreTransaction transaction(store);
        QString error;
        QVERIFY2(transaction.begin({TableId::Persons, TableId::Relationships}, &error), qPrintable(error));
        centre = addPerson(store, QStringLiteral("Centre"));
        for (int i = 0; i < 1990; ++i) {
            const qint32 one = addPerson(store, QStringLiteral("Near %1").arg(i));
            near.insert(one);
            RelationshipData data{centre, one, QStringLiteral("knows"), {}, {}, {}, {}};
            QVERIFY(addRelationship(store, data));
            // Only the first 20 near persons get a far one, and each far person's arrow points in
            // toward its near person.
            if (i < 20) {
                const qint32 two = addPerson(store, QStringLiteral("Far %1").arg(i));
                far.insert(two);
                RelationshipData further{two, one, QStringLiteral("knows"), {}, {}, {}, {}};
                QVERIFY(addRelationship(store, further));
            }
        }
        QVERIFY2(transaction.commit(&error), qPrintable(error));
    }
    GraphOn on(centre, QStringLiteral("Centre"), 2);
    QVERIFY(on.graph);
    RelationshipGraph *graph = on.graph;

    // The cap is 2,000 persons. The centre and all 1,990 near persons make 1,991, leaving room for
    // 9 of the 20 far ones.
    QCOMPARE(int(graph->nodeItems().size()), 2000);
    int shownNear = 0, shownFar = 0;
    for (GraphNodeItem *node : graph->nodeItems()) {
        shownNear += near.count(node->personId()) ? 1 : 0;
        shownFar += far.count(node->personId()) ? 1 : 0;
    }
    QCOMPARE(shownNear, 1990); // every person one step away comes before any two steps away
    QCOMPARE(shownFar, 9);
    QVERIFY(graph->nodeItem(centre));
    // Every arrow drawn joins two persons shown.
    QCOMPARE(int(graph->edgeItems().size()), 1990 + 9);
    const QLocale locale;
    // The repeated %1 fills both places with 2,000. The 1,999 relationships are 1,990 to near
    // persons plus 9 to far ones, and 20 - 9 = 11 far persons were left out. Counts use the
    // default locale's number format.
    QCOMPARE(graph->statusText(),
             QStringLiteral("%1 persons and %2 relationships within 2 steps. "
                            "Only the nearest %1 are shown; 11 more were left out.")
                 .arg(locale.toString(2000), locale.toString(1999)));
    QCOMPARE(graph->findChild<QLabel *>(QStringLiteral("GRAPH_STATUS"))->text(), graph->statusText());
}

void TestRelationshipGraph::doubleClickGoesToThePerson()
{
    Network net;
    GraphOn on(net.id("A"), QStringLiteral("A"), RelationshipGraph::DefaultSteps);
    QVERIFY(on.graph);
    RelationshipGraph *graph = on.graph;

    // The test needs D, two steps from A, to be drawn at the default steps.
    GraphNodeItem *d = graph->nodeItem(net.id("D"));
    QVERIFY(d);
    graph->view()->centerOn(d);
    QTest::mouseDClick(graph->view()->viewport(), Qt::LeftButton, {}, graph->view()->mapFromScene(d->scenePos()));
    QCOMPARE(Glo::currentPersonId(), net.id("D"));
    QCOMPARE(Glo::title(), QStringLiteral("D"));
    // QTRY_COMPARE retries, since the dossier may become active only after the double click
    // returns.
    QTRY_COMPARE(QApplication::activeWindow(), on.window.get()); // the dossier comes to the front
    // The dossier shows D: its right panel holds D's relationship to E.
    QCOMPARE(on.window->rightPanel()->count(), 1);
    QCOMPARE(on.window->leftPanel()->count(), 1);
    QCOMPARE(on.window->titleLabel()->text(), QStringLiteral("D"));

    // Ctrl+G again centres the same window on D.
    QCOMPARE(pressCtrlG(on.window.get()), graph);
    QCOMPARE(graph->centre(), net.id("D"));
    // From D every person but G lies within two steps: B and E at one, A, C and F at two.
    QCOMPARE(shownPersons(graph, net.titleOf), (words("A B C D E F")));
}

void TestRelationshipGraph::cycleAndSelfRelationshipFinish_data()
{
    QTest::addColumn<int>("steps");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

void TestRelationshipGraph::cycleAndSelfRelationshipFinish()
{
    QFETCH(int, steps);
    // X -> Y -> Z -> X, and X with itself twice.
    TestDir dir;
    ScriptedPresenter presenter;
    Glo::reset();
    DataContext store;
    const qint32 x = addPerson(store, QStringLiteral("X"));
    const qint32 y = addPerson(store, QStringLiteral("Y"));
    const qint32 z = addPerson(store, QStringLiteral("Z"));
    // k1 to k3 form the cycle; k4 and k5 both join X to itself, giving X two loops.
    const std::pair<qint32, qint32> links[] = {{x, y}, {y, z}, {z, x}, {x, x}, {x, x}};
    int n = 0;
    for (auto [left, right] : links)
        QVERIFY(addRelationship(store, RelationshipData{left, right, QStringLiteral("k%1").arg(++n), {}, {}, {}, {}}));
    GraphOn on(x, QStringLiteral("X"), steps);
    QVERIFY(on.graph);
    RelationshipGraph *graph = on.graph;
    // The layout has already finished when GraphOn returns, for every number of steps.
    QVERIFY(!graph->isLayingOut());

    // At one step too: Y and Z are both shown, so their relationship is drawn.
    QCOMPARE(shownArrows(graph->edgeItems()), words("X>X:k4 X>X:k5 X>Y:k1 Y>Z:k2 Z>X:k3"));
    QCOMPARE(int(graph->nodeItems().size()), 3);
    QVERIFY(spreadOut(graph->nodeItems()));
    // The two loops lie one outside the other.
    std::vector<QRectF> loops;
    for (GraphEdgeItem *edge : graph->edgeItems()) {
        if (edge->from() == edge->to())
            loops.push_back(edge->boundingRect());
    }
    QCOMPARE(int(loops.size()), 2);
    QVERIFY(loops[0] != loops[1]);
    QVERIFY(!graph->view()->grab().isNull());
}

void TestRelationshipGraph::savesSvgAndPng_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("svg") << QStringLiteral("graph.svg");
    QTest::newRow("png") << QStringLiteral("graph.png");
}

void TestRelationshipGraph::savesSvgAndPng()
{
    QFETCH(QString, file);
    Network net;
    GraphOn on(net.id("A"), QStringLiteral("A"), 3);
    QVERIFY(on.graph);
    RelationshipGraph *graph = on.graph;

    const QString path = net.dir.file(file);
    QString filter;
    // The chooser records the filter it is given and answers with the path only for a save.
    FileDialogs::setChooser([&](QWidget *, FileDialogs::Mode mode, const QString &f) {
        filter = f;
        return mode == FileDialogs::Mode::Save ? path : QString();
    });
    // qScopeGuard resets the chooser when the test leaves, including when a QVERIFY returns early.
    const auto restore = qScopeGuard([] { FileDialogs::setChooser({}); });
    QTest::mouseClick(graph->findChild<QPushButton *>(QStringLiteral("SAVE_GRAPH")), Qt::LeftButton);
    QVERIFY(net.presenter.shown().isEmpty());
    QVERIFY(filter.contains(QStringLiteral("*.svg")) && filter.contains(QStringLiteral("*.png")));

    // Both files are sized from the bounds of everything drawn plus a margin of 20 on each side,
    // 40 in all.
    const QRectF drawn = graph->view()->scene()->itemsBoundingRect();
    if (file.endsWith(QStringLiteral(".svg"))) {
        QFile svg(path);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        const QByteArray text = svg.readAll();
        QVERIFY(text.startsWith("<?xml"));
        // Each title and kind is looked for with > and < around it, so only whole element text
        // counts.
        for (const char *word : {">A<", ">E<", ">sibling<", ">colleague<"})
            QVERIFY2(text.contains(word), word);
        QVERIFY(!text.contains(">F<")); // four steps away
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBoxF().size().toSize(), (drawn.size() + QSizeF(40, 40)).toSize());
    } else {
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), (drawn.size() + QSizeF(40, 40)).toSize());
        // A's red thumbnail is in the picture where A's node is.
        const QPointF at = graph->nodeItem(net.id("A"))->scenePos() - drawn.topLeft() + QPointF(20, 20)
                           + QPointF(0, -GraphNodeItem::Height / 2 + 4 + GraphNodeItem::ThumbnailHeight / 2);
        const QColor colour = image.pixelColor(at.toPoint());
        QVERIFY2(colour.red() > 200 && colour.green() < 60, qPrintable(colour.name()));
    }
}

void TestRelationshipGraph::wheelZoomsAndDragPans()
{
    Network net;
    GraphOn on(net.id("A"), QStringLiteral("A"), 3);
    QVERIFY(on.graph);
    GraphView *view = on.graph->view();
    QWidget *port = view->viewport();
    // Opening fits the drawing into the view, and the test expects that fit never to scale above
    // 1.
    const double fitted = view->scale();
    QVERIFY(fitted > 0 && fitted <= 1.0);

    // Three notches in: a quarter more each, around the mouse.
    const QPoint centre = port->rect().center();
    for (int notch = 0; notch < 3; ++notch) {
        // An angle delta of 120 is one wheel notch upward, sent to the viewport.
        QWheelEvent wheel(centre, port->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &wheel);
    }
    // Each notch multiplies the scale by ZoomStep, so three give fitted times ZoomStep cubed.
    QVERIFY(std::abs(view->scale() - fitted * std::pow(GraphView::ZoomStep, 3)) < 1e-6);

    // Dragging the background moves the drawing with the mouse.
    QPoint empty(-1, -1);
    // Searches in 7-pixel steps, 10 pixels inside the edges, for a spot where both the press point
    // and a point near the drag's end show no item. The outer condition stops once one is found.
    for (int y = 10; y < port->height() - 10 && empty.x() < 0; y += 7) {
        for (int x = 10; x < port->width() - 10; x += 7) {
            if (view->items(QPoint(x, y)).isEmpty() && view->items(QPoint(x, y) - QPoint(40, 30)).isEmpty()) {
                empty = QPoint(x, y);
                break;
            }
        }
    }
    QVERIFY(empty.x() >= 0);
    const QPointF before = view->mapToScene(port->rect().center());
    QTest::mousePress(port, Qt::LeftButton, {}, empty);
    // Four moves of (-10, -8) carry the mouse 40 left and 32 up with the left button held; the
    // release lands there.
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = empty - QPoint(10 * step, 8 * step);
        QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QTest::mouseRelease(port, Qt::LeftButton, {}, empty - QPoint(40, 32));
    const QPointF after = view->mapToScene(port->rect().center());
    // Dragging the drawing up and left brings scene points from further right and down to the
    // middle, so the centre's scene coordinates grow.
    QVERIFY2(after.x() > before.x() + 20 && after.y() > before.y() + 15,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    QVERIFY(view->scene()->selectedItems().isEmpty());
}

void TestRelationshipGraph::openedFromTheContextMenu()
{
    Network net;
    auto window = openDossier();
    QVERIFY(window);
    window->goToPerson(net.id("B"), QStringLiteral("B"));
    whenPopup([](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Relationship graph..."))
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint where(5, window->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, window->mapToGlobal(where));
    QApplication::sendEvent(window.get(), &event);
    RelationshipGraph *graph = window->relationshipGraph();
    QVERIFY(graph);
    QSignalSpy drawn(graph, &RelationshipGraph::laidOut);
    // The graph may already be laid out, in which case nothing is awaited.
    QVERIFY(!graph->isLayingOut() || drawn.wait(LayoutWait));
    QCOMPARE(graph->centre(), net.id("B"));
    // From B, A, C and D are one step away and E two; F, three steps away, is not expected.
    QCOMPARE(shownPersons(graph, net.titleOf), words("A B C D E"));
}

void TestRelationshipGraph::nothingWithoutAPerson()
{
    Network net;
    auto window = openDossier();
    QVERIFY(window);
    // The dossier has gone to no person, so Ctrl+G makes no graph.
    QTest::keyClick(window.get(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(!window->relationshipGraph());
}

QTEST_MAIN(TestRelationshipGraph)
#include "tst_relationship_graph.moc"
