// The row estimate, operator by operator.
#include "cypher/plan/optimize/estimate_cardinality.h"

#include <algorithm>
#include <cmath>

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Turns a plan subtree into a rough row count, bottom-up: `estimate_cardinality` recurses into the
// inputs, then `estimate_operator` applies one operator's rule to their figures. Scans supply
// starting numbers, hops and joins multiply them, and filters and cycle closings scale them by a
// fraction between 0 and 1. Rules that need a label get it from `label_of_variable`, which asks
// the subtree's scans before the known labels. Figures for barrier projections and write parts are
// stored in `PlannerStats` under the node's address, so later calls need not walk below them
// again.
constexpr uint64_t kAllNodesScan = 1000;
constexpr uint64_t kIndexScan = 2;
constexpr uint64_t kRangeScan = 3;
constexpr uint64_t kUntypedHop = 100;
constexpr uint64_t kTypedHopDefault = 10;

uint64_t label_scan_estimate(const LP::LabelScan& scan, PlannerStats& stats) {
  if (!scan.label) return kAllNodesScan;
  if (!stats.has_graph()) return 1;
  const auto count = stats.label_count_estimate(*scan.label);
  // A missing or zero counter becomes 1, because a 0 would wipe out every product taken above this
  // scan.
  return count && *count > 0 ? *count : 1;
}

// Prefers the fan-out measured for the source's label and falls back to the average number of such
// edges per node in the whole graph.
uint64_t hop_factor(const LP::Expand& e, PlannerStats& stats, const KnownLabels& known) {
  if (!e.rel_type) return kUntypedHop;
  if (!stats.has_graph()) return kTypedHopDefault;
  const std::string_view label = label_of_variable(*e.input, e.src_var, known);
  if (!label.empty()) {
    if (auto f = stats.expand_fanout_estimate(label, *e.rel_type, e.is_incoming))
      return row_count_of(*f);
  }
  const uint64_t edges = stats.edge_type_count(*e.rel_type).value_or(0);
  const auto nodes = stats.node_count_estimate();
  if (!nodes || *nodes == 0) return kTypedHopDefault;
  // 5000 edges over 2000 nodes is 2.5, so the factor is 3. With no edge count the quotient is 0
  // and the factor 1, not the typed default.
  return row_count_of(static_cast<double>(edges) / static_cast<double>(*nodes));
}

double filter_selectivity(const LP::Filter& f, PlannerStats& stats, const KnownLabels& known) {
  if (!stats.has_graph()) return 1.0;
  // A label test on the far end of a typed hop: the share of the hop's
  // edges that reach that label.
  if (f.expression.kind == FilterKind::HasLabel) {
    // This applies only when the hop is the filter's direct input and the tested variable is its
    // target; other label tests fall through to the general selectivity.
    if (const auto* e = f.input->get_if<LP::Expand>();
        e && e->rel_type && e->dst_var == f.expression.variable) {
      const std::string_view s = label_of_variable(*f.input, e->src_var, known);
      if (!s.empty()) {
        const auto a = stats.expand_fanout_estimate(s, *e->rel_type, e->is_incoming);
        if (a && *a > 0) {
          const double b =
              stats.label_pair_fanout(s, *e->rel_type, f.expression.label, e->is_incoming)
                  .value_or(0.0);
          // A fan-out of 4 with 1 edge reaching the label gives 0.25. The clamp keeps a pair
          // figure larger than the total from growing the estimate, and an absent pair figure
          // counts as 0.
          return std::clamp(b / *a, 0.0, 1.0);
        }
      }
    }
  }
  return stats.predicate_selectivity(f.expression).value_or(1.0);
}

// The chance that a row's two bound ends are joined: the source's fan-out into the target label,
// divided by the nodes carrying that label. A fan-out of 2 into 8 nodes gives 0.25, so 100 rows
// become 25. Whenever a figure or label is missing the result is 1.0, which leaves the input's
// estimate as it is.
double closing_selectivity(const LP::MultiwayJoin& m, PlannerStats& stats,
                           const KnownLabels& known) {
  if (!stats.has_graph() || !m.closing_rel_type) return 1.0;
  const std::string_view s = label_of_variable(*m.input, m.closing_src_var, known);
  const std::string_view t = label_of_variable(*m.input, m.closing_dst_var, known);
  if (s.empty() || t.empty()) return 1.0;
  const auto n = stats.label_count_estimate(t);
  if (!n || *n == 0) return 1.0;
  const auto f = stats.label_pair_fanout(s, *m.closing_rel_type, t, m.closing_is_incoming);
  if (!f) return 1.0;
  return std::clamp(*f / static_cast<double>(*n), 0.0, 1.0);
}

