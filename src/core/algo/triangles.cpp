// Triangle counting by merging sorted adjacency lists.
#include "core/algo/triangles.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <span>

#include "core/algo/node_masks.h"
#include "core/csr/row_chunks.h"
#include "core/graphblas/thread_count.h"
#include "core/snapshot/rebuild.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"

namespace dadavid::core {

namespace {

using Entry = SortedAdjacency::Entry;

CoreResult<void> sort_rows(SortedAdjacency& a, uint32_t threads) {
  return for_row_chunks(a.offsets, threads, [&](size_t first, size_t end) {
    for (size_t r = first; r < end; ++r)
      std::sort(a.entries.begin() + a.offsets[r], a.entries.begin() + a.offsets[r + 1],
                [](const Entry& x, const Entry& y) {
                  return x.row != y.row ? x.row < y.row : x.edge < y.edge;
                });
  });
}

// `under_target` places each edge under its target with its source.
CoreResult<SortedAdjacency> build_adjacency(const CsrSnapshot& snap, bool filter, EdgeTypeId type,
                                            bool under_target, uint32_t threads) {
  const size_t n = snap.node_count();
  SortedAdjacency a;
  a.offsets.assign(n + 1, 0);
  auto kept = [&](uint64_t p) { return !filter || snap.out_types[p] == type; };
  for (size_t s = 0; s < n; ++s)
    for (uint64_t p = snap.out_offsets[s]; p < snap.out_offsets[s + 1]; ++p)
      if (kept(p)) ++a.offsets[(under_target ? snap.out_targets[p] : s) + 1];
  for (size_t r = 0; r < n; ++r) a.offsets[r + 1] += a.offsets[r];
  a.entries.resize(a.offsets[n]);
  std::vector<uint64_t> fill(a.offsets.begin(), a.offsets.end() - 1);
  for (size_t s = 0; s < n; ++s)
    for (uint64_t p = snap.out_offsets[s]; p < snap.out_offsets[s + 1]; ++p) {
      if (!kept(p)) continue;
      const uint32_t t = snap.out_targets[p];
      const uint32_t owner = under_target ? t : static_cast<uint32_t>(s);
      const uint32_t far = under_target ? static_cast<uint32_t>(s) : t;
      a.entries[fill[owner]++] = {far, snap.out_edge_ids[p]};
    }
  DADAVID_TRY(sort_rows(a, threads));
  return a;
}

// Ordered triples of pairwise distinct edges from three groups of
// self-loops on one node.
uint64_t distinct_triples(std::span<const Entry> g1, std::span<const Entry> g2,
                          std::span<const Entry> g3) {
  uint64_t total = 0;
  for (const Entry& e1 : g1)
    for (const Entry& e2 : g2) {
      if (e2.edge == e1.edge) continue;
      for (const Entry& e3 : g3)
        if (e3.edge != e1.edge && e3.edge != e2.edge) ++total;
    }
  return total;
}

// The run of entries with the same row starting at `i` in [i, end).
size_t run_end(const std::vector<Entry>& e, size_t i, size_t end) {
  size_t j = i;
  while (j < end && e[j].row == e[i].row) ++j;
  return j;
}

}  // namespace

CoreResult<SortedAdjacency> build_sorted_out_adjacency(const CsrSnapshot& snap, bool filter,
                                                       EdgeTypeId type, uint32_t threads) {
  return build_adjacency(snap, filter, type, false, threads);
}

CoreResult<SortedAdjacency> build_sorted_in_adjacency(const CsrSnapshot& snap, bool filter,
                                                      EdgeTypeId type, uint32_t threads) {
  return build_adjacency(snap, filter, type, true, threads);
}

CoreResult<uint64_t> count_triangles_in(const CsrSnapshot& snap, std::optional<EdgeTypeId> t1,
                                        std::optional<EdgeTypeId> t2, std::optional<EdgeTypeId> t3,
                                        const std::array<const NodeMask*, 3>& corner,
                                        uint32_t threads) {
  const SortedAdjacency side1 =
      DADAVID_TRY(build_sorted_out_adjacency(snap, t1.has_value(), t1.value_or(0), threads));
  std::optional<SortedAdjacency> own_side2;
  if (t2 ? (!t1 || *t2 != *t1) : t1.has_value())
    own_side2 =
        DADAVID_TRY(build_sorted_out_adjacency(snap, t2.has_value(), t2.value_or(0), threads));
  const SortedAdjacency& side2 = own_side2 ? *own_side2 : side1;
  const SortedAdjacency side3 =
      DADAVID_TRY(build_sorted_in_adjacency(snap, t3.has_value(), t3.value_or(0), threads));

  auto allowed = [&](int k, uint32_t row) { return !corner[k] || (*corner[k])[row] == 1; };
  // Rows of corner a split by their side-1 entries; the partial counts are
  // integers, so the split does not change the sum.
  std::vector<std::pair<size_t, size_t>> ranges;
  std::mutex ranges_lock;
  DADAVID_TRY(for_row_chunks(side1.offsets, threads, [&](size_t first, size_t end) {
    uint64_t total = 0;
    for (uint32_t a = static_cast<uint32_t>(first); a < end; ++a) {
      const size_t a3_lo = side3.offsets[a], a3_hi = side3.offsets[a + 1];
      if (!allowed(0, a) || a3_lo == a3_hi) continue;
      for (size_t i = side1.offsets[a], hi1 = side1.offsets[a + 1]; i < hi1;) {
        const size_t i_end = run_end(side1.entries, i, hi1);
        const uint32_t b = side1.entries[i].row;
        const uint64_t m1 = i_end - i;
        if (allowed(1, b)) {
          uint64_t partial = 0;
          size_t j = side2.offsets[b], hi2 = side2.offsets[b + 1];
          size_t k = a3_lo;
          while (j < hi2 && k < a3_hi) {
            const uint32_t c2 = side2.entries[j].row, c3 = side3.entries[k].row;
            if (c2 < c3) {
              j = run_end(side2.entries, j, hi2);
            } else if (c3 < c2) {
              k = run_end(side3.entries, k, a3_hi);
            } else {
              const size_t j_end = run_end(side2.entries, j, hi2);
              const size_t k_end = run_end(side3.entries, k, a3_hi);
              if (allowed(2, c2)) {
                if (a == b && b == c2) {
                  const auto& e1 = side1.entries;
                  total += distinct_triples({e1.data() + i, i_end - i},
                                            {side2.entries.data() + j, j_end - j},
                                            {side3.entries.data() + k, k_end - k});
                } else {
                  partial += (j_end - j) * (k_end - k);
                }
              }
              j = j_end;
              k = k_end;
            }
          }
          // The self-loop triples were added whole; the rest multiply by m1.
          total += partial * m1;
        }
        i = i_end;
      }
    }
    std::lock_guard lock(ranges_lock);
    ranges.emplace_back(first, total);
  }));
  uint64_t total = 0;
  for (const auto& r : ranges) total += r.second;
  return total;
}

namespace {

struct TriangleSideTypes {
  std::optional<EdgeTypeId> t1, t2, t3;
  bool unknown = false;  // a named type the catalog lacks: nothing matches
};

CoreResult<TriangleSideTypes> resolve_side_types(const GraphHandle& h, const TriangleSpec& spec) {
  TriangleSideTypes out;
  lmdb::Txn txn = DADAVID_TRY(begin_read(*h.storage));
  for (auto [name, id] :
       {std::pair{&spec.type1, &out.t1}, {&spec.type2, &out.t2}, {&spec.type3, &out.t3}}) {
    if (!*name) continue;
    *id = DADAVID_TRY(get_type_id(*h.storage, txn, **name));
    if (!*id) out.unknown = true;
  }
  return out;
}

// One mask per distinct label text, shared by the corners that name it.
struct TriangleCornerMasks {
  std::map<std::string, NodeMask> masks;
  std::array<const NodeMask*, 3> corner{nullptr, nullptr, nullptr};
};

CoreResult<TriangleCornerMasks> corner_masks(
    const GraphHandle& h, const CsrSnapshot& snap,
    const std::array<const std::optional<std::string>*, 3>& labels) {
  TriangleCornerMasks out;
  for (int k = 0; k < 3; ++k) {
    if (!labels[k] || !*labels[k]) continue;
    auto it = out.masks.find(**labels[k]);
    if (it == out.masks.end()) {
      auto mask = DADAVID_TRY(label_node_mask(snap.node_count(), *h.storage, snap, *labels[k]));
      it = out.masks.emplace(**labels[k], std::move(*mask)).first;
    }
    out.corner[k] = &it->second;
  }
  return out;
}

// The mask of corner b or c of an anchored count: none when the label is
// absent or every node carries it; otherwise the label tested for the rows
// the corner can take (the anchors' far ends over `far`).
CoreResult<std::optional<NodeMask>> anchored_corner_mask(const GraphHandle& h,
                                                         const CsrSnapshot& snap,
                                                         const std::optional<std::string>& label,
                                                         std::span<const uint32_t> anchors,
                                                         bool incoming) {
  if (!label || DADAVID_TRY(label_covers_snapshot(*h.storage, snap, *label)))
    return std::optional<NodeMask>{};
  const auto& offsets = incoming ? snap.in_offsets : snap.out_offsets;
  const auto& far = incoming ? snap.in_sources : snap.out_targets;
  std::vector<uint32_t> rows;
  for (const uint32_t a : anchors)
    for (uint64_t p = offsets[a]; p < offsets[a + 1]; ++p) rows.push_back(far[p]);
  return std::optional<NodeMask>(DADAVID_TRY(label_mask_for_rows(*h.storage, snap, *label, rows)));
}

bool side_passes(std::optional<EdgeTypeId> type, uint32_t t) {
  return !type || *type == t;
}

// The self-loops of `row` in the out direction of one type, as entries.
std::vector<Entry> self_loops_of(const CsrSnapshot& snap, uint32_t row,
                                 std::optional<EdgeTypeId> type) {
  std::vector<Entry> out;
  for (uint64_t p = snap.out_offsets[row]; p < snap.out_offsets[row + 1]; ++p)
    if (snap.out_targets[p] == row && side_passes(type, snap.out_types[p]))
      out.push_back({row, snap.out_edge_ids[p]});
  return out;
}

}  // namespace

namespace {

// The anchored count over one run of anchors, on the calling thread.
uint64_t anchored_triangles_of(const CsrSnapshot& snap, std::optional<EdgeTypeId> t1,
                               std::optional<EdgeTypeId> t2, std::optional<EdgeTypeId> t3,
                               std::span<const uint32_t> anchors, const NodeMask* mask_b,
                               const NodeMask* mask_c) {
  auto allowed = [](const NodeMask* m, uint32_t row) { return !m || (*m)[row] == 1; };
  // The far ends c of the third side's edges c->a for the anchor at hand,
  // once per edge. Many anchors count them in an array over the rows, set
  // and cleared per anchor; a few search them in the anchor's in-list,
  // which is sorted by source, and allocate nothing sized by the graph.
  std::vector<uint32_t> closers;
  const bool dense = anchors.size() * 64 >= snap.node_count();
  std::vector<uint32_t> counts(dense ? snap.node_count() : 0, 0);
  auto closing = [&](uint32_t c) -> uint64_t {
    if (dense) return counts[c];
    const auto [lo, hi] = std::equal_range(closers.begin(), closers.end(), c);
    return static_cast<uint64_t>(hi - lo);
  };
  uint64_t total = 0;
  for (const uint32_t a : anchors) {
    closers.clear();
    for (uint64_t p = snap.in_offsets[a]; p < snap.in_offsets[a + 1]; ++p) {
      const uint32_t c = snap.in_sources[p];
      if (side_passes(t3, snap.in_types[p]) && allowed(mask_c, c)) {
        closers.push_back(c);
        if (dense) ++counts[c];
      }
    }
    if (closers.empty()) continue;
    for (uint64_t p1 = snap.out_offsets[a]; p1 < snap.out_offsets[a + 1]; ++p1) {
      const uint32_t b = snap.out_targets[p1];
      if (!side_passes(t1, snap.out_types[p1]) || !allowed(mask_b, b)) continue;
      for (uint64_t p2 = snap.out_offsets[b]; p2 < snap.out_offsets[b + 1]; ++p2)
        if (side_passes(t2, snap.out_types[p2])) total += closing(snap.out_targets[p2]);
    }
    // With b = c = a all three sides are self-loops of a, and one pattern
    // never uses a relationship twice: the products above counted every
    // triple of loops, only the pairwise distinct ones match.
    const uint64_t loops_back = closing(a);
    if (loops_back != 0 && allowed(mask_b, a)) {
      const std::vector<Entry> g1 = self_loops_of(snap, a, t1);
      const std::vector<Entry> g2 = self_loops_of(snap, a, t2);
      total -= g1.size() * g2.size() * loops_back;
      total += distinct_triples(g1, g2, self_loops_of(snap, a, t3));
    }
    if (dense)
      for (uint32_t c : closers) counts[c] = 0;
  }
  return total;
}

}  // namespace

CoreResult<uint64_t> count_anchored_triangles_in(
    const CsrSnapshot& snap, std::optional<EdgeTypeId> t1, std::optional<EdgeTypeId> t2,
    std::optional<EdgeTypeId> t3, std::span<const uint32_t> anchors, const NodeMask* mask_b,
    const NodeMask* mask_c, uint32_t threads) {
  // Runs of anchors split by their expected two-hop work: each anchor's out
  // degree times the mean degree plus one.
  const uint64_t mean = snap.entry_count() / std::max<size_t>(1, snap.node_count()) + 1;
  std::vector<uint64_t> work(anchors.size() + 1, 0);
  for (size_t i = 0; i < anchors.size(); ++i)
    work[i + 1] = work[i] + (snap.out_degree(anchors[i]) + 1) * mean;
  std::mutex total_lock;
  uint64_t total = 0;
  DADAVID_TRY(for_row_chunks(work, threads, [&](size_t first, size_t end) {
    const uint64_t part = anchored_triangles_of(
        snap, t1, t2, t3, anchors.subspan(first, end - first), mask_b, mask_c);
    std::lock_guard lock(total_lock);
    total += part;
  }));
  return total;
}

CoreResult<uint64_t> count_triangles(const GraphHandle& h, const TriangleSpec& spec) {
  DADAVID_TRY(ensure_csr(h));
  const SnapshotPtr snap = load_snapshot(h);
  if (snap->node_count() == 0) return uint64_t{0};
  const TriangleSideTypes types = DADAVID_TRY(resolve_side_types(h, spec));
  if (types.unknown) return uint64_t{0};
  const TriangleCornerMasks masks =
      DADAVID_TRY(corner_masks(h, *snap, {&spec.label_a, &spec.label_b, &spec.label_c}));
  return count_triangles_in(*snap, types.t1, types.t2, types.t3, masks.corner,
                            resolve_thread_count(static_cast<int32_t>(h.thread_count->load())));
}

CoreResult<uint64_t> count_anchored_triangles(const GraphHandle& h, const TriangleSpec& spec,
                                              std::span<const NodeId> anchors) {
  const SnapshotPtr snap = DADAVID_TRY(reading_snapshot(h));
  if (snap->node_count() == 0 || anchors.empty()) return uint64_t{0};
  const TriangleSideTypes types = DADAVID_TRY(resolve_side_types(h, spec));
  if (types.unknown) return uint64_t{0};
  std::vector<uint32_t> rows;
  rows.reserve(anchors.size());
  for (NodeId id : anchors)
    if (auto row = snap->id_to_index.find(id)) rows.push_back(static_cast<uint32_t>(*row));
  // The label counts are read in the query's transaction, the one the
  // snapshot reflects, so a label on every node safely restricts nothing.
  const std::optional<NodeMask> mask_b =
      DADAVID_TRY(anchored_corner_mask(h, *snap, spec.label_b, rows, false));
  const std::optional<NodeMask> mask_c =
      DADAVID_TRY(anchored_corner_mask(h, *snap, spec.label_c, rows, true));
  return count_anchored_triangles_in(
      *snap, types.t1, types.t2, types.t3, rows, mask_b ? &*mask_b : nullptr,
      mask_c ? &*mask_c : nullptr,
      resolve_thread_count(static_cast<int32_t>(h.thread_count->load())));
}

}  // namespace dadavid::core
