// The post-order numbering of a plan and its binders.
#include "cypher/plan/optimize/binding_index.h"

#include <algorithm>

#include "cypher/plan/optimize/plan_variables.h"

namespace dadavid::cypher {

BindingIndex::BindingIndex(const LogicalPlan& root, const std::vector<std::string_view>& names) {
  // The keys are copies, so the views need not outlive the constructor; a repeated name changes
  // nothing.
  for (std::string_view n : names) binders_.emplace(std::string(n), Binders{});
  number(root);
}

// Returns the first number of the subtree.
uint32_t BindingIndex::number(const LogicalPlan& op) {
  uint32_t first = UINT32_MAX;
  if (child_names_flow(op)) {
    std::visit(
        [&](const auto& n) {
          if constexpr (requires { n.input; }) {
            first = number(*n.input);
          } else if constexpr (requires { n.left; }) {
            first = number(*n.left);
            // The right side's first number is dropped because the left side was numbered earlier:
            // two leaves 0 and 1 under join 2 give the span 0 to 2.
            number(*n.right);
          }
        },
        op.node);
  }
  const uint32_t id = next_++;
  if (first == UINT32_MAX) first = id;
  spans_.emplace(&op, Span{first, id});
  if (binders_.empty()) return first;
  for_each_own_binding(op, [&](std::string_view name) {
    auto it = binders_.find(name);
    if (it == binders_.end()) return;
    // Numbers only grow, so appending keeps the list sorted, and checking the last entry stops an
    // operator that binds a name twice from being listed twice.
    if (it->second.empty() || it->second.back() != id) it->second.push_back(id);
  });
  return first;
}

const BindingIndex::Binders* BindingIndex::binders(std::string_view name) const {
  auto it = binders_.find(name);
  return it == binders_.end() || it->second.empty() ? nullptr : &it->second;
}

bool BindingIndex::bound_at(const Binders* binders, const LogicalPlan& op) const {
  if (!binders) return false;
  auto span = spans_.find(&op);
  if (span == spans_.end()) return false;
  // With binders 1 and 5 and a span of 2 to 4, the search lands on 5, which is past 4, so the name
  // is unbound.
  auto it = std::lower_bound(binders->begin(), binders->end(), span->second.first);
  return it != binders->end() && *it <= span->second.id;
}

}  // namespace dadavid::cypher
