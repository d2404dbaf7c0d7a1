// The PathCount leaf: the number of directed chains (a)-[r1]->(b) or
// (a)-[r1]->(b)-[r2]->(c) with optional types per hop and labels and
// index-backed filters per vertex, counted on the adjacency snapshot from
// byte masks over its rows; one row holding the count. Two hops count, per
// middle row, in x out minus the self-loops that would be both hops (one
// relationship is never used twice), on up to four threads for a large
// snapshot. An unknown type or an empty graph counts 0. The DISTINCT form
// counts the last vertices two hops reach out of the anchor seek's nodes
// (or of every first vertex), each once.
#include <map>

#include "core/algo/node_masks.h"
#include "core/snapshot/rebuild.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/count_support.h"
#include "cypher/exec/row/leaf.h"

namespace dadavid::cypher {
namespace {

using core::NodeMask;

// Per vertex, the filter set of its predicates, or none without any.
Result<std::vector<std::optional<NodeIdList>>, std::string> filter_sets(
    const LogicalPlan::PathCount& op, const PullContext& ctx) {
  std::vector<std::optional<NodeIdList>> sets(op.vertex_filters.size());
  for (size_t p = 0; p < op.vertex_filters.size(); ++p) {
    if (op.vertex_filters[p].empty()) continue;
    const OptionalText* label = p < op.labels.size() ? &op.labels[p] : nullptr;
    if (!label || !*label) return err(std::string("path-count vertex filter requires a label"));
    sets[p] = DADAVID_TRY(vertex_filter_set(ctx, **label, op.vertex_filters[p]));
  }
  return sets;
}

// The mask of each vertex: its label's rows, ANDed with its filter set;
// absent when neither restricts it. A label named twice is read once, and
// a label every node of the snapshot carries (its count, read in the
// query's transaction like the snapshot, is the node count) not at all.
Result<std::vector<std::optional<NodeMask>>, std::string> vertex_masks(
    const LogicalPlan::PathCount& op, const std::vector<std::optional<NodeIdList>>& sets,
    const core::CsrSnapshot& snap, const PullContext& ctx) {
  const size_t vertices = op.rel_types.size() + 1;
  const size_t n = snap.node_count();
  std::vector<std::optional<NodeMask>> masks(vertices);
  std::map<std::string, NodeMask> by_label;
  for (size_t p = 0; p < vertices && p < op.labels.size(); ++p) {
    if (!op.labels[p]) continue;
    if (DADAVID_TRY(core_text(core::label_covers_snapshot(ctx.graph.store(), snap, *op.labels[p]))))
      continue;
    auto it = by_label.find(*op.labels[p]);
    if (it == by_label.end()) {
      auto mask =
          DADAVID_TRY(core_text(core::label_node_mask(n, ctx.graph.store(), snap, op.labels[p])));
      it = by_label.emplace(*op.labels[p], std::move(*mask)).first;
    }
    masks[p] = it->second;
  }
  for (size_t p = 0; p < vertices && p < sets.size(); ++p) {
    if (!sets[p]) continue;
    NodeMask filter(n, 0);
    core::mark_ids(filter, snap, *sets[p]);
    if (masks[p]) {
      for (size_t r = 0; r < n; ++r) (*masks[p])[r] &= filter[r];
    } else {
      masks[p] = std::move(filter);
    }
  }
  return masks;
}

const NodeMask* mask_at(const std::vector<std::optional<NodeMask>>& masks, size_t p) {
  return p < masks.size() && masks[p] ? &*masks[p] : nullptr;
}

bool admitted(const NodeMask* mask, size_t row) {
  return !mask || (*mask)[row] == 1;
}

// The rows the paths start from: the anchor seek's nodes (each as often as
// it finds it) or every row, kept where the first vertex's mask allows.
Result<std::vector<uint32_t>, std::string> anchor_rows(const LogicalPlan::PathCount& op,
                                                       const core::CsrSnapshot& snap,
                                                       const NodeMask* first,
                                                       const PullContext& ctx) {
  std::vector<uint32_t> rows;
  if (op.anchor_leaf) {
    for (uint64_t id : DADAVID_TRY(eval_node_leaf(*op.anchor_leaf, ctx)))
      if (auto row = snap.id_to_index.find(id); row && admitted(first, *row))
        rows.push_back(static_cast<uint32_t>(*row));
    return rows;
  }
  for (uint32_t r = 0; r < snap.node_count(); ++r)
    if (admitted(first, r)) rows.push_back(r);
  return rows;
}

uint64_t one_hop_count(const core::CsrSnapshot& snap, core::TypeFilter type, const NodeMask* from,
                       const NodeMask* to) {
  uint64_t count = 0;
  for (size_t a = 0; a < snap.node_count(); ++a) {
    if (!admitted(from, a)) continue;
    for (uint64_t p = snap.out_offsets[a]; p < snap.out_offsets[a + 1]; ++p)
      if (type.passes(snap.out_types[p]) && admitted(to, snap.out_targets[p])) ++count;
  }
  return count;
}

Result<uint64_t, std::string> path_count(const LogicalPlan::PathCount& op, const PullContext& ctx) {
  const auto sets = DADAVID_TRY(filter_sets(op, ctx));
  std::vector<core::TypeFilter> types;
  {
    core::GraphReadTxn txn = DADAVID_TRY(core_text(core::GraphReadTxn::begin(ctx.graph)));
    for (const OptionalText& name : op.rel_types) {
      const auto type = DADAVID_TRY(type_filter_of(txn, name));
      if (!type) return uint64_t{0};
      types.push_back(*type);
    }
  }
  if (types.empty()) return uint64_t{0};
  const core::SnapshotPtr snap = DADAVID_TRY(core_text(core::reading_snapshot(ctx.graph)));
  if (snap->node_count() == 0) return uint64_t{0};
  const auto masks = DADAVID_TRY(vertex_masks(op, sets, *snap, ctx));
  if (types.size() == 1)
    return one_hop_count(*snap, types[0], mask_at(masks, 0), mask_at(masks, 1));

  core::PathCountSpec spec;
  spec.first_hop = types[0];
  spec.second_hop = types[1];
  spec.snapshot = snap.get();
  spec.masks = {mask_at(masks, 0), mask_at(masks, 1), mask_at(masks, 2)};
  if (op.distinct_last) {
    const std::vector<uint32_t> anchors = DADAVID_TRY(anchor_rows(op, *snap, spec.masks[0], ctx));
    return core::count_two_hop_distinct_ends(spec, anchors);
  }
  return count_two_hop_paths(spec, path_count_workers(*snap, ctx.graph.thread_count->load()));
}

}  // namespace

LeafRows eval_path_count(const LogicalPlan::PathCount& op, const PullContext& ctx) {
  const uint64_t count = DADAVID_TRY(path_count(op, ctx));
  return count_row(op.output, count, ctx);
}

}  // namespace dadavid::cypher
