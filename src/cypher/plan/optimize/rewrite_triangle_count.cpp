// Step 13: `rewrite_triangle_count`.
//
//   Aggregate [count(*)]                        TriangleCount
//     MultiwayJoin (c->[t]->a)                    (a:P)-[:T]->(b:Q)-[:U]->(c:R)-[:V]->(a)
//       [Filter c:R]                    =>
//         Expand(b-[s]->c)
//           [Filter b:Q]
//             Expand(a-[r]->b)
//               LabelScan a:P
//
// The scan of a may also be an index seek (an equality or a range on a
// property of labelled nodes): the leaf then keeps it as its anchor and
// counts only the triangles through the nodes it finds.
//
// An ungrouped count over a closed directed cycle of three distinct nodes,
// with the relationship uniqueness that one pattern gives its hops, is the
// graph's triangle count for those types and labels, computed at once. At
// most one label test each on b and c is absorbed; any other filter, an
// incoming or undirected closing hop, a type alternative, DISTINCT or an
// argument outside the pattern keeps the plan.
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/logical/type_alternatives.h"
#include "cypher/plan/optimize/count_rewrite_walk.h"
#include "cypher/plan/optimize/filter_chain.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// A `HasLabel` filter directly at `at`: its variable and label, and `at`
// moves to its input.
struct LabelStep {
  const std::string* variable = nullptr;
  const std::string* label = nullptr;
};
LabelStep take_label_filter(const LogicalPlan*& at) {
  const auto* f = at->get_if<LP::Filter>();
  if (!f || f->expression.kind != FilterKind::HasLabel) return {};
  at = f->input.get();
  return {&f->expression.variable, &f->expression.label};
}

OptionalText optional_label(const std::string* label) {
  return label ? OptionalText(*label) : std::nullopt;
}

PlanPtr match_triangle_count(const LogicalPlan& plan) {
  const auto* agg = plan.get_if<LP::Aggregate>();
  if (!agg || !is_plain_ungrouped_count(*agg)) return nullptr;
  const auto* m = agg->input->get_if<LP::MultiwayJoin>();
  if (!m || m->closing_is_incoming || m->closing_is_undirected) return nullptr;
  const LogicalPlan* at = m->input.get();
  const LabelStep f1 = take_label_filter(at);
  const LP::Expand* e1 = single_hop_forward_expand(*at);
  if (!e1) return nullptr;
  at = e1->input.get();
  const LabelStep f2 = take_label_filter(at);
  const LP::Expand* e2 = single_hop_forward_expand(*at);
  if (!e2) return nullptr;
  const std::optional<PatternStart> s = pattern_start_of(*e2->input);
  if (!s) return nullptr;

  const std::string& a = *s->variable;
  const std::string& b = e2->dst_var;
  const std::string& c = e1->dst_var;
  if (e2->src_var != a || e1->src_var != b || m->closing_src_var != c || m->closing_dst_var != a)
    return nullptr;
  if (a == b || b == c || a == c) return nullptr;
  if ((f1.variable && *f1.variable != c) || (f2.variable && *f2.variable != b)) return nullptr;
  if (!e2->unique_rels.empty() || e1->unique_rels != std::vector<std::string>{e2->rel_var} ||
      m->closing_unique_rels != std::vector<std::string>{e2->rel_var, e1->rel_var})
    return nullptr;
  // The triangle kernel takes one type per side; alternatives stay with
  // the join, which counts each of them.
  if (has_type_alternatives(e2->rel_type) || has_type_alternatives(e1->rel_type) ||
      has_type_alternatives(m->closing_rel_type))
    return nullptr;
  const AggregationItem& count = agg->aggregations[0];
  if (!count_argument_in(*count.argument,
                         {&a, &b, &c, &e2->rel_var, &e1->rel_var, &m->closing_rel_var}))
    return nullptr;
  return make_plan(LP::TriangleCount{{e2->rel_type, e1->rel_type, m->closing_rel_type},
                                     {s->label, optional_label(f2.label), optional_label(f1.label)},
                                     count.output_name,
                                     s->anchor ? clone_logical_plan(*s->anchor) : nullptr});
}

}  // namespace

PlanPtr rewrite_triangle_count(PlanPtr plan) {
  return walk_counting_rewrite(std::move(plan), [](const LogicalPlan& at) -> PlanPtr {
    if (at.kind() != LogicalPlanKind::Aggregate) return nullptr;
    return match_triangle_count(at);
  });
}

}  // namespace dadavid::cypher
