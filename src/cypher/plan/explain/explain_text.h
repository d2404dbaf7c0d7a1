// The text `explain` returns: the optimized plan as an indented tree, one
// line per operator, two blanks of indentation per level, every line ended
// by "\n"; an operator's inputs follow its line one level deeper (a join's
// left side before its right).
//
//   Project [n.name]
//     NodeRangeScan n:Person.age >18 AND <65
//
// The text is for people and nothing parses it back. Expressions show only
// property reads, literals, parameters and aggregates; every other kind is
// "expr". Not here: the structural debug form (debug_render.h) and column
// names (plan/text/expr_text.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/graph_handle.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

// The optimizer run `explain` shows: read-only exactly when the plan writes
// nothing, the counting rewrites exactly when the thread's row-only switch
// is off. Takes ownership of the plan.
PlanPtr optimize_for_explain(PlanPtr plan, const core::GraphHandle* graph);

std::string fmt_plan_tree(const LogicalPlan& plan, size_t depth = 0);
// The bytes of indentation fmt_plan_tree writes for `plan`: two per level
// of every operator's line. A plan that grew a long chain (thousands of
// uniqueness filters stacked over a join) spends most of its text here:
// the sum grows with the square of the chain.
uint64_t plan_tree_indent_bytes(const LogicalPlan& plan);
std::string fmt_explain_expr(const Expr& e);
std::string fmt_explain_literal(const LiteralValue& v);
std::string explain_aggregate_name(AggregateKind kind, bool distinct);
// "(v" i, ":" and the label when present, the vertex's filters in braces,
// ")".
std::string explain_path_vertex(const std::vector<OptionalText>& labels,
                                const std::vector<std::vector<VertexPred>>& filters, size_t i);

}  // namespace dadavid::cypher
