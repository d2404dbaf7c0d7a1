// The neighbour lists of one batch for the cycle-closing joins: for each
// source node, which relationships lead to which neighbour. A lookup of one
// (source, neighbour) pair gives the relationships between them in the
// order the expansion returned them; a source's neighbours come in
// ascending id order, so the neighbours two sources share come out in that
// order too.
//
// Built afresh for each input batch from neighbour triples, then only read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cypher/exec/row/expand/adjacency.h"

namespace dadavid::cypher {

struct NeighbourLink {
  uint64_t source = 0;
  uint64_t neighbour = 0;
  uint64_t edge = 0;
};

class NeighbourMap {
 public:
  // Adds every triple in order. `loops_once` drops a self-loop triple that
  // an earlier `add` already holds: the incoming half of an undirected
  // expansion meets each self-loop a second time.
  void add(const std::vector<HopEdge>& triples, bool loops_once = false);
  // Groups the links; call once after the last `add`, before any lookup.
  void finish();

  // The links of `source`, by ascending neighbour, each neighbour's links
  // in arrival order.
  std::span<const NeighbourLink> of(uint64_t source) const;
  // The links of `links` (one source's) that lead to `neighbour`.
  static std::span<const NeighbourLink> to(std::span<const NeighbourLink> links,
                                           uint64_t neighbour);

 private:
  std::vector<NeighbourLink> links_;
};

// The triples of the lists grouped into a map.
NeighbourMap group_neighbours(const std::vector<HopEdge>& triples);

}  // namespace dadavid::cypher
