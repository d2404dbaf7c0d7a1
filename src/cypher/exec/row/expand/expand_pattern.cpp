// One Expand over one input batch: the adjacency fetched up front, then the
// rows walked one by one, resumably, so the caller takes the output a batch
// at a time.
//
// Variable-length walks go depth first, one path length at a time: all
// paths of length d are exactly the depth-first walks cut at depth d, met in
// the order of their parents and then of the adjacency lists, which is the
// breadth-first order of lengths. Holding one path per row instead of a
// whole frontier keeps memory flat however many paths a dense graph has; the
// walk ends at the first length no path reaches.
#include <algorithm>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "cypher/eval/eval_context.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/expand/expand_support.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

constexpr std::string_view kPathPrefix = "_path_";

Result<Value, std::string> node_value_of(ExpandCursor& c, const EvalEnv& env, uint64_t id) {
  if (auto it = c.node_values.find(id); it != c.node_values.end()) return it->second;
  const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
  Value v = DADAVID_TRY(make_node_value(*s, id));
  c.node_values.emplace(id, v);
  return v;
}

Result<Value, std::string> edge_value_of(ExpandCursor& c, const EvalEnv& env, uint64_t id) {
  if (auto it = c.edge_values.find(id); it != c.edge_values.end()) return it->second;
  const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
  Value v = DADAVID_TRY(make_edge_value(*s, id));
  c.edge_values.emplace(id, v);
  return v;
}

// The path that ended at the source, or just the source node.
Result<void, std::string> load_prefix(ExpandCursor& c, const EvalEnv& env, const Row& row) {
  ExpandWalk& w = c.walk;
  w.prefix_nodes.clear();
  w.prefix_rels.clear();
  const Slot* s = row_get(row, c.src_path_name);
  if (s && s->kind() == SlotKind::Value && has_marker(s->value(), kPathMarker)) {
    const Value* nodes = map_get(s->value(), "nodes");
    const Value* rels = map_get(s->value(), "relationships");
    if (nodes && nodes->is_array()) w.prefix_nodes = nodes->as_array();
    if (rels && rels->is_array()) w.prefix_rels = rels->as_array();
  }
  if (w.prefix_nodes.empty())
    w.prefix_nodes.push_back(DADAVID_TRY(node_value_of(c, env, w.source)));
  return {};
}

Value path_of(std::vector<Value> nodes, std::vector<Value> rels) {
  return path_value(Value::array(std::move(nodes)), Value::array(std::move(rels)));
}

// The nodes a breadth-first search from the walk's source reaches within
// the hop's bounds (a minimum of 0 or 1), each once, nearest first. With a
// minimum of 1 the source counts only when some cycle leads back to it.
void reach_from(const AdjacencyMap& adjacency, const ExpandHop& hop, ExpandWalk& w) {
  w.reached.clear();
  w.next_reached = 0;
  w.seen.clear();
  if (hop.min_hops == 0) {
    w.seen.insert(w.source);
    w.reached.push_back(w.source);
  }
  size_t level_begin = w.reached.size();
  std::vector<uint64_t> frontier{w.source};
  for (uint64_t depth = 1; depth <= hop.max_hops && !frontier.empty(); ++depth) {
    for (uint64_t node : frontier)
      for (const HopPair& p : adjacency.find(node))
        if (w.seen.insert(p.neighbour).second) w.reached.push_back(p.neighbour);
    frontier.assign(w.reached.begin() + static_cast<std::ptrdiff_t>(level_begin), w.reached.end());
    level_begin = w.reached.size();
  }
}

// Sets up the walk of the cursor's current row; false when the row has no
// node to start from (or, for one hop, no relationship at all).
Result<bool, std::string> begin_row(ExpandCursor& c, const EvalEnv& env, const ExpandHop& hop) {
  const Row& row = c.rows[c.row];
  const Slot* src = row_get(row, hop.src_var);
  if (!src || src->kind() != SlotKind::NodeId) return false;
  ExpandWalk& w = c.walk;
  w.source = src->node_id();
  w.pairs = c.adjacency.find(w.source);
  if (hop.single_hop() && w.pairs.empty()) return false;
  w.target = target_check(row, hop.dst_var);
  w.bound_edges = bound_edges_of(row, hop.unique_rels);
  if (hop.needs_path) DADAVID_TRY(load_prefix(c, env, row));
  w.next_pair = 0;
  if (hop.reachable_only) {
    reach_from(c.adjacency, hop, w);
  } else if (!hop.single_hop()) {
    w.zero_length_done = hop.min_hops != 0;
    w.depth_limit = std::max<uint64_t>(1, hop.min_hops);
    w.reached_limit = false;
    w.stack.assign(1, WalkFrame{w.source, 0});
    w.edges.clear();
    if (hop.needs_path) {
      w.path_nodes = w.prefix_nodes;
      w.path_rels = w.prefix_rels;
    }
  }
  w.active = true;
  return true;
}

