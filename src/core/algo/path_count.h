// Counting two-hop paths (a)-[e1]->(x)-[e2]->(c) with e1 != e2 on the CSR
// snapshot, from each middle row's qualifying in- and out-degrees, so no
// path is enumerated: optional types per hop and optional masks for a, x
// and c.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/algo/node_masks.h"
#include "core/csr/csr_snapshot.h"
#include "core/errors.h"

namespace dadavid::core {

struct PathCountSpec {
  TypeFilter first_hop;
  TypeFilter second_hop;
  const CsrSnapshot* snapshot = nullptr;
  // Masks for a, x and c in this order; null allows every row.
  std::array<const NodeMask*, 3> masks{nullptr, nullptr, nullptr};
};

// The paths whose middle row lies in [start, end).
uint64_t count_paths_in_rows(const PathCountSpec& spec, size_t start, size_t end);

// The same over rows [0, rows), split into `workers` chunks of `chunk` rows
// counted on the engine's workers, summed with saturation. A chunk that
// finds no idle worker is counted on the calling thread.
CoreResult<uint64_t> count_paths_parallel(size_t workers, size_t chunk, size_t rows,
                                          const PathCountSpec& spec);

// How many distinct rows c end a two-hop path a-[e1]->x-[e2]->c with
// e1 != e2 out of one of the `anchors` rows, with the spec's hop types and
// its masks for x and c (the mask for a is not read: the anchors are taken
// as given). A breadth-first frontier with a visited byte per row: each
// middle row is expanded once whatever the number of paths through it.
uint64_t count_two_hop_distinct_ends(const PathCountSpec& spec, std::span<const uint32_t> anchors);

// Its two phases, for a caller that tests the few middle and end rows
// itself instead of handing in masks over every row. A middle row reached
// only through one self-loop of an anchor on itself may not take that loop
// again as its second hop (`barred`).
struct TwoHopMiddle {
  uint32_t row = 0;
  bool barred = false;
  uint64_t loop = 0;  // the barred loop's edge id
};
// The middle rows one first hop out of the anchors (the mask for x
// applied), each once, in the order reached.
std::vector<TwoHopMiddle> two_hop_middles(const PathCountSpec& spec,
                                          std::span<const uint32_t> anchors);
// The distinct rows one second hop out of `middles` (the mask for c
// applied), in the order reached.
std::vector<uint32_t> two_hop_ends(const PathCountSpec& spec,
                                   std::span<const TwoHopMiddle> middles);

}  // namespace dadavid::core
