// The node builders of the expression grammar: once a rule has accepted all
// tokens of a form it hands the parts, in text order, to one of these. They
// look at no tokens and cannot fail. They build plain nodes; the parser's
// nesting limit is applied by the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/token.h"

namespace dadavid::cypher {

// Agg with the function's kind. For Count to StDevP the distinct flag given
// replaces the function's own; percentile functions pass unchanged.
ExprPtr build_aggregate_expr(AggregateFunction function, bool distinct, ExprPtr argument);
// PercentileDisc when `discrete`, else PercentileCont.
ExprPtr build_percentile_aggregate(bool discrete, ExprPtr argument, ExprPtr percentile);
// FILTER(x IN list WHERE p): a comprehension with a predicate, no transform.
ExprPtr build_filter_comprehension(std::string variable, ExprPtr list, ExprPtr predicate);
ExprPtr build_list_comprehension(std::string variable, ExprPtr list, ExprPtr predicate,
                                 ExprPtr transform);
ExprPtr build_reduce_expr(std::string accumulator, ExprPtr initial, std::string variable,
                          ExprPtr list, ExprPtr expression);
// a.b.c(args): the parts joined with "." in the case written.
ExprPtr build_namespaced_call(std::string first, const std::vector<std::string>& rest,
                              std::vector<ExprPtr> args);
// Param for a Param token; null for every other token.
ExprPtr param_token_to_expr(const Token& t);
// A parenthesised comparison is wrapped in "__grouped__"; anything else is
// returned unchanged.
ExprPtr wrap_grouped_comparison(ExprPtr inner);
// Prefix minus: folds into integer and float literals and "__neg_min_int__",
// else subtraction from 0.
ExprPtr build_negation(ExprPtr operand);

ExprPtr make_literal(LiteralValue v);
ExprPtr make_variable(std::string name);  // Prop with the empty key
ExprPtr make_call(std::string_view name, std::vector<ExprPtr> args);
ExprPtr make_binary(BinaryOperator op, ExprPtr left, ExprPtr right);

}  // namespace dadavid::cypher
