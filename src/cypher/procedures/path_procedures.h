// The path, triangle and community procedures: `dadavid.dijkstra`,
// `dadavid.shortestPath`, `dadavid.triangleCount` and `dadavid.communities`.
#pragma once

#include <string_view>

#include "core/graph_handle.h"
#include "cypher/procedures/proc_config.h"
#include "cypher/procedures/procedure_result.h"

namespace dadavid::cypher {

// Declines a name that is none of its four.
ProcedureOutcome run_path_procedure(const core::GraphHandle& h, std::string_view name,
                                    ProcArgs args);

}  // namespace dadavid::cypher
