// Step 4: the input with the larger row estimate goes on the left of every
// join; equal estimates keep the order. Sides below a barrier projection or
// a write part were chosen by the nested call that optimized them.
//
// A join with a write part on either side keeps its order: the sides run
// in order, and a read moved before a write would not see what it wrote
// (CREATE (:X) MATCH (b:X) ...).
#pragma once

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/known_labels.h"
#include "cypher/plan/optimize/planner_stats.h"

namespace dadavid::cypher {

PlanPtr choose_join_sides(PlanPtr plan, PlannerStats& stats, const KnownLabels& known);

}  // namespace dadavid::cypher
