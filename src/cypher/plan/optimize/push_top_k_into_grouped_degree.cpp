// Step 16: `push_top_k_into_grouped_degree`.
//
//   Limit { skip 5, count 10 }                 (unchanged)
//     Sort [c DESC]                            (unchanged)
//       Project [b.name AS name, _agg AS c]    (unchanged)
//         GroupedDegree ... AS _agg     =>     GroupedDegree ... top=15 DESC
//
// When the groups are ordered by their count alone and cut by a limit, the
// grouped count needs only the skip + count groups of the largest (or
// smallest) counts: the window tells it so, while the sort, projection and
// limit stay to order and cut its rows. The first sort key must be the
// count; further keys may follow: the window keeps every group tied with
// the count at its bound, so the sort above still sees all the groups
// those keys choose among.
#include "cypher/plan/optimize/count_rewrite_walk.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

const std::string* bare_variable(const Expr& e) {
  const auto* p = e.get_if<Expr::Prop>();
  return p && p->key.empty() ? &p->variable : nullptr;
}

// The direction (true: descending) of the first sort key when it is the
// column `name`, directly or through a projection item that renames it;
// absent otherwise, or when a projection item is not a variable or a
// property read.
std::optional<bool> sort_direction_of_alias(const std::vector<SortItem>& sort,
                                            const std::vector<ProjectionItem>& items,
                                            const std::string& name) {
  if (sort.empty()) return std::nullopt;
  const std::string* x = bare_variable(*sort[0].expr);
  if (!x) return std::nullopt;
  bool renamed = false;
  for (const ProjectionItem& item : items) {
    if (item.expression->kind() != ExprKind::Prop) return std::nullopt;
    const std::string* v = bare_variable(*item.expression);
    renamed = renamed || (item.alias && *item.alias == *x && v && *v == name);
  }
  if (*x != name && !renamed) return std::nullopt;
  return !sort[0].ascending;
}

void set_window(LP::Limit& limit) {
  auto* sort = limit.input->get_if<LP::Sort>();
  if (!sort || sort->items.empty()) return;
  auto* project = sort->input->get_if<LP::Project>();
  if (!project) return;
  auto* degree = project->input->get_if<LP::GroupedDegree>();
  if (!degree) return;
  std::optional<bool> descending =
      sort_direction_of_alias(sort->items, project->items, degree->output);
  if (descending)
    degree->count_window = CountWindow{saturating_sum(limit.skip, limit.count), *descending};
}

}  // namespace

PlanPtr push_top_k_into_grouped_degree(PlanPtr plan) {
  if (!count_walk_enters(*plan) || optimized_on_its_own(*plan)) return plan;
  PlanPtr* input = single_input(*plan);
  *input = push_top_k_into_grouped_degree(std::move(*input));
  if (auto* limit = plan->get_if<LP::Limit>()) set_window(*limit);
  return plan;
}

}  // namespace dadavid::cypher
