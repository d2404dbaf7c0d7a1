// The uniqueness filters between the patterns of one MATCH.
#include "cypher/plan/initial/rel_uniqueness.h"

#include <utility>

#include "cypher/parser/reserved_names.h"
#include "cypher/plan/initial/sub_exprs.h"

namespace dadavid::cypher {
namespace {

// The element variable of the test between two walks; the "_rel_" prefix is
// reserved, so no query variable can be captured.
constexpr std::string_view kEachRel = "_rel_each";

ExprPtr reference(std::string_view name) {
  return plan_exprs::bare_reference(std::string(name));
}

// `element` IN `list`.
ExprPtr is_in(ExprPtr element, ExprPtr list) {
  std::vector<ExprPtr> args;
  args.push_back(std::move(element));
  args.push_back(std::move(list));
  return make_expr(Expr::FunctionCall{std::string(reserved::kIn), std::move(args)});
}

}  // namespace

FilterExpr relationships_differ(const PatternRelationship& a, const PatternRelationship& b) {
  if (!a.var_length && !b.var_length)
    return FilterExpr::comparison(FilterKind::Ne, reference(a.variable), reference(b.variable));
  if (!a.var_length || !b.var_length) {
    const PatternRelationship& single = a.var_length ? b : a;
    const PatternRelationship& walk = a.var_length ? a : b;
    return FilterExpr::expression(
        make_expr(Expr::Not{is_in(reference(single.variable), reference(walk.variable))}));
  }
  // none(each IN a WHERE each IN b)
  return FilterExpr::expression(
      make_expr(Expr::Quantifier{QuantifierKind::None, std::string(kEachRel), reference(a.variable),
                                 is_in(reference(kEachRel), reference(b.variable))}));
}

InitialPlanPtr distinct_relationships(
    InitialPlanPtr plan, const std::vector<std::vector<PatternRelationship>>& per_pattern) {
  for (size_t later = 1; later < per_pattern.size(); ++later) {
    for (const PatternRelationship& b : per_pattern[later]) {
      for (size_t earlier = 0; earlier < later; ++earlier) {
        for (const PatternRelationship& a : per_pattern[earlier]) {
          if (a.variable == b.variable) continue;
          plan = make_initial(InitialPlan::Filter{std::move(plan), relationships_differ(a, b)});
        }
      }
    }
  }
  return plan;
}

}  // namespace dadavid::cypher
