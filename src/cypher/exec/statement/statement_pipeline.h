// Several statements of one text, separated by ';', run one after the
// other, each committed before the next starts: a failure ends the pipeline
// and leaves the earlier statements committed. CREATE statements share one
// map of bound variables across the whole pipeline, so a later CREATE can
// connect nodes an earlier one bound (CREATE (a:A); CREATE (b:B); CREATE
// (a)-[:R]->(b)). The result is the last statement's columns and rows (a
// CREATE leaves none) with the number of statements as the count. A
// failure's text ends by naming the statement that failed, by its number
// and opening words.
#pragma once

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

}  // namespace dadavid::cypher
