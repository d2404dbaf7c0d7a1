// Listing the stored graph for the algorithms and the query engine: every
// node id in ascending order, and every edge incident to one node as stored.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"

namespace dadavid::core {

// The ids of all stored nodes, ascending, in a read transaction of its own.
CoreResult<std::vector<NodeId>> all_node_ids(const GraphStorage& s);
// The same within the caller's (read or write) transaction.
CoreResult<std::vector<NodeId>> collect_node_ids(const GraphStorage& s, const lmdb::Txn& txn);

struct NeighbourEntry {
  NodeId neighbour;
  EdgeId edge;
  EdgeTypeId type;
  bool outgoing;  // from `out_adj`; false for `in_adj`

  friend bool operator==(const NeighbourEntry&, const NeighbourEntry&) = default;
};

// All `out_adj` entries of the node, then all its `in_adj` entries, each in
// stored order: a self-loop is listed twice, outgoing first. Read in the
// caller's transaction, so a write transaction sees its own writes.
CoreResult<std::vector<NeighbourEntry>> neighbour_ids(const GraphStorage& s, const lmdb::Txn& txn,
                                                      NodeId node);

}  // namespace dadavid::core
