// Distinct neighbours over one directed hop, counted on the CSR snapshot:
// for a node (or a set of nodes), how many different nodes its
// relationships of a type reach. Parallel relationships reach one node
// once; a self-loop reaches the node itself. This answers
// count(DISTINCT p) grouped by the other end of a hop without building a
// row per relationship.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/algo/node_masks.h"
#include "core/csr/csr_snapshot.h"

namespace dadavid::core {

// Which relationships of a near row count: of the type, with the near row
// in `near_mask` and the far row in `far_mask` (an absent mask restricts
// nothing). `near_is_target` walks the relationships entering the near
// row (the far end is then their source), otherwise those leaving it.
struct NeighbourWalk {
  TypeFilter type;
  bool near_is_target = false;
  const NodeMask* near_mask = nullptr;
  const NodeMask* far_mask = nullptr;
};

// Per snapshot row, the number of distinct far rows it reaches (0 for a
// row outside the near mask or without a counted relationship).
std::vector<uint64_t> distinct_neighbours_per_row(const CsrSnapshot& snap,
                                                  const NeighbourWalk& walk);

// Per set of near rows, the number of distinct far rows its members reach
// together. Set i holds members[offsets[i]] .. members[offsets[i + 1] - 1];
// `offsets` has one entry more than there are sets.
std::vector<uint64_t> distinct_neighbours_per_set(const CsrSnapshot& snap,
                                                  const NeighbourWalk& walk,
                                                  std::span<const uint64_t> offsets,
                                                  std::span<const uint32_t> members);

}  // namespace dadavid::core
