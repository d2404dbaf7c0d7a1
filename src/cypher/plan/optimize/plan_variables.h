// The names a plan binds and the names a predicate reads.
//
// `for_each_own_binding` is the one list of what each operator adds to the
// rows that leave it (its input's names pass through, except across a
// barrier projection, which passes only its items); pushdown's name sets
// and `plan_output_variables` both read it. A projection item's name is its
// alias, the variable of a bare reference, or else its expression's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {

// Calls f(std::string_view) for each name the operator itself binds, in
// order; a view lives only for its call.
template <class F>
void for_each_own_binding(const LogicalPlan& plan, F&& f);

// Whether the rows of this child of `plan` leave `plan` too: every input
// but a barrier projection's (a `WITH *` barrier keeps them all), both sides
// of a join, never a grouped degree's scanned leaf.
bool child_names_flow(const LogicalPlan& plan);

// The names bound in the rows that leave the plan's root, once each, in
// binding order from the bottom up.
std::vector<std::string> plan_output_variables(const LogicalPlan& plan);

// The variables the predicate reads: both sides of a comparison, the
// variable of a label test, the free variables of an expression (names a
// comprehension, quantifier or REDUCE binds inside it are left out). The
// views point into the predicate.
void predicate_variables(const FilterExpr& predicate, NameSet& out);

// True when every name of `a` is in `b`.
bool names_subset_of(const NameSet& a, const NameSet& b);

// The name a projection item binds: alias, bare variable or text.
std::string projection_item_name(const ProjectionItem& item);

}  // namespace dadavid::cypher

#include "cypher/plan/optimize/plan_variables_impl.h"
