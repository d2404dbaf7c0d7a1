// Creating one node or one relationship inside a statement's open write
// transaction, with every stored structure kept consistent (record, catalog
// names and counters, label or type index, adjacency, counts, property
// indexes and constraints, full-text postings) and the change recorded in
// the write context: the changed count grows by one and the new id joins the
// `WriteDelta` (relationships also with their (source, target) pair).
//
// Neither locks, commits or aborts: on an error the caller aborts the whole
// transaction, which also hands the allocated ids back. Used by the query
// language's CREATE and MERGE and by bulk loads that run in one transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/store/graph_write_txn.h"
#include "core/store/ids.h"
#include "json/value.h"

namespace dadavid::core {

// Label names in written order (duplicates collapse to the first); `props`
// is a property map.
CoreResult<NodeId> create_node_in_txn(GraphWriteTxn& w, const std::vector<std::string>& labels,
                                      const json::Value& props);
// Both endpoints must exist (node not found for the first one missing,
// before anything is written).
CoreResult<EdgeId> create_edge_in_txn(GraphWriteTxn& w, NodeId src, NodeId dst,
                                      std::string_view type, const json::Value& props);

}  // namespace dadavid::core
