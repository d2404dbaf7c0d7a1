// The EXPLAIN text of an optimized plan: one line per operator, indented by
// two blanks per level, children one level below their parent (a hash
// join's left side before its right), every line ending in a line feed.
//
//   Project [n.name]
//     Filter n.age > 30
//       LabelScan n:Person
//
// Expressions show only variables, property reads, literals, parameters,
// count(*) and aggregates; everything else reads "expr". The text is for
// people: nothing parses it back.
#pragma once

#include <cstddef>
#include <string>

#include "cypher/parser/ast_expr.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

std::string fmt_plan_tree(const LogicalPlan& plan, size_t depth = 0);
std::string fmt_explain_expr(const Expr& e);
std::string fmt_explain_literal(const LiteralValue& v);
std::string explain_aggregate_name(AggregateKind kind, bool distinct);

}  // namespace dadavid::cypher
