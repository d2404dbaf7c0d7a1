// Binding lists and predicate name sets.
#include "cypher/plan/optimize/plan_variables.h"

#include <unordered_set>

#include "cypher/plan/text/expr_text.h"

namespace dadavid::cypher {

namespace plan_bindings {

// Works out which names leave a plan and which names a predicate reads, and tests whether one set
// lies within another. The output walk goes depth-first on its own stack, asks `child_names_flow`
// whether the names below an operator survive it, and takes the operator's own names from
// `for_each_own_binding`. For a write part, that call comes back to the pattern variables gathered
// here.
void write_part_bindings(const Clause& part, std::vector<std::string>& out) {
  NameSet names;
  if (const auto* c = std::get_if<Clause::Create>(&part.node)) {
    for (const Pattern& p : c->patterns) collect_pattern_variables(p, names);
  } else if (const auto* m = std::get_if<Clause::Merge>(&part.node)) {
    for (const MergeStatement& ms : m->merges) collect_pattern_variables(ms.pattern, names);
  }
  for (std::string_view n : names) out.emplace_back(n);
}

}  // namespace plan_bindings

std::string projection_item_name(const ProjectionItem& item) {
  if (item.alias) return *item.alias;
  if (const std::string* v = bare_variable_name(*item.expression)) return *v;
  return expr_to_text(*item.expression);
}

bool child_names_flow(const LogicalPlan& plan) {
  if (const auto* p = plan.get_if<LogicalPlan::Project>())
    return !p->is_barrier || (p->items.size() == 1 && is_star_expr(*p->items[0].expression));
  return plan.kind() != LogicalPlanKind::GroupedDegree;
}

std::vector<std::string> plan_output_variables(const LogicalPlan& plan) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view n) {
    // The first binding fixes a name's place in the list; a later one of the same name is ignored.
    if (seen.emplace(n).second) out.emplace_back(n);
  };
  // Bottom-up: a child's names before its parent's.
  struct Frame {
    const LogicalPlan* plan;
    bool expanded;
  };
  std::vector<Frame> stack{{&plan, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    // A frame is met twice: first to push its children, then to emit its own names. An operator
    // that blocks its child's names is emitted at once and its input never visited.
    if (top.expanded || !child_names_flow(*top.plan)) {
      const LogicalPlan* done = top.plan;
      stack.pop_back();
      for_each_own_binding(*done, add);
      continue;
    }
    // `top` refers into the stack, so the flag is set and the plan pointer copied before the
    // pushes below, which may move the frames.
    top.expanded = true;
    const LogicalPlan* at = top.plan;
    std::vector<const LogicalPlan*> children;
    std::visit(
        [&](const auto& op) {
          if constexpr (requires { op.input; }) {
            children.push_back(op.input.get());
          } else if constexpr (requires { op.left; }) {
            children.push_back(op.left.get());
            children.push_back(op.right.get());
          }
        },
        at->node);
    // Pushed in reverse, so a join's left subtree is finished, and its names listed, before the
    // right one starts.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  }
  return out;
}

void predicate_variables(const FilterExpr& predicate, NameSet& out) {
  if (predicate.kind == FilterKind::HasLabel) {
    out.insert(predicate.variable);
    return;
  }
  // Either side may be null and then adds no names.
  if (predicate.left) collect_expr_reads(*predicate.left, out);
  if (predicate.right) collect_expr_reads(*predicate.right, out);
}

bool names_subset_of(const NameSet& a, const NameSet& b) {
  if (a.size() > b.size()) return false;
  for (std::string_view n : a)
    if (!b.contains(n)) return false;
  return true;
}

}  // namespace dadavid::cypher
