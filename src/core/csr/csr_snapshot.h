// `CsrSnapshot`: an immutable in-memory copy of the whole adjacency in
// compressed-sparse-row form, both directions, with every node renumbered to
// a dense index 0..n-1 in ascending node-id order.
//
// n = number of nodes, m = number of adjacency entries kept. The entries of
// node i in the out direction are the positions out_offsets[i] up to (not
// including) out_offsets[i+1]; within one range they are in ascending edge-id
// order. The in direction holds exactly the same entries, each once in its
// target's range, ordered by source index and then by edge id. Only entries
// whose two ends are nodes are kept.
//
// A snapshot is never changed once built: it is published through an
// atomically swapped shared reference (snapshot/snapshot_state.h) and readers
// keep the one they loaded for as long as they need it. Not here: building
// one (csr_builder.h, build_csr.h) or deciding when to (snapshot/).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/csr/node_index_map.h"
#include "core/store/ids.h"

namespace dadavid::core {

struct CsrSnapshot {
  std::vector<uint64_t> out_offsets{0};  // n + 1
  std::vector<uint32_t> out_targets;     // m, dense index of the destination
  std::vector<uint32_t> out_types;       // m, EdgeTypeId
  std::vector<uint64_t> out_edge_ids;    // m
  // m weights at the out positions; only a weighted build (which feeds the
  // weighted matrix tier) has them, and published snapshots never do.
  std::optional<std::vector<double>> out_weights;
  std::vector<uint64_t> in_offsets{0};  // n + 1
  std::vector<uint32_t> in_sources;     // m, dense index of the source
  std::vector<uint32_t> in_types;       // m
  std::vector<uint64_t> in_edge_ids;    // m
  std::vector<NodeId> node_ids;         // n, strictly ascending
  NodeIndexMap id_to_index;             // inverse of node_ids
  // The LMDB transaction whose state it holds (0 for the empty snapshot of
  // a fresh handle).
  uint64_t txn = 0;

  size_t node_count() const { return node_ids.size(); }
  size_t entry_count() const { return out_targets.size(); }
  uint64_t out_degree(uint32_t i) const { return out_offsets[i + 1] - out_offsets[i]; }
  uint64_t in_degree(uint32_t i) const { return in_offsets[i + 1] - in_offsets[i]; }

  // Heap bytes held by the snapshot's lists and map.
  size_t memory_bytes() const;
};

}  // namespace dadavid::core
