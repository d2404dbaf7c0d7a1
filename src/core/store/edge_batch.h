// A batch of edge inserts in one write transaction, as `add_edges` runs it:
// each insert stores what `insert_edge` stores, with the same checks in the
// same order and the same errors, but the endpoints are looked up through
// one cursor and each checked node is remembered, the type's id and whether
// it has index definitions are memoised, the records and type keys are
// appended through long-lived cursors, the adjacency entries are put in key
// order at the end, and the edge counter and type counts are written once
// (batch_puts.h).
//
// A stop asked for by the caller (base/cancel.h) fails the batch between
// its inserts and during its final puts, up to the caller's commit.
//
// The batch lives inside its transaction: destroy it before the commit or
// abort, and call `finish` before committing. Only these inserts may write
// in the transaction meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/batch_adjacency.h"
#include "core/store/batch_puts.h"
#include "core/store/dense_id_set.h"
#include "core/store/ids.h"
#include "core/store/insert_cache.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

class EdgeBatch {
 public:
  static CoreResult<EdgeBatch> open(const GraphStorage& s, lmdb::Txn& txn);

  // Looks up the endpoints the coming inserts name, in id order through one
  // cursor, where scattered lookups would each descend the tree. Optional:
  // an endpoint not looked up here is looked up when its insert needs it.
  // No node is created or removed during the batch, so what is found here
  // stays true; each insert still reports its own missing endpoint, in its
  // order.
  CoreResult<void> look_up_nodes(std::vector<NodeId> ids);
  CoreResult<EdgeId> insert(NodeId src, NodeId dst, std::string_view type,
                            const json::Value& props);
  // Writes what the inserts left for the end.
  CoreResult<void> finish();

 private:
  EdgeBatch(const GraphStorage& s, lmdb::Txn& txn);
  // The node's record exists, or the node-not-found error.
  CoreResult<void> require_node(NodeId id);
  bool found(NodeId id) const;
  void add_found(NodeId id);
  CoreResult<bool> type_has_definitions(EdgeTypeId type);

  const GraphStorage* s_;
  lmdb::Txn* txn_;
  InsertCache cache_;
  lmdb::Cursor nodes_;
  // Nodes known to exist, found ahead or by the inserts themselves, each
  // added once: a bit per id below the node counter when the stored ids
  // are dense enough, a hash set for the rest. The lookups ahead run chunk
  // after chunk during a load, so nothing here is rebuilt or merged per
  // call.
  DenseIdSet found_bits_;
  std::unordered_set<NodeId> found_others_;
  std::unordered_set<NodeId> missing_;  // looked up ahead and not found
  std::unordered_map<EdgeTypeId, bool> has_definitions_;
  // The type of the insert before, which most inserts of a batch share.
  std::string last_type_;
  EdgeTypeId last_type_id_ = 0;
  bool have_last_type_ = false;
  AppendCursor edges_, type_idx_;
  BatchAdjacency adjacency_;
  BatchStop stop_;
  BatchCounter edge_ids_;
  BatchCounts type_counts_;
  std::string blob_, record_;
};

}  // namespace dadavid::core
