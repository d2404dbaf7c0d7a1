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

CoreResult<uint64_t> count_triangles(const GraphHandle& h, const TriangleSpec& spec) {
  DADAVID_TRY(ensure_csr(h));
  const SnapshotPtr snap = load_snapshot(h);
  const size_t n = snap->node_count();
  if (n == 0) return uint64_t{0};

  std::optional<EdgeTypeId> t1, t2, t3;
  {
    lmdb::Txn txn = DADAVID_TRY(begin_read(*h.storage));
    for (auto [name, id] : {std::pair{&spec.type1, &t1}, {&spec.type2, &t2}, {&spec.type3, &t3}}) {
      if (!*name) continue;
      *id = DADAVID_TRY(get_type_id(*h.storage, txn, **name));
      if (!*id) return uint64_t{0};
    }
  }

  // One mask per distinct label text, shared by the corners that name it.
  std::map<std::string, NodeMask> masks;
  std::array<const NodeMask*, 3> corner{nullptr, nullptr, nullptr};
  const std::optional<std::string>* labels[3] = {&spec.label_a, &spec.label_b, &spec.label_c};
  for (int k = 0; k < 3; ++k) {
    if (!*labels[k]) continue;
    auto it = masks.find(**labels[k]);
    if (it == masks.end()) {
      auto mask = DADAVID_TRY(label_node_mask(n, *h.storage, *snap, *labels[k]));
      it = masks.emplace(**labels[k], std::move(*mask)).first;
    }
    corner[k] = &it->second;
  }

  return count_triangles_in(*snap, t1, t2, t3, corner,
                            resolve_thread_count(static_cast<int32_t>(h.thread_count->load())));
}

}  // namespace dadavid::core
