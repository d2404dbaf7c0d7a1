// Step 1, with a work list: the walk follows the plan's whole depth.
#include "cypher/plan/optimize/known_labels.h"

#include <algorithm>

namespace dadavid::cypher {

// Gathers the labels that scans and label filters attach to each variable, with an explicit stack
// in place of recursion over ordinary operators. Both entry points run the same walk. When a map
// for nested inputs is given, the walk recurses at a barrier projection or write part, stores that
// input's labels under its node pointer and merges them into the enclosing result. Labels are
// added through one duplicate check, so a label seen both inside and above a nested input is
// listed once, at its first discovery.
void add_known_label(std::string_view variable, std::string_view label, KnownLabels& known) {
  auto it = known.find(std::string(variable));
  if (it == known.end())
    it = known.emplace(std::string(variable), std::vector<std::string>{}).first;
  auto& labels = it->second;
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.emplace_back(label);
}

namespace {

using LP = LogicalPlan;

// The input below which a nested optimizer call runs, if `op` has one.
const LogicalPlan* nested_input(const LogicalPlan& op) {
  // A projection that is not a barrier falls through to null, so its input is walked in place with
  // the operators above it.
  if (const auto* p = op.get_if<LP::Project>(); p && p->is_barrier) return p->input.get();
  if (const auto* w = op.get_if<LP::WritePart>()) return w->input.get();
  return nullptr;
}

void merge_labels(const KnownLabels& from, KnownLabels& into) {
  for (const auto& [variable, labels] : from)
    for (const std::string& label : labels) add_known_label(variable, label, into);
}

// Pre-order, a join's left side first; `below`, when given, receives the
// labels of every nested input, merged into `known` where the walk meets it.
void walk(const LogicalPlan& plan, KnownLabels& known, KnownLabelsBelow* below) {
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
        },
        at->node);
    if (const LogicalPlan* input = below ? nested_input(*at) : nullptr) {
      // Starts empty so that the stored entry holds nothing found above this input, which the
      // nested call would not see.
      KnownLabels sub;
      walk(*input, sub, below);
      // Must come before the move below, which gives the contents of `sub` away.
      merge_labels(sub, known);
      (*below)[input] = std::move(sub);
      // The recursion has covered this operator's input; pushing it as well would walk it twice.
      continue;
    }
    std::visit(
        [&](const auto& op) {
          if constexpr (requires { op.left; }) {
            // The stack is last in, first out: the right side goes in first so that the left is
            // met first.
            pending.push_back(op.right.get());
            pending.push_back(op.left.get());
          } else if constexpr (requires { op.input; }) {
            pending.push_back(op.input.get());
          }
        },
        at->node);
  }
}

}  // namespace

void collect_known_labels(const LogicalPlan& plan, KnownLabels& known) {
  walk(plan, known, nullptr);
}

void collect_known_labels(const LogicalPlan& plan, KnownLabels& known, KnownLabelsBelow& below) {
  walk(plan, known, &below);
}

}  // namespace dadavid::cypher
