// Step 1, with a work list: the walk follows the plan's whole depth.
#include "cypher/plan/optimize/known_labels.h"

#include <algorithm>

namespace dadavid::cypher {

void add_known_label(std::string_view variable, std::string_view label, KnownLabels& known) {
  auto it = known.find(std::string(variable));
  if (it == known.end())
    it = known.emplace(std::string(variable), std::vector<std::string>{}).first;
  auto& labels = it->second;
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.emplace_back(label);
}

void collect_known_labels(const LogicalPlan& plan, KnownLabels& known) {
  using LP = LogicalPlan;
  std::vector<const LogicalPlan*> pending{&plan};
  while (!pending.empty()) {
    const LogicalPlan* at = pending.back();
    pending.pop_back();
    std::visit(
        [&](const auto& op) {
          using N = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<N, LP::LabelScan> || std::is_same_v<N, LP::NodeByIdSeek> ||
                        std::is_same_v<N, LP::CorrelatedIndexSeek>) {
            if (op.label) add_known_label(op.variable, *op.label, known);
          } else if constexpr (std::is_same_v<N, LP::NodeIndexScan> ||
                               std::is_same_v<N, LP::NodeRangeScan>) {
            add_known_label(op.variable, op.label, known);
          } else if constexpr (std::is_same_v<N, LP::Filter>) {
            if (op.expression.kind == FilterKind::HasLabel)
              add_known_label(op.expression.variable, op.expression.label, known);
          }
          if constexpr (std::is_same_v<N, LP::HashJoin>) {
            pending.push_back(op.right.get());
            pending.push_back(op.left.get());
          } else if constexpr (requires { op.input; }) {
            pending.push_back(op.input.get());
          }
        },
        at->node);
  }
}

}  // namespace dadavid::cypher
