// The FOREACH loop variable as a query parameter. The runners of a FOREACH
// body know nothing of loop variables: they evaluate variables against their
// own rows and look parameters up in the parameter map. So every body
// statement is rewritten once into a copy in which each reference to the
// loop variable x reads the parameter $x, which the FOREACH binds to the
// current element:
//   x        ->  $x
//   x.key    ->  $x['key']
// Names match exactly (case-sensitive). What is rewritten:
// - expressions everywhere, except where a comprehension, quantifier or
//   REDUCE binds the same name over its own body;
// - the property maps of patterns (variables, labels and types stay);
// - WHERE conditions, SET values (never the SET target), DELETE targets,
//   UNWIND lists (unless the UNWIND's alias is the loop variable), MERGE
//   patterns with their ON CREATE and ON MATCH items;
// - the statements CREATE, MATCH ... SET, MATCH ... DELETE, MATCH ...
//   REMOVE (its patterns and WHERE; REMOVE items name no expression) and
//   MERGE, the general query, and a nested FOREACH (unless it rebinds the
//   name).
// WITH, REMOVE and CALL clauses, RETURN items, ORDER BY, SKIP and LIMIT and
// every other statement kind are copied unchanged. A clause that binds the
// name does not hide it from the clauses after it.
//
// Pure functions: the input is not changed, the output shares nothing with
// it, and nothing fails.
#pragma once

#include <string_view>

#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

Statement variable_to_param_statement(const Statement& s, std::string_view name);
ExprPtr variable_to_param_expr(const Expr& e, std::string_view name);

}  // namespace dadavid::cypher
