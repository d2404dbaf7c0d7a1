// Read accessors of the graph store: record loads, label names and scans,
// label counts, adjacency lists and full scans of node properties.
//
// Each operation either begins its own read transaction ("own") or reads in
// one the caller passes ("in"). Absent things are never errors: they give an
// empty optional, an empty list or 0.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/store/adj_entry.h"
#include "core/store/ids.h"
#include "core/store/records.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

using lmdb::Txn;

// One read transaction with the handle it reads, made once per query and
// passed to many reads.
struct GraphReadTxn {
  lmdb::Txn txn;
  const GraphHandle* handle = nullptr;

  static CoreResult<GraphReadTxn> begin(const GraphHandle& h);
  const GraphStorage& storage() const { return *handle->storage; }
};

// Records, from the caller's transaction.
CoreResult<std::optional<NodeRecord>> get_node_record(const GraphStorage& s, const Txn& txn,
                                                      NodeId id);
CoreResult<std::optional<EdgeRecord>> get_edge_record(const GraphStorage& s, const Txn& txn,
                                                      EdgeId id);

// Own transaction.
CoreResult<std::optional<NodeRecord>> load_node_record(const GraphStorage& s, NodeId id);
CoreResult<std::optional<EdgeRecord>> load_edge_record(const GraphStorage& s, EdgeId id);
CoreResult<std::optional<NodeRecord>> get_node_record_in(const GraphReadTxn& r, NodeId id);
CoreResult<std::optional<std::string>> get_vector_bytes(const GraphReadTxn& r, NodeId id);

CoreResult<std::optional<json::Value>> read_node_props(const GraphStorage& s, const Txn& txn,
                                                       NodeId id);
CoreResult<std::vector<std::pair<NodeId, json::Value>>> scan_node_props(const GraphStorage& s);

CoreResult<std::vector<std::string>> node_label_names(const GraphStorage& s, NodeId id);
CoreResult<std::vector<std::string>> get_node_labels_in(const GraphStorage& s, const Txn& txn,
                                                        NodeId id);

// The item ids of a `label_idx` or `type_idx` range: 12-byte keys
// [owner u32 BE][id u64 BE] in ascending id order.
CoreResult<std::vector<uint64_t>> scan_id_index(const Txn& txn, lmdb::Dbi db, uint32_t owner,
                                                std::string_view corrupt_text,
                                                bool values_must_be_empty);

CoreResult<std::vector<NodeId>> nodes_with_label(const GraphStorage& s, std::string_view label);
CoreResult<std::vector<NodeId>> scan_label_idx(const GraphStorage& s, const Txn& txn,
                                               std::string_view label);
CoreResult<std::vector<NodeId>> filter_nodes_by_label(const GraphStorage& s,
                                                      const std::vector<NodeId>& ids,
                                                      std::string_view label);
CoreResult<uint64_t> label_node_count(const GraphStorage& s, std::string_view label);

CoreResult<std::vector<AdjEntry>> read_adj_entries(const GraphStorage& s, const Txn& txn, NodeId id,
                                                   AdjDirection dir);
CoreResult<std::vector<AdjEntry>> outgoing_adj_entries(const GraphStorage& s, NodeId id);
CoreResult<std::vector<AdjEntry>> incoming_adj_entries(const GraphStorage& s, NodeId id);

}  // namespace dadavid::core
