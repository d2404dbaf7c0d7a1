// EXPLAIN of a query text: a general query's optimized plan as an indented
// text tree, optimized exactly as it would be for execution (read-only when
// it writes nothing, under the thread's row-only switch); every other
// statement kind as one fixed line ("CreatePattern", "CreateIndex
// Person:name", ...). Nothing runs and the parse cache is not used.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

Result<std::string, CypherError> explain_query(const core::GraphHandle& graph,
                                               std::string_view text);

// The one line (with its line feed) of a statement that is not a general
// query.
std::string statement_explain_line(const Statement& s);

}  // namespace dadavid::cypher
