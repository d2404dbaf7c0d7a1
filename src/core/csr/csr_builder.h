// `CsrBuilder`: assembles a `CsrSnapshot` from a node-id list and the pairs
// of `out_adj` (source node id, stored 20-byte `AdjEntry` value) in key
// order. The LMDB build (build_csr.h) feeds it from cursors; anything else
// that holds adjacency in the same form (benchmarks, tests) feeds it the same
// way, so there is one assembly path.
//
// Pairs must arrive grouped by source in ascending source order, as LMDB's
// key order delivers them; entries are then appended already grouped by
// source index and the out offsets are plain counts until `finish`. Pairs of
// a source that is not a node are dropped without looking at their value;
// pairs whose neighbour is not a node are dropped after the value check.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"

namespace dadavid::core {

class CsrBuilder {
 public:
  // `node_ids` in any order. `entry_capacity` sizes the entry lists (the
  // number of pairs that will be offered). Fails when the graph has more
  // nodes than a 32-bit dense index can number.
  static CoreResult<CsrBuilder> start(std::vector<NodeId> node_ids, uint64_t entry_capacity);

  // Offers one pair. Returns whether `source` is a node, so that a caller
  // can skip the remaining pairs of an unknown source. Fails with
  // CorruptStorage when a known source's value is not 20 bytes.
  CoreResult<bool> add_pair(NodeId source, std::string_view value);

  // Orders each out range by edge id and derives the in direction.
  CsrSnapshot finish() &&;

 private:
  CsrBuilder() = default;
  void order_out_ranges();
  void build_in_direction();

  CsrSnapshot snap_;
  bool have_source_ = false;
  NodeId source_id_ = 0;
  uint32_t source_index_ = NodeIndexMap::kNoIndex;
  uint32_t last_index_ = 0;
};

}  // namespace dadavid::core
