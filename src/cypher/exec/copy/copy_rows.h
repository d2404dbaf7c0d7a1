// The rows of a COPY file stored as nodes or as relationships, inside the
// statement's open write transaction, in file order, a chunk at a time:
// each row exactly as one creation of the store would write it, through the
// store's batch inserts (which resolve each name once and put keys in key
// order). The first failing row ends the load with its error; the caller
// aborts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/store/edge_batch.h"
#include "core/store/graph_write_txn.h"
#include "core/store/node_batch.h"
#include "cypher/exec/copy/copy_from.h"
#include "cypher/exec/copy/copy_input.h"

namespace dadavid::cypher {

// Node rows: `_id` (a non-negative integer) is remembered in `ids`, `_labels`
// or else `_label` gives the labels (the target without either), every
// other key is a property.
class NodeRows {
 public:
  static core::CoreResult<NodeRows> open(core::GraphWriteTxn& w, const std::string& target,
                                         CopyIdMap& ids);
  core::CoreResult<void> add(CopyInput& chunk);
  // Writes what the batch left for the end; the count created.
  core::CoreResult<uint64_t> finish();

 private:
  NodeRows(core::GraphWriteTxn& w, core::NodeBatch batch, const std::string& target,
           CopyIdMap& ids);
  core::GraphWriteTxn* w_;
  core::NodeBatch batch_;
  std::vector<std::string> default_labels_, labels_;
  std::optional<Value> labels_from_;  // the value `labels_` was read from
  CopyIdMap* ids_;
  uint64_t count_ = 0;
};

// Relationship rows: `_from` and `_to` (non-negative integers, translated by
// `ids` when it has entries), `_type` or else `_etype` (the target unless a
// string), every other key a property. With `mapped_endpoints_only`, an
// endpoint that `ids` does not hold fails, naming it.
class EdgeRows {
 public:
  static core::CoreResult<EdgeRows> open(core::GraphWriteTxn& w, const std::string& target,
                                         const CopyIdMap& ids, bool mapped_endpoints_only);
  core::CoreResult<void> add(CopyInput& chunk);
  core::CoreResult<uint64_t> finish();

 private:
  EdgeRows(core::GraphWriteTxn& w, core::EdgeBatch batch, const std::string& target,
           const CopyIdMap& ids, bool mapped_endpoints_only);
  core::GraphWriteTxn* w_;
  core::EdgeBatch batch_;
  const std::string* target_;
  const CopyIdMap* ids_;
  bool mapped_endpoints_only_;
  std::vector<bool> asked_;  // endpoints looked up ahead so far
  uint64_t count_ = 0;
};

}  // namespace dadavid::cypher
