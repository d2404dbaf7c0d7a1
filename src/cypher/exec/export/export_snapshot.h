// The graph as one export reads it: a single read transaction for every
// record, adjacency list, name and index definition, so the files show one
// committed state however long the export runs, and writers are never held
// up (a read transaction blocks no writer).
//
// Label and type names are read once at the start into maps by id: names
// never change once given, and a lookup per record would walk the catalog.
//
// Errors are texts: the graph store's display text with its kind prefix,
// the decoder's text for a property blob that does not decode, or the
// visitor's own text, which ends the walk unchanged.
#pragma once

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
#include "core/store/reads.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

using TextResult = Result<void, std::string>;

class ExportSnapshot {
 public:
  static Result<ExportSnapshot, std::string> begin(const core::GraphHandle& graph);

  // Every node in ascending id: its id, the names of its labels in the
  // record's order (ids without a name left out) and its property value.
  using NodeVisitor =
      std::function<TextResult(uint64_t id, std::span<const std::string> labels, const Value&)>;
  TextResult for_each_node(const NodeVisitor& visit) const;

  // Every relationship once, from the outgoing list of its source, sources
  // in ascending id: source, target and type name as the adjacency entry
  // holds them ("RELATED_TO" for a type id without a name), and the
  // property value of its record.
  using EdgeVisitor =
      std::function<TextResult(uint64_t from, uint64_t to, std::string_view type, const Value&)>;
  TextResult for_each_edge(const EdgeVisitor& visit) const;

  Result<std::vector<core::PropIndexInfo>, std::string> node_index_defs() const;
  Result<std::vector<core::PropIndexInfo>, std::string> edge_index_defs() const;
  Result<std::vector<core::TextIndexDef>, std::string> fulltext_indexes() const;

 private:
  core::GraphReadTxn read_;
  std::unordered_map<uint32_t, std::string> label_names_, type_names_;
};

}  // namespace dadavid::cypher
