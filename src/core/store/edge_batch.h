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
  // Room for `n` more inserts, when their number is known ahead.
  void reserve(size_t n);

  CoreResult<EdgeId> insert(NodeId src, NodeId dst, std::string_view type,
                            const json::Value& props);
  // Writes what the inserts left for the end.
  CoreResult<void> finish();

 private:
  EdgeBatch(const GraphStorage& s, lmdb::Txn& txn);
  // The node's record exists, or the node-not-found error.
  CoreResult<void> require_node(NodeId id);
  CoreResult<bool> type_has_definitions(EdgeTypeId type);

  const GraphStorage* s_;
  lmdb::Txn* txn_;
  InsertCache cache_;
  lmdb::Cursor nodes_;
  // Nodes looked up ahead, sorted: those found and those missing.
  std::vector<NodeId> found_, missing_;
  DenseIdSet found_set_;                    // the found ones again, when they are dense
  std::unordered_set<NodeId> known_nodes_;  // found by the inserts themselves
  std::unordered_map<EdgeTypeId, bool> has_definitions_;
  // The type of the insert before, which most inserts of a batch share.
  std::string last_type_;
  EdgeTypeId last_type_id_ = 0;
  bool have_last_type_ = false;
  AppendCursor edges_, type_idx_;
  SortedDuplicates out_adj_, in_adj_;
  BatchStop stop_;
  BatchCounter edge_ids_;
  BatchCounts type_counts_;
  std::string blob_, record_;
};

}  // namespace dadavid::core
