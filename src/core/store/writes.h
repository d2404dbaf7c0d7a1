// Node and edge writes inside the caller's write transaction: create and
// delete nodes and edges, add and remove a label. Each keeps the records,
// label and type index keys, both adjacency entries of every edge, the
// counts, the property-index and full-text entries and stored vectors
// consistent with one another.
//
// None of them locks, begins, commits or aborts: on any error the caller
// aborts the transaction, which undoes partial writes and id allocations.
// Publishing changes to in-memory views is the caller's business too.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/adj_entry.h"
#include "core/store/ids.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

class InsertCache;

// `cache`, when given, serves the catalog and definition lookups of a batch
// of inserts in this transaction (see insert_cache.h).
CoreResult<NodeId> insert_node(const GraphStorage& s, lmdb::Txn& txn,
                               const std::vector<std::string>& labels, const json::Value& props,
                               InsertCache* cache = nullptr);
CoreResult<EdgeId> insert_edge(const GraphStorage& s, lmdb::Txn& txn, NodeId src, NodeId dst,
                               std::string_view type, const json::Value& props);
CoreResult<void> add_label_to_node(const GraphStorage& s, lmdb::Txn& txn, NodeId node,
                                   std::string_view label);
CoreResult<void> remove_label_from_node(const GraphStorage& s, lmdb::Txn& txn, NodeId node,
                                        std::string_view label);
CoreResult<void> remove_node(const GraphStorage& s, lmdb::Txn& txn, NodeId node);
// The removed edge's endpoints, or nothing when no such edge was stored.
CoreResult<std::optional<std::pair<NodeId, NodeId>>> remove_edge(const GraphStorage& s,
                                                                 lmdb::Txn& txn, EdgeId edge);

// The ids of a new node's label names, each got or created (through
// `cache` when given), repeats collapsed onto their first occurrence, in
// order; `names[i]` is the spelling kept for `ids[i]`.
CoreResult<void> resolve_node_labels(const GraphStorage& s, lmdb::Txn& txn,
                                     const std::vector<std::string>& labels, InsertCache* cache,
                                     std::vector<LabelId>& ids,
                                     std::vector<const std::string*>& names);

// Encodes a property map to its blob and decodes it back: the decoded map is
// exactly what will be stored, so indexing sees what readers will see.
CoreResult<std::pair<std::string, json::Value>> encode_props_roundtrip(const json::Value& props);

// Writes `out_adj`[node] or `in_adj`[node] += {type, neighbour, edge}.
CoreResult<void> put_adj_entry(const GraphStorage& s, lmdb::Txn& txn, NodeId node, NodeId neighbour,
                               EdgeTypeId type, EdgeId edge, AdjDirection direction);

}  // namespace dadavid::core
