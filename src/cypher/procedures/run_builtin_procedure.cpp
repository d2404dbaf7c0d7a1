// Dispatch over the procedure families: the path and retrieval names
// first, then the analytics names.
#include "cypher/procedures/run_builtin_procedure.h"

#include "cypher/procedures/graph_algorithm_procedures.h"
#include "cypher/procedures/path_procedures.h"
#include "cypher/procedures/retrieval_procedures.h"

namespace dadavid::cypher {

ProcedureOutcome run_builtin_procedure(const core::GraphHandle& h, std::string_view name,
                                       ProcArgs args) {
  auto path = DADAVID_TRY(run_path_procedure(h, name, args));
  if (path) return path;
  auto retrieval = DADAVID_TRY(run_retrieval_procedure(h, name, args));
  if (retrieval) return retrieval;
  return run_graph_algorithm_procedure(h, name, args);
}

}  // namespace dadavid::cypher
