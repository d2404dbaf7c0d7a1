// Unique and required constraints on a (label, property) pair of nodes:
// creation checks every node of the label, records the definition and
// back-fills the null entries the unique check on later writes relies on;
// dropping removes the definition and those null entries again.
//
// Node properties are indexed without any declaration (node_indexing.h), so
// nodes have no plain index definitions; only the two constraint kinds.
#pragma once

#include <string_view>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/index/index_defs.h"
#include "core/lmdb/txn.h"
#include "core/store/storage.h"

namespace dadavid::core {

// In the caller's write transaction; on error the caller aborts it.
CoreResult<void> create_node_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                        std::string_view label_name, std::string_view prop_name,
                                        IndexKind kind);
CoreResult<void> drop_node_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                      std::string_view label_name, std::string_view prop_name,
                                      IndexKind kind);

// Each takes the writer lock and runs one write transaction of its own.
CoreResult<void> create_node_unique_constraint(const GraphHandle& h, std::string_view label_name,
                                               std::string_view prop_name);
CoreResult<void> create_node_required_constraint(const GraphHandle& h, std::string_view label_name,
                                                 std::string_view prop_name);
CoreResult<void> drop_node_unique_constraint(const GraphHandle& h, std::string_view label_name,
                                             std::string_view prop_name);
CoreResult<void> drop_node_required_constraint(const GraphHandle& h, std::string_view label_name,
                                               std::string_view prop_name);

}  // namespace dadavid::core
