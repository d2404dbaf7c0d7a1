// CALL inside a query. Procedures do not run inside the row pipeline: before
// a query with CALL clauses is planned, the dispatcher copies it and
// `resolve_procedure_calls` runs each CALL once, storing its rows in the
// clause; the planner turns the clause into an operator that pairs every
// incoming row with every stored row. A query that is one CALL alone also
// gets RETURN items naming the procedure's outputs.
//
// A name is looked up among the built-in procedures first, then in the
// caller's registry; neither gives "SyntaxError(ProcedureNotFound):
// procedure `<name>` not found". Arguments are evaluated once, against no
// variables: literals, parameters and expressions over them. Built-in and
// registered results go through the one YIELD binder.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/procedures/procedure_result.h"
#include "cypher/procedures/run_builtin_procedure.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// A procedure the caller supplies beside the built-in ones: its output
// columns and the rows it yields, whatever its arguments.
struct ProcedureTable {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};

// What answers the built-in names: the catalogue, unless a caller (a test
// counting runs) puts something in front of it.
using BuiltinRunner =
    std::function<ProcedureOutcome(const core::GraphHandle&, std::string_view, ProcArgs)>;

struct ProcedureRegistry {
  std::map<std::string, ProcedureTable, std::less<>> tables;
  BuiltinRunner builtins = run_builtin_procedure;
};

// Fills every CALL clause's resolved rows in `query` (the caller's copy) and,
// for a standalone call, its RETURN items. The first failure stops.
Result<void, std::string> resolve_procedure_calls(const core::GraphHandle& graph,
                                                  Statement::Query& query,
                                                  const ProcedureRegistry& registry,
                                                  const Value& params);

// Whether any clause is a CALL.
bool has_call_clause(const std::vector<Clause>& clauses);

}  // namespace dadavid::cypher
