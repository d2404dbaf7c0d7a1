// The path, triangle and community procedures: `dadavid.dijkstra`,
// `dadavid.shortestPath`, `dadavid.triangleCount` and `dadavid.communities`.
#pragma once

#include <span>
#include <string_view>

#include "core/graph_handle.h"
#include "cypher/procedures/proc_config.h"
#include "cypher/procedures/procedure_result.h"

namespace dadavid::cypher {

// Declines a name that is none of its four.
ProcedureOutcome run_path_procedure(const core::GraphHandle& h, std::string_view name,
                                    ProcArgs args);
// The names it answers to.
std::span<const std::string_view> path_procedure_names();

}  // namespace dadavid::cypher
