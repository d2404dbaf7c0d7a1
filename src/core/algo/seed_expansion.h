// Neighbourhood operations run outside query plans: growing a set of seed
// nodes by whole hops along outgoing edges (hybrid and vector retrieval
// widen their hits with it), and listing one typed hop of a batch of
// source nodes (the row pipeline's expansion).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/graph_handle.h"

namespace dadavid::core {

struct SeedExpansion {
  std::vector<NodeId> nodes;  // ascending, seeds included
  bool truncated = false;     // the node cap stopped the seeding or the expansion
};

// Seeds unknown to the graph are skipped; with `max_nodes`, seeding stops
// at the cap, and the level where the cap bites keeps its smallest ids.
CoreResult<SeedExpansion> expand_seeds(const GraphHandle& h, const std::vector<NodeId>& seeds,
                                       uint8_t hops, std::optional<uint64_t> max_nodes);

struct HopEdge {
  NodeId source;
  EdgeId edge;
  NodeId neighbour;

  friend bool operator==(const HopEdge&, const HopEdge&) = default;
};

// The edges of one type (every type without a name) of each source, in the
// sources' order and, per source, in stored order; `direction` 0 follows
// outgoing edges, any other value incoming ones. Batches of more than 64
// sources, or a snapshot that holds every committed write, are read from
// the snapshot; smaller batches while it lags read the stored lists, and so
// does every batch of a write statement that has written (through its
// transaction, store/read_snapshot.h).
CoreResult<std::vector<HopEdge>> expand_one_hop_typed(const GraphHandle& h,
                                                      const std::vector<NodeId>& sources,
                                                      const std::optional<std::string>& type_name,
                                                      uint8_t direction);

}  // namespace dadavid::core
