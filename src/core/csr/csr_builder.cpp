// Snapshot assembly: appending out entries, per-range ordering by edge id
// and the counting sort that derives the in direction.
#include "core/csr/csr_builder.h"

#include <algorithm>
#include <tuple>

#include "core/store/adj_entry.h"

namespace dadavid::core {

CoreResult<CsrBuilder> CsrBuilder::start(std::vector<NodeId> node_ids, uint64_t entry_capacity) {
  if (!std::is_sorted(node_ids.begin(), node_ids.end()))
    std::sort(node_ids.begin(), node_ids.end());
  node_ids.erase(std::unique(node_ids.begin(), node_ids.end()), node_ids.end());
  if (node_ids.size() >= NodeIndexMap::kNoIndex)
    return err(CoreError::invalid_argument("the graph has more nodes than a snapshot can number"));

  CsrBuilder b;
  CsrSnapshot& s = b.snap_;
  s.id_to_index = NodeIndexMap(node_ids);
  s.node_ids = std::move(node_ids);
  s.out_offsets.assign(s.node_ids.size() + 1, 0);
  s.out_targets.reserve(entry_capacity);
  s.out_types.reserve(entry_capacity);
  s.out_edge_ids.reserve(entry_capacity);
  return b;
}

CoreResult<bool> CsrBuilder::add_pair(NodeId source, std::string_view value) {
  if (!have_source_ || source != source_id_) {
    have_source_ = true;
    source_id_ = source;
    source_index_ = snap_.id_to_index.lookup(source);
    if (source_index_ != NodeIndexMap::kNoIndex) {
      // The out lists are filled by appending, so a source seen after a
      // larger one would land in the wrong range.
      if (source_index_ < last_index_)
        return err(CoreError::invalid_argument("adjacency pairs are not in source order"));
      last_index_ = source_index_;
    }
  }
  if (source_index_ == NodeIndexMap::kNoIndex) return false;
  if (value.size() != kAdjEntrySize)
    return err(CoreError::corrupt("AdjEntry value is not exactly 20 bytes"));
  const AdjEntry e = decode_adj_entry(ubytes(value));
  const uint32_t target = snap_.id_to_index.lookup(e.neighbour);
  if (target == NodeIndexMap::kNoIndex) return true;
  ++snap_.out_offsets[source_index_ + 1];
  snap_.out_targets.push_back(target);
  snap_.out_types.push_back(e.edge_type);
  snap_.out_edge_ids.push_back(e.edge_id);
  return true;
}

CsrSnapshot CsrBuilder::finish() && {
  std::vector<uint64_t>& off = snap_.out_offsets;
  for (size_t i = 1; i < off.size(); ++i) off[i] += off[i - 1];
  order_out_ranges();
  build_in_direction();
  return std::move(snap_);
}

// LMDB orders one node's duplicates bytewise over little-endian fields, so
// a range is ascending by edge id only by luck; sort the ones that are not.
void CsrBuilder::order_out_ranges() {
  constexpr uint64_t kShortRange = 24;
  CsrSnapshot& s = snap_;
  std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> scratch;
  for (size_t i = 0; i + 1 < s.out_offsets.size(); ++i) {
    const uint64_t b = s.out_offsets[i], e = s.out_offsets[i + 1];
    if (e - b < 2 || std::is_sorted(s.out_edge_ids.begin() + b, s.out_edge_ids.begin() + e))
      continue;
    if (e - b <= kShortRange) {
      // Most ranges are a node's few edges: sorted in place, the three
      // lists moved together, without a round trip through the scratch.
      for (uint64_t k = b + 1; k < e; ++k) {
        const uint64_t edge = s.out_edge_ids[k];
        const uint32_t target = s.out_targets[k], type = s.out_types[k];
        uint64_t j = k;
        for (; j > b && s.out_edge_ids[j - 1] > edge; --j) {
          s.out_edge_ids[j] = s.out_edge_ids[j - 1];
          s.out_targets[j] = s.out_targets[j - 1];
          s.out_types[j] = s.out_types[j - 1];
        }
        s.out_edge_ids[j] = edge;
        s.out_targets[j] = target;
        s.out_types[j] = type;
      }
      continue;
    }
    scratch.clear();
    for (uint64_t k = b; k < e; ++k)
      scratch.emplace_back(s.out_edge_ids[k], s.out_targets[k], s.out_types[k]);
    std::sort(scratch.begin(), scratch.end());
    for (uint64_t k = b; k < e; ++k)
      std::tie(s.out_edge_ids[k], s.out_targets[k], s.out_types[k]) = scratch[k - b];
  }
}

// A two-pass counting sort: count in-degrees, then place each out entry at
// its target's next free slot. Visiting sources in index order and their
// entries in edge-id order leaves every in range ordered by (source, edge).
//
// The placing pass writes to random places of four large arrays, so it is
// bound by memory latency: entries ahead are prefetched, first their
// targets' cursors and then, once those are near, the slots the cursors
// name. A slot guessed early may be off by a few when a target repeats in
// between; a prefetch only warms a line and never changes what is written.
void CsrBuilder::build_in_direction() {
  CsrSnapshot& s = snap_;
  const size_t n = s.node_ids.size();
  const size_t m = s.out_targets.size();
  s.in_offsets.assign(n + 1, 0);
  for (uint32_t t : s.out_targets) ++s.in_offsets[t + 1];
  for (size_t i = 1; i <= n; ++i) s.in_offsets[i] += s.in_offsets[i - 1];

  s.in_sources.assign(m, 0);
  s.in_types.assign(m, 0);
  s.in_edge_ids.assign(m, 0);
  std::vector<uint64_t> cursor(s.in_offsets.begin(), s.in_offsets.end() - 1);
  constexpr uint64_t kSlotsAhead = 8, kCursorsAhead = 16;
  const uint32_t* targets = s.out_targets.data();
  for (size_t i = 0; i < n; ++i) {
    for (uint64_t k = s.out_offsets[i]; k < s.out_offsets[i + 1]; ++k) {
      if (k + kCursorsAhead < m) __builtin_prefetch(cursor.data() + targets[k + kCursorsAhead], 1);
      if (k + kSlotsAhead < m) {
        const uint64_t ahead = cursor[targets[k + kSlotsAhead]];
        // Below m: entry k + kSlotsAhead is still to be placed in that range.
        __builtin_prefetch(s.in_sources.data() + ahead, 1);
        __builtin_prefetch(s.in_types.data() + ahead, 1);
        __builtin_prefetch(s.in_edge_ids.data() + ahead, 1);
      }
      const uint64_t p = cursor[targets[k]]++;
      s.in_sources[p] = static_cast<uint32_t>(i);
      s.in_types[p] = s.out_types[k];
      s.in_edge_ids[p] = s.out_edge_ids[k];
    }
  }
}

}  // namespace dadavid::core
