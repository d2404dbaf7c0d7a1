// Expression text: the one-line, Cypher-like rendering that names every
// column without an alias (unaliased RETURN items, projection columns,
// unaliased aggregates). Users see it among a result's columns, so every
// character is visible behaviour.
//
// The rendering loses information on purpose: no parentheses are added,
// every CASE is "case", percentile arguments and the DISTINCT of aggregates
// other than count are dropped, and patterns lose their property maps and
// hop bounds. Two different expressions can share one text; a text is a
// name, not a way back to the tree.
//
// Not here: the structural debug rendering (plan/explain/debug_render.h).
#pragma once

#include <string>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_pattern.h"

namespace dadavid::cypher {

std::string expr_to_text(const Expr& e);
void append_expr_text(std::string& out, const Expr& e);

// The text of one literal: 'text' unescaped, integers in decimal, floats in
// the float text form (2.0 is "2"), true, false, null, and lists as
// "[1,2]" (no blank, unlike a list written as an expression).
void format_literal(std::string& out, const LiteralValue& v);

// "(" variable, ":" and each label, ")"; the property map is not printed.
std::string node_pattern_text(const NodePattern& n);

}  // namespace dadavid::cypher
