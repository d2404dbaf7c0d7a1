// The optimizer driver: the eighteen steps in their fixed order.
#include "cypher/plan/optimize/optimize_plan.h"

#include "cypher/plan/optimize/choose_join_sides.h"
#include "cypher/plan/optimize/extract_filters.h"
#include "cypher/plan/optimize/known_labels.h"
#include "cypher/plan/optimize/optimize_context.h"
#include "cypher/plan/optimize/push_down_predicates.h"
#include "cypher/plan/optimize/reanchor_expand_chains.h"
#include "cypher/plan/optimize/rewrite_steps.h"
#include "cypher/plan/optimize/split_conjuncts.h"

namespace dadavid::cypher {

PlanPtr optimize_nested(PlanPtr plan, const OptimizeContext& ctx, const OuterReads& outer) {
  PlannerStats& stats = *ctx.stats;
  // 1. Labels are collected while the label predicates still stand as
  //    filters, for the estimates of step 4.
  KnownLabels known;
  if (auto it = ctx.labels_below->find(plan.get()); it != ctx.labels_below->end()) {
    known = std::move(it->second);
    ctx.labels_below->erase(it);
  } else {
    collect_known_labels(*plan, known, *ctx.labels_below);
  }
  // 2-3. Every reachable filter leaves the plan, split into conjuncts; the
  //    ones that are always true are dropped.
  PredicateList predicates;
  plan = extract_filters(std::move(plan), ctx, predicates);
  split_and_drop(predicates);
  // 4-5. With the filters out, join inputs and chain anchors are chosen on
  //    the bare shapes; re-anchoring may move label predicates in the list.
  plan = choose_join_sides(std::move(plan), stats, known);
  plan = reanchor_expand_chains(std::move(plan), predicates, stats, 0, 0);
  // 6. Back in, each as low as its variables allow; what finds no place is
  //    stacked at the root, the first entry lowest.
  plan = push_down_predicates(std::move(plan), predicates);
  for (ExtractedPredicate& e : predicates)
    plan = make_plan(LogicalPlan::Filter{std::move(plan), std::move(e.predicate)});
  // 7-11. Rewrites that need the placed filters: top-k, seeks (the filters
  //    over scans), correlated seeks, join re-rooting and cycle closing.
  plan = rewrite_vector_top_k(std::move(plan));
  plan = select_seeks(std::move(plan), stats);
  plan = rewrite_correlated_seek(std::move(plan), stats);
  plan = reroot_join_chain(std::move(plan), stats, known);
  plan = close_cycles(std::move(plan));
  // The operators of steps 12 to 18 run only outside the row pipeline.
  if (ctx.row_pipeline_only) return plan;
  // Steps 12 to 16 answer from the stored counters and the adjacency
  // snapshot, which hold no write of the running statement: a part that
  // runs after one keeps the plain operators, which read its transaction.
  if (ctx.reads_views) {
    plan = count_from_statistics(std::move(plan), stats);
    plan = rewrite_triangle_count(std::move(plan));
    plan = rewrite_path_count(std::move(plan));
    plan = rewrite_grouped_degree(std::move(plan));
    plan = rewrite_optional_degree(std::move(plan), stats);
    plan = push_top_k_into_grouped_degree(std::move(plan));
  }
  // 17. Only for plans that write nothing and with the store at hand: hops
  //    that cannot match are cut first, then the relationship variables
  //    nothing reads (results, paths, uniqueness, join keys, the operators
  //    above this call) are dropped from their expansions.
  if (ctx.read_only && ctx.graph) {
    plan = prune_impossible_hops(std::move(plan), stats);
    ReferencedNames refs;
    refs.all = outer.all;
    refs.names.insert(outer.names.begin(), outer.names.end());
    collect_referenced_variables(*plan, refs);
    plan = prune_unused_rel_vars(std::move(plan), refs, stats);
  }
  // 18. After cycle closing and pruning: a closed cycle over one hop fuses.
  plan = rewrite_expand_intersect(std::move(plan));
  return plan;
}

PlanPtr optimize_plan(PlanPtr plan, const core::GraphHandle* graph, bool read_only,
                      bool row_pipeline_only, bool starts_committed) {
  PlannerStats stats(graph);
  return optimize_plan(std::move(plan), stats, read_only, row_pipeline_only, starts_committed);
}

PlanPtr optimize_plan(PlanPtr plan, PlannerStats& stats, bool read_only, bool row_pipeline_only,
                      bool starts_committed) {
  KnownLabelsBelow labels_below;
  const OptimizeContext ctx{.graph = stats.graph(),
                            .read_only = read_only,
                            .row_pipeline_only = row_pipeline_only,
                            .reads_views = read_only && starts_committed,
                            .starts_committed = starts_committed,
                            .stats = &stats,
                            .labels_below = &labels_below};
  plan = optimize_nested(std::move(plan), ctx, OuterReads{});
  // Once for the whole plan, after every nested call has pruned its
  // relationship variables: whether a hop's multiplicity matters is decided
  // by operators that may sit above the barrier whose input holds the hop.
  if (!row_pipeline_only && read_only && stats.graph())
    plan = rewrite_reachable_endpoints(std::move(plan));
  return plan;
}

}  // namespace dadavid::cypher