struct Binders {
  explicit Binders(const ExpandCursor& c, const ExpandHop& hop)
      : rel(hop.rel_var), dst(hop.dst_var), path(c.dst_path_name) {}
  NameSlot rel;
  NameSlot dst;
  NameSlot path;
};

// Output rows of a single hop into `out`, until it holds `max` rows or the
// source's list is done (then true).
Result<bool, std::string> fill_single(ExpandCursor& c, const EvalEnv& env, const ExpandHop& hop,
                                      Binders& b, size_t max, RowBatch& out) {
  ExpandWalk& w = c.walk;
  const std::span<const HopPair> pairs = w.pairs;
  while (w.next_pair < pairs.size()) {
    if (out.size() >= max) return false;
    const HopPair p = pairs[w.next_pair++];
    if (holds(w.bound_edges, p.edge) || !w.target.accepts(p.neighbour)) continue;
    // The last pair of the list takes the input row itself.
    if (w.next_pair == pairs.size()) {
      out.push_back(std::move(c.rows[c.row]));
    } else {
      out.push_back(c.rows[c.row]);  // a copy of ids: no property is read
    }
    Row& row = out.back();
    if (!hop.rel_var.empty())
      b.rel.set(row, hop.is_var_length ? Slot(EdgeIdList{p.edge}) : Slot::edge(p.edge));
    b.dst.set(row, Slot::node(p.neighbour));
    if (hop.needs_path) {
      std::vector<Value> nodes = w.prefix_nodes;
      std::vector<Value> rels = w.prefix_rels;
      rels.push_back(DADAVID_TRY(edge_value_of(c, env, p.edge)));
      nodes.push_back(DADAVID_TRY(node_value_of(c, env, p.neighbour)));
      b.path.set(row, Slot(path_of(std::move(nodes), std::move(rels))));
    }
  }
  return true;
}

// Appends the row of the path ending at `end`, made in place in `out`.
void emit_path(ExpandCursor& c, const ExpandHop& hop, Binders& b, uint64_t end, RowBatch& out) {
  const ExpandWalk& w = c.walk;
  out.push_back(c.rows[c.row]);
  Row& row = out.back();
  b.dst.set(row, Slot::node(end));
  if (!hop.rel_var.empty()) {
    if (hop.reversed_walk) {
      b.rel.set(row, Slot(EdgeIdList(w.edges.rbegin(), w.edges.rend())));
    } else {
      b.rel.set(row, Slot(EdgeIdList(w.edges)));
    }
  }
  if (hop.needs_path) b.path.set(row, Slot(path_of(w.path_nodes, w.path_rels)));
}

void pop_frame(ExpandWalk& w, bool needs_path) {
  w.stack.pop_back();
  w.edges.pop_back();
  if (needs_path) {
    w.path_nodes.pop_back();
    w.path_rels.pop_back();
  }
}

// Appends the next reached node's row to `out`; false when none is left.
bool next_reachable(ExpandCursor& c, const ExpandHop& hop, Binders& b, RowBatch& out) {
  ExpandWalk& w = c.walk;
  while (w.next_reached < w.reached.size()) {
    const uint64_t end = w.reached[w.next_reached++];
    if (!w.target.accepts(end)) continue;
    emit_path(c, hop, b, end, out);
    return true;
  }
  return false;
}

// Appends the next output row of a variable-length walk to `out`; false
// when the row's walk is over.
Result<bool, std::string> next_var_length(ExpandCursor& c, const EvalEnv& env, const ExpandHop& hop,
                                          Binders& b, RowBatch& out) {
  ExpandWalk& w = c.walk;
  if (!w.zero_length_done) {
    w.zero_length_done = true;
    if (w.target.accepts(w.source)) {
      emit_path(c, hop, b, w.source, out);
      return true;
    }
  }
  if (w.depth_limit > hop.max_hops) return false;
  while (!w.stack.empty()) {
    const size_t depth = w.stack.size() - 1;
    if (depth == w.depth_limit) {
      w.reached_limit = true;
      const uint64_t end = w.stack.back().node;
      const bool accepted = w.target.accepts(end);
      if (accepted) emit_path(c, hop, b, end, out);
      pop_frame(w, hop.needs_path);
      if (accepted) return true;
      continue;
    }
    WalkFrame& top = w.stack.back();
    std::span<const HopPair> pairs = c.adjacency.find(top.node);
    bool pushed = false;
    while (top.next < pairs.size()) {
      const HopPair p = pairs[top.next++];
      if (holds(w.edges, p.edge) || holds(w.bound_edges, p.edge)) continue;
      if (hop.needs_path) {
        w.path_rels.push_back(DADAVID_TRY(edge_value_of(c, env, p.edge)));
        w.path_nodes.push_back(DADAVID_TRY(node_value_of(c, env, p.neighbour)));
      }
      w.edges.push_back(p.edge);
      w.stack.push_back(WalkFrame{p.neighbour, 0});
      pushed = true;
      break;
    }
    if (pushed) continue;
    if (depth > 0) {
      pop_frame(w, hop.needs_path);
      continue;
    }
    // Every path of this length has been met: go one longer, unless none
    // reached this length or it is the longest asked for.
    if (!w.reached_limit || w.depth_limit == hop.max_hops) break;
    ++w.depth_limit;
    w.reached_limit = false;
    top.next = 0;
  }
  w.stack.clear();
  return false;
}

