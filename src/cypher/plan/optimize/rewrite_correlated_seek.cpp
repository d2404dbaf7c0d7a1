// Step 9: `rewrite_correlated_seek`.
//
// A `Filter` over a `HashJoin` that equates an indexed property of one
// side's scanned node (or its id) with an expression of the other side
// becomes a `CorrelatedIndexSeek` over that other side: per row, the key is
// evaluated and the nodes are fetched by index or id, instead of scanning
// the label and joining. Same rows: the join's rows that pass the equality
// are exactly the other side's rows paired with the nodes the lookup finds.
//
// The seek side must be a bare scan: a side that already became a seek, or
// still carries a filter of its own, would lose that filter. The other side
// must not bind the scanned variable: the join would then be on it.
#include <unordered_set>

#include "cypher/plan/optimize/plan_variables.h"
#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"
#include "cypher/plan/optimize/seek_matchers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

struct CorrelatedMatch {
  std::string variable;
  OptionalText label;
  OptionalText property;
  ExprPtr key;
  bool seek_side_is_left = false;
};

std::optional<CorrelatedMatch> match_correlated_seek(const Expr& target, const Expr& key,
                                                     const LogicalPlan& left,
                                                     const LogicalPlan& right,
                                                     PlannerStats& stats) {
  // 1. The node looked up: v.p (property form) or id(v).
  std::string_view variable;
  OptionalText property;
  if (const auto* p = target.get_if<Expr::Prop>(); p && !p->key.empty()) {
    variable = p->variable;
    property = p->key;
  } else if (const std::string* v = id_call_variable(target)) {
    variable = *v;
  } else {
    return std::nullopt;
  }
  // 2. The key must not read the node it looks up.
  NameSet key_names;
  collect_expr_reads(key, key_names);
  if (key_names.contains(variable)) return std::nullopt;
  // 3. The seek side: a bare scan of the variable, left side first.
  auto scan_of = [&](const LogicalPlan& side) {
    const auto* s = side.get_if<LP::LabelScan>();
    return s && s->variable == variable ? s : nullptr;
  };
  const LP::LabelScan* scan = scan_of(left);
  const bool seek_left = scan != nullptr;
  if (!scan) scan = scan_of(right);
  if (!scan) return std::nullopt;
  // 4. Every name of the key is bound by the other side, and the node
  //    itself is not: a join on the node's own variable (an OPTIONAL MATCH
  //    part beside its MATCH) pairs each row with that very node, which a
  //    lookup by key would not.
  const std::vector<std::string> bound = plan_output_variables(seek_left ? right : left);
  const std::unordered_set<std::string_view> visible(bound.begin(), bound.end());
  if (visible.contains(variable)) return std::nullopt;
  for (std::string_view n : key_names)
    if (!visible.contains(n)) return std::nullopt;
  // 5. The property form needs an index holding entries.
  if (property && (!scan->label || !stats.has_node_prop_index(*scan->label, *property)))
    return std::nullopt;
  return CorrelatedMatch{std::string(variable), scan->label, std::move(property), clone_expr(key),
                         seek_left};
}

PlanPtr rewrite_filter_over_join(PlanPtr plan, PlannerStats& stats) {
  auto& f = std::get<LP::Filter>(plan->node);
  auto* join = f.input->get_if<LP::HashJoin>();
  if (!join) return plan;
  const Expr* a = nullptr;
  const Expr* b = nullptr;
  const FilterExpr& p = f.expression;
  if (p.kind == FilterKind::Eq) {
    a = p.left.get();
    b = p.right.get();
  } else if (p.kind == FilterKind::Expr && p.left) {
    if (const auto* op = p.left->get_if<Expr::BinaryOp>(); op && op->op == BinaryOperator::Eq) {
      a = op->left.get();
      b = op->right.get();
    }
  }
  if (!a || !b) return plan;
  auto m = match_correlated_seek(*a, *b, *join->left, *join->right, stats);
  if (!m) m = match_correlated_seek(*b, *a, *join->left, *join->right, stats);
  if (!m) return plan;
  PlanPtr other = std::move(m->seek_side_is_left ? join->right : join->left);
  return make_plan(LP::CorrelatedIndexSeek{std::move(other), std::move(m->variable),
                                           std::move(m->label), std::move(m->property),
                                           std::move(m->key)});
}

}  // namespace

PlanPtr rewrite_correlated_seek(PlanPtr plan, PlannerStats& stats) {
  if (optimized_on_its_own(*plan)) return plan;
  std::visit(
      [&](auto& op) {
        using N = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<N, LP::GroupedDegree>) {
          // A leaf here: its scanned leaf is not an input.
        } else if constexpr (requires { op.input; }) {
          op.input = rewrite_correlated_seek(std::move(op.input), stats);
        } else if constexpr (requires { op.left; }) {
          op.left = rewrite_correlated_seek(std::move(op.left), stats);
          op.right = rewrite_correlated_seek(std::move(op.right), stats);
        }
      },
      plan->node);
  if (plan->kind() != LogicalPlanKind::Filter) return plan;
  return rewrite_filter_over_join(std::move(plan), stats);
}

}  // namespace dadavid::cypher
