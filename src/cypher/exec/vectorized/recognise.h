// Recognising a plan the vectorized executor can run: a linear pattern (a
// label scan or a node seek, then at most six single directed hops with
// simple property predicates between them) under a plain projection or one
// grouping, with an optional ORDER BY and SKIP/LIMIT over a sort.
//
// Reads only the plan and the RETURN items, never storage, so a decline
// (none) costs nothing and leaves no trace; the row pipeline then runs the
// same plan.
#pragma once

#include <optional>
#include <vector>

#include "cypher/exec/vectorized/vectorized_query.h"

namespace dadavid::cypher {

std::optional<VectorizedQuery> recognise_vectorized(const LogicalPlan& plan,
                                                    const std::vector<ReturnItem>& return_items);

}  // namespace dadavid::cypher
