// Arithmetic, rule by rule in the order of arith.h.
#include "cypher/eval/arith.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "cypher/eval/messages.h"
#include "cypher/temporal/arithmetic.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

bool fits_i64(const Value& v) {
  return read_i64(v).has_value();
}

// A. Lists and the NaN spelling of '+'.
std::optional<Value> plus_lists(const Value& l, const Value& r) {
  if (l.is_string() && is_nan_value(r)) return Value(std::string(l.as_string()) + "NaN");
  if (is_nan_value(l) && r.is_string()) return Value("NaN" + std::string(r.as_string()));
  if (l.is_array()) {
    json::Items items = l.as_array();
    if (r.is_array())
      items.insert(items.end(), r.as_array().begin(), r.as_array().end());
    else
      items.push_back(r);
    return Value::array(std::move(items));
  }
  if (r.is_array()) {
    json::Items items;
    items.reserve(r.size() + 1);
    items.push_back(l);
    items.insert(items.end(), r.as_array().begin(), r.as_array().end());
    return Value::array(std::move(items));
  }
  return std::nullopt;
}

// C and D. Durations scaled by numbers and pairs of temporal values: the
// temporal library knows the pairs and their order, and answers none for
// any other pair, which then goes on to the cases below.

// E.1 Both integers fit in signed 64 bits.
EvalResult integer_arith(int64_t a, int64_t b, char op) {
  int64_t out = 0;
  switch (op) {
    case '+':
      if (__builtin_add_overflow(a, b, &out)) return err(msg::integer_overflow(a, op, b));
      return Value(static_cast<long long>(out));
    case '-':
      if (__builtin_sub_overflow(a, b, &out)) return err(msg::integer_overflow(a, op, b));
      return Value(static_cast<long long>(out));
    case '*':
      if (__builtin_mul_overflow(a, b, &out)) return err(msg::integer_overflow(a, op, b));
      return Value(static_cast<long long>(out));
    case '/':
      if (b == 0) return err(msg::division_by_zero(a, '/'));
      if (a == std::numeric_limits<int64_t>::min() && b == -1)
        return err(msg::integer_overflow(a, op, b));
      return Value(static_cast<long long>(a / b));
    default:  // '%'
      if (b == 0) return err(msg::division_by_zero(a, '%'));
      if (b == -1) return Value(0);
      return Value(static_cast<long long>(a % b));
  }
}

// E.2 Any other pair of numbers.
Value double_arith(double a, double b, char op) {
  switch (op) {
    case '+':
      return float_to_value(a + b);
    case '-':
      return float_to_value(a - b);
    case '*':
      return float_to_value(a * b);
    case '/':
      return float_to_value(a / b);
    default:
      return float_to_value(std::fmod(a, b));
  }
}

// F. The text of a string or number operand of a concatenation.
void append_operand_text(std::string& out, const Value& v) {
  if (v.is_string())
    out += v.as_string();
  else
    append_number_text(out, v);
}

}  // namespace

EvalResult arith_op(const Value& l, const Value& r, char op) {
  // Two numbers meet none of the rules before E; most operands are numbers.
  if (l.is_number() && r.is_number()) {
    if (fits_i64(l) && fits_i64(r)) return integer_arith(*read_i64(l), *read_i64(r), op);
    return double_arith(l.to_double(), r.to_double(), op);
  }
  if (op == '+') {
    if (auto v = plus_lists(l, r)) return std::move(*v);
  }
  if (is_nan_value(l) || is_nan_value(r)) return nan_value();
  // An infinity with a number or another infinity: IEEE arithmetic, which
  // gives NaN for inf - inf and inf * 0.
  if (auto x = float_of(l))
    if (auto y = float_of(r)) return double_arith(*x, *y, op);
  if (auto v = temporal::temporal_arith(op, l, r)) return std::move(*v);
  if (op == '+' && (l.is_string() || r.is_string()) && (l.is_string() || l.is_number()) &&
      (r.is_string() || r.is_number())) {
    std::string out;
    append_operand_text(out, l);
    append_operand_text(out, r);
    return Value(out);
  }
  return err(msg::cannot_apply(op, l, r));
}

}  // namespace dadavid::cypher
