// The graph as one export reads it: a single read transaction for every
// record, name and index definition, so the files show one committed state
// however long the export runs, and writers are never held up (a read
// transaction blocks no writer).
//
// Records leave the transaction in batches of raw bytes, read on the
// transaction's own thread; decoding a batch needs nothing of the
// transaction, so batches can be decoded on other threads meanwhile.
// Label and type names are read once at the start into maps by id (names
// never change once given, and a lookup per record would walk the catalog);
// the maps are only read afterwards, from any thread.
//
// Errors are texts: the graph store's display text with its kind prefix,
// the decoder's text for a record or blob that does not decode, or the
// visitor's own text, which ends the walk unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/fts/fts_index.h"
#include "core/graph_handle.h"
#include "core/index/lookups.h"
#include "core/lmdb/txn.h"
#include "core/store/reads.h"
#include "cypher/exec/export/export_format.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

using TextResult = Result<void, std::string>;

// Stored records copied out of the transaction: keys and values back to
// back in one buffer.
struct RecordBatch {
  struct Item {
    uint64_t id;
    size_t offset, size;
  };
  std::string bytes;
  std::vector<Item> items;

  void clear() {
    bytes.clear();
    items.clear();
  }
  std::string_view value(const Item& i) const { return {bytes.data() + i.offset, i.size}; }
};

class ExportSnapshot;

// A walk along the `nodes` or `edges` records in ascending id (for
// relationships, the order they were created in, which an import keeps).
class RecordWalk {
 public:
  // Fills `batch` with up to `max` further records; false once none is left.
  Result<bool, std::string> next(RecordBatch& batch, size_t max);

 private:
  friend class ExportSnapshot;
  core::lmdb::Cursor cursor_;
  bool started_ = false;
  bool done_ = false;
};

class ExportSnapshot {
 public:
  static Result<ExportSnapshot, std::string> begin(const core::GraphHandle& graph);

  Result<RecordWalk, std::string> walk(ExportKind kind) const;

  // A node: its id, the names of its labels in the record's order (ids
  // without a name left out) and its property value.
  using NodeVisitor =
      std::function<TextResult(uint64_t id, std::span<const std::string> labels, const Value&)>;
  TextResult visit_nodes(const RecordBatch& batch, const NodeVisitor& visit) const;

  // A relationship: source, target and type name ("RELATED_TO" for a type
  // id without a name) and property value, all from its record.
  using EdgeVisitor =
      std::function<TextResult(uint64_t from, uint64_t to, std::string_view type, const Value&)>;
  TextResult visit_edges(const RecordBatch& batch, const EdgeVisitor& visit) const;

  // The same records, reading only the top-level keys of each property map
  // (none when the value is not a map) and their values' stored bytes
  // undecoded, for a pass that needs no values or few. The keys and values
  // are views valid during the call only, in the blob's (ascending) order.
  using Keys = std::span<const std::string_view>;
  using NodeKeyVisitor = std::function<TextResult(uint64_t id, Keys keys, Keys values)>;
  using EdgeKeyVisitor = std::function<TextResult(uint64_t from, uint64_t to, std::string_view type,
                                                  Keys keys, Keys values)>;
  TextResult visit_node_keys(const RecordBatch& batch, const NodeKeyVisitor& visit) const;
  TextResult visit_edge_keys(const RecordBatch& batch, const EdgeKeyVisitor& visit) const;

  Result<std::vector<core::PropIndexInfo>, std::string> node_index_defs() const;
  Result<std::vector<core::PropIndexInfo>, std::string> edge_index_defs() const;
  Result<std::vector<core::TextIndexDef>, std::string> fulltext_indexes() const;

 private:
  std::string_view type_name(uint32_t id) const;

  core::GraphReadTxn read_;
  std::unordered_map<uint32_t, std::string> label_names_, type_names_;
};

}  // namespace dadavid::cypher
