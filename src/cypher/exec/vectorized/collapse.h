// The collapse of a final counted hop: for MATCH ...-[:R]->(b) RETURN keys,
// count(b) the last hop is never expanded into rows. Each distinct source
// of the last hop gets its count of qualifying relationships (from the CSR
// counting kernel, or from one batched expansion whose far nodes pass the
// last stage's predicates), every row of the stage adds its source's count
// to its group, and one row per group comes out, in the row pipeline's
// group order (byte order of the key text) and through its projection and
// sort.
#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "cypher/exec/vectorized/result_paths.h"
#include "cypher/exec/vectorized/stage_filter.h"
#include "cypher/exec/vectorized/vectorized_query.h"

namespace dadavid::cypher {

// Whether per-source counts give the row-wise answer: false when a
// relationship an earlier hop bound, which the last hop must not reuse, is
// one the last hop could take from a row's source (it starts there, or ends
// there for an incoming hop): a self-loop, or a walk back over the same
// relationship.
bool collapse_is_exact(const VectorizedQuery& q, const StageColumns& stage);

// `stage` holds the columns of every hop but the last. Group keys whose
// codes would overflow 64 bits fail the query.
PathOutcome collapse_expand_chain(const StageEnv& env, const VectorizedQuery& q,
                                  const StageColumns& stage, const std::vector<ReturnItem>& items);

}  // namespace dadavid::cypher
