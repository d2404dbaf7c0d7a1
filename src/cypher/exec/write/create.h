// CREATE of one pattern inside a statement's open write transaction: the
// single implementation behind the CREATE statement, the CREATE clause of
// a query, MERGE's create branch, FOREACH and the statement pipeline.
//
// Nodes whose variable is already bound to a node are reused as they are
// (labels and properties written on them in the pattern are not applied);
// everything else is created, recorded in the write overlay so that later
// expressions of the statement see it, and bound. A relationship without a
// type gets "EDGE"; one written pointing left goes from the step's node to
// the previous one, every other from the previous node to the step's node.
//
// Failures are texts: an evaluator's message unchanged, a store error as its
// full display text ("unique constraint violation: ...", "node 5 not
// found"). What was created before a failure stays in the transaction,
// which the caller aborts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/store/graph_write_txn.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// The bindings this pattern made (its node and relationship variables,
// reused nodes included, and its path variable), or the failure text. `current` is only read.
Result<Bindings, std::string> create_pattern(core::GraphWriteTxn& w, const Pattern& pattern,
                                             const Bindings& current, const Value& params);

// The value of a written pattern's named path: its nodes and relationships
// in pattern order, read as the statement sees them now.
Result<Value, std::string> written_path_value(const core::GraphStorage& s,
                                              const std::vector<uint64_t>& nodes,
                                              const std::vector<uint64_t>& edges);
// The same path read again (after a SET on its elements).
Result<Value, std::string> reread_path_value(const core::GraphStorage& s, const Value& path);

// The property map of a node or relationship to create: every entry
// evaluated against `bindings`, null values left out, keys in byte order. No
// map gives the empty map.
Result<Value, std::string> eval_create_properties(const core::GraphHandle& graph,
                                                  const std::optional<PropertyMap>& map,
                                                  const Bindings& bindings, const Value& params);

// The patterns of one CREATE in order, each seeing the variables the
// earlier ones bound: `bindings` gains every variable they bind.
Result<void, std::string> create_patterns(core::GraphWriteTxn& w,
                                          const std::vector<Pattern>& patterns, Bindings& bindings,
                                          const Value& params);

// Moves every entry of `source` into `target`, replacing entries of the same
// name: how successive patterns of one statement see each other's variables.
void extend_bindings(Bindings& target, Bindings source);

}  // namespace dadavid::cypher
