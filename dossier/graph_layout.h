#pragma once
// Places the persons of a relationship graph with the force-directed
// engines of the Graphviz C library (neato for small graphs, sfdp for larger
// ones), read back as centre points in the drawing's coordinates (y grows
// downwards, as on screen).
//
// The library keeps global state and is not thread-safe: compute() runs one
// layout at a time in the whole program (others wait), so it may be called
// from any thread. The library's context is created on first use and
// released when the program ends.

#include <QPointF>
#include <QSizeF>
#include <utility>
#include <vector>

namespace trelvane::GraphLayout {

struct Input {
    std::vector<QSizeF> nodes;              // size of each node's box, in points
    std::vector<std::pair<int, int>> links; // node indices; loops and repeats are ignored
};

struct Result {
    bool ok = false;
    std::vector<QPointF> centres; // one per node, in the order of Input::nodes
};

// Graphs of at most this many nodes are placed with neato, larger ones with sfdp.
inline constexpr int NeatoLimit = 100;

Result compute(const Input &input);

} // namespace trelvane::GraphLayout
