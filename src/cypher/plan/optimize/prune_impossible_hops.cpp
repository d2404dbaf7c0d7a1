// Step 17, first: `prune_impossible_hops`.
//
//   Expand(a-[:T]->b)                Limit { skip 0, count 0 }
//     ... a:A, b:B known ...   =>      Expand(a-[:T]->b)
//
// A typed single hop between variables known to carry labels that no
// relationship of the type joins (in the hop's direction; in neither for
// an undirected hop) yields no row: a `Limit` of 0 above it ends the branch
// without reading the graph. The answer per (label, type, label) comes from
// current edge statistics, the probe cache or a bounded probe
// (`typed_hop_exists`); an undecided answer keeps the hop.
//
// The labels are those of scans and label filters in scope: not those known
// only inside an optional part (they hold only where it matched) or before a
// barrier (a nested call optimized that input and pruned it, knowing what
// holds there).
#include <map>
#include <tuple>
#include <utility>

#include "core/stats/typed_hop.h"
#include "cypher/plan/logical/type_alternatives.h"
#include "cypher/plan/optimize/known_labels.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

void collect_known_labels_in_scope(const LogicalPlan& plan, KnownLabels& known) {
  const LogicalPlan* at = &plan;
  while (at) {
    const LogicalPlan* next = nullptr;
    std::visit(
        [&](const auto& op) {
          using N = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<N, LP::LabelScan> || std::is_same_v<N, LP::NodeByIdSeek>) {
            if (op.label) add_known_label(op.variable, *op.label, known);
          } else if constexpr (std::is_same_v<N, LP::NodeIndexScan> ||
                               std::is_same_v<N, LP::NodeRangeScan>) {
            add_known_label(op.variable, op.label, known);
          } else if constexpr (std::is_same_v<N, LP::CorrelatedIndexSeek>) {
            if (op.label) add_known_label(op.variable, *op.label, known);
            next = op.input.get();
          } else if constexpr (std::is_same_v<N, LP::Filter>) {
            if (op.expression.kind == FilterKind::HasLabel)
              add_known_label(op.expression.variable, op.expression.label, known);
            next = op.input.get();
          } else if constexpr (std::is_same_v<N, LP::Project>) {
            if (!op.is_barrier) next = op.input.get();
          } else if constexpr (std::is_same_v<N, LP::HashJoin>) {
            collect_known_labels_in_scope(*op.left, known);
            next = op.right.get();
          } else if constexpr (std::is_same_v<N, LP::OptionalMatch>) {
            // Labels that hold only where the optional part matched.
          } else if constexpr (requires { op.input; }) {
            next = op.input.get();
          }
        },
        at->node);
    at = next;
  }
}

class HopPruner {
 public:
  HopPruner(const core::GraphHandle& graph, const KnownLabels& known)
      : graph_(graph), known_(known) {}

  PlanPtr prune(PlanPtr plan) {
    if (const auto* p = plan->get_if<LP::Project>(); p && p->is_barrier) return plan;
    std::visit(
        [&](auto& op) {
          if constexpr (requires { op.input; }) {
            op.input = prune(std::move(op.input));
          } else if constexpr (requires { op.left; }) {
            op.left = prune(std::move(op.left));
            op.right = prune(std::move(op.right));
          }
        },
        plan->node);
    const auto* e = plan->get_if<LP::Expand>();
    if (!e || !e->rel_type || e->min_hops != 1 || e->max_hops != 1 || !impossible(*e)) return plan;
    return make_plan(LP::Limit{std::move(plan), 0, 0});
  }

 private:
  const std::vector<std::string>& labels_of(const std::string& v) const {
    static const std::vector<std::string> kNone;
    auto it = known_.find(v);
    return it == known_.end() ? kNone : it->second;
  }

  // Each triple is asked once per call, however many hops share it.
  core::HopState state(const std::string& from, const std::string& type, const std::string& to) {
    auto key = std::make_tuple(from, type, to);
    auto it = answers_.find(key);
    if (it != answers_.end()) return it->second;
    const core::HopState s = core::typed_hop_exists(graph_, from, type, to);
    answers_.emplace(std::move(key), s);
    return s;
  }

  // Some pair of labels, `outer` over the first list and `inner` over the
  // second, that no relationship of `type` joins from the first to the
  // second.
  bool some_pair_unjoined(const std::vector<std::string>& from, const std::string& type,
                          const std::vector<std::string>& to) {
    for (const std::string& f : from)
      for (const std::string& t : to)
        if (state(f, type, t) == core::HopState::None) return true;
    return false;
  }

  // A hop of "A|B" is impossible only when each alternative is.
  bool impossible(const LP::Expand& e) {
    const auto& s = labels_of(e.src_var);
    const auto& d = labels_of(e.dst_var);
    if (s.empty() || d.empty()) return false;
    for (const std::string& t : type_alternatives(*e.rel_type)) {
      const bool none = e.is_undirected ? some_pair_unjoined(s, t, d) && some_pair_unjoined(d, t, s)
                        : e.is_incoming ? some_pair_unjoined(d, t, s)
                                        : some_pair_unjoined(s, t, d);
      if (!none) return false;
    }
    return true;
  }

  const core::GraphHandle& graph_;
  const KnownLabels& known_;
  std::map<std::tuple<std::string, std::string, std::string>, core::HopState> answers_;
};

}  // namespace

PlanPtr prune_impossible_hops(PlanPtr plan, PlannerStats& stats) {
  if (!stats.graph()) return plan;
  KnownLabels known;
  collect_known_labels_in_scope(*plan, known);
  return HopPruner(*stats.graph(), known).prune(std::move(plan));
}

}  // namespace dadavid::cypher
