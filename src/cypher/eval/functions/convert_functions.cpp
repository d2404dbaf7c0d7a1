// The conversions toInteger (also toInt), toFloat, toBoolean and toString,
// and the null predicates exists, isNull and isNotNull.
//
// A text that does not read as the wanted kind converts to null, never to an
// error; a value of a kind that has no conversion at all is a TypeError.
// Number texts follow the float text grammar below, not the C library's
// (no locale, no hexadecimal, no "nan(...)").
//
// Not here: the number text of toString (value/keys.h, the JSON writer's).
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "cypher/eval/functions/families.h"
#include "cypher/eval/functions/white_space.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher::fn {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Float text:
//   [+-]? ( decimal | "inf" | "infinity" | "nan" )   words in any case
//   decimal := ( digits ( "." digits? )? | "." digits ) ( [eE] [+-]? digits )?
// A decimal too large for a double reads as an infinity, one too small as
// zero (keeping its sign).
std::optional<double> read_float_text(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (equals_ignoring_ascii_case(t, "inf") || equals_ignoring_ascii_case(t, "infinity"))
    return negative ? -kInf : kInf;
  if (equals_ignoring_ascii_case(t, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // The grammar check, noting the first non-zero digit for the
  // out-of-range case: its position gives the decimal exponent of the value.
  size_t i = 0;
  std::optional<size_t> first_int, first_frac;
  for (; i < t.size() && is_digit(t[i]); ++i)
    if (!first_int && t[i] != '0') first_int = i;
  size_t int_digits = i;
  size_t frac_digits = 0;
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(t[i]); ++i, ++frac_digits)
      if (!first_frac && t[i] != '0') first_frac = frac_digits;
  }
  int64_t first_digit_exponent = 0;
  if (first_int) {
    first_digit_exponent = static_cast<int64_t>(int_digits - *first_int) - 1;
  } else if (first_frac) {
    first_digit_exponent = -static_cast<int64_t>(*first_frac) - 1;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    size_t exp_start = i;
    for (; i < t.size() && is_digit(t[i]); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = first_digit_exponent + exponent > 0 ? kInf : 0.0;
  } else if (ec != std::errc() || end != t.data() + t.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Toward zero, clamped to the signed 64-bit range; NaN gives 0.
int64_t truncate_to_i64(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// [+-]? digits that fit the signed 64-bit range.
std::optional<int64_t> read_integer_text(std::string_view t) {
  std::string_view digits = !t.empty() && t[0] == '+' ? t.substr(1) : t;
  // from_chars reads a '-' itself and no '+': one sign at most.
  if (digits.empty() || digits[0] == '+' || (digits[0] == '-' && digits.size() < t.size()))
    return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// toInteger(x), toInt(x): x as an integer.
// Numbers: integers unchanged, an integer above 2^63-1 gives 2^63-1, a float
// is truncated toward zero and clamped (NaN never reaches here: it is a
// map). Strings, trimmed of White_Space: an integer text that fits is its
// value, else a float text is read and truncated ('1.9' is 1, '1e3' is
// 1000, 'inf' is 2^63-1, 'nan' is 0), else null. NaN and the infinities
// held as values convert as their texts do.
// Null: null gives null.
// Errors: "TypeError: toInteger() cannot convert boolean", "TypeError:
// toInteger() cannot convert list or map" (every other marker map included).
EvalResult fn_tointeger(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  switch (x.kind()) {
    case json::Kind::Null:
      return Value();
    case json::Kind::Bool:
      return err(std::string("TypeError: toInteger() cannot convert boolean"));
    case json::Kind::I64:
      return x;
    case json::Kind::U64:
      if (read_i64(x)) return x;
      return Value(std::numeric_limits<int64_t>::max());
    case json::Kind::F64:
      return Value(truncate_to_i64(x.as_f64()));
    case json::Kind::String: {
      std::string_view t = trim_white_space(x.as_string());
      if (auto i = read_integer_text(t)) return Value(*i);
      if (auto f = read_float_text(t)) return Value(truncate_to_i64(*f));
      return Value();
    }
    case json::Kind::Object:
      if (std::optional<double> d = ieee_double_of(x)) return Value(truncate_to_i64(*d));
      break;
    case json::Kind::Array:
      break;
  }
  return err(std::string("TypeError: toInteger() cannot convert list or map"));
}

// toFloat(x): x as a float.
// Numbers: their nearest double; NaN and the infinities themselves. Strings,
// trimmed: a float text, with NaN and the infinities as their marker maps;
// anything else null.
// Null: null gives null.
// Errors: "TypeError: toFloat() not applicable to " and the value's compact
// JSON text (booleans, lists, maps, markers, nodes).
EvalResult fn_tofloat(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  if (x.is_number()) return Value(x.to_double());
  if (std::optional<double> d = ieee_double_of(x)) return float_to_value(*d);
  if (x.is_string()) {
    std::optional<double> f = read_float_text(trim_white_space(x.as_string()));
    return f ? float_to_value(*f) : Value();
  }
  return err("TypeError: toFloat() not applicable to " + value_json_text(x));
}

// toBoolean(x): x as a boolean.
// Strings, compared whole after lowering A-Z and without trimming: "true"
// and "false" give their booleans, anything else null. Integers (up to
// 2^63-1 and negative) give null.
// Null: null gives null; a boolean is itself.
// Errors: "TypeError: toBoolean() not applicable to " and the value's
// compact JSON text (floats, integers above 2^63-1, lists, maps).
EvalResult fn_toboolean(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null() || x.is_bool()) return x;
  if (x.is_string()) {
    if (equals_ignoring_ascii_case(x.as_string(), "true")) return Value(true);
    if (equals_ignoring_ascii_case(x.as_string(), "false")) return Value(false);
    return Value();
  }
  if (read_i64(x)) return Value();
  return err("TypeError: toBoolean() not applicable to " + value_json_text(x));
}

// toString(x): x as a string.
// Numbers: the JSON writer's text (1.0 gives '1.0', 1e16 '1e+16'); NaN and
// the infinities 'NaN', 'Infinity' and '-Infinity'; booleans 'true' and
// 'false'; a temporal value its display text; a string itself.
// Null: null gives null.
// Errors: "TypeError: toString() cannot convert list or map to string" for
// lists and every other map: plain maps (a user map holding "__str__"
// included), nodes, relationships, paths.
EvalResult fn_tostring(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null() || x.is_string()) return x;
  if (x.is_bool()) return Value(x.as_bool() ? "true" : "false");
  if (x.is_number()) {
    std::string text;
    append_number_text(text, x);
    return Value(text);
  }
  if (std::optional<double> d = ieee_double_of(x))
    return Value(std::isnan(*d) ? "NaN" : *d > 0 ? "Infinity" : "-Infinity");
  // Temporal values carry their display text under "__str__"; any other
  // map holding that key is a plain map.
  if (temporal::temporal_kind_of(x)) {
    const Value* display = map_get(x, kStrKey);
    if (display && display->is_string()) return *display;
  }
  return err(std::string("TypeError: toString() cannot convert list or map to string"));
}

// exists(x), isNotNull(x): whether x is not null. isNull(x): whether it is.
// Only null counts: '', [], false, 0 and NaN are not null, and a missing
// property reads as null.
EvalResult fn_isnull(CallArgs& args) {
  return Value(DADAVID_TRY(args.eval(0)).is_null());
}
EvalResult fn_isnotnull(CallArgs& args) {
  return Value(!DADAVID_TRY(args.eval(0)).is_null());
}

constexpr Arity kToIntegerArity = Arity::exactly(1, "toInteger() requires exactly 1 argument");

constexpr FunctionEntry kConvertEntries[] = {
    {"exists", Arity::exactly(1, "exists() requires exactly 1 argument"), fn_isnotnull},
    {"isnotnull", Arity::exactly(1, "isNotNull() requires exactly 1 argument"), fn_isnotnull},
    {"isnull", Arity::exactly(1, "isNull() requires exactly 1 argument"), fn_isnull},
    {"toboolean", Arity::exactly(1, "toBoolean() requires exactly 1 argument"), fn_toboolean},
    {"tofloat", Arity::exactly(1, "toFloat() requires exactly 1 argument"), fn_tofloat},
    {"toint", kToIntegerArity, fn_tointeger},
    {"tointeger", kToIntegerArity, fn_tointeger},
    {"tostring", Arity::exactly(1, "toString() requires exactly 1 argument"), fn_tostring},
};

}  // namespace

std::span<const FunctionEntry> convert_functions() {
  return kConvertEntries;
}

}  // namespace dadavid::cypher::fn
