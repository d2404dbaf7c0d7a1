// The read-query driver: a general query planned, optimized and run to a
// `QueryResult`. Despite its name it also runs queries with write clauses:
// the dispatcher and the returning write runners call it inside their write
// scope and hand it the open transaction, which the pipeline's write
// operators write through.
//
// In order: SKIP and LIMIT given as parameters or expressions are settled to
// integer literals (in a copy; the caller's query is never changed); the
// query is planned and optimized; the thread's evaluation context is
// prepared (a fresh write overlay for a writing query, fresh entity caches
// for a read-only one) and put back on every exit; the executor is chosen
// (the vectorized one for a read-only query with RETURN items, none of them
// `*`, unless the row-only switch is on; the row pipeline when it declines);
// the rows become values under their column names, with RETURN `*` expanded
// to the bound variables in byte order.
//
// Also here, the small pieces other runners share: the row-only switch, the
// match-only plan of the MATCH-then-write forms, column names and the
// de-duplication of result rows.
//
// Failures are texts, classified by the caller; a planner error arrives as
// its display text ("planner error: ...").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "core/store/graph_write_txn.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/plan/optimize/row_pipeline_switch.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// Whether the driver installs a fresh write overlay around a writing query.
// `Keep` is for a caller whose own scope already installed one that must
// stay visible across several queries (a FOREACH whose later elements read
// what earlier ones wrote).
enum class OverlayMode : bool { Reset, Keep };

Result<QueryResult, std::string> run_read_query(const core::GraphHandle& graph,
                                                const Statement::Query& query, const Value& params,
                                                core::GraphWriteTxn* write = nullptr,
                                                OverlayMode overlay = OverlayMode::Reset);

// Settles one SKIP or LIMIT operand (`word` is "SKIP" or "LIMIT"): a
// parameter or an expression becomes the integer literal of its value and
// `changed` is set; an absent operand or a literal is left alone.
Result<void, std::string> eval_skip_limit(const core::GraphHandle& graph, ExprPtr& operand,
                                          std::string_view word, const Value& params,
                                          bool& changed);

// True when any clause is CREATE, MERGE, SET, DELETE or REMOVE.
bool has_write_clause(const std::vector<Clause>& clauses);
// True for a query that neither writes nor calls a procedure: run outside
// a write, it reads through one `core::QuerySnapshot`.
bool reads_one_snapshot(const Statement::Query& q);

// Plan of the MATCH part of a MATCH-then-write form: a query of only its
// patterns and WHERE, with an empty root projection dropped. It is optimized
// as a plan that feeds a write, so no variable is taken for unused. A planner failure is its
// display text.
Result<PlanPtr, std::string> plan_match_part(const core::GraphHandle& graph, const MatchPart& m);

// The name of each RETURN item's column: its alias, else its source text as
// written, else its rendering.
std::vector<std::string> return_column_names(const std::vector<ReturnItem>& items);

// Removes every row whose key equals an earlier row's (1 and 1.0 are equal
// here, two nodes are never), keeping the order of the rest; the keys are
// the result's `row_keys`, else the rows' `values_row_key`.
void dedup_result_rows(QueryResult& result);

}  // namespace dadavid::cypher
