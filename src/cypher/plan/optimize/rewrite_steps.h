// Steps 7 to 18 of the optimizer: each replaces an operator pattern by a
// cheaper special operator, or declines and returns its input unchanged.
// One file per step, named after it, holds its reasoning. A step never
// fails; the ones that read the store do so through `stats` (index
// definitions, label and type counts, edge statistics).
#pragma once

#include <string>
#include <unordered_set>

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/known_labels.h"
#include "cypher/plan/optimize/optimize_context.h"
#include "cypher/plan/optimize/planner_stats.h"

namespace dadavid::cypher {

PlanPtr rewrite_vector_top_k(PlanPtr plan);                          // step 7
PlanPtr select_seeks(PlanPtr plan, PlannerStats& stats);             // step 8
PlanPtr rewrite_correlated_seek(PlanPtr plan, PlannerStats& stats);  // step 9
PlanPtr reroot_join_chain(PlanPtr plan, PlannerStats& stats,
                          const KnownLabels& known);                 // step 10
PlanPtr close_cycles(PlanPtr plan);                                  // step 11
PlanPtr count_from_statistics(PlanPtr plan, PlannerStats& stats);    // step 12
PlanPtr rewrite_triangle_count(PlanPtr plan);                        // step 13
PlanPtr rewrite_path_count(PlanPtr plan);                            // step 14
PlanPtr rewrite_grouped_degree(PlanPtr plan);                        // step 15
PlanPtr rewrite_optional_degree(PlanPtr plan, PlannerStats& stats);  // step 15, second
PlanPtr push_top_k_into_grouped_degree(PlanPtr plan);                // step 16
PlanPtr prune_impossible_hops(PlanPtr plan, PlannerStats& stats);    // step 17, first
PlanPtr rewrite_expand_intersect(PlanPtr plan);                      // step 18
// After every step, over the whole plan: variable-length hops whose trails
// only count through the nodes they reach become breadth-first searches.
PlanPtr rewrite_reachable_endpoints(PlanPtr plan);

// Step 17, second: the variables anything reads, and the relationship
// variables nothing reads dropped from their `Expand`.
struct ReferencedNames {
  std::unordered_set<std::string> names;
  bool all = false;  // a star reads every name
};
void collect_referenced_variables(const LogicalPlan& plan, ReferencedNames& refs);
PlanPtr prune_unused_rel_vars(PlanPtr plan, const ReferencedNames& refs, PlannerStats& stats);

}  // namespace dadavid::cypher
