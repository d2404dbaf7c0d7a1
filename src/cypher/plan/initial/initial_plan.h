// The planner's entry: a validated general query becomes an `InitialPlan`,
// its clauses walked in written order over one current plan, then the
// RETURN part. The planner reads no storage and no statistics; it only
// rearranges the syntax tree into operators. Splitting predicates, pushing
// them down and choosing seeks are the optimizer's.
//
// `parameters` (a JSON object, or null) serves only SKIP and LIMIT operands
// still written as parameters; the read driver normally settles those
// first.
#pragma once

#include "base/result.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"
#include "cypher/plan/logical/logical_plan.h"
#include "json/value.h"

namespace dadavid::cypher {

Result<InitialPlanPtr, CypherError> build_initial_plan(const Statement::Query& query,
                                                       const json::Value* parameters = nullptr);

}  // namespace dadavid::cypher
