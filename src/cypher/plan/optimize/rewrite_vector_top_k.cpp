// Step 7: `rewrite_vector_top_k`.
//
//   Limit { skip, count }                    Limit { skip, count }
//     Sort [vector_dist(n, $q) ASC]            [Project (copied)]
//       [Project]                     =>         VectorTopK { n, label, $q,
//         Filter n.p = const ...                   k: skip + count,
//           LabelScan n                            prop_filters: (p, const) ... }
//
// The k nearest nodes of a label to a constant vector come from the vector
// index instead of a sort over the whole scan. The `Limit` stays and still
// drops `skip` rows, so the operator must deliver skip + count of them.
// Equalities on the scanned node go into the operator; any other filter
// declines the rewrite. Whether an index or embeddings exist is settled
// when the operator runs: nothing is read here.
//
// Only the root and a chain of projections, limits and write parts below
// it are examined; copies are made only once the whole shape matched.
#include <optional>
#include <utility>

#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

bool is_list_call(const Expr& e) {
  const auto* call = e.get_if<Expr::FunctionCall>();
  return call && call->name == "__list__";
}

// A literal, a parameter, or a list literal of such items at any depth.
bool is_constant_list_item(const Expr& e) {
  if (e.kind() == ExprKind::Literal || e.kind() == ExprKind::Param) return true;
  if (!is_list_call(e)) return false;
  for (const ExprPtr& arg : e.get_if<Expr::FunctionCall>()->args)
    if (!is_constant_list_item(*arg)) return false;
  return true;
}

bool is_vector_dist(const std::string& name) {
  static constexpr std::string_view kName = "vector_dist";
  if (name.size() != kName.size()) return false;
  for (size_t i = 0; i < kName.size(); ++i)
    if ((name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]) != kName[i])
      return false;
  return true;
}

const std::string* bare_variable(const Expr& e) {
  const auto* p = e.get_if<Expr::Prop>();
  return p && p->key.empty() ? &p->variable : nullptr;
}

// (key, value) when `a` reads a property of `v` and `b` is constant.
const Expr::Prop* property_of(const std::string& v, const Expr& a, const Expr& b) {
  const auto* p = a.get_if<Expr::Prop>();
  if (!p || p->variable != v || p->key.empty() || !is_constant_list_item(b)) return nullptr;
  return p;
}

std::optional<PropertyFilter> match_vector_prop_filter(const std::string& v, const Expr& a,
                                                       const Expr& b) {
  if (const Expr::Prop* p = property_of(v, a, b)) return PropertyFilter{p->key, clone_expr(b)};
  return std::nullopt;
}

// The two sides of an equality predicate, in either of its two forms.
std::optional<std::pair<const Expr*, const Expr*>> equality_sides(const FilterExpr& f) {
  if (f.kind == FilterKind::Eq) return std::pair{f.left.get(), f.right.get()};
  if (f.kind != FilterKind::Expr || !f.left) return std::nullopt;
  const auto* op = f.left->get_if<Expr::BinaryOp>();
  if (!op || op->op != BinaryOperator::Eq) return std::nullopt;
  return std::pair{op->left.get(), op->right.get()};
}

PlanPtr match_vector_top_k(const LogicalPlan& plan) {
  const auto* limit = plan.get_if<LP::Limit>();
  if (!limit) return nullptr;
  const auto* sort = limit->input->get_if<LP::Sort>();
  if (!sort || sort->items.size() != 1 || !sort->items[0].ascending) return nullptr;
  const auto* call = sort->items[0].expr->get_if<Expr::FunctionCall>();
  if (!call || !is_vector_dist(call->name) || call->args.size() != 2) return nullptr;
  const std::string* v = bare_variable(*call->args[0]);
  const Expr* query = call->args[1].get();
  if (!v) {
    v = bare_variable(*call->args[1]);
    query = call->args[0].get();
  }
  if (!v || !is_constant_list_item(*query)) return nullptr;

  const LogicalPlan* at = sort->input.get();
  const LP::Project* project = at->get_if<LP::Project>();
  if (project) at = project->input.get();
  // Only the filters' order is checked here; copies follow the full match.
  std::vector<const FilterExpr*> filters;
  while (const auto* f = at->get_if<LP::Filter>()) {
    auto sides = equality_sides(f->expression);
    if (!sides || (!property_of(*v, *sides->first, *sides->second) &&
                   !property_of(*v, *sides->second, *sides->first)))
      return nullptr;
    filters.push_back(&f->expression);
    at = f->input.get();
  }
  const auto* scan = at->get_if<LP::LabelScan>();
  if (!scan || scan->variable != *v) return nullptr;

  LP::VectorTopK top{
      *v, scan->label, clone_expr(*query), saturating_sum(limit->skip, limit->count), {}};
  for (const FilterExpr* f : filters) {
    auto [a, b] = *equality_sides(*f);
    auto pair = match_vector_prop_filter(*v, *a, *b);
    if (!pair) pair = match_vector_prop_filter(*v, *b, *a);
    top.prop_filters.push_back(std::move(*pair));
  }
  PlanPtr out = make_plan(std::move(top));
  if (project)
    out = make_plan(
        LP::Project{std::move(out), clone_projection_items(project->items), project->is_barrier});
  return make_plan(LP::Limit{std::move(out), limit->skip, limit->count});
}

}  // namespace

PlanPtr rewrite_vector_top_k(PlanPtr plan) {
  if (PlanPtr rewritten = match_vector_top_k(*plan)) return rewritten;
  switch (plan->kind()) {
    case LogicalPlanKind::Project:
    case LogicalPlanKind::Limit:
    case LogicalPlanKind::WritePart: {
      if (optimized_on_its_own(*plan)) return plan;
      PlanPtr* input = single_input(*plan);
      *input = rewrite_vector_top_k(std::move(*input));
      return plan;
    }
    default:
      return plan;
  }
}

}  // namespace dadavid::cypher
