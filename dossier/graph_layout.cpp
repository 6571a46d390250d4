#include "dossier/graph_layout.h"

#include <gvc.h>

#include <QByteArray>
#include <algorithm>
#include <mutex>
#include <set>

namespace trelvane::GraphLayout {

namespace {

std::mutex &layoutMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The library's context, loaded once (it reads the list of its engines)
// and released when the program ends, after a layout still running; a
// layout asked for after that fails. Both used under layoutMutex() only;
// plain values, so never destroyed themselves.
GVC_t *g_gvc = nullptr;
bool g_released = false;

struct ReleaseAtExit {
    ~ReleaseAtExit()
    {
        std::lock_guard lock(layoutMutex());
        if (g_gvc)
            gvFreeContext(g_gvc);
        g_gvc = nullptr;
        g_released = true;
    }
};

GVC_t *context()
{
    // Made after layoutMutex() (compute() locks first), so released before it goes.
    static ReleaseAtExit release;
    if (!g_gvc && !g_released)
        g_gvc = gvContext();
    return g_gvc;
}

// The library takes names and values as char * it does not change.
char *text(const char *value) { return const_cast<char *>(value); }

void setDefault(Agraph_t *graph, int kind, const char *name, const char *value)
{
    agattr(graph, kind, text(name), text(value));
}

// Quietens the library's warnings (it writes them to the error stream).
int silent(char *) { return 0; }

} // namespace

Result compute(const Input &input)
{
    Result result;
    if (input.nodes.empty()) {
        result.ok = true;
        return result;
    }
    std::lock_guard lock(layoutMutex());
    GVC_t *gvc = context();
    if (!gvc)
        return result;
    agseterrf(silent);

    Agraph_t *graph = agopen(text("g"), Agundirected, nullptr);
    if (!graph)
        return result;
    setDefault(graph, AGRAPH, "overlap", "prism");
    setDefault(graph, AGRAPH, "splines", "false");
    setDefault(graph, AGRAPH, "sep", "+6");
    setDefault(graph, AGNODE, "shape", "box");
    setDefault(graph, AGNODE, "fixedsize", "true");
    setDefault(graph, AGNODE, "label", "");
    setDefault(graph, AGNODE, "width", "1");
    setDefault(graph, AGNODE, "height", "1");
    Agsym_t *width = agattr(graph, AGNODE, text("width"), nullptr);
    Agsym_t *height = agattr(graph, AGNODE, text("height"), nullptr);

    std::vector<Agnode_t *> nodes;
    nodes.reserve(input.nodes.size());
    for (size_t i = 0; i < input.nodes.size(); ++i) {
        const QByteArray name = QByteArray::number(qulonglong(i));
        Agnode_t *node = agnode(graph, text(name.constData()), 1);
        agxset(node, width, text(QByteArray::number(input.nodes[i].width() / 72.0, 'f', 3).constData()));
        agxset(node, height, text(QByteArray::number(input.nodes[i].height() / 72.0, 'f', 3).constData()));
        nodes.push_back(node);
    }
    std::set<std::pair<int, int>> seen;
    const int count = int(nodes.size());
    for (auto [a, b] : input.links) {
        if (a == b || a < 0 || b < 0 || a >= count || b >= count)
            continue;
        if (!seen.insert({std::min(a, b), std::max(a, b)}).second)
            continue;
        agedge(graph, nodes[size_t(a)], nodes[size_t(b)], nullptr, 1);
    }

    const char *engine = count <= NeatoLimit ? "neato" : "sfdp";
    if (gvLayout(gvc, graph, engine) == 0) {
        result.ok = true;
        result.centres.reserve(nodes.size());
        for (Agnode_t *node : nodes)
            result.centres.emplace_back(ND_coord(node).x, -ND_coord(node).y);
        gvFreeLayout(gvc, graph);
    }
    agclose(graph);
    return result;
}

} // namespace trelvane::GraphLayout
