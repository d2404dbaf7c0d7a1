// The statement dispatcher: one parsed, validated statement run against an
// open database. The statement's kind decides which lock and transaction it
// runs under and which runner does the work:
// - a general query without write clauses runs lock-free, its reads all in
//   one read transaction (core/query_snapshot.h); with write clauses, in
//   one write scope;
// - CREATE, MATCH ... SET / DELETE and REMOVE in one write scope opened
//   here; MERGE, FOREACH and the returning forms open their own;
// - UNION runs its sides as statements of their own, a pipeline its
//   statements one by one, each committed before the next;
// - index and constraint statements go to the property-index store; COPY,
//   EXPORT DATABASE and IMPORT DATABASE to their runners (COPY and IMPORT
//   rebuild the adjacency snapshot after their writes).
// CALL clauses are resolved, on a copy, before anything runs.
//
// Every failure becomes a `CypherError` here, its kind read from the words
// of its text (query_errors.h). A statement that fails inside a write scope
// leaves nothing behind.
#pragma once

#include <string_view>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/statement/procedure_calls.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"

namespace dadavid::cypher {

Result<QueryResult, CypherError> execute_statement(const core::GraphHandle& graph,
                                                   const Statement& statement, const Value& params,
                                                   const ProcedureRegistry& registry);

// A query text through the calling thread's parse cache, then executed: on
// this thread, or on a large-stack thread when the parse marked it deep.
// `run_query_with_params` is this with an empty registry.
Result<QueryResult, CypherError> execute_query(const core::GraphHandle& graph,
                                               std::string_view text, const Value& params,
                                               const ProcedureRegistry& registry);

// What the large-stack execution thread of a deep statement runs: the
// statement with the caller's row-only switch and an instant of its own,
// both put back afterwards (the thread is reused).
Result<QueryResult, CypherError> execution_thread_body(bool row_pipeline_only_switch,
                                                       const core::GraphHandle& graph,
                                                       const Statement& statement,
                                                       const Value& params,
                                                       const ProcedureRegistry& registry);

}  // namespace dadavid::cypher
