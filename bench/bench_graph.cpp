// The relationship graph: reading the network, laying it out and the first
// paint of the window, for 200, 1,000 and 2,000 persons within three steps
// of the centre (every person with a thumbnail), against the `sfdp` program
// of the Graphviz package laying out the same graph written as a .gv file
// (the same node boxes and settings, positions written with -Tdot). The two
// run interleaved round after round on a warm cache; printed are each one's
// median time and the ratio. Goal: 1,000 persons drawn in under a second.
// Beside the wall-clock times the processor times are given (this process's
// for the graph, the child's for sfdp), which a busy machine disturbs less,
// and the time of reading the network alone.
//
// Files live in $TRELVANE_BENCH_DIR, else the temporary folder; rounds:
// $TRELVANE_BENCH_ROUNDS (5).

#include "data/datacontext.h"
#include "data/storetransaction.h"
#include "dossier/graph_items.h"
#include "dossier/graph_view.h"
#include "dossier/relationship_graph.h"
#include "benchsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <set>
#include <sys/resource.h>
#include <vector>

using namespace trelvane;

namespace {

struct Graph {
    std::vector<std::pair<int, int>> links; // person numbers, 0 the centre
};

// `count` persons: each new one tied to an earlier one at most two steps
// from the centre (so all lie within three), and a fifth as many ties more.
Graph makeGraph(int count)
{
    Graph graph;
    QRandomGenerator random{quint32(count)};
    std::vector<int> depth{0};
    std::vector<int> open{0}; // persons less than three steps away
    for (int i = 1; i < count; ++i) {
        const int parent = open[random.bounded(int(open.size()))];
        depth.push_back(depth[size_t(parent)] + 1);
        if (depth.back() < 3)
            open.push_back(i);
        graph.links.emplace_back(random.bounded(2) ? parent : i, random.bounded(2) ? i : parent);
        if (graph.links.back().first == graph.links.back().second)
            graph.links.back() = {parent, i};
    }
    for (int i = 0; i < count / 5; ++i)
        graph.links.emplace_back(random.bounded(count), random.bounded(count));
    return graph;
}

QByteArray thumbnail(int n)
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

bool makeStore(const QString &folder, int count, const Graph &graph, qint32 *centre)
{
    DataContext ctx(folder);
    for (FileManager *file : {&ctx.persons(), &ctx.relationships(), &ctx.pictures()})
        if (!bench::writeFast(ctx, *file))
            return false;
    StoreTransaction transaction(ctx);
    QString error;
    if (!transaction.begin({TableId::Persons, TableId::Pictures, TableId::Relationships}, &error))
        return false;
    std::vector<qint32> ids;
    for (int i = 0; i < count; ++i) {
        FileManager &persons = ctx.persons();
        if (persons.primeForInsert() != StoreStatus::Ok)
            return false;
        persons.buffer().setText(Per::TITLE, QStringLiteral("Person number %1").arg(i));
        if (persons.insert() != StoreStatus::Ok)
            return false;
        ids.push_back(persons.buffer().number(Per::ID_PERSON));
        FileManager &pictures = ctx.pictures();
        if (pictures.primeForInsert() != StoreStatus::Ok)
            return false;
        pictures.buffer().setNumber(Pic::ID_PERSON, ids.back());
        pictures.buffer().setBlob(Pic::BLOB_TN, thumbnail(i));
        if (pictures.insert() != StoreStatus::Ok)
            return false;
    }
    for (auto [a, b] : graph.links) {
        FileManager &rels = ctx.relationships();
        if (rels.primeForInsert() != StoreStatus::Ok)
            return false;
        rels.buffer().setNumber(Rel::ID_PERSON, ids[size_t(a)]);
        rels.buffer().setNumber(Rel::ID_RELATED, ids[size_t(b)]);
        rels.buffer().setText(Rel::KIND, QStringLiteral("knows"));
        if (rels.insert() != StoreStatus::Ok)
            return false;
    }
    *centre = ids.front();
    return transaction.commit(&error);
}

// The same graph for the sfdp program: the boxes and settings the window gives the library.
bool writeGv(const QString &path, int count, const Graph &graph)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "graph g {\n overlap=prism; splines=false; sep=\"+6\";\n node [shape=box fixedsize=true label=\"\""
                      " width=" + QByteArray::number(GraphNodeItem::Width / 72.0, 'f', 3) +
                      " height=" + QByteArray::number(GraphNodeItem::Height / 72.0, 'f', 3) + "];\n";
    for (int i = 0; i < count; ++i)
        text += ' ' + QByteArray::number(i) + ";\n";
    std::set<std::pair<int, int>> seen;
    for (auto [a, b] : graph.links) {
        if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second)
            text += ' ' + QByteArray::number(a) + " -- " + QByteArray::number(b) + ";\n";
    }
    text += "}\n";
    return file.write(text) == text.size();
}

