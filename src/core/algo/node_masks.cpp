// Label and property masks and the degree-count walks.
#include "core/algo/node_masks.h"

#include <algorithm>

#include "core/columns/column_build.h"
#include "core/columns/column_reads.h"
#include "core/store/reads.h"

namespace dadavid::core {

namespace {

// Builds byte masks over snapshot rows from labels and properties, and counts edges per row under
// such masks. Both counting functions share one walk over the out-edges, which maps each edge to a
// counted end and a far end and calls back for those that pass. With incoming set, the stored edge
// 3 to 7 is counted at row 7 with far end 3. Masks and outputs are indexed by row, so they must be
// sized for every row an edge can touch.
template <class Count>
void walk_edges(const CsrSnapshot& snap, size_t rows, TypeFilter filter, bool incoming,
                const NodeMask* counted_mask, const NodeMask* far_mask, Count count) {
  // The mask of the source end is tested once per row rather than per
  // edge: a row it excludes contributes nothing.
  const NodeMask* source_mask = incoming ? far_mask : counted_mask;
  // `rows` limits the source end only; a target may lie beyond it, so for incoming counts the
  // outputs must cover the target rows too.
  for (size_t s = 0; s < rows; ++s) {
    if (source_mask && (*source_mask)[s] != 1) continue;
    for (uint64_t p = snap.out_offsets[s]; p < snap.out_offsets[s + 1]; ++p) {
      if (!filter.passes(snap.out_types[p])) continue;
      const size_t t = snap.out_targets[p];
      const size_t counted = incoming ? t : s;
      const size_t far = incoming ? s : t;
      // One of these two tests repeats the source test made above; the other is the one that
      // checks the target end.
      if (counted_mask && (*counted_mask)[counted] != 1) continue;
      if (far_mask && (*far_mask)[far] != 1) continue;
      count(counted, far);
    }
  }
}

// A JSON null counts as no value, while false, 0 or an empty string counts as one.
bool has_value(const json::Value* v) {
  return v && !v->is_null();
}

}  // namespace

CoreResult<bool> label_covers_snapshot(const GraphStorage& s, const CsrSnapshot& snap,
                                       std::string_view label) {
  return DADAVID_TRY(label_node_count(s, label)) == snap.node_count();
}

// For a label on 1000 nodes, 100 rows are probed (800 is below 1000) and 125 rows cause a whole
// read (1000 is not). In the probed case rows that were not asked for stay 0 even if their node
// has the label, so the result must not be reused for other rows.
CoreResult<NodeMask> label_mask_for_rows(const GraphStorage& s, const CsrSnapshot& snap,
                                         const std::string& label, std::span<const uint32_t> rows) {
  // A probe is a tree descent, a whole read a step per entry: probing pays
  // while the rows are under an eighth of the label's nodes.
  if (rows.size() * 8 >= DADAVID_TRY(label_node_count(s, label)))
    return std::move(*DADAVID_TRY(label_node_mask(snap.node_count(), s, snap, label)));
  std::vector<NodeId> ids;
  ids.reserve(rows.size());
  for (uint32_t r : rows) ids.push_back(snap.node_ids[r]);
  // The rows may come unordered or repeated; unique drops only adjacent duplicates, hence the sort
  // first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  NodeMask mask(snap.node_count(), 0);
  mark_ids(mask, snap, DADAVID_TRY(filter_nodes_by_label(s, ids, label)));
  return mask;
}

void mark_ids(NodeMask& mask, const CsrSnapshot& snap, std::span<const NodeId> ids) {
  for (NodeId id : ids)
    if (auto row = snap.id_to_index.find(id)) mask[*row] = 1;
}

// `n` must cover every row of the snapshot, since mark_ids writes at the row index without a
// bounds check.
CoreResult<std::optional<NodeMask>> label_node_mask(size_t n, const GraphStorage& s,
                                                    const CsrSnapshot& snap,
                                                    const std::optional<std::string>& label) {
  if (!label) return std::optional<NodeMask>{};
  NodeMask mask(n, 0);
  const auto ids = DADAVID_TRY(nodes_with_label(s, *label));
  mark_ids(mask, snap, ids);
  return std::optional<NodeMask>{std::move(mask)};
}

void count_degrees(const CsrSnapshot& snap, size_t rows, TypeFilter filter, bool incoming,
                   const NodeMask* counted_mask, const NodeMask* far_mask, std::span<uint8_t> seen,
                   std::span<uint64_t> counts) {
  walk_edges(snap, rows, filter, incoming, counted_mask, far_mask, [&](size_t counted, size_t) {
    seen[counted] = 1;
    // Parallel edges each add 1, so this counts edges and not distinct neighbours.
    ++counts[counted];
  });
}

void count_degrees_member_mask(const CsrSnapshot& snap, size_t rows, TypeFilter filter,
                               bool incoming, const NodeMask* counted_mask,
                               const NodeMask* far_mask, const NodeMask& members,
                               std::span<uint64_t> counts) {
  walk_edges(snap, rows, filter, incoming, counted_mask, far_mask, [&](size_t counted, size_t far) {
    if (members[far] == 1) ++counts[counted];
  });
}

// Gathers the candidate rows, fills one presence flag per candidate from either source, then turns
// the flags back into a row mask. An absent result says nothing about rows outside the candidates,
// so the caller must keep applying its own candidate mask.
CoreResult<std::optional<NodeMask>> property_presence_mask(const GraphHandle& h,
                                                           const CsrSnapshot& snap,
                                                           const NodeMask& candidates,
                                                           std::string_view key) {
  std::vector<uint32_t> rows;
  std::vector<uint64_t> ids;
  for (size_t r = 0; r < candidates.size() && r < snap.node_count(); ++r)
    if (candidates[r] == 1) {
      // rows and ids grow together: position k in both, and later in `has`, means the same
      // candidate.
      rows.push_back(static_cast<uint32_t>(r));
      ids.push_back(snap.node_ids[r]);
    }
  if (rows.empty()) return std::optional<NodeMask>{};

  std::vector<uint8_t> has(rows.size(), 0);
  if (claim_direct_read(*h.node_columns, ids.size(), true)) {
    const auto loaded = DADAVID_TRY(load_node_props_batch(*h.storage, ids));
    for (size_t k = 0; k < ids.size(); ++k)
      has[k] = loaded[k] && loaded[k]->is_object() && has_value(loaded[k]->find(key));
  } else {
    DADAVID_TRY(with_current_columns(
        *h.storage, *h.node_columns, [&](const PropertyColumns& set) -> CoreResult<void> {
          const PropertyColumn* column = set.find_column(key);
          // Without a column for the key every flag stays 0, which yields an all-zero mask rather
          // than an absent one.
          if (!column) return {};
          for (size_t k = 0; k < ids.size(); ++k) {
            // The columns have their own row numbering, so the node is looked up by id; a row past
            // the column's end counts as having no value.
            const auto row = set.find_row(ids[k]);
            has[k] = row && *row < column_rows(*column) && column_cell_present(*column, *row);
          }
          return {};
        }));
  }
  // With candidates 2, 5 and 9 and a value missing only at 5, the mask holds 2 and 9; had 5 a
  // value too, no mask would be returned.
  bool all = true;
  for (uint8_t b : has) all = all && b;
  if (all) return std::optional<NodeMask>{};
  NodeMask mask(candidates.size(), 0);
  for (size_t k = 0; k < rows.size(); ++k)
    if (has[k]) mask[rows[k]] = 1;
  return std::optional<NodeMask>{std::move(mask)};
}

}  // namespace dadavid::core
