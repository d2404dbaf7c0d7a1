// The analytics procedures: PageRank, harmonic and betweenness centrality,
// degree, label propagation, weakly and strongly connected components.
// Each answers two columns, `nodeId` first, one row per node in ascending
// id order.
#pragma once

#include <span>
#include <string_view>

#include "core/graph_handle.h"
#include "cypher/procedures/proc_config.h"
#include "cypher/procedures/procedure_result.h"

namespace dadavid::cypher {

// Declines (an empty outcome) a name that is none of its nine.
ProcedureOutcome run_graph_algorithm_procedure(const core::GraphHandle& h, std::string_view name,
                                               ProcArgs args);
// The names it answers to.
std::span<const std::string_view> graph_algorithm_procedure_names();

}  // namespace dadavid::cypher
