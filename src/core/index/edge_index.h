// Edge property indexes: entries exist only for (relationship type,
// property) pairs with a definition (plain, unique or required). This keeps
// `edge_prop_idx` current on edge writes, checks the type's constraints, and
// creates and drops definitions with their back-fill.
#pragma once

#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/index/index_defs.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/records.h"
#include "core/store/storage.h"

namespace dadavid::core {

// Checks the type's constraints on the edge's blob and writes its entries.
CoreResult<void> index_edge_props(const GraphStorage& s, lmdb::Txn& txn, EdgeId edge,
                                  EdgeTypeId type, std::string_view type_name,
                                  std::string_view props_blob);
// Removes the entries that indexing the record wrote.
CoreResult<void> unindex_edge_props(const GraphStorage& s, lmdb::Txn& txn, EdgeId edge,
                                    const EdgeRecord& record);

CoreResult<std::vector<EdgeId>> edge_ids_of_type(const GraphStorage& s, const lmdb::Txn& txn,
                                                 std::string_view type_name);

CoreResult<void> create_edge_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                        std::string_view type_name, std::string_view prop_name,
                                        IndexKind kind);
CoreResult<void> drop_edge_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                      std::string_view type_name, std::string_view prop_name,
                                      IndexKind kind);

// Each takes the writer lock and runs one write transaction.
CoreResult<void> create_edge_unique_constraint(const GraphHandle& h, std::string_view type_name,
                                               std::string_view prop_name);
CoreResult<void> create_edge_required_constraint(const GraphHandle& h, std::string_view type_name,
                                                 std::string_view prop_name);
CoreResult<void> drop_edge_unique_constraint(const GraphHandle& h, std::string_view type_name,
                                             std::string_view prop_name);
CoreResult<void> drop_edge_required_constraint(const GraphHandle& h, std::string_view type_name,
                                               std::string_view prop_name);

}  // namespace dadavid::core
