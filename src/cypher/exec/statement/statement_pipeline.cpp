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

// The failing statement named after the error's own text: its number and
// opening words, as " (in statement 3: CREATE (:H))".
CypherError naming_statement(CypherError e, size_t index, const std::vector<std::string>& heads) {
  e.message += " (in statement " + std::to_string(index + 1);
  if (index < heads.size()) e.message += ": " + heads[index];
  e.message += ")";
  return e;
}

Result<void, CypherError> run_one(const core::GraphHandle& graph, const Statement& s,
                                  Bindings& shared, QueryResult& current, const Value& params,
                                  const ProcedureRegistry& registry) {
  if (const auto* c = s.get_if<Statement::CreatePattern>()) {
    DADAVID_TRY(run_shared_create(graph, *c, shared, params));
    current = QueryResult{};
    return {};
  }
  current = DADAVID_TRY(execute_statement(graph, s, params, registry));
  return {};
}

}  // namespace

Result<QueryResult, CypherError> run_pipeline(const core::GraphHandle& graph,
                                              const Statement::Pipeline& pipeline,
                                              const Value& params,
                                              const ProcedureRegistry& registry) {
  Bindings shared;
  QueryResult current;
  for (size_t i = 0; i < pipeline.statements.size(); ++i) {
    auto r = run_one(graph, pipeline.statements[i], shared, current, params, registry);
    if (!r.ok()) return err(naming_statement(std::move(r).error(), i, pipeline.heads));
  }
  current.statement_count = pipeline.statements.size();
  return current;
}

}  // namespace dadavid::cypher
