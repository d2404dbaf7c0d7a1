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

// Where a row sits, for the message of a row that fails: "'<path>' line 7"
// (CSV and JSON Lines, the row's first line) or "'<path>' row 7" (a
// columnar file, counted from 1 over the whole file).
class RowPlaces {
 public:
  explicit RowPlaces(std::string path);
  // An io error "'<path>' line <n>: <text>" for row `row` of `in`.
  core::CoreError error(const CopyInput& in, size_t row, std::string_view text) const;
  // Counts the rows of a chunk that has been stored.
  void passed(const CopyInput& in);

 private:
  std::string path_;
  uint64_t rows_before_ = 0;
};

// Node rows: `_id` (a non-negative integer) is remembered in `ids`, `_labels`
// or else `_label` gives the labels (the target without either, or when it
// names none), every other key is a property. A label that is no text
// fails, naming its row.
class NodeRows {
 public:
  static core::CoreResult<NodeRows> open(core::GraphWriteTxn& w, const std::string& target,
                                         CopyIdMap& ids, RowPlaces places, CopyCaller caller);
  core::CoreResult<void> add(CopyInput& chunk);
  // Writes what the batch left for the end; the count created.
  core::CoreResult<uint64_t> finish();

 private:
  NodeRows(core::GraphWriteTxn& w, core::NodeBatch batch, const std::string& target, CopyIdMap& ids,
           RowPlaces places, CopyCaller caller);
  const std::vector<std::string>& labels_for(const Value* deciding) const;
  core::GraphWriteTxn* w_;
  core::NodeBatch batch_;
  std::vector<std::string> default_labels_, labels_;
  std::optional<Value> labels_from_;  // the value `labels_` was read from
  CopyIdMap* ids_;
  RowPlaces places_;
  CopyCaller caller_;
  uint64_t count_ = 0;
};

// Relationship rows: `_from` and `_to` (non-negative integers, translated by
// `ids` when it has entries), `_type` or else `_etype` (the target unless a
// string), every other key a property. With `mapped_endpoints_only`, an
// endpoint that `ids` does not hold fails, naming it; an endpoint that is no
// node fails naming its row.
class EdgeRows {
 public:
  static core::CoreResult<EdgeRows> open(core::GraphWriteTxn& w, const std::string& target,
                                         const CopyIdMap& ids, RowPlaces places,
                                         bool mapped_endpoints_only);
  core::CoreResult<void> add(CopyInput& chunk);
  core::CoreResult<uint64_t> finish();

 private:
  EdgeRows(core::GraphWriteTxn& w, core::EdgeBatch batch, const std::string& target,
           const CopyIdMap& ids, RowPlaces places, bool mapped_endpoints_only);
  core::GraphWriteTxn* w_;
  core::EdgeBatch batch_;
  const std::string* target_;
  const CopyIdMap* ids_;
  RowPlaces places_;
  bool mapped_endpoints_only_;
  std::vector<bool> asked_;  // endpoints looked up ahead so far
  uint64_t count_ = 0;
};

}  // namespace dadavid::cypher