double seconds(const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; }

// Processor time (user and system) of this process or of its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double shown = 0; // from the request to the end of the first paint
    double laidOut = 0;
    double cpu = 0;   // processor time of the whole, all threads
};

// Opens the graph window on `centre` at three steps and waits for its first paint.
bool graphWindow(DataContext &ctx, qint32 centre, int expected, Figures *figures)
{
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    RelationshipGraph graph(ctx, {});
    graph.resize(1200, 800);
    graph.show();
    QEventLoop loop;
    QObject::connect(&graph, &RelationshipGraph::laidOut, &loop, &QEventLoop::quit);
    graph.findChild<QSpinBox *>(QStringLiteral("STEPS"))->setValue(3);
    graph.showPerson(centre);
    while (graph.isLayingOut())
        loop.exec();
    figures->laidOut = timer.nsecsElapsed() / 1e9;
    graph.view()->viewport()->repaint();
    figures->shown = timer.nsecsElapsed() / 1e9;
    figures->cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    if (int(graph.nodeItems().size()) != expected) {
        std::fprintf(stderr, "the graph shows %zu persons, not %d\n", graph.nodeItems().size(), expected);
        return false;
    }
    return true;
}

bool sfdp(const QString &gv, const QString &out)
{
    QProcess child;
    child.start(QStringLiteral("sfdp"), {QStringLiteral("-Tdot"), QStringLiteral("-o"), out, gv});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "sfdp failed: %s\n", child.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = qMax(1, qEnvironmentVariableIntValue("TRELVANE_BENCH_ROUNDS") ?: 5);
    const QByteArray configured = qgetenv("TRELVANE_BENCH_DIR");
    QTemporaryDir root((configured.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(configured)) +
                       QStringLiteral("/trelvane-bench-graph-XXXXXX"));

    std::fprintf(stdout, "cache: warm (one untimed run of each first)\n");
    for (int count : {200, 1000, 2000}) {
        const QString folder = root.filePath(QStringLiteral("store-%1").arg(count));
        QDir().mkpath(folder);
        const Graph graph = makeGraph(count);
        qint32 centre = 0;
        const QString gv = root.filePath(QStringLiteral("graph-%1.gv").arg(count));
        const QString out = root.filePath(QStringLiteral("graph-%1.dot").arg(count));
        if (!makeStore(folder, count, graph, &centre) || !writeGv(gv, count, graph)) {
            std::fprintf(stderr, "the store of %d persons cannot be made\n", count);
            return 1;
        }
        DataContext ctx(folder);
        for (TableId table : {TableId::Persons, TableId::AliasPersons, TableId::Relationships,
                              TableId::AliasRelationships, TableId::Pictures, TableId::AliasPictures})
            ctx.relation(table).open();
        Figures figures;
        if (!graphWindow(ctx, centre, count, &figures) || !sfdp(gv, out)) // warming
            return 1;
        std::vector<double> shown, laidOut, yardstick, cpu, yardstickCpu, reading;
        for (int round = 1; round <= rounds; ++round) {
            QElapsedTimer timer;
            const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
            timer.start();
            if (!sfdp(gv, out))
                return 1;
            yardstick.push_back(timer.nsecsElapsed() / 1e9);
            yardstickCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - childBefore);
            if (!graphWindow(ctx, centre, count, &figures))
                return 1;
            shown.push_back(figures.shown);
            laidOut.push_back(figures.laidOut);
            cpu.push_back(figures.cpu);
            timer.start();
            if (int(RelationshipNetwork::read(ctx, centre, 3).nodes.size()) != count)
                return 1;
            reading.push_back(timer.nsecsElapsed() / 1e9);
            std::fprintf(stdout,
                         "%5d persons, round %d: sfdp %.3f s (cpu %.3f s), graph laid out %.3f s, first paint done "
                         "%.3f s (cpu %.3f s), reading alone %.3f s\n",
                         count, round, yardstick.back(), yardstickCpu.back(), laidOut.back(), shown.back(),
                         cpu.back(), reading.back());
            std::fflush(stdout);
        }
        std::fprintf(stdout,
                     "%5d persons, median: sfdp %.3f s (cpu %.3f s), graph laid out %.3f s, first paint done %.3f s "
                     "(cpu %.3f s), reading alone %.3f s; ratio graph / sfdp %.2f (cpu %.2f)%s\n",
                     count, median(yardstick), median(yardstickCpu), median(laidOut), median(shown), median(cpu),
                     median(reading), median(shown) / median(yardstick), median(cpu) / median(yardstickCpu),
                     count == 1000 ? " (goal: drawn in under 1 s)" : "");
        std::fflush(stdout);
        for (TableId table : {TableId::AliasPictures, TableId::Pictures, TableId::AliasRelationships,
                              TableId::Relationships, TableId::AliasPersons, TableId::Persons})
            ctx.relation(table).close();
    }
    return 0;
}
