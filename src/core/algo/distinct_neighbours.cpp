// Distinct neighbours: one pass over the adjacency of each near row, a
// far row counted the first time the current set meets it (a stamp per
// far row holds the last set that met it, so nothing is cleared between
// sets).
#include "core/algo/distinct_neighbours.h"

#include <limits>

namespace dadavid::core {
namespace {

constexpr uint32_t kNoSet = std::numeric_limits<uint32_t>::max();

// Adds to `count` the far rows of `near` not yet stamped with `set`.
void meet_neighbours(const CsrSnapshot& snap, const NeighbourWalk& walk, uint32_t near,
                     uint32_t set, std::vector<uint32_t>& stamp, uint64_t& count) {
  if (walk.near_mask && (*walk.near_mask)[near] != 1) return;
  const std::vector<uint64_t>& offsets = walk.near_is_target ? snap.in_offsets : snap.out_offsets;
  const std::vector<uint32_t>& far = walk.near_is_target ? snap.in_sources : snap.out_targets;
  const std::vector<uint32_t>& types = walk.near_is_target ? snap.in_types : snap.out_types;
  for (uint64_t p = offsets[near]; p < offsets[near + 1]; ++p) {
    if (!walk.type.passes(types[p])) continue;
    const uint32_t f = far[p];
    if (walk.far_mask && (*walk.far_mask)[f] != 1) continue;
    if (stamp[f] == set) continue;
    stamp[f] = set;
    ++count;
  }
}

}  // namespace

std::vector<uint64_t> distinct_neighbours_per_row(const CsrSnapshot& snap,
                                                  const NeighbourWalk& walk) {
  const size_t n = snap.node_count();
  std::vector<uint64_t> counts(n, 0);
  std::vector<uint32_t> stamp(n, kNoSet);
  for (size_t r = 0; r < n; ++r) {
    const auto row = static_cast<uint32_t>(r);
    meet_neighbours(snap, walk, row, row, stamp, counts[r]);
  }
  return counts;
}

std::vector<uint64_t> distinct_neighbours_per_set(const CsrSnapshot& snap,
                                                  const NeighbourWalk& walk,
                                                  std::span<const uint64_t> offsets,
                                                  std::span<const uint32_t> members) {
  const size_t sets = offsets.empty() ? 0 : offsets.size() - 1;
  std::vector<uint64_t> counts(sets, 0);
  std::vector<uint32_t> stamp(snap.node_count(), kNoSet);
  for (size_t i = 0; i < sets; ++i)
    for (uint64_t m = offsets[i]; m < offsets[i + 1]; ++m)
      meet_neighbours(snap, walk, members[m], static_cast<uint32_t>(i), stamp, counts[i]);
  return counts;
}

}  // namespace dadavid::core
