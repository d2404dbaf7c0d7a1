// Re-anchoring one expand chain at its cheaper end.
//
//   Expand(b -> c) over Expand(a -> b) over LabelScan(a:Big)   with HasLabel(c, Small) listed
//   becomes
//   Expand(b -> a) over Expand(c -> b) over LabelScan(c:Small) with HasLabel(a, Big) listed
//
// The same rows either way: the chain is one straight path of hops through
// distinct node variables, walked from the other end with each direction
// turned round (a variable-length hop walks the same trails from their
// other end and binds its relationships in the written order), and the
// label test that the old scan made comes back as a predicate. The far end wins with an indexed
// equality the anchor lacks, or else with strictly fewer nodes under its label; whenever the
// decision cannot be made the chain keeps its anchor. An anchor without a label scans every node: a
// far end with an equality on a property then wins (few nodes hold one value, indexed or not), and
// only then, since a label alone says little about how many paths the walk from it starts. A far
// end without a label wins over an anchor only with such an equality the anchor lacks. Chains with
// a path stay as written.
#include <algorithm>
#include <string>
#include <vector>

#include "cypher/plan/optimize/expand_chain.h"
#include "cypher/plan/optimize/reanchor_expand_chains.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Decides whether the far end (variable `far`, label `far_label`) is the
// better start than the anchor.
bool far_end_is_cheaper(const LP::LabelScan& anchor, const std::string& far,
                        const std::string& far_label, const PredicateList& predicates,
                        PlannerStats& stats) {
  if (!anchor.label) return has_constant_equality(far, predicates);
  const bool a = has_indexed_equality(anchor.variable, *anchor.label, predicates, stats);
  const bool f = has_indexed_equality(far, far_label, predicates, stats);
  if (f != a) return f;
  if (!stats.has_graph()) return false;
  const auto anchor_count = stats.label_count_estimate(*anchor.label);
  const auto far_count = stats.label_count_estimate(far_label);
  return anchor_count && far_count && *far_count < *anchor_count;
}

// Whether some predicate is `variable`.key = a constant whose key `f`
// accepts.
template <class F>
bool any_constant_equality(std::string_view variable, const PredicateList& predicates, F&& f) {
  for (const ExtractedPredicate& e : predicates)
    if (const std::string* key = constant_equality_key(e.predicate, variable); key && f(*key))
      return true;
  return false;
}

}  // namespace

bool has_indexed_equality(std::string_view variable, std::string_view label,
                          const PredicateList& predicates, PlannerStats& stats) {
  if (!stats.has_graph()) return false;
  return any_constant_equality(variable, predicates, [&](const std::string& key) {
    return stats.has_node_prop_index(label, key);
  });
}

bool has_constant_equality(std::string_view variable, const PredicateList& predicates) {
  return any_constant_equality(variable, predicates, [](const std::string&) { return true; });
}

std::optional<std::string> find_label_predicate(const PredicateList& predicates,
                                                std::string_view variable, uint64_t scope_depth) {
  for (const ExtractedPredicate& e : predicates)
    if (e.predicate.kind == FilterKind::HasLabel && e.predicate.variable == variable &&
        e.scope_depth == scope_depth)
      return e.predicate.label;
  return std::nullopt;
}

void remove_label_predicates(PredicateList& predicates, std::string_view variable,
                             std::string_view label, uint64_t scope_depth) {
  std::erase_if(predicates, [&](const ExtractedPredicate& e) {
    return e.predicate.kind == FilterKind::HasLabel && e.predicate.variable == variable &&
           e.predicate.label == label && e.scope_depth == scope_depth;
  });
}

namespace {

// The variable of `p` when it is variable.key = a literal or parameter.
const std::string* equality_variable(const FilterExpr& p) {
  for (const ExprPtr* side : {&p.left, &p.right}) {
    const auto* prop = *side ? (*side)->get_if<Expr::Prop>() : nullptr;
    if (prop && constant_equality_key(p, prop->variable)) return &prop->variable;
  }
  return nullptr;
}

bool starts_fixed_in(const LogicalPlan& plan, const PredicateList* extracted,
                     std::vector<std::string> fixed) {
  if (plan.kind() == LogicalPlanKind::NodeIndexScan || plan.kind() == LogicalPlanKind::NodeByIdSeek)
    return true;
  if (const auto* s = plan.get_if<LP::LabelScan>())
    return std::find(fixed.begin(), fixed.end(), s->variable) != fixed.end() ||
           (extracted && has_constant_equality(s->variable, *extracted));
  if (const auto* j = plan.get_if<LP::HashJoin>()) {
    // An outer join's rows are those of its mandatory side, each extended
    // by the optional side from the nodes it binds.
    if (j->right->kind() == LogicalPlanKind::OptionalMatch)
      return starts_fixed_in(*j->left, extracted, fixed);
    if (j->left->kind() == LogicalPlanKind::OptionalMatch)
      return starts_fixed_in(*j->right, extracted, fixed);
    return starts_fixed_in(*j->left, extracted, fixed) &&
           starts_fixed_in(*j->right, extracted, fixed);
  }
  if (const auto* f = plan.get_if<LP::Filter>()) {
    if (const std::string* v = equality_variable(f->expression)) fixed.push_back(*v);
  }
  bool out = false;
  std::visit(
      [&](const auto& op) {
        if constexpr (requires { op.input; })
          out = op.input && starts_fixed_in(*op.input, extracted, fixed);
      },
      plan.node);
  return out;
}

}  // namespace

bool starts_fixed(const LogicalPlan& plan, const PredicateList* extracted) {
  return starts_fixed_in(plan, extracted, {});
}

PlanPtr reanchor_expand_chain(PlanPtr expand, PredicateList& predicates, PlannerStats& stats,
                              uint64_t depth, uint64_t scope_depth, const BoundNames& outside,
                              const BoundNames& fixed_outside) {
  ChainHops hops;
  const LP::LabelScan* anchor = collect_chain(*expand, hops);
  if (!anchor) return expand;
  // A chain through a node that a side beside it binds from a few nodes'
  // rows is left to join re-rooting, which walks it from those rows.
  if (fixed_outside.contains(anchor->variable)) return expand;
  for (const LP::Expand* hop : hops)
    if (fixed_outside.contains(hop->dst_var)) return expand;
  const std::string far = hops.front()->dst_var;
  const std::optional<std::string> far_label = find_label_predicate(predicates, far, scope_depth);
  if (!far_label) {
    // A far end without a label scans every node too; it is the start when
    // an equality on a property picks its nodes and nothing picks the
    // anchor's.
    if (outside.contains(far) || !has_constant_equality(far, predicates) ||
        has_constant_equality(anchor->variable, predicates))
      return expand;
  } else if (!far_end_is_cheaper(*anchor, far, *far_label, predicates, stats)) {
    return expand;
  }
  PlanPtr rebuilt = reverse_chain_onto(make_plan(LP::LabelScan{far, far_label}), hops);
  if (far_label) remove_label_predicates(predicates, far, *far_label, scope_depth);
  if (anchor->label)
    predicates.push_back(ExtractedPredicate{FilterExpr::has_label(anchor->variable, *anchor->label),
                                            depth, scope_depth});
  return rebuilt;
}

}  // namespace dadavid::cypher
