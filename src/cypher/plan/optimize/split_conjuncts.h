// Step 3: every predicate of the list is replaced by its conjuncts, and the
// predicates that are always true are dropped. Only an `Expr` predicate
// whose expression is an AND splits, left operand first, recursively; OR,
// XOR, a negated AND and the comparison kinds stay whole.
#pragma once

#include <vector>

#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/predicate_list.h"

namespace dadavid::cypher {

void split_conjuncts(FilterExpr predicate, std::vector<FilterExpr>& out);

// False when the predicate is always true: the literal true, an equality of
// two equal literals, an inequality of two literals that differ. A literal
// holding a null anywhere is never taken for equal, since the comparison
// then yields null, which filters the row out.
bool predicate_may_filter(const ExtractedPredicate& entry);

// The whole step over the driver's list.
void split_and_drop(PredicateList& list);

}  // namespace dadavid::cypher
