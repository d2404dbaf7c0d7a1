// The PathCount leaf: the number of directed chains (a)-[r1]->(b) or
// (a)-[r1]->(b)-[r2]->(c) with optional types per hop and labels and
// index-backed filters per vertex, counted on the adjacency snapshot from
// byte masks over its rows; one row holding the count. Two hops count, per
// middle row, in x out minus the self-loops that would be both hops (one
// relationship is never used twice), on up to four threads for a large
// snapshot. An unknown type or an empty graph counts 0. The DISTINCT form
// counts the last vertices two hops reach out of the anchor seek's nodes
// (or of every first vertex), each once.
#include <algorithm>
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

// Which of `rows` vertex p admits: its label, probed in the label index for
// these nodes alone (unless every node carries it), and its filter set.
Result<std::vector<uint8_t>, std::string> probe_vertex(const LogicalPlan::PathCount& op, size_t p,
                                                       const std::optional<NodeIdList>& set,
                                                       const core::CsrSnapshot& snap,
                                                       std::span<const uint32_t> rows,
                                                       const PullContext& ctx) {
  std::vector<uint8_t> keep(rows.size(), 1);
  std::vector<uint64_t> ids;
  ids.reserve(rows.size());
  for (uint32_t r : rows) ids.push_back(snap.node_ids[r]);
  const OptionalText& label = p < op.labels.size() ? op.labels[p] : OptionalText{};
  if (label &&
      !DADAVID_TRY(core_text(core::label_covers_snapshot(ctx.graph.store(), snap, *label)))) {
    const core::NodeMask mask =
        DADAVID_TRY(core_text(core::label_mask_for_rows(ctx.graph.store(), snap, *label, rows)));
    for (size_t i = 0; i < rows.size(); ++i) keep[i] = mask[rows[i]];
  }
  if (set)
    for (size_t i = 0; i < ids.size(); ++i)
      keep[i] &= std::binary_search(set->begin(), set->end(), ids[i]);
  return keep;
}

// count(DISTINCT v2) out of an anchor seek: a frontier from the nodes it
// finds (each as often as found), whose few middle and end rows are tested
// one by one rather than through masks over every row of the snapshot.
Result<uint64_t, std::string> anchored_distinct_ends(
    const LogicalPlan::PathCount& op, const std::vector<std::optional<NodeIdList>>& sets,
    const core::PathCountSpec& spec, const PullContext& ctx) {
  const core::CsrSnapshot& snap = *spec.snapshot;
  auto set_of = [&](size_t p) -> const std::optional<NodeIdList>& {
    static const std::optional<NodeIdList> kNone;
    return p < sets.size() ? sets[p] : kNone;
  };
  std::vector<uint32_t> anchors;
  for (uint64_t id : DADAVID_TRY(eval_node_leaf(*op.anchor_leaf, ctx))) {
    const auto row = snap.id_to_index.find(id);
    const std::optional<NodeIdList>& set = set_of(0);
    if (row && (!set || std::binary_search(set->begin(), set->end(), id)))
      anchors.push_back(static_cast<uint32_t>(*row));
  }
  std::vector<core::TwoHopMiddle> middles = core::two_hop_middles(spec, anchors);
  std::vector<uint32_t> rows;
  for (const core::TwoHopMiddle& m : middles) rows.push_back(m.row);
  const std::vector<uint8_t> keep_middle =
      DADAVID_TRY(probe_vertex(op, 1, set_of(1), snap, rows, ctx));
  size_t kept = 0;
  for (size_t i = 0; i < middles.size(); ++i)
    if (keep_middle[i]) middles[kept++] = middles[i];
  middles.resize(kept);
  const std::vector<uint32_t> ends = core::two_hop_ends(spec, middles);
  const std::vector<uint8_t> keep_end =
      DADAVID_TRY(probe_vertex(op, 2, set_of(2), snap, ends, ctx));
  return static_cast<uint64_t>(std::count(keep_end.begin(), keep_end.end(), uint8_t{1}));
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
  if (op.distinct_last && op.anchor_leaf && types.size() == 2) {
    core::PathCountSpec spec{types[0], types[1], snap.get(), {}};
    return anchored_distinct_ends(op, sets, spec, ctx);
  }
  const auto masks = DADAVID_TRY(vertex_masks(op, sets, *snap, ctx));
  if (types.size() == 1)
    return one_hop_count(*snap, types[0], mask_at(masks, 0), mask_at(masks, 1));

  core::PathCountSpec spec;
  spec.first_hop = types[0];
  spec.second_hop = types[1];
  spec.snapshot = snap.get();
  spec.masks = {mask_at(masks, 0), mask_at(masks, 1), mask_at(masks, 2)};
  if (op.distinct_last) {
    std::vector<uint32_t> anchors;
    for (uint32_t r = 0; r < snap->node_count(); ++r)
      if (admitted(spec.masks[0], r)) anchors.push_back(r);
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
