// The tests for aggregates and non-determinism inside an expression.
//
// There are two aggregate tests and they are not interchangeable. The narrow
// one, `expr_contains_aggregate`, stops at quantifiers, slices,
// comprehensions and REDUCE; the projection and WHERE rules use it. The broad
// one, `contains_aggregate`, looks inside all of those (not into pattern
// comprehensions); the ORDER BY rules, the function-call checks and the
// planner use it.
#pragma once

#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher {

bool expr_contains_aggregate(const Expr& e);
bool contains_aggregate(const Expr& e);
// Whether a call of rand() (any letter case) is reachable through calls,
// aggregate arguments, operators, subscripts and CASE.
bool expr_is_nondeterministic(const Expr& e);

}  // namespace dadavid::cypher
