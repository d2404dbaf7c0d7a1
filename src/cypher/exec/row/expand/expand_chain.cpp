// Fused chains of single hops.
#include "cypher/exec/row/expand/expand_chain.h"

#include <algorithm>
#include <span>

#include "cypher/exec/row/expand/expand_support.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/row_names.h"

namespace dadavid::cypher {
namespace {

// Expands several single hops as one depth-first walk, building a row only for a finished walk.
// `start_chain` fetches the adjacency of each hop for the whole batch; `chain_more` then takes the
// input rows in turn, letting `begin_row` set up the checks and the stack and `next_walk` yield
// one walk per call. The cursor keeps its place between calls, so output can stop in the middle of
// a row and go on later. The steps must not be empty and must stay the same throughout.
bool begin_row(ChainCursor& c, const std::vector<ExpandStep>& steps) {
  const Row& row = c.rows[c.row];
  const Slot* src = row_get(row, steps[0].src_var);
  if (!src || src->kind() != SlotKind::NodeId) return false;
  c.targets.clear();
  c.bound_edges.clear();
  for (const ExpandStep& step : steps) {
    c.targets.push_back(target_check(row, step.dst_var));
    c.bound_edges.push_back(bound_edges_of(row, step.unique_rels));
  }
  // The stack holds one frame more than `chosen`: frame d is the node reached after d hops, and
  // `chosen[j]` is the pair taken by hop j.
  c.stack.assign(1, WalkFrame{src->node_id(), 0});
  c.chosen.clear();
  c.row_active = true;
  return true;
}

// Whether the relationship of an earlier hop whose variable step `d` must
// stay distinct from already uses `edge`.
bool used_earlier(const ChainCursor& c, const std::vector<ExpandStep>& steps, size_t d,
                  uint64_t edge) {
  // Repeating a relationship is refused only if step d lists the earlier hop's variable among its
  // unique names.
  for (size_t j = 0; j < d; ++j) {
    if (c.chosen[j].edge != edge) continue;
    const auto& names = steps[d].unique_rels;
    if (std::find(names.begin(), names.end(), steps[j].rel_var) != names.end()) return true;
  }
  return false;
}

// The next finished walk of the current row; none when the row is done.
std::optional<Row> next_walk(ChainCursor& c, const std::vector<ExpandStep>& steps,
                             std::vector<NameSlot>& rels, std::vector<NameSlot>& dsts) {
  const size_t n = steps.size();
  while (!c.stack.empty()) {
    const size_t d = c.stack.size() - 1;
    if (d == n) {
      Row out = clone_row(c.rows[c.row]);
      for (size_t j = 0; j < n; ++j) {
        if (!steps[j].rel_var.empty()) rels[j].set(out, Slot::edge(c.chosen[j].edge));
        dsts[j].set(out, Slot::node(c.chosen[j].neighbour));
      }
      // Only the last hop is undone. The frame below has already moved past that pair, so the next
      // call tries the one after it.
      c.stack.pop_back();
      c.chosen.pop_back();
      return out;
    }
    WalkFrame& top = c.stack.back();
    std::span<const HopPair> pairs = c.levels[d].find(top.node);
    bool pushed = false;
    while (top.next < pairs.size()) {
      const HopPair p = pairs[top.next++];
      if (!c.targets[d].accepts(p.neighbour) || holds(c.bound_edges[d], p.edge) ||
          used_earlier(c, steps, d, p.edge))
        continue;
      c.chosen.push_back(p);
      // This may reallocate the stack and leave `top` dangling, so the loop ends without touching
      // it again.
      c.stack.push_back(WalkFrame{p.neighbour, 0});
      pushed = true;
      break;
    }
    if (pushed) continue;
    c.stack.pop_back();
    // The bottom frame is the source node, which no pair led to.
    if (d > 0) c.chosen.pop_back();
  }
  return std::nullopt;
}

}  // namespace

Result<ChainCursor, std::string> start_chain(const core::GraphHandle& graph, RowBatch rows,
                                             const std::vector<ExpandStep>& steps) {
  ChainCursor c;
  // The ids are read before the rows are moved into the cursor.
  std::vector<uint64_t> frontier = source_ids(rows, steps[0].src_var);
  c.rows = std::move(rows);
  c.levels.resize(steps.size());
  // Once a frontier is empty the remaining levels stay empty, and lookups in them find no pairs.
  for (size_t i = 0; i < steps.size() && !frontier.empty(); ++i) {
    NeighbourLists lists;
    DADAVID_TRY(
        fetch_neighbour_lists(graph, frontier, steps[i].rel_type, steps[i].is_incoming, lists));
    add_neighbour_lists(c.levels[i], lists);
    if (i + 1 < steps.size()) frontier = new_neighbours(lists, nullptr);
  }
  return c;
}

void chain_more(ChainCursor& c, const std::vector<ExpandStep>& steps, size_t max, RowBatch& out) {
  std::vector<NameSlot> rels, dsts;
  for (const ExpandStep& s : steps) {
    rels.emplace_back(s.rel_var);
    dsts.emplace_back(s.dst_var);
  }
  // `max` bounds the total size of `out`, rows already in it included.
  while (out.size() < max && !c.done()) {
    if (!c.row_active && !begin_row(c, steps)) {
      ++c.row;
      continue;
    }
    if (std::optional<Row> row = next_walk(c, steps, rels, dsts)) {
      out.push_back(std::move(*row));
    } else {
      c.row_active = false;
      ++c.row;
    }
  }
}

}  // namespace dadavid::cypher
