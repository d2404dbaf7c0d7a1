// Replacing the whole property map of a stored node or edge, with all index,
// constraint and full-text upkeep.
//
// `replace_node_props` and `replace_edge_props` are the storage steps shared
// by the query language's SET/REMOVE (through a `GraphWriteTxn`, which also
// records the change) and by the Python update methods (in a transaction of
// their own, recording nothing).
#pragma once

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"
#include "core/store/graph_write_txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"
#include "core/store/write_delta.h"
#include "json/value.h"

namespace dadavid::core {

CoreResult<void> replace_node_props(const GraphStorage& s, lmdb::Txn& txn, NodeId node,
                                    const json::Value& props);
CoreResult<void> replace_edge_props(const GraphStorage& s, lmdb::Txn& txn, EdgeId edge,
                                    const json::Value& props);

// The node's map as the write transaction sees it; null when the node is
// missing or unreadable.
json::Value get_node_props_json(GraphWriteTxn& w, NodeId node);
CoreResult<void> set_node_props(GraphWriteTxn& w, NodeId node, const json::Value& props);
CoreResult<void> set_edge_props(GraphWriteTxn& w, EdgeId edge, const json::Value& props);

}  // namespace dadavid::core
