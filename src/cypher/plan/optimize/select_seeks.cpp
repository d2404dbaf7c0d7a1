// Step 8: `select_seeks`.
//
// A `Filter` over a scan that fixes the node id becomes `NodeByIdSeek`; one
// that fixes an indexed property becomes `NodeIndexScan`, one that bounds it
// `NodeRangeScan`, and the `Filter` right above such a range scan may add
// the other bound. Same rows: the index holds exactly the nodes whose
// property passes the test. Index definitions are read through `stats`.
//
// Only the innermost `Filter` on a scan can become a seek: earlier steps
// stack each predicate of the scan's variable as a `Filter` of its own, so
// the choice follows the predicate list's order. Two bounds on one side are
// never merged; the second stays a `Filter`.
#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"
#include "cypher/plan/optimize/seek_matchers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// A comparison in the generic form is seen as its comparison variant;
// not-equal never seeks, so it is left generic.
const FilterExpr& normalised(const FilterExpr& p, FilterExpr& scratch) {
  if (p.kind != FilterKind::Expr || !p.left) return p;
  const auto* b = p.left->get_if<Expr::BinaryOp>();
  if (!b) return p;
  FilterKind kind;
  switch (b->op) {
    case BinaryOperator::Eq:
      kind = FilterKind::Eq;
      break;
    case BinaryOperator::Lt:
      kind = FilterKind::Lt;
      break;
    case BinaryOperator::Gt:
      kind = FilterKind::Gt;
      break;
    case BinaryOperator::Le:
      kind = FilterKind::Le;
      break;
    case BinaryOperator::Ge:
      kind = FilterKind::Ge;
      break;
    default:
      return p;
  }
  // A working copy: a `Filter` that stays keeps its predicate as it came.
  scratch = FilterExpr::comparison(kind, clone_expr(b->left), clone_expr(b->right));
  return scratch;
}

bool is_range(FilterKind k) {
  return k == FilterKind::Lt || k == FilterKind::Gt || k == FilterKind::Le || k == FilterKind::Ge;
}

bool inclusive(FilterKind k) {
  return k == FilterKind::Le || k == FilterKind::Ge;
}

// v.p > x and x < v.p bound from below; the others from above.
bool lower_bound(FilterKind k, bool property_on_left) {
  const bool greater = k == FilterKind::Gt || k == FilterKind::Ge;
  return greater == property_on_left;
}

// Points 3 and 4: the first seek over a bare scan.
PlanPtr seek_over_scan(const LP::LabelScan& scan, const FilterExpr& p, PlannerStats& stats) {
  if (p.kind == FilterKind::Eq) {
    if (ExprPtr id = match_id_equality(*p.left, *p.right, scan.variable))
      return make_plan(LP::NodeByIdSeek{scan.variable, scan.label, std::move(id)});
  }
  if (!stats.has_graph() || !scan.label) return nullptr;
  if (p.kind != FilterKind::Eq && !is_range(p.kind)) return nullptr;
  auto matched = match_property_equality(*p.left, *p.right, scan.variable);
  if (!matched || !stats.has_node_prop_index(*scan.label, matched->property)) return nullptr;
  if (p.kind == FilterKind::Eq) {
    return make_plan(LP::NodeIndexScan{scan.variable, *scan.label, std::move(matched->property),
                                       std::move(matched->value)});
  }
  const auto* prop = p.left->get_if<Expr::Prop>();
  const bool on_left = prop && prop->variable == scan.variable;
  LP::NodeRangeScan range;
  range.variable = scan.variable;
  range.label = *scan.label;
  range.property = std::move(matched->property);
  if (lower_bound(p.kind, on_left)) {
    range.lo = std::move(matched->value);
    range.lo_inclusive = inclusive(p.kind);
  } else {
    range.hi = std::move(matched->value);
    range.hi_inclusive = inclusive(p.kind);
  }
  return make_plan(std::move(range));
}

// Point 5: the other bound of a one-sided range scan; false leaves it.
bool add_second_bound(LP::NodeRangeScan& range, const FilterExpr& p, PlannerStats& stats) {
  if (!is_range(p.kind) || !stats.has_graph()) return false;
  if (!stats.has_node_prop_index(range.label, range.property)) return false;
  auto matched = match_property_range(range.variable, range.property, *p.left, *p.right);
  if (!matched) return false;
  ExprPtr& slot = lower_bound(p.kind, matched->property_on_left) ? range.lo : range.hi;
  if (slot) return false;
  slot = std::move(matched->value);
  (&slot == &range.lo ? range.lo_inclusive : range.hi_inclusive) = inclusive(p.kind);
  return true;
}

PlanPtr rewrite_filter(PlanPtr plan, PlannerStats& stats) {
  auto& f = std::get<LP::Filter>(plan->node);
  FilterExpr scratch;
  const FilterExpr& p = normalised(f.expression, scratch);
  if (!p.left || !p.right) return plan;
  if (const auto* scan = f.input->get_if<LP::LabelScan>()) {
    if (PlanPtr seek = seek_over_scan(*scan, p, stats)) return seek;
  } else if (auto* range = f.input->get_if<LP::NodeRangeScan>()) {
    if (add_second_bound(*range, p, stats)) return std::move(f.input);
  }
  return plan;
}

bool descended(LogicalPlanKind k) {
  switch (k) {
    case LogicalPlanKind::Unwind:
    case LogicalPlanKind::Expand:
    case LogicalPlanKind::Filter:
    case LogicalPlanKind::Project:
    case LogicalPlanKind::HashJoin:
    case LogicalPlanKind::Aggregate:
    case LogicalPlanKind::Sort:
    case LogicalPlanKind::Limit:
    case LogicalPlanKind::OptionalMatch:
    case LogicalPlanKind::Distinct:
    case LogicalPlanKind::WritePart:
    case LogicalPlanKind::ProcedureCall:
    case LogicalPlanKind::MultiwayJoin:
      return true;
    default:
      return false;
  }
}

}  // namespace

PlanPtr select_seeks(PlanPtr plan, PlannerStats& stats) {
  if (!descended(plan->kind()) || optimized_on_its_own(*plan)) return plan;
  std::visit(
      [&](auto& op) {
        if constexpr (requires { op.input; }) {
          op.input = select_seeks(std::move(op.input), stats);
        } else if constexpr (requires { op.left; }) {
          op.left = select_seeks(std::move(op.left), stats);
          op.right = select_seeks(std::move(op.right), stats);
        }
      },
      plan->node);
  if (plan->kind() != LogicalPlanKind::Filter) return plan;
  return rewrite_filter(std::move(plan), stats);
}

}  // namespace dadavid::cypher
