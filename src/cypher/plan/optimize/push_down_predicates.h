// Step 6: every predicate of the list goes back into the plan as a `Filter`
// directly above the lowest operator whose rows bind all its variables,
// without ever crossing a `Limit` it did not stand below, entering an
// optional part, a procedure call or a write part, or crossing a barrier
// projection. Predicates that find no place stay in the list, in order, for
// the driver to stack at the root.
//
// Two rules are stricter than "the variables are bound below":
// - A projection or UNWIND that binds a name anew hides that name of its
//   input: `WITH n.x AS n WHERE n > 1` compares the new n, so the predicate
//   stays above the projection.
// - A predicate from above an `Aggregate` crosses it only when it reads
//   grouping keys alone, each passed through unchanged, and only when there
//   are grouping keys: below an ungrouped aggregate (`WITH count(*) AS c
//   WHERE false`) it would turn "no row" into a row with count 0, and on an
//   aggregated input it would change the counts. One that reads a name the
//   aggregate does not output stood below it (nothing binds that name
//   above) and goes back below.
#pragma once

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/predicate_list.h"

namespace dadavid::cypher {

PlanPtr push_down_predicates(PlanPtr plan, PredicateList& predicates);

}  // namespace dadavid::cypher
