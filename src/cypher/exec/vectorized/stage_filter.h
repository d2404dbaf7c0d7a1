// Stage predicates over id columns: one label test, comparison or string
// test (CONTAINS, STARTS WITH, ENDS WITH) applied to every row of a stage at
// once, all columns compacted together in place so that the rows that pass
// keep their relative order.
//
// A comparison keeps a row exactly when the row pipeline's Filter would: a
// planner comparison by `comparison_passes`, a comparison expression when
// the comparison operator gives true (null and false drop the row); a
// string test when both values are strings and the test holds (under a NOT,
// when it fails). A property operand is gathered once for its whole column,
// dictionary encoded, so the comparison runs once per distinct value; a
// string test of a property against a text constant reads the property
// column's dictionary codes instead, each distinct text tested once. A
// constant is evaluated once. Before reading any node, a comparison of the
// leaf's property with a constant asks the property's known bounds whether
// any row can pass at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/vectorized/vectorized_query.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct StageEnv {
  const core::GraphHandle& graph;
  const Value& params;
  const RowSchemaPtr& schema;
};

Result<void, std::string> filter_stage(const StageEnv& env, const StagePredicate& predicate,
                                       const std::vector<std::string>& vars, StageColumns& stage);

// The nodes of `label` that pass `first`, the leaf stage's first predicate,
// in ascending id order (a label scan's order), found on the node property
// columns instead of by reading the label's nodes: when `first` tests the
// leaf variable's property (`vars[0]`) against a text constant with CONTAINS,
// STARTS WITH or ENDS WITH, the columns are built, and few enough nodes pass
// that probing each for the label costs less than the scan. None when any of
// that fails; the caller then scans the label. The stage's predicates still
// run on the ids, `first` included.
Result<std::optional<std::vector<uint64_t>>, std::string> label_nodes_passing(
    const StageEnv& env, const std::string& label, const StagePredicate& first,
    const std::vector<std::string>& vars);

// Keeps the rows whose mask byte is 1, in every column.
void compact_stage(StageColumns& stage, const std::vector<uint8_t>& mask);

// A constant operand's value: evaluated on an empty row of the schema.
Result<Value, std::string> eval_constant(const StageEnv& env, const Expr& e);

}  // namespace dadavid::cypher
