// What the expansion walks share: the neighbour lists of one hop (one list
// per relationship-type alternative, each grouped by source in the order of
// the sources: the form an adjacency map is built from without sorting),
// and the two per-row tests every candidate passes: the relationship is not
// one already bound under a uniqueness name, and the destination agrees
// with what the row binds there.
#pragma once

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/row/expand/adjacency.h"
#include "cypher/exec/row/expand/expand_cursor.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

using NeighbourLists = std::vector<std::vector<HopEdge>>;

// Appends to `out` the lists of `sources` (ascending) in one direction.
Result<void, std::string> fetch_neighbour_lists(const core::GraphHandle& graph,
                                                const std::vector<uint64_t>& sources,
                                                const OptionalText& rel_type, bool incoming,
                                                NeighbourLists& out);

// Adds every list of `lists`, in order, to `map`.
void add_neighbour_lists(AdjacencyMap& map, const NeighbourLists& lists);

// The distinct neighbours of all lists that `seen` does not hold yet,
// ascending; each is added to `seen`.
std::vector<uint64_t> new_neighbours(const NeighbourLists& lists,
                                     std::unordered_set<uint64_t>* seen);

// The relationships bound in the row under `names`, singly or in lists.
std::vector<uint64_t> bound_edges_of(const Row& row, const std::vector<std::string>& names);

inline bool holds(const std::vector<uint64_t>& ids, uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Unbound: any node; a node id: that node; anything else: none.
TargetCheck target_check(const Row& row, std::string_view dst_var);

}  // namespace dadavid::cypher
