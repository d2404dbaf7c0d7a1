// WITH and RETURN as plan operators: grouping and aggregation, the
// projection, DISTINCT, ORDER BY, SKIP and LIMIT, in that order above the
// clause's input.
//
// Two choices differ from the plainest reading of the clauses, each because
// the plainer plan gives wrong rows:
// - A WITH whose ORDER BY reads a variable the WITH does not pass on
//   (`WITH n.name AS name ORDER BY n.age`) sorts below its barrier
//   projection, where that variable is still bound; the projection keeps
//   the order.
// - RETURN columns that would share one name (two unaliased items with one
//   text: `sum(DISTINCT n.x), sum(n.x)`) get distinct internal names
//   ("__col_" and the item's position); the text stays what users see.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"
#include "cypher/plan/logical/logical_plan.h"
#include "json/value.h"

namespace dadavid::cypher {

inline constexpr std::string_view kColumnPrefix = "__col_";

Result<InitialPlanPtr, CypherError> plan_with_clause(InitialPlanPtr input, const Clause::With& with,
                                                     const json::Value* parameters);

Result<InitialPlanPtr, CypherError> plan_return_part(InitialPlanPtr input,
                                                     const ReturnPart& returned,
                                                     const json::Value* parameters);

// The column each RETURN item fills, in order: its alias, else its
// expression's text, or the internal name when that text is another
// column's name too.
std::vector<std::string> return_column_keys(const std::vector<ReturnItem>& items);

}  // namespace dadavid::cypher
