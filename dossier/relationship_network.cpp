/*
 * Reads one person's relationship network breadth-first through the store's keys and finds
 * shortest chains in it. read() walks persons in `order` and reaches new persons from both sides
 * of their relationships while their step count is below the limit. It collects each relationship
 * once in `links`, keyed by identifier, and remembers a title for each person seen at the other
 * end. It then keeps the first `cap` persons as nodes, adds their titles and thumbnails, and turns
 * each link whose two sides are both kept into an edge. shortestLink() works only on those nodes
 * and edges, by index.
 */
#include "dossier/relationship_network.h"

#include "data/datacontext.h"
#include "dossier/relation_list.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

namespace trelvane {

namespace {

// One relationship as read: the identifiers of its left and right persons and its trimmed kind.
struct Link {
    qint32 left = 0;
    qint32 right = 0;
    QString kind;
};

// The relationships of `person` on one side, read by its key; calls
// `reached` with the person on the other side and the title recorded for it.
template <typename Reached>
void readSide(FileManager &file, int key, qint32 person, bool leftSide, std::map<qint32, Link> &links,
              std::unordered_map<qint32, QString> &recordedTitles, Reached reached)
{
    ScanOptions options;
    options.key = key;
    options.range = QVariant(person);
    file.scan(options, [&](const Record &rel) {
        const qint32 id = rel.number(Rel::ID_RELATIONSHIP);
        Link link{rel.number(Rel::ID_PERSON), rel.number(Rel::ID_RELATED), QString()};
        // Both sides come from the record itself, so meeting a relationship again from its other
        // side yields the same link; only the first reading stores it, and only then is the kind
        // read.
        if (links.find(id) == links.end()) {
            link.kind = RelationList::trimmedRight(rel.text(Rel::KIND));
            links.emplace(id, link);
        }
        const qint32 other = leftSide ? link.right : link.left;
        // The first title recorded for a person wins: reading the left side gives the right
        // person's REL:TITLE, and reading the right side gives the left person's REL:TITLE_PARENT.
        recordedTitles.try_emplace(other, rel.text(leftSide ? Rel::TITLE : Rel::TITLE_PARENT));
        reached(other);
        return true;
    });
}

// Looks the person up by identifier in the alias persons buffer and reads at most one row; `found`
// tells a stored person with an empty title apart from one that is not stored.
QString storedTitle(DataContext &ctx, qint32 person, bool *found)
{
    QString title;
    *found = false;
    ScanOptions options;
    options.key = Per::ID_Persons_Key;
    options.range = QVariant(person);
    options.limit = 1;
    ctx.aliasPersons().scan(options, [&](const Record &row) {
        title = row.text(Per::TITLE);
        *found = true;
        return false;
    });
    return title;
}

} // namespace

RelationshipNetwork RelationshipNetwork::read(DataContext &ctx, qint32 centre, int steps, int cap)
{
    RelationshipNetwork network;
    network.steps = std::clamp(steps, MinSteps, MaxSteps);
    // A cap of at least 1 means the centre is always kept as nodes[0].
    cap = std::max(cap, 1);

    std::unordered_map<qint32, int> reachedSteps{{centre, 0}};
    std::vector<qint32> order{centre}; // breadth-first order
    std::map<qint32, Link> links;
    std::unordered_map<qint32, QString> recordedTitles;

    // `order` grows while it is walked, so it serves as the breadth-first queue; a person enters
    // it only once, when try_emplace first records its step count.
    for (size_t at = 0; at < order.size(); ++at) {
        const qint32 person = order[at];
        const int personSteps = reachedSteps[person];
        const bool kept = at < size_t(cap);
        const auto reached = [&](qint32 other) {
            if (personSteps < network.steps && reachedSteps.try_emplace(other, personSteps + 1).second)
                order.push_back(other);
        };
        // A kept person at the last step still reads its left side so that its links to other kept
        // persons become edges, but it reaches nobody new. A person beyond the cap is read only
        // while it can reach further, so leftOut counts everyone within the steps. Example with
        // steps 1, cap 3 and C linked to A, B, D: C reaches all three, A and B read their left
        // sides, and D is skipped and counted as left out.
        if (personSteps < network.steps || kept) {
            // Every relationship between two kept persons is read from its
            // left side; the other side is needed only to go further.
            readSide(ctx.relationships(), Rel::ID_Person_Key, person, true, links, recordedTitles, reached);
            if (personSteps < network.steps)
                readSide(ctx.aliasRelationships(), Rel::ID_Related_Key, person, false, links, recordedTitles,
                         reached);
        }
    }

    const size_t keptCount = std::min(order.size(), size_t(cap));
    network.leftOut = qint64(order.size() - keptCount);
    std::unordered_map<qint32, int> index;
    network.nodes.reserve(keptCount);
    for (size_t i = 0; i < keptCount; ++i) {
        GraphNode node;
        node.personId = order[i];
        node.steps = reachedSteps[order[i]];
        bool stored = false;
        // A stored title wins even when empty; the recorded title serves only for a person missing
        // from the persons buffer, and it is empty for a person never recorded.
        node.title = storedTitle(ctx, node.personId, &stored);
        if (!stored)
            node.title = recordedTitles[node.personId];
        node.title = node.title.left(RelationList::TitleLength);
        if (const qint32 picture = RelationList::firstPictureId(ctx, node.personId))
            node.thumbnail = RelationList::thumbnail(ctx, picture);
        index.emplace(node.personId, int(i));
        network.nodes.push_back(std::move(node));
    }
    // `links` is a map, so edges come out in relationship identifier order. A link with a side
    // beyond the cap is dropped, while a person's link to itself stays as an edge from a node to
    // itself.
    for (const auto &[id, link] : links) {
        const auto from = index.find(link.left);
        const auto to = index.find(link.right);
        if (from != index.end() && to != index.end())
            network.edges.push_back(GraphEdge{id, from->second, to->second, link.kind});
    }
    return network;
}

int RelationshipNetwork::indexOf(qint32 personId) const
{
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].personId == personId)
            return int(i);
    }
    return -1;
}

