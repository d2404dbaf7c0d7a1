// One hop of a set of sources, relationship-type alternatives, and the
// uniqueness test of relationships.
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/algo/seed_expansion.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/expand/expand_support.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/plan/logical/type_alternatives.h"

namespace dadavid::cypher {
namespace {

// One order for every source of adjacency: each source's relationships by
// ascending id (creation order). The snapshot keeps outgoing lists in that
// order already, its incoming lists by neighbour, and stored lists by their
// key bytes; without this a query's rows would depend on whether the
// snapshot happened to be current.
void order_by_edge_id(std::vector<HopEdge>& list) {
  auto by_edge = [](const HopEdge& a, const HopEdge& b) { return a.edge < b.edge; };
  // Each run of equal sources is sorted on its own, so the order of the sources stays as fetched.
  // This relies on a source's relationships standing next to each other.
  for (auto run = list.begin(); run != list.end();) {
    auto end = run + 1;
    bool sorted = true;
    // One step down is enough to mark the run: edges 4, 9, 7 fail at 9 < 7 and get sorted, while
    // 4, 7, 9 skip the sort.
    for (; end != list.end() && end->source == run->source; ++end)
      sorted = sorted && (end - 1)->edge < end->edge;
    if (!sorted) std::sort(run, end, by_edge);
    run = end;
  }
}

// An absent type follows relationships of any type. A failed fetch returns its error text before
// the ordering step.
Result<std::vector<HopEdge>, std::string> one_hop(const core::GraphHandle& graph,
                                                  const std::vector<uint64_t>& sources,
                                                  std::optional<std::string> type,
                                                  uint8_t direction) {
  std::vector<HopEdge> list = DADAVID_TRY(
      core_text(core::expand_one_hop_typed(graph, sources, std::move(type), direction)));
  order_by_edge_id(list);
  return list;
}

}  // namespace

Result<void, std::string> fetch_neighbour_lists(const core::GraphHandle& graph,
                                                const std::vector<uint64_t>& sources,
                                                const OptionalText& rel_type, bool incoming,
                                                NeighbourLists& out) {
  const uint8_t direction = incoming ? 1 : 0;
  // Without a type there is exactly one list, which holds the relationships of all types together.
  if (!rel_type) {
    out.push_back(DADAVID_TRY(one_hop(graph, sources, std::nullopt, direction)));
    return {};
  }
  // Each alternative gets its own list, in the order `type_alternatives` gives them. Lists are
  // appended, so a second call for the other direction lands behind the first. If a fetch fails
  // midway, the lists already appended stay in `out`.
  for (std::string& type : type_alternatives(*rel_type))
    out.push_back(DADAVID_TRY(one_hop(graph, sources, std::move(type), direction)));
  return {};
}

void add_neighbour_lists(AdjacencyMap& map, const NeighbourLists& lists) {
  // Pointers spare copying the lists. Their order must stay that of `lists`, where `start_expand`
  // puts outgoing before incoming for an undirected hop.
  std::vector<const std::vector<HopEdge>*> runs;
  runs.reserve(lists.size());
  for (const auto& l : lists) runs.push_back(&l);
  map.add_runs(runs);
}

std::vector<uint64_t> new_neighbours(const NeighbourLists& lists,
                                     std::unordered_set<uint64_t>* seen) {
  std::vector<uint64_t> out;
  // With `seen` holding 1 and 2, neighbours 5, 2, 3, 5 leave 5 and 3, returned as 3, 5. A null
  // `seen` filters nothing here, and the `unique` below removes the repeats. The result is
  // ascending because `start_expand` uses it as the sources of its next fetch.
  for (const auto& list : lists)
    for (const HopEdge& h : list)
      if (!seen || seen->insert(h.neighbour).second) out.push_back(h.neighbour);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<std::vector<HopEdge>, std::string> expand_neighbors_batched(
    const core::GraphHandle& graph, const std::vector<uint64_t>& sources,
    const OptionalText& rel_type, bool incoming) {
  NeighbourLists lists;
  DADAVID_TRY(fetch_neighbour_lists(graph, sources, rel_type, incoming, lists));
  // A single list is already in final order. With no list at all the total is 0 and the result is
  // empty.
  if (lists.size() == 1) return std::move(lists[0]);
  // One list per type alternative, each grouped by ascending source: merged
  // source by source, each source's runs in the alternatives' order, as the
  // row pipeline's adjacency walks them.
  size_t total = 0;
  for (const auto& l : lists) total += l.size();
  std::vector<HopEdge> out;
  out.reserve(total);
  std::vector<size_t> pos(lists.size(), 0);
  // Each round takes the smallest source at any list's head and drains it from every list. With
  // sources 1, 3 in the first list and 1, 2 in the second, the output is 1 (first), 1 (second), 2,
  // 3. Every round appends at least one entry, so the loop ends.
  while (out.size() < total) {
    uint64_t source = UINT64_MAX;
    for (size_t i = 0; i < lists.size(); ++i)
      if (pos[i] < lists[i].size()) source = std::min(source, lists[i][pos[i]].source);
    for (size_t i = 0; i < lists.size(); ++i)
      for (; pos[i] < lists[i].size() && lists[i][pos[i]].source == source; ++pos[i])
        out.push_back(lists[i][pos[i]]);
  }
  return out;
}

// Gives the same answer as searching the result of `bound_edges_of`, but builds no vector and
// stops at the first match. Names that are absent or bound to another kind of slot are passed
// over.
bool edge_bound_in_row(const Row& row, const std::vector<std::string>& names, uint64_t edge) {
  for (const std::string& name : names) {
    const Slot* s = row_get(row, name);
    if (!s) continue;
    if (s->kind() == SlotKind::EdgeId && s->edge_id() == edge) return true;
    if (s->kind() == SlotKind::EdgeIdList && holds(s->edge_ids(), edge)) return true;
  }
  return false;
}

// Repeats are kept, since the walks only test membership. `begin_row` collects the ids once per
// input row, so candidates need no further row lookups.
std::vector<uint64_t> bound_edges_of(const Row& row, const std::vector<std::string>& names) {
  std::vector<uint64_t> out;
  for (const std::string& name : names) {
    const Slot* s = row_get(row, name);
    if (!s) continue;
    if (s->kind() == SlotKind::EdgeId) out.push_back(s->edge_id());
    if (s->kind() == SlotKind::EdgeIdList)
      out.insert(out.end(), s->edge_ids().begin(), s->edge_ids().end());
  }
  return out;
}

TargetCheck target_check(const Row& row, std::string_view dst_var) {
  const Slot* s = row_get(row, dst_var);
  // The node of 0 is only a filler here and in the last return: `accepts` compares it under `Node`
  // alone, so a real node with id 0 still works as a target.
  if (!s) return {TargetRule::Any, 0};
  if (s->kind() == SlotKind::NodeId) return {TargetRule::Node, s->node_id()};
  return {TargetRule::None, 0};
}

std::vector<uint64_t> source_ids(const RowBatch& rows, std::string_view var) {
  std::vector<uint64_t> ids;
  ids.reserve(rows.size());
  for (const Row& row : rows) {
    const Slot* s = row_get(row, var);
    if (s && s->kind() == SlotKind::NodeId) ids.push_back(s->node_id());
  }
  // Rows bound to 7, 3, 7 give 3, 7: each node is fetched once, in the ascending order the fetch
  // requires.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace dadavid::cypher
