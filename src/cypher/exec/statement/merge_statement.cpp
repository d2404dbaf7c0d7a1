// The MERGE statement runner.
#include "cypher/exec/statement/merge_statement.h"

#include "cypher/exec/statement/write_scope.h"
#include "cypher/exec/write/merge.h"

namespace dadavid::cypher {

// Runs one MERGE by opening a write scope and using run_merge_statement as its body, so a
// standalone MERGE and one inside an existing transaction share the same execution path.
core::CoreResult<QueryResult> run_merge(const core::GraphHandle& graph, const MergeStatement& merge,
                                        const Value& params) {
  return run_write_scope(graph, ContextReset::Reset, [&](core::GraphWriteTxn& w) {
    return run_merge_statement(w, merge, params);
  });
}

Result<QueryResult, std::string> run_merge_statement(core::GraphWriteTxn& w,
                                                     const MergeStatement& merge,
                                                     const Value& params) {
  // Any value from the merge is dropped; only a failure is passed on.
  DADAVID_TRY(execute_merge(w, merge, Bindings{}, params));
  return QueryResult{};
}

}  // namespace dadavid::cypher
