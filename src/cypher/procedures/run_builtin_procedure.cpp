// Dispatch over the procedure families: the path and retrieval names
// first, then the analytics names.
#include "cypher/procedures/run_builtin_procedure.h"

#include <vector>

#include "cypher/procedures/graph_algorithm_procedures.h"
#include "cypher/procedures/path_procedures.h"
#include "cypher/procedures/retrieval_procedures.h"

namespace dadavid::cypher {

// Offers a call to each procedure family in turn until one accepts the name. An empty outcome
// passes the call on, while an error from a family that knows the name ends the search at once.
// The last family's answer is returned as it is, so a name unknown to all stays an empty outcome.
ProcedureOutcome run_builtin_procedure(const core::GraphHandle& h, std::string_view name,
                                       ProcArgs args) {
  auto path = DADAVID_TRY(run_path_procedure(h, name, args));
  if (path) return path;
  auto retrieval = DADAVID_TRY(run_retrieval_procedure(h, name, args));
  if (retrieval) return retrieval;
  return run_graph_algorithm_procedure(h, name, args);
}

std::span<const std::string_view> builtin_procedure_names() {
  // The vector is static because the returned span points into it. It is built once, on the first
  // call, and holds views of the families' constant names.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (auto family :
         {path_procedure_names(), retrieval_procedure_names(), graph_algorithm_procedure_names()})
      out.insert(out.end(), family.begin(), family.end());
    return out;
  }();
  return names;
}

}  // namespace dadavid::cypher
