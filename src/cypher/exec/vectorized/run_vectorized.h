// The vectorized executor's entry as the read driver sees it: a read-only
// plan either runs column by column to its result rows, is declined (the
// row pipeline then runs the same plan), or fails, which is final.
//
// Recognising the plan (recognise.h) reads no storage; only a recognised
// plan runs: the leaf's node ids, the stage predicates, one batched
// expansion per hop, then the result path of its mode, or the collapse of a
// final counted hop into per-source counts.
#pragma once

#include <string>
#include <vector>

#include "core/graph_handle.h"
#include "cypher/parser/ast_items.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct VectorizedOutcome {
  enum class Kind : uint8_t { Rows, NotApplicable, Failed };
  Kind kind = Kind::NotApplicable;
  std::vector<std::vector<Value>> rows;  // Rows: one value per RETURN item
  std::string failure;                   // Failed: the query's error text
};

VectorizedOutcome run_vectorized(const core::GraphHandle& graph, const LogicalPlan& plan,
                                 const std::vector<ReturnItem>& return_items, const Value& params,
                                 const RowSchemaPtr& schema);

}  // namespace dadavid::cypher
