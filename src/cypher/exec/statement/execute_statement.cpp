// The statement dispatcher.
#include "cypher/exec/statement/execute_statement.h"

#include "core/query_snapshot.h"
#include "core/snapshot/rebuild.h"
#include "cypher/exec/copy/copy_from.h"
#include "cypher/exec/export/export_database.h"
#include "cypher/exec/import/import_database.h"
#include "cypher/exec/statement/foreach.h"
#include "cypher/exec/statement/match_writes.h"
#include "cypher/exec/statement/merge_statement.h"
#include "cypher/exec/statement/query_errors.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/exec/statement/returning_writes.h"
#include "cypher/exec/statement/schema_statements.h"
#include "cypher/exec/statement/statement_pipeline.h"
#include "cypher/exec/statement/union_statement.h"
#include "cypher/exec/statement/write_scope.h"
#include "cypher/exec/write/create.h"
#include "cypher/value/query_instant.h"

namespace dadavid::cypher {
namespace {

using S = Statement;
using Outcome = Result<QueryResult, CypherError>;

// Moves a runner's text error into a `CypherError` whose kind is derived from that text, so
// rewording a runner's message can change the kind the caller sees.
Outcome classified(Result<QueryResult, std::string> r) {
  if (!r.ok()) return err(classify_error_message(std::move(r).error()));
  return std::move(r).value();
}

// Core errors are turned into message text first, so they pass through the same classification as
// the runners' string errors.
Outcome classified(core::CoreResult<QueryResult> r) {
  if (!r.ok()) return err(classify_error_message(core_error_to_message(r.error())));
  return std::move(r).value();
}

// For runners that produce no rows: success becomes a result without columns or rows.
Outcome empty_or_classified(Result<void, std::string> r) {
  if (!r.ok()) return err(classify_error_message(std::move(r).error()));
  return QueryResult{};
}

// The body returns its own result from inside the transaction; a failure of the body and a failure
// of the scope both come back through `classified`.
template <class F>
Outcome in_write_scope(const core::GraphHandle& graph, ContextReset reset, F&& body) {
  return classified(run_write_scope(graph, reset, std::forward<F>(body)));
}

Outcome run_query_statement(const core::GraphHandle& graph, const S::Query& query,
                            const Value& params, const ProcedureRegistry& registry) {
  // Stays empty when the query has no CALL, which spares the clone. Otherwise it owns the resolved
  // copy that `q` refers to, so it has to outlive every use of `q` below.
  std::optional<S::Query> resolved;
  if (has_call_clause(query.clauses)) {
    resolved.emplace(clone(query));
    auto r = resolve_procedure_calls(graph, *resolved, registry, params);
    if (!r.ok()) return err(classify_error_message(std::move(r).error()));
  }
  const S::Query& q = resolved ? *resolved : query;
  // Asked of the resolved query, not of the original, so the choice between the read path and the
  // write scope reflects the clauses that will actually run.
  if (!has_write_clause(q.clauses)) return classified(run_read_query(graph, q, params));
  // The driver installs the overlay itself.
  return in_write_scope(graph, ContextReset::Keep, [&](core::GraphWriteTxn& w) {
    // The same driver serves both paths; the transaction pointer is what makes it run inside the
    // write scope.
    return run_read_query(graph, q, params, &w);
  });
}

Outcome run_create_statement(const core::GraphHandle& graph, const S::CreatePattern& s,
                             const Value& params) {
  return in_write_scope(graph, ContextReset::Reset,
                        [&](core::GraphWriteTxn& w) -> Result<QueryResult, std::string> {
                          // The bindings serve this one call and are dropped afterwards, because a
                          // CREATE without RETURN answers with an empty result. An error leaves
                          // the lambda early, which is how the write scope learns of the failure.
                          Bindings bindings;
                          DADAVID_TRY(create_patterns(w, s.patterns, bindings, params));
                          return QueryResult{};
                        });
}

// A side of any kind other than a general query counts as not read-only, so a nested UNION has to
// be unfolded by the caller before it gets here.
bool side_reads_only(const Statement& s) {
  const S::Query* q = s.get_if<S::Query>();
  return q && reads_one_snapshot(*q);
}

// Whether every side of the UNION is a query that reads one snapshot.
// Iterative along the right spine, where long chains grow.
bool union_reads_only(const S::Union& u) {
  // For A UNION (B UNION C) the first round checks A and steps to the right node, and the second
  // checks B and then returns the answer for C. Only a UNION on the left side costs a recursive
  // call, so a long right-hand chain uses no extra stack.
  const S::Union* node = &u;
  for (;;) {
    const S::Union* left = node->left->get_if<S::Union>();
    if (left ? !union_reads_only(*left) : !side_reads_only(*node->left)) return false;
    const S::Union* right = node->right->get_if<S::Union>();
    if (!right) return side_reads_only(*node->right);
    node = right;
  }
}

// The check for mixed UNION and UNION ALL comes before either side runs, so a refused statement
// has had no effect. Nested UNIONs come back through `execute_statement`, so this function runs
// again for each of them.
Outcome run_union(const core::GraphHandle& graph, const S::Union& u, const Value& params,
                  const ProcedureRegistry& registry) {
  if (union_mixes_all(u))
    return err(classify_error_message(
        "SyntaxError: mixing UNION and UNION ALL in the same query is not allowed"));
  // Read-only sides read one state together: each side's snapshot joins
  // this one.
  std::unique_ptr<core::QuerySnapshot> snapshot;
  // With a writing side no shared snapshot is opened, and the pointer stays null. When opened, it
  // is held until the function returns, which covers both sides.
  if (union_reads_only(u)) {
    auto opened = core::QuerySnapshot::open(graph);
    if (!opened.ok()) return err(classify_error_message(core_error_to_message(opened.error())));
    snapshot = std::move(opened).value();
  }
  // Flattens a side's error to text, since combining works with string errors; `classified` then
  // derives the kind again from that text.
  auto side = [&](const Statement& s) -> Result<QueryResult, std::string> {
    auto r = execute_statement(graph, s, params, registry);
    if (!r.ok()) return err(to_string(r.error()));
    return std::move(r).value();
  };
  // The sides run strictly left then right. A failing left side means the right one does not
  // start, and by the time the right one starts the left has already finished as a statement of
  // its own.
  auto left = side(*u.left);
  if (!left.ok()) return classified(std::move(left));
  auto right = side(*u.right);
  if (!right.ok()) return classified(std::move(right));
  return classified(combine_union_sides(std::move(left).value(), std::move(right).value(), u.all));
}

// COPY with a fresh id map; the CSR snapshot is rebuilt before the answer,
// so the loaded graph is what the next query traverses.
Outcome run_copy(const core::GraphHandle& graph, const S::Copy& s, const Value& params) {
  // Belongs to this one COPY, so ids collected here do not carry over to a later statement.
  CopyIdMap ids;
  auto outcome = execute_copy_from(graph, s, params, ids);
  if (!outcome.ok()) return err(classify_error_message(std::move(outcome).error()));
  // Reached only after the load has succeeded, so an error from here concerns the rebuild alone,
  // and its prefix tells the user so.
  auto rebuilt = core::rebuild_snapshot_locked(graph);
  if (!rebuilt.ok())
    return err(
        classify_error_message("failed to rebuild CSR after import: " + rebuilt.error().message()));
  // The answer is a single row, built from the target's name and the outcome of the load.
  QueryResult result;
  result.columns = copy_result_columns();
  result.rows.push_back(copy_result_row(s.target, *outcome));
  return result;
}

Outcome not_supported(std::string_view what) {
  return err(classify_error_message(not_supported_yet(what)));
}

}  // namespace

Outcome execute_statement(const core::GraphHandle& graph, const Statement& statement,
                          const Value& params, const ProcedureRegistry& registry) {
  // There is no default label, so compilers that check enum switches can point out a new kind that
  // lacks a case. Each `get_if` is dereferenced unchecked because the kind has already established
  // which alternative the statement holds; a case must therefore ask for the type that matches its
  // label.
  switch (statement.kind()) {
    case StatementKind::Query:
      return run_query_statement(graph, *statement.get_if<S::Query>(), params, registry);
    case StatementKind::CreatePattern:
      return run_create_statement(graph, *statement.get_if<S::CreatePattern>(), params);
    case StatementKind::MatchThenSet:
      return in_write_scope(graph, ContextReset::Reset, [&](core::GraphWriteTxn& w) {
        return run_match_then_set(w, *statement.get_if<S::MatchThenSet>(), params);
      });
    case StatementKind::MatchThenDelete:
      return in_write_scope(graph, ContextReset::Keep, [&](core::GraphWriteTxn& w) {
        return run_match_then_delete(w, *statement.get_if<S::MatchThenDelete>(), params);
      });
    case StatementKind::Merge:
      // No scope is opened here, unlike for the SET, DELETE and REMOVE forms, because `run_merge`
      // takes the graph handle and not a transaction.
      return classified(run_merge(graph, statement.get_if<S::Merge>()->merge, params));
    case StatementKind::CreateIndex:
      return empty_or_classified(run_create_index(graph, *statement.get_if<S::CreateIndex>()));
    case StatementKind::DropIndex:
      return empty_or_classified(run_drop_index(graph, *statement.get_if<S::DropIndex>()));
    case StatementKind::Remove:
      return in_write_scope(graph, ContextReset::Reset, [&](core::GraphWriteTxn& w) {
        return run_remove(w, *statement.get_if<S::Remove>(), params);
      });
    case StatementKind::Union:
      return run_union(graph, *statement.get_if<S::Union>(), params, registry);
    case StatementKind::CreatePatternReturn:
      return classified(
          run_create_pattern_return(graph, *statement.get_if<S::CreatePatternReturn>(), params));
    case StatementKind::MatchThenSetReturn:
      return classified(
          run_match_then_set_return(graph, *statement.get_if<S::MatchThenSetReturn>(), params));
    case StatementKind::Foreach:
      return classified(run_foreach(graph, *statement.get_if<S::Foreach>(), params, registry));
    case StatementKind::CreateConstraint:
      return empty_or_classified(
          run_create_constraint(graph, *statement.get_if<S::CreateConstraint>()));
    case StatementKind::DropConstraint:
      return empty_or_classified(
          run_drop_constraint(graph, *statement.get_if<S::DropConstraint>()));
    case StatementKind::MergeReturn:
      return classified(run_merge_return(graph, *statement.get_if<S::MergeReturn>(), params));
    case StatementKind::MatchThenDeleteReturn:
      return classified(run_match_then_delete_return(
          graph, *statement.get_if<S::MatchThenDeleteReturn>(), params));
    case StatementKind::RemoveReturn:
      return classified(run_remove_return(graph, *statement.get_if<S::RemoveReturn>(), params));
    case StatementKind::Copy:
      return run_copy(graph, *statement.get_if<S::Copy>(), params);
    case StatementKind::ExportDatabase:
      return classified(
          execute_export_database(graph, *statement.get_if<S::ExportDatabase>(), params));
    case StatementKind::ImportDatabase:
      return classified(
          execute_import_database(graph, *statement.get_if<S::ImportDatabase>(), params, registry));
    case StatementKind::Pipeline:
      return run_pipeline(graph, *statement.get_if<S::Pipeline>(), params, registry);
  }
  // Reached only by a kind value that none of the cases handles.
  return not_supported("this statement");
}

Outcome execution_thread_body(bool row_pipeline_only_switch, const core::GraphHandle& graph,
                              const Statement& statement, const Value& params,
                              const ProcedureRegistry& registry) {
  // Both scopes are locals, so they are undone in reverse order once the statement's result has
  // been built, on every way out. The switch arrives as an argument because the caller's setting
  // belongs to the caller's thread.
  QueryInstantScope instant;
  RowPipelineOnlyScope switch_scope(row_pipeline_only_switch);
  return execute_statement(graph, statement, params, registry);
}

}  // namespace dadavid::cypher
