// Grouping neighbour triples by source and neighbour.
#include "cypher/exec/row/expand/neighbour_map.h"

#include <algorithm>
#include <unordered_set>

namespace dadavid::cypher {
namespace {

// The edge id takes no part, so parallel relationships between the same two nodes compare equal
// here.
bool by_pair(const NeighbourLink& a, const NeighbourLink& b) {
  return a.source != b.source ? a.source < b.source : a.neighbour < b.neighbour;
}

}  // namespace

void NeighbourMap::add(const std::vector<HopEdge>& triples, bool loops_once) {
  std::unordered_set<uint64_t> loops;
  // Loops are gathered before anything is appended, so only links of earlier calls count. With
  // (3,3,7) held from the outgoing half, the incoming (3,3,7) is dropped, while (3,4,8) and
  // (4,3,8) both stay.
  if (loops_once)
    for (const NeighbourLink& l : links_)
      if (l.source == l.neighbour) loops.insert(l.edge);
  links_.reserve(links_.size() + triples.size());
  for (const HopEdge& t : triples) {
    if (loops_once && t.source == t.neighbour && loops.contains(t.edge)) continue;
    links_.push_back({t.source, t.neighbour, t.edge});
  }
}

void NeighbourMap::finish() {
  // Stable: the links of one pair keep their arrival order.
  std::stable_sort(links_.begin(), links_.end(), by_pair);
}

std::span<const NeighbourLink> NeighbourMap::of(uint64_t source) const {
  // The probe's zeros are never read, as the comparison looks at the source alone. An unknown
  // source gives an empty span. A later `add` may move the links and leave the span dangling.
  auto [lo, hi] = std::equal_range(
      links_.begin(), links_.end(), NeighbourLink{source, 0, 0},
      [](const NeighbourLink& a, const NeighbourLink& b) { return a.source < b.source; });
  return {lo, hi};
}

std::span<const NeighbourLink> NeighbourMap::to(std::span<const NeighbourLink> links,
                                                uint64_t neighbour) {
  // Neighbours ascend only within one source: links (1,9) and (2,3) together would break this
  // binary search.
  auto [lo, hi] = std::equal_range(
      links.begin(), links.end(), NeighbourLink{0, neighbour, 0},
      [](const NeighbourLink& a, const NeighbourLink& b) { return a.neighbour < b.neighbour; });
  return {lo, hi};
}

NeighbourMap group_neighbours(const std::vector<HopEdge>& triples) {
  NeighbourMap map;
  map.add(triples);
  map.finish();
  return map;
}

}  // namespace dadavid::cypher
