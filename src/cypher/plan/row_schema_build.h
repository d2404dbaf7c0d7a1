// The row schema of a planned statement: every name the optimized plan
// binds gets a slot, lower operators first, so a name keeps the slot of its
// first registration. Built once, right after optimization, then shared
// read-only by every row of the statement. Names a plan produces but does
// not register (the columns of unaliased expressions) live in a row's extra
// entries.
#pragma once

#include "cypher/parser/ast_pattern.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// Registers into `schema` (created empty by the caller) every name `plan`
// binds, inputs before the operator, a join's left side before its right.
void build_row_schema(RowSchema& schema, const LogicalPlan& plan);

// The variables of one CREATE or MERGE pattern: the first node's, then per
// step the relationship's and the node's, each when written; last
// "_path_" and the last node's variable when the pattern is a named path
// with steps. The path variable itself is not registered.
void register_pattern_variables(RowSchema& schema, const Pattern& pattern);

}  // namespace dadavid::cypher
