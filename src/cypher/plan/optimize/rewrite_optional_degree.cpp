// `rewrite_optional_degree`: a count of an OPTIONAL MATCH's one hop per
// matched node becomes a degree lookup per node.
//
//   Aggregate group=[p] [count(r)]              OptionalDegree
//     [Filter on p ...]                           (p)-[:T]->(:M) AS count
//       HashJoin                       =>           [Filter on p ...]
//         OptionalMatch                               <the scan of p>
//                                                   (or a seek for them)
//           [Filter x:M]
//             Expand p-[r:T]->x
//               LabelScan p:*
//         [Filter on p ...]
//           <a scan of p>
//
// The join keeps every row of the scan side once: a node with matches
// joins once per relationship, one without joins once with r null. The
// count of r per node is then its number of relationships over the hop
// (parallel ones each, a self-loop once, as the expansion meets it) and 0
// for no match, which is exactly what the per-node lookup binds; the scan
// side yields each node once, so grouping by the node adds nothing. The
// optional side is expanded from every node of the graph and joined; the
// lookup reads only the scanned nodes' adjacency.
//
// Declined, since the lookup would count differently or the shape is not
// clear: grouping by anything but the node itself (or renaming it), any
// other aggregate or more than one, count(*) (1 for no match), DISTINCT,
// a scan side that binds more than the node, filters that read other
// variables, a WHERE of the OPTIONAL MATCH (a join filter, or any test
// inside the optional side but labels of the far end), labels of the node
// in the OPTIONAL MATCH, an undirected, variable-length or multi-type hop,
// a hop that closes on the node itself.
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/count_rewrite_walk.h"
#include "cypher/plan/optimize/plan_variables.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// The filters from `plan` down that read no variable but `v`, top first,
// and the first operator that is not such a filter.
struct OwnFilters {
  std::vector<const FilterExpr*> filters;
  const LogicalPlan* stop = nullptr;
};

OwnFilters filters_on(const LogicalPlan& plan, const std::string& v) {
  OwnFilters out;
  out.stop = &plan;
  while (const auto* f = out.stop->get_if<LP::Filter>()) {
    NameSet reads;
    predicate_variables(f->expression, reads);
    for (std::string_view name : reads)
      if (name != v) return out;
    out.filters.push_back(&f->expression);
    out.stop = f->input.get();
  }
  return out;
}

bool scans_only(const LogicalPlan& plan, const std::string& v) {
  if (const auto* s = plan.get_if<LP::LabelScan>()) return s->variable == v;
  if (const auto* s = plan.get_if<LP::NodeByIdSeek>()) return s->variable == v;
  if (const auto* s = plan.get_if<LP::NodeIndexScan>()) return s->variable == v;
  if (const auto* s = plan.get_if<LP::NodeRangeScan>()) return s->variable == v;
  return false;
}

// The optional side's labels of the far end, and the hop under them; null
// when anything else stands in the side.
const LP::Expand* optional_hop(const LP::OptionalMatch& opt, const std::string& p,
                               std::vector<std::string>& far_labels) {
  if (opt.join_filter) return nullptr;
  const LogicalPlan* at = opt.input.get();
  std::vector<const FilterExpr*> tests;
  while (const auto* f = at->get_if<LP::Filter>()) {
    tests.push_back(&f->expression);
    at = f->input.get();
  }
  const auto* e = at->get_if<LP::Expand>();
  if (!e || e->src_var != p || e->dst_var == p || e->is_undirected || !is_single_hop(*e) ||
      e->is_var_length || e->needs_path || !e->unique_rels.empty())
    return nullptr;
  if (e->rel_type && e->rel_type->find('|') != std::string::npos) return nullptr;
  const auto* scan = e->input->get_if<LP::LabelScan>();
  if (!scan || scan->variable != p || scan->label) return nullptr;
  for (const FilterExpr* t : tests) {
    if (t->kind != FilterKind::HasLabel || t->variable != e->dst_var) return nullptr;
    far_labels.push_back(t->label);
  }
  return e;
}

PlanPtr match_optional_degree(const LP::Aggregate& agg, PlannerStats& stats) {
  if (agg.group_by.size() != 1 || agg.aggregations.size() != 1) return nullptr;
  const std::string* p = bare_variable_name(*agg.group_by[0].expression);
  if (!p || (agg.group_by[0].alias && *agg.group_by[0].alias != *p)) return nullptr;
  const AggregationItem& count = agg.aggregations[0];
  if (count.function.kind != AggregateKind::Count || count.function.distinct) return nullptr;
  const std::string* counted = bare_variable_name(*count.argument);
  if (!counted || counted->empty()) return nullptr;

  const OwnFilters above = filters_on(*agg.input, *p);
  const auto* join = above.stop->get_if<LP::HashJoin>();
  if (!join) return nullptr;
  const auto* opt = join->left->get_if<LP::OptionalMatch>();
  const LogicalPlan* scan_side = join->right.get();
  if (!opt) {
    opt = join->right->get_if<LP::OptionalMatch>();
    scan_side = join->left.get();
  }
  if (!opt || scan_side->get_if<LP::OptionalMatch>()) return nullptr;
  const OwnFilters below = filters_on(*scan_side, *p);
  if (!scans_only(*below.stop, *p)) return nullptr;

  std::vector<std::string> far_labels;
  const LP::Expand* e = optional_hop(*opt, *p, far_labels);
  if (!e || (*counted != e->rel_var && *counted != e->dst_var)) return nullptr;

  std::vector<FilterExpr> filters;
  for (const FilterExpr* f : above.filters) filters.push_back(clone_filter_expr(*f));
  LP::OptionalDegree out;
  // The filters over the join now stand over the scan, where a seek may
  // answer them.
  out.input =
      select_seeks(wrap_in_filters(clone_logical_plan(*scan_side), std::move(filters)), stats);
  out.src_var = *p;
  out.rel_type = e->rel_type;
  out.is_incoming = e->is_incoming;
  out.far_labels = std::move(far_labels);
  out.output = count.output_name;
  return make_plan(std::move(out));
}

}  // namespace

PlanPtr rewrite_optional_degree(PlanPtr plan, PlannerStats& stats) {
  return walk_counting_rewrite(std::move(plan), [&](const LogicalPlan& at) -> PlanPtr {
    const auto* agg = at.get_if<LP::Aggregate>();
    return agg ? match_optional_degree(*agg, stats) : nullptr;
  });
}

}  // namespace dadavid::cypher
