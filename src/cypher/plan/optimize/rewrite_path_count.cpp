// Step 14: `rewrite_path_count`.
//
//   Aggregate [count(*)]                 PathCount
//     Expand(b-[s]->c)                     (v0:L {v0.age > 30})-[:T]->(v1)-[:U]->(v2)
//       Expand(a-[r]->b)          =>
//         Filter a.age > 30
//           LabelScan a:L
//
// An ungrouped count over a forward path of one or two single hops out of
// a scan is the number of such paths, computed at once from adjacency. Each
// vertex may carry label tests (one label) and comparisons of a property
// with a literal; comparisons count only on a vertex with a label, the
// operator's unit of filtering. Two hops need the second to exclude the
// first's relationship, as one pattern gives them; three hops never match.
//
// Two hops also take count(DISTINCT v2) of the last vertex: the number of
// distinct nodes the paths reach, found by a frontier over the adjacency
// rather than one row per path. Their scan may then be an index seek, kept
// as the leaf's anchor, so that a walk from one looked-up node costs its
// own neighbourhood.
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/count_rewrite_walk.h"
#include "cypher/plan/optimize/filter_chain.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// One vertex's label and filters, checked: comparisons need a label.
struct Vertex {
  OptionalText label;
  std::vector<VertexPred> filters;
};

std::optional<Vertex> vertex_of(const FilterChain& chain, const std::string& v,
                                const OptionalText& scan_label) {
  std::optional<VariablePredicates> p = predicates_of_variable(chain.predicates, v);
  if (!p) return std::nullopt;
  std::optional<OptionalText> label = merge_optional_labels(scan_label, p->label);
  if (!label) return std::nullopt;
  if (!*label && !p->comparisons.empty()) return std::nullopt;
  return Vertex{std::move(*label), std::move(p->comparisons)};
}

PlanPtr path_count(std::vector<OptionalText> types, std::vector<Vertex> vertices,
                   const std::string& output) {
  LP::PathCount out{std::move(types), {}, {}, output, false, nullptr};
  for (Vertex& v : vertices) {
    out.labels.push_back(std::move(v.label));
    out.vertex_filters.push_back(std::move(v.filters));
  }
  return make_plan(std::move(out));
}

// count(DISTINCT v) of a bare variable, ungrouped: v's name, else null.
const std::string* distinct_count_variable(const LP::Aggregate& agg) {
  if (!agg.group_by.empty() || agg.aggregations.size() != 1) return nullptr;
  const AggregationItem& a = agg.aggregations[0];
  if (a.function.kind != AggregateKind::Count || !a.function.distinct || !a.argument)
    return nullptr;
  const auto* p = a.argument->get_if<Expr::Prop>();
  return p && p->key.empty() ? &p->variable : nullptr;
}

PlanPtr match_path_count(const LogicalPlan& plan) {
  const auto* agg = plan.get_if<LP::Aggregate>();
  if (!agg) return nullptr;
  const std::string* distinct = distinct_count_variable(*agg);
  if (!distinct && !is_plain_ungrouped_count(*agg)) return nullptr;
  const Expr& argument = *agg->aggregations[0].argument;
  const std::string& output = agg->aggregations[0].output_name;
  const FilterChain c1 = collect_filter_chain(*agg->input);
  const LP::Expand* e1 = single_hop_forward_expand(*c1.stop);
  if (!e1) return nullptr;
  const FilterChain c2 = collect_filter_chain(*e1->input);

  const LP::Expand* e2 = single_hop_forward_expand(*c2.stop);
  if (!e2) {
    const auto* s = c2.stop->get_if<LP::LabelScan>();
    if (distinct || !s || s->variable != e1->src_var) return nullptr;
    const std::string& p0 = s->variable;
    const std::string& p1 = e1->dst_var;
    if (p0 == p1 || !e1->unique_rels.empty() ||
        !count_argument_in(argument, {&p0, &p1, &e1->rel_var}))
      return nullptr;
    std::optional<Vertex> v0 = vertex_of(c2, p0, s->label);
    std::optional<Vertex> v1 = vertex_of(c1, p1, std::nullopt);
    if (!v0 || !v1) return nullptr;
    std::vector<Vertex> vertices;
    vertices.push_back(std::move(*v0));
    vertices.push_back(std::move(*v1));
    return path_count({e1->rel_type}, std::move(vertices), output);
  }

  const FilterChain c3 = collect_filter_chain(*e2->input);
  const std::optional<PatternStart> s = pattern_start_of(*c3.stop);
  if (!s || (s->anchor && !distinct)) return nullptr;
  if (*s->variable != e2->src_var || e2->dst_var != e1->src_var) return nullptr;
  const std::string& p0 = *s->variable;
  const std::string& p1 = e2->dst_var;
  const std::string& p2 = e1->dst_var;
  if (p0 == p1 || p1 == p2 || p0 == p2) return nullptr;
  if (!e2->unique_rels.empty() || e1->unique_rels != std::vector<std::string>{e2->rel_var})
    return nullptr;
  if (distinct ? *distinct != p2
               : !count_argument_in(argument, {&p0, &p1, &p2, &e2->rel_var, &e1->rel_var}))
    return nullptr;
  std::optional<Vertex> v0 = vertex_of(c3, p0, s->label);
  std::optional<Vertex> v1 = vertex_of(c2, p1, std::nullopt);
  std::optional<Vertex> v2 = vertex_of(c1, p2, std::nullopt);
  if (!v0 || !v1 || !v2) return nullptr;
  std::vector<Vertex> vertices;
  vertices.push_back(std::move(*v0));
  vertices.push_back(std::move(*v1));
  vertices.push_back(std::move(*v2));
  PlanPtr out = path_count({e2->rel_type, e1->rel_type}, std::move(vertices), output);
  auto& count = std::get<LP::PathCount>(out->node);
  count.distinct_last = distinct != nullptr;
  if (s->anchor) count.anchor_leaf = clone_logical_plan(*s->anchor);
  return out;
}

}  // namespace

PlanPtr rewrite_path_count(PlanPtr plan) {
  return walk_counting_rewrite(std::move(plan), match_path_count);
}

}  // namespace dadavid::cypher
