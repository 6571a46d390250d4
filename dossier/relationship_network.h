#pragma once
// The network of relationships around one person, read from the store for
// the relationship graph: the person and everyone linked to it within a
// number of steps, following relationships in either direction, and every
// relationship between two of those persons (each from its left side,
// REL:ID_PERSON, to its right side, REL:ID_RELATED).
//
// Reading is bounded by the keys: each person reached is read by its
// identifier (its relationships through REL:ID_Person_Key and
// REL:ID_Related_Key, its title and first picture through the persons' and
// pictures' keys); nothing is scanned whole. Persons are reached in
// breadth-first order (nearest first); beyond `cap` persons the rest are
// counted, not kept. A cycle or a relationship of a person with itself is
// read once. Reads through the alias buffers and never touches the
// buffers the dossier works with.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace trelvane {

class DataContext;

struct GraphNode {
    qint32 personId = 0;
    QString title;        // PER:TITLE (the recorded title when the person is not stored)
    int steps = 0;        // 0 for the centre
    QByteArray thumbnail; // PIC:BLOB_TN of the person's first picture; empty when none
};

struct GraphEdge {
    qint32 relationshipId = 0;
    int from = 0; // node index of the left side
    int to = 0;   // node index of the right side
    QString kind; // REL:KIND
};

struct RelationshipNetwork {
    static constexpr int MinSteps = 1;
    static constexpr int MaxSteps = 3;
    static constexpr int DefaultCap = 2000;

    std::vector<GraphNode> nodes; // nodes[0] is the centre; nearest first
    std::vector<GraphEdge> edges; // in relationship identifier order
    qint64 leftOut = 0;           // persons within the steps not kept (beyond the cap)
    int steps = 0;

    // Reads the network of `centre` within `steps` (clamped to 1..3).
    static RelationshipNetwork read(DataContext &ctx, qint32 centre, int steps, int cap = DefaultCap);

    int indexOf(qint32 personId) const; // -1 when not in the network

    struct Path {
        std::vector<int> nodes; // node indices from the first person to the second
        std::vector<int> edges; // indices of the edges joining consecutive nodes
    };
    // The shortest chain of relationships (in either direction) between two
    // nodes, found breadth-first over the edges read; empty when none.
    Path shortestLink(int from, int to) const;
};

} // namespace trelvane
