// MERGE of one pattern for one row, inside the statement's open write
// transaction: every occurrence of the pattern in the stored graph, or, when
// there is none, the pattern created once. ON MATCH SET then runs once per
// occurrence, ON CREATE SET once after the creation.
//
// Matching reads through the write transaction, so it sees what earlier
// clauses and rows of the same statement wrote (UNWIND [1, 1] AS x MERGE
// (:N {v: x}) creates one node). The first node's candidates are:
// - the node its variable is bound to, taken without any test;
// - else, with labels, the nodes of the first label whose property equals
//   one of the expected values, found through the property index (every
//   encodable property of a labelled node is indexed), or every node of the
//   first label when no expected value can be looked up that way;
// - else every node.
// Each step then follows the adjacency of the node reached last, testing
// direction, type (alternatives split at "|"), relationship properties and
// the step node's labels and properties (or the node its variable is bound
// to). A relationship is used once per occurrence; a step's range is not
// consulted. Property tests pass when every expected key is stored with an
// equal value; extra stored keys do not matter.
//
// Failures: "SemanticError(InvalidArgumentValue): cannot merge using null
// property value for '<key>'" for a null in an evaluated map; the
// evaluator's text; the store's display text; those of CREATE and SET.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/store/graph_write_txn.h"
#include "cypher/parser/ast_items.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// What a MERGE read from storage while matching: node and relationship
// records. Tests and benchmarks read it to check how the work grows.
struct MergeReads {
  uint64_t node_records = 0;
  uint64_t edge_records = 0;
};

// One map per occurrence, matched or created (never empty), holding the
// pattern's variables only; the path variable is not bound.
Result<std::vector<Bindings>, std::string> execute_merge(core::GraphWriteTxn& w,
                                                         const MergeStatement& merge,
                                                         const Bindings& bindings,
                                                         const Value& params,
                                                         MergeReads* reads = nullptr);

// A pattern's property map evaluated for matching, keys in byte order; a
// null value fails with the null-property text.
Result<Value, std::string> eval_merge_properties(const core::GraphHandle& graph,
                                                 const Bindings& bindings,
                                                 const std::optional<PropertyMap>& map,
                                                 const Value& params);

// Whether the stored node has every label and the expected properties.
Result<bool, std::string> node_matches_pattern(core::GraphWriteTxn& w, uint64_t node,
                                               const std::vector<std::string>& labels,
                                               const Value& expected);

}  // namespace dadavid::cypher
