// The GroupedDegree leaf: per group of nodes, how many relationships lead
// to qualifying neighbours, counted on the adjacency snapshot in place of
// an aggregation over the matched pattern:
//
//   MATCH (g:G)-[:T]->(c:C) RETURN g.city, count(c)
//
// Every relationship of the type is met once, from its stored source; its
// group end (the source, or the target when grouping by the target) and
// its counted end pass their masks or it is not counted. Parallel
// relationships count each. Groups are the distinct values of the group
// keys over the group nodes that have a counted relationship (2 and 2.0
// share one group); with count(c.prop) a neighbour without the property
// counts 0, so such a group is still reported. With count(DISTINCT c) a
// group counts its distinct neighbours: parallel relationships, and a
// neighbour shared by two nodes of one group, count once. The rows come in the byte
// order of their key texts; the Sort and Limit above give the final order.
#include <algorithm>
#include <unordered_map>

#include "core/algo/distinct_neighbours.h"
#include "core/algo/node_masks.h"
#include "core/columns/column_reads.h"
#include "core/snapshot/rebuild.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/count_support.h"
#include "cypher/exec/row/count_window.h"
#include "cypher/exec/row/keyed_rows.h"
#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

using core::NodeMask;
using LP = LogicalPlan;

// The counted nodes a leaf or the counted filters allow; none when neither
// is given.
Result<std::optional<std::vector<uint64_t>>, std::string> counted_candidates(
    const LP::GroupedDegree& op, const PullContext& ctx) {
  std::optional<std::vector<uint64_t>> ids;
  if (op.counted_leaf) {
    RowBatch rows = DADAVID_TRY(eval_leaf(*op.counted_leaf, ctx));
    const std::string* variable = nullptr;
    if (const auto* scan = op.counted_leaf->get_if<LP::NodeIndexScan>()) variable = &scan->variable;
    if (const auto* scan = op.counted_leaf->get_if<LP::NodeRangeScan>()) variable = &scan->variable;
    if (!variable) return err(std::string("grouped-degree counted leaf must be an index scan"));
    NameSlot name(*variable);
    ids.emplace();
    for (const Row& row : rows)
      if (const Slot* s = name.get(row); s && s->kind() == SlotKind::NodeId)
        ids->push_back(s->node_id());
  }
  if (op.counted_filters.empty()) return ids;
  if (!op.counted_label) return err(std::string("grouped-degree counted filter requires a label"));
  NodeIdList allowed = DADAVID_TRY(vertex_filter_set(ctx, *op.counted_label, op.counted_filters));
  if (!ids) return std::optional<std::vector<uint64_t>>(std::move(allowed));
  std::erase_if(
      *ids, [&](uint64_t id) { return !std::binary_search(allowed.begin(), allowed.end(), id); });
  return ids;
}

struct GroupNodes {
  std::vector<uint64_t> ids;     // in snapshot row order
  std::vector<uint32_t> rows;    // the snapshot row of each id
  std::vector<uint64_t> counts;  // one per id
  // The walk that counted them; with count(DISTINCT c) it counts the union
  // of neighbours of a group of several nodes again.
  core::SnapshotPtr snap;
  core::TypeFilter type;
  std::optional<NodeMask> group_mask;
  std::optional<NodeMask> counted_mask;
};

// The walk of distinct neighbours from the group end of the hop.
core::NeighbourWalk distinct_walk(const LP::GroupedDegree& op, const GroupNodes& nodes) {
  return {nodes.type, op.group_is_dst, nodes.group_mask ? &*nodes.group_mask : nullptr,
          nodes.counted_mask ? &*nodes.counted_mask : nullptr};
}

// Per row, the relationships counted for it (into `counts`); the result
// flags the rows that met at least one.
Result<std::vector<uint8_t>, std::string> count_relationships(const LP::GroupedDegree& op,
                                                              const GroupNodes& walk,
                                                              const PullContext& ctx,
                                                              std::vector<uint64_t>& counts) {
  const core::CsrSnapshot& snap = *walk.snap;
  const size_t n = snap.node_count();
  const core::TypeFilter type = walk.type;
  const NodeMask* group = walk.group_mask ? &*walk.group_mask : nullptr;
  const NodeMask* counted = walk.counted_mask ? &*walk.counted_mask : nullptr;
  // The kernel counts, per row, the relationships whose near end (here the
  // group end) passes the first mask and whose far end passes the second.
  std::vector<uint8_t> flags(n, 0);
  counts.assign(n, 0);
  core::count_degrees(snap, n, type, op.group_is_dst, group, counted, flags, counts);

  if (op.counted_nonnull_prop) {
    // The counted ends met: the same walk seen from the other end.
    std::vector<uint8_t> met(n, 0);
    std::vector<uint64_t> scratch(n, 0);
    core::count_degrees(snap, n, type, !op.group_is_dst, counted, group, met, scratch);
    const auto members = DADAVID_TRY(
        core_text(core::property_presence_mask(ctx.graph, snap, met, *op.counted_nonnull_prop)));
    if (members) {
      std::fill(counts.begin(), counts.end(), 0);
      core::count_degrees_member_mask(snap, n, type, op.group_is_dst, group, counted, *members,
                                      counts);
    }
  }
  return flags;
}

