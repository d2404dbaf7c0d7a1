// Several statements of one text, separated by ';', run one after the
// other, each committed before the next starts: a failure ends the pipeline
// and leaves the earlier statements committed. CREATE statements share one
// map of bound variables across the whole pipeline, so a later CREATE can
// connect nodes an earlier one bound (CREATE (a:A); CREATE (b:B); CREATE
// (a)-[:R]->(b)). The result is the last statement's columns and rows (a
// CREATE leaves none) with the number of statements as the count. A
// failure's text ends by naming the statement that failed, by its number
// and opening words.
//
// A stop asked for by the caller (base/cancel.h) is looked for between the
// statements too, so a long text stops before its next statement; the
// statements before stay committed, as a failing statement's predecessors
// do, and the error says how far it came: "interrupted before statement
// 4,512 of 20,000; 4,511 committed", or "interrupted in statement 3 of 5;
// 2 committed" when the stop ended a statement as it ran.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/statement/procedure_calls.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"

namespace dadavid::cypher {

Result<QueryResult, CypherError> run_pipeline(const core::GraphHandle& graph,
                                              const Statement::Pipeline& pipeline,
                                              const Value& params,
                                              const ProcedureRegistry& registry);

// Whether `e` is the error of a pipeline that stopped at its caller's
// request (its message is the one above).
bool is_pipeline_stop(const CypherError& e);

}  // namespace dadavid::cypher
