// The pipeline runner.
#include "cypher/exec/statement/statement_pipeline.h"

#include "base/cancel.h"
#include "base/commit_point.h"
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
  // The body extends a copy, and `shared` is replaced after the scope has committed. A failed body
  // or a failed commit therefore leaves no variable bound to a node that was rolled back.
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
  // `index` is 0-based and the text counts from 1. `heads` may be shorter than the statement list;
  // the number then stands alone. The addition goes at the end, so the start of the message stays
  // as the statement gave it.
  e.message += " (in statement " + std::to_string(index + 1);
  if (index < heads.size()) e.message += ": " + heads[index];
  e.message += ")";
  return e;
}

// `stopped_at` begins its message with one of these and `is_pipeline_stop` recognises a stop by
// them, so both must keep using the same constants.
constexpr std::string_view kStoppedBefore = "interrupted before statement ";
constexpr std::string_view kStoppedIn = "interrupted in statement ";

// A count with its thousands grouped: 20,000.
std::string grouped(size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an inserted comma does not shift the positions still to come. For
  // 1234567, `i` is 7 and then 4, giving 1234,567 and then 1,234,567; three digits or fewer stay
  // as they are.
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// The stop before or in statement `index` (0-based) of `total`: the ones
// before it committed.
CypherError stopped_at(std::string_view where, size_t index, size_t total) {
  // The 0-based index is also the number of statements before this one, so index 4511 gives both
  // "statement 4,512" and "4,511 committed".
  return CypherError{CypherErrorKind::Execution, std::string(where) + grouped(index + 1) + " of " +
                                                     grouped(total) + "; " + grouped(index) +
                                                     " committed"};
}

Result<void, CypherError> run_one(const core::GraphHandle& graph, const Statement& s,
                                  Bindings& shared, QueryResult& current, const Value& params,
                                  const ProcedureRegistry& registry) {
  // CREATE is run here because `execute_statement` takes no bindings and could not see the
  // variables of earlier statements.
  if (const auto* c = s.get_if<Statement::CreatePattern>()) {
    DADAVID_TRY(run_shared_create(graph, *c, shared, params));
    // Clears what an earlier statement returned, so a pipeline ending in CREATE answers with no
    // columns or rows.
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
  const size_t total = pipeline.statements.size();
  for (size_t i = 0; i < total; ++i) {
    // Skipped for the first statement, as nothing has committed yet. There is no check after the
    // last one, so a stop asked for that late does not turn a finished pipeline into an error.
    if (i > 0 && stop_between_commits()) return err(stopped_at(kStoppedBefore, i, total));
    auto r = run_one(graph, pipeline.statements[i], shared, current, params, registry);
    if (!r.ok()) {
      // Once a stop was requested, a failure is reported as that stop, and the statement's own
      // error text is dropped.
      if (cancel_was_requested()) return err(stopped_at(kStoppedIn, i, total));
      return err(naming_statement(std::move(r).error(), i, pipeline.heads));
    }
  }
  // Replaces the last statement's own count. An empty pipeline gives an empty result with a count
  // of 0.
  current.statement_count = total;
  return current;
}

bool is_pipeline_stop(const CypherError& e) {
  return e.kind == CypherErrorKind::Execution &&
         (e.message.starts_with(kStoppedBefore) || e.message.starts_with(kStoppedIn));
}

}  // namespace dadavid::cypher
