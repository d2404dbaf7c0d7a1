// The retrieval procedures: `dadavid.retrieve.vector` (vector search
// widened through relationships) and `dadavid.retrieve.hybrid` (vector and
// full-text search fused by rank, then widened). One row per node reached,
// with its distance or fused score; the relationships and the truncation
// flag of the retrieval stay inside.
#pragma once

#include <span>
#include <string_view>

#include "core/graph_handle.h"
#include "cypher/procedures/proc_config.h"
#include "cypher/procedures/procedure_result.h"

namespace dadavid::cypher {

// Declines a name that is neither of its two.
ProcedureOutcome run_retrieval_procedure(const core::GraphHandle& h, std::string_view name,
                                         ProcArgs args);
// The names it answers to.
std::span<const std::string_view> retrieval_procedure_names();

}  // namespace dadavid::cypher
