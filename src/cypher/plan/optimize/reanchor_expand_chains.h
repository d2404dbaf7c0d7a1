// Step 5: the walk that hands the topmost `Expand` of every chain it reaches
// to `reanchor_expand_chain`, with the number of `Limit` operators above it
// and the scope depth of the chain (the aggregates and non-barrier
// projections above it; see predicate_list.h). The walk crosses non-barrier
// projections, aggregates, sorts, DISTINCT, joins (left, then right) and
// limits; it stops everywhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/planner_stats.h"
#include "cypher/plan/optimize/predicate_list.h"
#include "cypher/plan/optimize/rewrite_shapes.h"

namespace dadavid::cypher {

// `outside`: the names the other sides of the joins around `plan` bind;
// `fixed_outside` those of them bound by a side that starts from nodes an
// equality fixes (`starts_fixed`).
PlanPtr reanchor_expand_chains(PlanPtr plan, PredicateList& predicates, PlannerStats& stats,
                               uint64_t depth, uint64_t scope_depth, const BoundNames& outside = {},
                               const BoundNames& fixed_outside = {});

// May rebuild the chain below `expand` to start from its far end when that
// end is cheaper to scan, moving label predicates between the scan and the
// list (a moved label test comes back with `limit_depth` = `depth` and
// `scope_depth` = `scope_depth`). Only label tests of the chain's own scope
// are taken: one from another scope may name a different binding.
// A far end that `outside` binds, and a chain through any node that
// `fixed_outside` binds, are left to join re-rooting, which starts the
// chain from the other side's rows.
PlanPtr reanchor_expand_chain(PlanPtr expand, PredicateList& predicates, PlannerStats& stats,
                              uint64_t depth, uint64_t scope_depth, const BoundNames& outside = {},
                              const BoundNames& fixed_outside = {});

// Whether every scan `plan` starts from is fixed by an equality on a
// constant (a seek, a filter v.key = constant over the scan's rows, or
// such a predicate of `extracted`, the list taken out of the plan), so
// that its rows are those of a few nodes' walks.
bool starts_fixed(const LogicalPlan& plan, const PredicateList* extracted = nullptr);

// True when the list holds `variable`.key = a literal or parameter (either
// order, `Eq` form) whose (label, key) index holds entries; false without a
// graph handle.
bool has_indexed_equality(std::string_view variable, std::string_view label,
                          const PredicateList& predicates, PlannerStats& stats);
// The same without asking for an index.
bool has_constant_equality(std::string_view variable, const PredicateList& predicates);
// The label of the first label predicate on `variable` of that scope depth.
std::optional<std::string> find_label_predicate(const PredicateList& predicates,
                                                std::string_view variable, uint64_t scope_depth);
// Drops every label predicate of exactly that variable, label and scope
// depth.
void remove_label_predicates(PredicateList& predicates, std::string_view variable,
                             std::string_view label, uint64_t scope_depth);

}  // namespace dadavid::cypher