// The scans' own answer: the first scan of the variable, down inputs and
// into both join sides (left first), not looking at predicates.
std::string_view scan_label_of_variable(const LogicalPlan& plan, std::string_view variable) {
  std::vector<const LogicalPlan*> pending{&plan};
  while (!pending.empty()) {
    const LogicalPlan* at = pending.back();
    pending.pop_back();
    std::string_view found;
    bool stop = false;
    std::visit(
        [&](const auto& op) {
          using N = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<N, LP::LabelScan> || std::is_same_v<N, LP::NodeByIdSeek>) {
            if (op.variable == variable) {
              // `stop` is separate from `found` because an unlabelled scan of the variable also
              // ends the search, with an empty answer.
              stop = true;
              if (op.label) found = *op.label;
            }
          } else if constexpr (std::is_same_v<N, LP::NodeIndexScan> ||
                               std::is_same_v<N, LP::NodeRangeScan>) {
            if (op.variable == variable) {
              stop = true;
              found = op.label;
            }
          } else if constexpr (std::is_same_v<N, LP::HashJoin>) {
            // The stack is last in, first out, so the right side goes in first for the left to be
            // searched first.
            pending.push_back(op.right.get());
            pending.push_back(op.left.get());
          } else if constexpr (std::is_same_v<N, LP::CorrelatedIndexSeek> ||
                               std::is_same_v<N, LP::ExpandIntersect>) {
            // Not entered.
          } else if constexpr (requires { op.input; }) {
            pending.push_back(op.input.get());
          }
        },
        at->node);
    if (stop) return found;
  }
  return {};
}

}  // namespace

uint64_t saturating_product(uint64_t a, uint64_t b) noexcept {
  uint64_t out = 0;
  // On overflow the result sticks at the maximum instead of wrapping to a small number, which
  // would rank a huge input as tiny.
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

uint64_t row_count_of(double rows) noexcept {
  if (std::isnan(rows) || rows <= 0) return 1;
  const double up = std::ceil(rows);
  // The bound is 2^64, the first double that no longer fits; converting it or anything larger to
  // `uint64_t` would be undefined.
  if (up >= 18446744073709551616.0) return UINT64_MAX;
  const auto n = static_cast<uint64_t>(up);
  return n == 0 ? 1 : n;
}

std::string_view label_of_variable(const LogicalPlan& plan, std::string_view variable,
                                   const KnownLabels& known) {
  const std::string_view scanned = scan_label_of_variable(plan, variable);
  if (!scanned.empty()) return scanned;
  // Reached also when a scan binds the variable without a label. Of several known labels only the
  // first is used.
  auto it = known.find(std::string(variable));
  if (it == known.end() || it->second.empty()) return {};
  return it->second.front();
}

// Row counts come from `left` and `right` alone, but the label lookups still read the subtree, so
// `plan` must have its inputs in place.
uint64_t estimate_operator(const LogicalPlan& plan, uint64_t left, uint64_t right,
                           PlannerStats& stats, const KnownLabels& known) {
  return std::visit(
      [&](const auto& op) -> uint64_t {
        using N = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<N, LP::LabelScan>) {
          return label_scan_estimate(op, stats);
        } else if constexpr (std::is_same_v<N, LP::NodeIndexScan>) {
          return kIndexScan;
        } else if constexpr (std::is_same_v<N, LP::NodeRangeScan>) {
          return kRangeScan;
        } else if constexpr (std::is_same_v<N, LP::Unwind>) {
          // The guard keeps the added row from wrapping the saturated maximum round to 0.
          return left == UINT64_MAX ? left : left + 1;
        } else if constexpr (std::is_same_v<N, LP::Expand>) {
          return saturating_product(left, hop_factor(op, stats, known));
        } else if constexpr (std::is_same_v<N, LP::Filter>) {
          return row_count_of(static_cast<double>(left) * filter_selectivity(op, stats, known));
        } else if constexpr (std::is_same_v<N, LP::HashJoin>) {
          // A join counts as a full cross product: sides of 20 and 30 rows give 600.
          return saturating_product(left, right);
        } else if constexpr (std::is_same_v<N, LP::MultiwayJoin>) {
          return row_count_of(static_cast<double>(left) * closing_selectivity(op, stats, known));
        } else if constexpr (requires { op.input; }) {
          return left;  // Limit does not cap it, Aggregate does not shrink it
        } else {
          return 1;  // SingleRow, the seeks by id and the counting leaves
        }
      },
      plan.node);
}

namespace {

bool remembered(const LogicalPlan& plan) {
  if (const auto* p = plan.get_if<LP::Project>()) return p->is_barrier;
  return plan.kind() == LogicalPlanKind::WritePart;
}

}  // namespace

uint64_t estimate_cardinality(const LogicalPlan& plan, PlannerStats& stats,
                              const KnownLabels& known) {
  const bool remember = remembered(plan);
  // The lookup comes before the recursion, since a hit makes the walk below this node unnecessary.
  if (remember)
    if (auto e = stats.remembered_estimate(&plan)) return *e;
  // Leaves keep these 1s, and an operator with a single input leaves the second one unused.
  uint64_t inputs[2] = {1, 1};
  std::visit(
      [&](const auto& op) {
        using N = std::decay_t<decltype(op)>;
        if constexpr (requires { op.input; }) {
          inputs[0] = estimate_cardinality(*op.input, stats, known);
        } else if constexpr (std::is_same_v<N, LP::HashJoin>) {
          inputs[0] = estimate_cardinality(*op.left, stats, known);
          inputs[1] = estimate_cardinality(*op.right, stats, known);
        }
      },
      plan.node);
  const uint64_t estimate = estimate_operator(plan, inputs[0], inputs[1], stats, known);
  if (remember) stats.remember_estimate(&plan, estimate);
  return estimate;
}

}  // namespace dadavid::cypher
