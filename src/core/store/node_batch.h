// A batch of node inserts in one write transaction, as `add_nodes` runs it:
// each insert stores what `insert_node` stores, in the same order of checks
// and with the same errors, but the batch's lookups are memoised, its
// records and label keys appended through long-lived cursors, the entries
// of undeclared properties put in key order at the end, and the node
// counter and label counts written once (batch_puts.h).
//
// A stop asked for by the caller (base/cancel.h) fails the batch between
// its inserts and during its final puts, up to the caller's commit.
//
// The batch lives inside its transaction: destroy it before the commit or
// abort, and call `finish` before committing, or the deferred entries and
// counters are never written. Only these inserts may write in the
// transaction meanwhile.
#pragma once

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/batch_puts.h"
#include "core/store/ids.h"
#include "core/store/insert_cache.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

class NodeBatch {
 public:
  static CoreResult<NodeBatch> open(const GraphStorage& s, lmdb::Txn& txn);

  // `props` is the node's property map, as `insert_node` takes it.
  CoreResult<NodeId> insert(const std::vector<std::string>& labels, const json::Value& props);
  // Writes what the inserts left for the end.
  CoreResult<void> finish();

 private:
  NodeBatch(const GraphStorage& s, lmdb::Txn& txn);

  const GraphStorage* s_;
  lmdb::Txn* txn_;
  InsertCache cache_;
  AppendCursor nodes_, label_idx_;
  SortedKeys prop_index_;
  BatchStop stop_;
  BatchCounter node_ids_;
  BatchCounts label_counts_;
  // Reused from node to node.
  std::string blob_, record_;
  std::vector<LabelId> labels_;
  std::vector<const std::string*> names_;
};

}  // namespace dadavid::core