Result<GroupNodes, std::string> count_group_nodes(
    const LP::GroupedDegree& op, const std::optional<std::vector<uint64_t>>& candidates,
    const PullContext& ctx) {
  const core::SnapshotPtr snap = DADAVID_TRY(core_text(core::reading_snapshot(ctx.graph)));
  const size_t n = snap->node_count();
  if (n == 0) return GroupNodes{};
  core::TypeFilter type;
  {
    core::GraphReadTxn txn = DADAVID_TRY(core_text(core::GraphReadTxn::begin(ctx.graph)));
    const auto filter = DADAVID_TRY(type_filter_of(txn, op.rel_type));
    if (!filter) return GroupNodes{};
    type = *filter;
  }
  const core::GraphStorage& store = ctx.graph.store();
  std::optional<NodeMask> group_mask =
      DADAVID_TRY(core_text(core::label_node_mask(n, store, *snap, op.group_label)));
  std::optional<NodeMask> counted_mask =
      op.counted_label == op.group_label
          ? group_mask
          : DADAVID_TRY(core_text(core::label_node_mask(n, store, *snap, op.counted_label)));
  if (candidates) {
    NodeMask allowed(n, 0);
    core::mark_ids(allowed, *snap, *candidates);
    if (counted_mask) {
      for (size_t r = 0; r < n; ++r) (*counted_mask)[r] &= allowed[r];
    } else {
      counted_mask = std::move(allowed);
    }
  }
  GroupNodes out;
  out.snap = snap;
  out.type = type;
  out.group_mask = std::move(group_mask);
  out.counted_mask = std::move(counted_mask);
  std::vector<uint8_t> flags;
  std::vector<uint64_t> counts;
  if (op.counted_distinct) {
    counts = core::distinct_neighbours_per_row(*snap, distinct_walk(op, out));
    flags.resize(n);
    for (size_t r = 0; r < n; ++r) flags[r] = counts[r] > 0;
  } else {
    flags = DADAVID_TRY(count_relationships(op, out, ctx, counts));
  }
  for (size_t r = 0; r < n; ++r) {
    if (!flags[r]) continue;
    out.ids.push_back(snap->node_ids[r]);
    out.rows.push_back(static_cast<uint32_t>(r));
    out.counts.push_back(counts[r]);
  }
  return out;
}

struct KeyColumns {
  std::vector<std::string> names;
  std::vector<DictColumn> columns;
};

// Each group key's values over the group nodes, dictionary-encoded so that
// numerically equal values share one code.
Result<KeyColumns, std::string> key_columns(const LP::GroupedDegree& op,
                                            const std::vector<uint64_t>& ids,
                                            const PullContext& ctx) {
  KeyColumns out;
  for (const ProjectionItem& item : op.group_by) {
    const auto* read = item.expression->get_if<Expr::Prop>();
    if (!read || read->key.empty())
      return err(std::string("grouped-degree group key must be a property read"));
    core::DictGather gathered =
        DADAVID_TRY(core_text(core::gather_node_property_dict(ctx.graph, ids, read->key)));
    out.names.push_back(projection_column_name(*item.expression, item.alias));
    out.columns.push_back(DictColumn{std::move(gathered.codes), std::move(gathered.values)});
  }
  out.columns = dictionary_encode_values(std::move(out.columns));
  return out;
}

struct Groups {
  std::vector<size_t> first_node;  // per group, the position of its first node
  std::vector<uint64_t> counts;
  std::vector<uint32_t> group_of;  // per node, its group
};

void add_to_group(Groups& g, size_t group, uint64_t add) {
  uint64_t& sum = g.counts[group];
  sum = sum > UINT64_MAX - add ? UINT64_MAX : sum + add;
}

