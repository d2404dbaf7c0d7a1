// The pipeline runner.
#include "cypher/exec/statement/statement_pipeline.h"

#include "cypher/exec/statement/execute_statement.h"
#include "cypher/exec/statement/query_errors.h"
#include "cypher/exec/statement/write_scope.h"
#include "cypher/exec/write/create.h"

namespace dadavid::cypher {
namespace {

// One CREATE statement in its own scope, reading and extending the shared
// bindings. Bindings made by a statement that fails are dropped with it.
Result<void, CypherError> run_shared_create(const core::GraphHandle& graph,
                                            const Statement::CreatePattern& s, Bindings& shared,
                                            const Value& params) {
  Bindings made = shared;
  auto r = run_write_scope(graph, ContextReset::Reset,
                           [&](core::GraphWriteTxn& w) -> Result<void, std::string> {
                             DADAVID_TRY(create_patterns(w, s.patterns, made, params));
                             return {};
                           });
  if (!r.ok()) return err(classify_error_message(core_error_to_message(r.error())));
  shared = std::move(made);
  return {};
}

}  // namespace

Result<QueryResult, CypherError> run_pipeline(const core::GraphHandle& graph,
                                              const std::vector<Statement>& statements,
                                              const Value& params,
                                              const ProcedureRegistry& registry) {
  Bindings shared;
  QueryResult current;
  for (const Statement& s : statements) {
    if (const auto* c = s.get_if<Statement::CreatePattern>()) {
      DADAVID_TRY(run_shared_create(graph, *c, shared, params));
      current = QueryResult{};
      continue;
    }
    current = DADAVID_TRY(execute_statement(graph, s, params, registry));
  }
  current.statement_count = statements.size();
  return current;
}

}  // namespace dadavid::cypher
