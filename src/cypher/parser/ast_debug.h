// A one-line debug form of expressions and patterns, for tests and
// diagnostics. It is unambiguous but not Cypher and not meant to be parsed:
//
//   Pow(-2, 2)   __in__(x, __list__(1, 2))   n.name   HasLabel(n, A)
//   Case(x, [When(1, "a")], _)   PatternComp((a)-[:KNOWS]->(b), _, b.name)
//
// Names that are not plain identifiers are written in backticks; absent
// optional parts are "_". Not here: the EXPLAIN rendering of expressions.
#pragma once

#include <string>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

std::string debug_text(const Expr& e);
std::string debug_text(const ExprPtr& e);  // "_" when absent
std::string debug_text(const Pattern& p);

// Statements read like the Cypher they came from, with expressions in the
// form above and WHERE conditions as their stored variant, Gt(n.x, 1):
//
//   MatchThenSetReturn: MATCH (n) WHERE Gt(n.x, 1) SET n.y = 2 RETURN n
//   Union(all=false): Query: RETURN 1 | Query: RETURN 2
//
// Nested statements print recursively: for tests and diagnostics only.
std::string debug_text(const Statement& s);
std::string debug_text(const Clause& c);
std::string debug_text(const WhereClause& w);
std::string_view statement_kind_name(StatementKind k);

}  // namespace dadavid::cypher
