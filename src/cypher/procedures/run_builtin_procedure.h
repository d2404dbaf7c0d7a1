// The built-in procedures of the `dadavid.` namespace, by exact,
// case-sensitive name. A procedure runs once per query, on the query's
// thread, over arguments evaluated before it.
#pragma once

#include <span>
#include <string_view>

#include "core/graph_handle.h"
#include "cypher/procedures/proc_config.h"
#include "cypher/procedures/procedure_result.h"

namespace dadavid::cypher {

// An empty outcome: no built-in procedure has the name.
ProcedureOutcome run_builtin_procedure(const core::GraphHandle& h, std::string_view name,
                                       ProcArgs args);

// Every name `run_builtin_procedure` answers to, aliases included, in the
// order it tries them.
std::span<const std::string_view> builtin_procedure_names();

}  // namespace dadavid::cypher
