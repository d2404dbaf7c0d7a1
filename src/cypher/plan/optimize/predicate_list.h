// The optimizer's predicate list: the WHERE predicates taken out of the plan
// by extraction, split into conjuncts and put back by pushdown.
//
// `limit_depth` counts the `Limit` operators that stood above the
// predicate's `Filter` in the plan given to the current optimizer call:
// extraction adds one per `Limit` it passes, pushdown takes one off per
// `Limit` it passes back through, so a predicate never lands below a
// `Limit` it did not stand below.
//
// `scope_depth` counts, the same way, the operators above the `Filter` that
// change what a name means to the rows above them: aggregates (they turn
// rows into groups) and non-barrier projections (a column may take the name
// of an input variable, RETURN x.n AS x). A predicate that stood below one
// goes back below it, placed directly over its input when nothing lower
// binds what it reads; one from above goes below only where it reads the
// same values there (a projection's untouched names, an aggregate's
// grouping keys). The list's order is significant: earlier
// entries are considered first and, placed at one point, stacked lower.
#pragma once

#include <cstdint>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

struct ExtractedPredicate {
  FilterExpr predicate;
  uint64_t limit_depth = 0;
  uint64_t scope_depth = 0;
};

using PredicateList = std::vector<ExtractedPredicate>;

}  // namespace dadavid::cypher
