// The adjacency of one input batch, fetched once before any of its rows is
// expanded: for each source node the (relationship, neighbour) pairs in the
// order the expansion returned them, outgoing before incoming for an
// undirected hop, a self-loop of an undirected hop listed once.
//
// Pairs of all sources live in one array; each node maps to its run, so a
// lookup costs one hash and no pair is copied after it is added.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/algo/seed_expansion.h"

namespace dadavid::cypher {

using core::HopEdge;

struct HopPair {
  uint64_t edge = 0;
  uint64_t neighbour = 0;
  friend bool operator==(const HopPair&, const HopPair&) = default;
};

class AdjacencyMap {
 public:
  // The pairs of `node`; empty when it has none or was never added.
  std::span<const HopPair> find(uint64_t node) const {
    auto it = index_.find(node);
    if (it == index_.end()) return {};
    return {pairs_.data() + it->second.first, it->second.second};
  }
  bool empty() const noexcept { return index_.empty(); }

  // Adds one run of pairs for each source of `directions`: the triples of
  // each list, grouped by source in the ascending order of the sources they
  // were fetched for, the lists in the order given (outgoing, then incoming).
  // A source whose run is added again is ignored. Within a source a pair
  // already taken from an earlier list is dropped: only a self-loop followed
  // both ways can repeat.
  void add_runs(const std::vector<const std::vector<HopEdge>*>& directions);

  void clear() {
    pairs_.clear();
    index_.clear();
  }

 private:
  std::vector<HopPair> pairs_;
  std::unordered_map<uint64_t, std::pair<size_t, size_t>> index_;
};

}  // namespace dadavid::cypher
