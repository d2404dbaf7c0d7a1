// Property maps of variable-length relationship patterns.
#include "cypher/plan/initial/walk_property_filters.h"

#include <utility>

namespace dadavid::cypher {

// Wraps the plan in one filter per map entry, the first entry nearest the input: {w: 1, k: 2} puts
// the test of k above that of w, and a row must pass both. An absent or empty map returns the plan
// unchanged.
InitialPlanPtr walk_property_filters(InitialPlanPtr plan, const std::string& rel_var,
                                     const std::optional<PropertyMap>& map) {
  if (!map) return plan;
  const std::string each(kWalkRelVariable);
  for (const PropertyEntry& e : *map) {
    // The value is cloned because the map is only borrowed, while the plan owns its expressions.
    ExprPtr test = make_expr(Expr::BinaryOp{BinaryOperator::Eq, make_expr(Expr::Prop{each, e.key}),
                                            clone_expr(e.value)});
    ExprPtr all = make_expr(Expr::Quantifier{QuantifierKind::All, each,
                                             make_expr(Expr::Prop{rel_var, ""}), std::move(test)});
    plan =
        make_initial(InitialPlan::Filter{std::move(plan), FilterExpr::expression(std::move(all))});
  }
  return plan;
}

}  // namespace dadavid::cypher
