// The optimizer's predicate list: the WHERE predicates taken out of the plan
// by extraction, split into conjuncts and put back by pushdown.
//
// `limit_depth` counts the `Limit` operators that stood above the
// predicate's `Filter` in the plan given to the current optimizer call:
// extraction adds one per `Limit` it passes, pushdown takes one off per
// `Limit` it passes back through, so a predicate never lands below a
// `Limit` it did not stand below. The list's order is significant: earlier
// entries are considered first and, placed at one point, stacked lower.
#pragma once

#include <cstdint>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

struct ExtractedPredicate {
  FilterExpr predicate;
  uint64_t limit_depth = 0;
};

using PredicateList = std::vector<ExtractedPredicate>;

}  // namespace dadavid::cypher