// Drops from `lists` the relationships that fail a test, each relationship
// evaluated once however often it is listed.
Result<void, std::string> keep_passing_edges(const EvalEnv& env, const std::vector<EdgeTest>& tests,
                                             NeighbourLists& lists) {
  std::unordered_map<uint64_t, bool> passes;
  Row row;
  const auto pass = [&](uint64_t edge) -> Result<bool, std::string> {
    if (auto it = passes.find(edge); it != passes.end()) return it->second;
    bool ok = true;
    for (const EdgeTest& t : tests) {
      row_set(row, t.variable, Slot::edge(edge));
      const Value v = DADAVID_TRY(eval_expr_row(env, row, *t.predicate));
      if (!(v.is_bool() && v.as_bool())) {
        ok = false;
        break;
      }
    }
    passes.emplace(edge, ok);
    return ok;
  };
  for (std::vector<HopEdge>& list : lists) {
    size_t kept = 0;
    for (const HopEdge& e : list)
      if (DADAVID_TRY(pass(e.edge))) list[kept++] = e;
    list.resize(kept);
  }
  return {};
}

}  // namespace

Result<ExpandCursor, std::string> start_expand(const EvalEnv& env, RowBatch rows,
                                               const ExpandHop& hop) {
  const core::GraphHandle& graph = *env.graph;
  ExpandCursor c;
  c.src_path_name = std::string(kPathPrefix) + hop.src_var;
  c.dst_path_name = std::string(kPathPrefix) + hop.dst_var;
  std::vector<uint64_t> frontier = source_ids(rows, hop.src_var);
  c.rows = std::move(rows);
  std::vector<bool> directions;
  if (hop.is_undirected) {
    directions = {false, true};
  } else {
    directions = {hop.is_incoming};
  }
  const uint64_t levels = hop.single_hop() ? 1 : hop.max_hops;
  std::unordered_set<uint64_t> visited(frontier.begin(), frontier.end());
  for (uint64_t level = 1; level <= levels && !frontier.empty(); ++level) {
    NeighbourLists lists;
    for (bool incoming : directions)
      DADAVID_TRY(fetch_neighbour_lists(graph, frontier, hop.rel_type, incoming, lists));
    if (!hop.edge_tests.empty()) DADAVID_TRY(keep_passing_edges(env, hop.edge_tests, lists));
    add_neighbour_lists(c.adjacency, lists);
    if (level == levels) break;
    frontier = new_neighbours(lists, &visited);
  }
  return c;
}

Result<void, std::string> expand_more(ExpandCursor& c, const EvalEnv& env, const ExpandHop& hop,
                                      size_t max, RowBatch& out) {
  Binders b(c, hop);
  while (out.size() < max && !c.done()) {
    if (!c.walk.active && !DADAVID_TRY(begin_row(c, env, hop))) {
      ++c.row;
      continue;
    }
    bool row_done = false;
    if (hop.reachable_only) {
      row_done = !next_reachable(c, hop, b, out);
    } else if (hop.single_hop()) {
      row_done = DADAVID_TRY(fill_single(c, env, hop, b, max, out));
    } else {
      row_done = !DADAVID_TRY(next_var_length(c, env, hop, b, out));
    }
    if (row_done) {
      c.walk.active = false;
      ++c.row;
    }
  }
  return {};
}

Result<RowBatch, std::string> expand_pattern(const EvalEnv& env, RowBatch rows,
                                             const ExpandHop& hop) {
  if (!env.graph) return err(std::string(msg::kNoGraph));
  ExpandCursor c = DADAVID_TRY(start_expand(env, std::move(rows), hop));
  RowBatch out;
  DADAVID_TRY(expand_more(c, env, hop, std::numeric_limits<size_t>::max(), out));
  return out;
}

}  // namespace dadavid::cypher
