// Pushed-down predicates: a Filter's predicate as the parser's where-clause
// form, and its evaluation on one row to keep-or-drop. A row passes only on
// the boolean true: null, false and every other value drop it.
//
//   Eq  passes when the two sides are equal (values_equal is true)
//   Ne  passes when they are unequal (values_equal is false)
//   Lt, Gt, Le, Ge  pass on the ordering; incomparable never passes
//   Expr  passes when the expression is true
//
// A comparison evaluates its left side first; an error there is returned
// without evaluating the right side.
//
// Not here: label tests (`HasLabel`), which the filter operator answers
// itself, one label-index probe per batch.
#pragma once

#include <string>

#include "base/result.h"
#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// Copies the operands. Callers never pass `HasLabel` (see above); if one
// arrives, the answer is the internal error "internal error: entered
// unreachable code: HasLabel handled before filter_expr_to_where_clause".
Result<WhereClause, std::string> filter_expr_to_where_clause(const FilterExpr& f);

Result<bool, std::string> eval_predicate(const EvalEnv& env, const Row& row,
                                         const WhereClause& where);

// Whether two evaluated sides pass a comparison kind (Eq to Ge).
bool comparison_passes(WhereClause::Kind kind, const Value& left, const Value& right);

}  // namespace dadavid::cypher