Groups group_nodes(const GroupNodes& nodes, const KeyColumns& keys) {
  Groups g;
  if (keys.columns.size() == 1) {
    // One key: its dictionary code is the group, found in a table.
    const DictColumn& c = keys.columns[0];
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> group_of(c.dictionary.size(), kNone);
    for (size_t i = 0; i < nodes.ids.size(); ++i) {
      size_t& group = group_of[c.codes[i]];
      if (group == kNone) {
        group = g.counts.size();
        g.first_node.push_back(i);
        g.counts.push_back(0);
      }
      g.group_of.push_back(static_cast<uint32_t>(group));
      add_to_group(g, group, nodes.counts[i]);
    }
    return g;
  }
  std::unordered_map<std::string, size_t> code_of;
  std::string key;
  for (size_t i = 0; i < nodes.ids.size(); ++i) {
    key.clear();
    for (const DictColumn& c : keys.columns)
      key.append(reinterpret_cast<const char*>(&c.codes[i]), sizeof(uint32_t));
    auto [it, fresh] = code_of.try_emplace(key, g.counts.size());
    if (fresh) {
      g.first_node.push_back(i);
      g.counts.push_back(0);
    }
    g.group_of.push_back(static_cast<uint32_t>(it->second));
    add_to_group(g, it->second, nodes.counts[i]);
  }
  return g;
}

// count(DISTINCT c) of a group of several nodes is the size of the union of
// their neighbours, not the sum of their counts: those groups are counted
// again, their members walked together.
void count_distinct_unions(const LP::GroupedDegree& op, const GroupNodes& nodes, Groups& g) {
  std::vector<uint32_t> members_of(g.counts.size(), 0);
  for (uint32_t group : g.group_of) ++members_of[group];
  std::vector<uint32_t> shared;  // the groups of several nodes
  std::vector<uint32_t> slot(g.counts.size(), UINT32_MAX);
  for (uint32_t group = 0; group < members_of.size(); ++group)
    if (members_of[group] > 1) {
      slot[group] = static_cast<uint32_t>(shared.size());
      shared.push_back(group);
    }
  if (shared.empty()) return;
  std::vector<uint64_t> offsets(shared.size() + 1, 0);
  for (size_t k = 0; k < shared.size(); ++k) offsets[k + 1] = offsets[k] + members_of[shared[k]];
  std::vector<uint32_t> members(offsets.back());
  std::vector<uint64_t> next(offsets.begin(), offsets.end() - 1);
  for (size_t i = 0; i < nodes.rows.size(); ++i)
    if (const uint32_t k = slot[g.group_of[i]]; k != UINT32_MAX) members[next[k]++] = nodes.rows[i];
  const std::vector<uint64_t> unions =
      core::distinct_neighbours_per_set(*nodes.snap, distinct_walk(op, nodes), offsets, members);
  for (size_t k = 0; k < shared.size(); ++k) g.counts[shared[k]] = unions[k];
}

}  // namespace

LeafRows eval_grouped_degree(const LP::GroupedDegree& op, const PullContext& ctx) {
  const auto candidates = DADAVID_TRY(counted_candidates(op, ctx));
  const GroupNodes nodes = DADAVID_TRY(count_group_nodes(op, candidates, ctx));
  const KeyColumns keys = DADAVID_TRY(key_columns(op, nodes.ids, ctx));
  Groups groups = group_nodes(nodes, keys);
  if (op.counted_distinct) count_distinct_unions(op, nodes, groups);

  std::vector<size_t> selected;
  std::optional<std::vector<size_t>> window;
  if (op.count_window) window = top_k_by_count(groups.counts, *op.count_window);
  if (window) {
    selected = std::move(*window);
  } else {
    for (size_t g = 0; g < groups.counts.size(); ++g) selected.push_back(g);
  }

  std::vector<KeyedRow> keyed;
  keyed.reserve(selected.size());
  for (size_t g : selected) {
    Row row = new_row(ctx.schema);
    std::string key;
    for (size_t c = 0; c < keys.columns.size(); ++c) {
      const DictColumn& column = keys.columns[c];
      const Value& v = column.dictionary[column.codes[groups.first_node[g]]];
      if (c) key.push_back('\0');
      append_number_key(key, v);
      row_set(row, keys.names[c], Slot(clone_value(v)));
    }
    row_set(row, op.output, Slot(Value(groups.counts[g])));
    keyed.emplace_back(std::move(key), std::move(row));
  }
  sort_keyed_rows(keyed);
  return collect_rows_from_keyed(std::move(keyed));
}

}  // namespace dadavid::cypher
