// The one-line structural rendering of plan and syntax records: a record is
// its name, " { ", its fields as "name: value" joined by ", ", and " }"; a
// variant without fields is its name alone; texts are quoted and escaped,
// optional values are None or Some(...), lists are [...]. The rendering
// never holds a line break.
//
//   Limit { input: SingleRow, skip: 0, count: 10 }
//   Filter { input: LabelScan { variable: "n", label: None },
//            expression: Gt(Prop("n", "age"), Literal(Int(3))) }   (one line)
//
// It exposes the declared field names, so those names are visible
// behaviour. Used in the eval_leaf message and by tests that compare plans.
// Not here: EXPLAIN text, column names (plan/text/expr_text.h).
#pragma once

#include <string>
#include <string_view>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

void debug_render(std::string& out, const LogicalPlan& plan);
void debug_render(std::string& out, const FilterExpr& f);
void debug_render(std::string& out, const Expr& e);
void debug_render(std::string& out, const Clause& c);
void debug_render(std::string& out, const Pattern& p);
// The bare variant name: And, Eq.
void debug_render(std::string& out, BinaryOperator op);

template <class T>
std::string debug_rendering(const T& value) {
  std::string out;
  debug_render(out, value);
  return out;
}

// "eval_leaf called on non-leaf operator: " and the operator with its whole
// subtree.
std::string eval_leaf_message(const LogicalPlan& plan);

}  // namespace dadavid::cypher
