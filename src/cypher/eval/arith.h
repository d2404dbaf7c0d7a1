// The arithmetic operators '+', '-', '*', '/' and '%' on two evaluated,
// non-null values (the binary operators return null before calling here).
//
// The first rule that applies, in this order:
//   A. '+' with a list on either side concatenates, appends or prepends;
//      '+' of a string and the NaN marker spells "NaN" into the string.
//   B. a NaN operand gives NaN.
//   C. a Duration scaled by a number ('*' either way round, '/' by a number).
//   D. temporal pairs: Duration +/- Duration, date-bearing - date-bearing,
//      instant +/- Duration, Duration + instant.
//   E. two numbers: checked signed 64-bit arithmetic when both fit, else
//      IEEE doubles (through `float_to_value`, so no NaN or infinity leaks).
//   F. '+' of strings and numbers concatenates their texts.
//   G. anything else: the TypeError "cannot apply".
// Integer overflow and integer division by zero are errors; double
// arithmetic never fails.
//
// Not here: '^' (binary_ops.h), the temporal computations themselves
// (cypher/temporal/arithmetic.h).
#pragma once

#include "cypher/eval/eval_env.h"

namespace dadavid::cypher {

EvalResult arith_op(const Value& left, const Value& right, char op);

}  // namespace dadavid::cypher