RelationshipNetwork::Path RelationshipNetwork::shortestLink(int from, int to) const
{
    Path path;
    const int count = int(nodes.size());
    if (from < 0 || to < 0 || from >= count || to >= count)
        return path;
    // Edges count in both directions; a self-relationship is skipped because it leads to no other
    // person.
    std::vector<std::vector<std::pair<int, int>>> around(nodes.size()); // (neighbour, edge)
    for (size_t e = 0; e < edges.size(); ++e) {
        const GraphEdge &edge = edges[e];
        if (edge.from == edge.to)
            continue;
        around[size_t(edge.from)].emplace_back(edge.to, int(e));
        around[size_t(edge.to)].emplace_back(edge.from, int(e));
    }
    std::vector<int> previous(nodes.size(), -1);
    std::vector<bool> seen(nodes.size(), false);
    std::deque<int> queue{from};
    seen[size_t(from)] = true;
    // The search stops once `to` is reached. When `from` equals `to` it is seen at once, and the
    // path is that single node with no edges.
    while (!queue.empty() && !seen[size_t(to)]) {
        const int at = queue.front();
        queue.pop_front();
        for (auto [next, edge] : around[size_t(at)]) {
            if (!seen[size_t(next)]) {
                seen[size_t(next)] = true;
                previous[size_t(next)] = at;
                queue.push_back(next);
            }
        }
    }
    if (!seen[size_t(to)])
        return path;
    // `previous` of `from` stays -1, which ends the walk back; reversing puts `from` first.
    for (int at = to; at != -1; at = previous[size_t(at)])
        path.nodes.push_back(at);
    std::reverse(path.nodes.begin(), path.nodes.end());
    // Every relationship joining two consecutive persons of the chain.
    for (size_t i = 0; i + 1 < path.nodes.size(); ++i) {
        const int a = path.nodes[i];
        const int b = path.nodes[i + 1];
        // Parallel relationships between the same two persons are all added, so `edges` can be
        // longer than `nodes` minus one.
        for (size_t e = 0; e < edges.size(); ++e) {
            if ((edges[e].from == a && edges[e].to == b) || (edges[e].from == b && edges[e].to == a))
                path.edges.push_back(int(e));
        }
    }
    return path;
}

} // namespace trelvane
