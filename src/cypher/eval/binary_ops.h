// The binary operators: AND, OR and XOR with three-valued logic, the six
// comparisons (a chain such as a < b <= c reads as (a < b) AND (b <= c) with
// b evaluated once), the arithmetic operators and '^'.
//
// Operands are evaluated left before right. AND with a false left operand and
// OR with a true one still evaluate the right operand, but drop its error.
// Null on either side of a comparison, arithmetic or '^' gives null; only
// AND, OR and XOR look past it.
//
// Not here: the arithmetic rules (arith.h) and comparison of values
// (value/compare.h).
#pragma once

#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher {

// `op` as its variant name ("Eq", "Add", ...), as messages quote it.
std::string_view binary_operator_name(BinaryOperator op);

// `a op b` for the comparison operators Eq to Ge; any other operator gives
// the "not a comparison operator" error.
EvalResult compare_op(const Value& a, const Value& b, BinaryOperator op);

// Three-valued AND of two evaluated values; a non-boolean operand is a
// TypeError naming its side.
EvalResult and_truth(const Value& a, const Value& b);

// `l ^ r`: both numbers as doubles through pow; null when either is no
// number.
Value power_value(const Value& l, const Value& r);

}  // namespace dadavid::cypher
