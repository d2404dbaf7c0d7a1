// Dispatch over the procedure families.
#include "cypher/procedures/run_builtin_procedure.h"

#include "cypher/procedures/graph_algorithm_procedures.h"
#include "cypher/procedures/path_procedures.h"

namespace dadavid::cypher {

ProcedureOutcome run_builtin_procedure(const core::GraphHandle& h, std::string_view name,
                                       ProcArgs args) {
  auto path = DADAVID_TRY(run_path_procedure(h, name, args));
  if (path) return path;
  return run_graph_algorithm_procedure(h, name, args);
}

}  // namespace dadavid::cypher
