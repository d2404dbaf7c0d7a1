// FOREACH (x IN list | update): the update statements run once per list
// element, all of them in one write scope: the whole statement takes effect
// completely or not at all, and later elements read what earlier ones
// wrote (one write overlay spans every element).
//
// The list is evaluated once against no variables (parameters only); null
// gives no element, a value that is no list gives one. Each body statement
// is rewritten once so that x reads the parameter $x, which each element
// binds in its own copy of the parameters. Body statements: a general query
// without RETURN (its CALL clauses resolved per element), CREATE,
// MATCH ... SET / DELETE / REMOVE and MERGE; any other kind fails with
// "unsupported statement in FOREACH body" when the first element runs.
#pragma once

#include <string>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/statement/procedure_calls.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

Result<QueryResult, std::string> run_foreach(const core::GraphHandle& graph,
                                             const Statement::Foreach& s, const Value& params,
                                             const ProcedureRegistry& registry);

}  // namespace dadavid::cypher
