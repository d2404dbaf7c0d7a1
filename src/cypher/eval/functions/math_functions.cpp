// The numeric functions: the constants e and pi, abs, ceil (ceiling),
// floor, sqrt, exp, log, log10, sign, the trigonometric functions and
// atan2, degrees, radians, haversin, round, rand, and the scalar min and
// max of two or more values.
//
// Integers are read as the nearest double unless a body names the integer
// forms. NaN and the infinities, which the engine holds as marker maps, are
// read as the IEEE doubles they stand for (`ieee_double_of`), so sqrt of
// Infinity is Infinity and sin of NaN NaN. Results go through
// `float_to_value`, so NaN and the infinities come back as their marker
// maps, and a numeric domain problem is no error except where a body says
// so.
//
// The only state is rand()'s per-thread call counter.
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "cypher/eval/functions/families.h"
#include "cypher/eval/functions/siphash13.h"
#include "cypher/value/compare.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher::fn {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

// e(), pi(): the constants; any arguments are ignored and not evaluated.
EvalResult fn_e(CallArgs&) {
  return Value(kE);
}
EvalResult fn_pi(CallArgs&) {
  return Value(kPi);
}

// The frame of the one-argument numeric functions: null gives null, a
// number gives `exact(value)`, NaN and the infinities give `ieee(double)`,
// anything else (strings, booleans, lists, maps) fails with `type_text`.
template <class Exact, class Ieee>
EvalResult numeric_unary(CallArgs& args, std::string_view type_text, Exact&& exact, Ieee&& ieee) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  if (x.is_number()) return exact(x);
  if (std::optional<double> d = ieee_double_of(x)) return ieee(*d);
  return err(std::string(type_text));
}

// The frame of the functions that compute on the double alone.
template <class F>
EvalResult double_unary(CallArgs& args, std::string_view type_text, F&& f) {
  auto on_double = [&](double x) -> EvalResult { return float_to_value(f(x)); };
  return numeric_unary(
      args, type_text, [&](const Value& x) { return on_double(x.to_double()); }, on_double);
}

// abs(x): an integer up to 2^63-1 unchanged, a negative integer negated, an
// integer above 2^63-1 as the float of its nearest double, a float its
// absolute value (abs(-Infinity) is Infinity, abs(NaN) NaN).
// Errors: "abs() requires a numeric argument"; "ArithmeticError: integer
// overflow in abs(-9223372036854775808)" for the one integer that has no
// negation.
EvalResult fn_abs(CallArgs& args) {
  return numeric_unary(
      args, "abs() requires a numeric argument",
      [](const Value& x) -> EvalResult {
        if (x.is_i64()) {
          int64_t v = x.as_i64();
          if (v == std::numeric_limits<int64_t>::min())
            return err("ArithmeticError: integer overflow in abs(" + std::to_string(v) + ")");
          return Value(-v);
        }
        if (x.is_u64() && read_i64(x)) return x;
        return Value(std::fabs(x.to_double()));
      },
      [](double d) -> EvalResult { return float_to_value(std::fabs(d)); });
}

// ceil(x) (also ceiling), floor(x), sqrt(x), exp(x), log(x), log10(x): the
// function of x as a double, always a float (ceil(2) is 2.0); sqrt, log and
// log10 of a negative x give NaN, log(0) -Infinity, exp(1000) Infinity,
// floor(Infinity) Infinity, exp(-Infinity) 0.0.
// Errors: "<f>() requires a numeric argument" ("ceil()" for ceiling too).
template <class F>
EvalResult float_unary(CallArgs& args, std::string_view type_text, F&& f) {
  return double_unary(args, type_text, std::forward<F>(f));
}
EvalResult fn_ceil(CallArgs& args) {
  return float_unary(args, "ceil() requires a numeric argument",
                     [](double x) { return std::ceil(x); });
}
EvalResult fn_floor(CallArgs& args) {
  return float_unary(args, "floor() requires a numeric argument",
                     [](double x) { return std::floor(x); });
}
EvalResult fn_sqrt(CallArgs& args) {
  return float_unary(args, "sqrt() requires a numeric argument",
                     [](double x) { return std::sqrt(x); });
}
EvalResult fn_exp(CallArgs& args) {
  return float_unary(args, "exp() requires a numeric argument",
                     [](double x) { return std::exp(x); });
}
EvalResult fn_log(CallArgs& args) {
  return float_unary(args, "log() requires a numeric argument",
                     [](double x) { return std::log(x); });
}
EvalResult fn_log10(CallArgs& args) {
  return float_unary(args, "log10() requires a numeric argument",
                     [](double x) { return std::log10(x); });
}

// sign(x): the integer 1 for x > 0 (Infinity included), -1 for x < 0, else
// 0 (-0.0 included); NaN, which has no sign, gives NaN.
// Errors: "sign() requires a numeric argument".
EvalResult fn_sign(CallArgs& args) {
  auto sign_of = [](double d) -> EvalResult {
    if (std::isnan(d)) return nan_value();
    return Value(d > 0 ? 1 : d < 0 ? -1 : 0);
  };
  return numeric_unary(
      args, "sign() requires a numeric argument",
      [&](const Value& x) { return sign_of(x.to_double()); }, sign_of);
}

// sin, cos, tan, asin, acos, atan (x in radians): always a float; asin and
// acos outside -1..1 give NaN, so do sin, cos and tan of an infinity.
// Null: null gives null.
// Errors: the lowered name and "() requires a numeric argument".
template <class F>
EvalResult trig(CallArgs& args, F&& f) {
  return double_unary(args, std::string(args.name()) + "() requires a numeric argument",
                      std::forward<F>(f));
}
EvalResult fn_sin(CallArgs& args) {
  return trig(args, [](double x) { return std::sin(x); });
}
EvalResult fn_cos(CallArgs& args) {
  return trig(args, [](double x) { return std::cos(x); });
}
EvalResult fn_tan(CallArgs& args) {
  return trig(args, [](double x) { return std::tan(x); });
}
EvalResult fn_asin(CallArgs& args) {
  return trig(args, [](double x) { return std::asin(x); });
}
EvalResult fn_acos(CallArgs& args) {
  return trig(args, [](double x) { return std::acos(x); });
}
EvalResult fn_atan(CallArgs& args) {
  return trig(args, [](double x) { return std::atan(x); });
}

// atan2(y, x): the two-argument arc tangent; null unless both are numbers,
// NaN and the infinities included (no type error).
EvalResult fn_atan2(CallArgs& args) {
  Value y = DADAVID_TRY(args.eval(0));
  Value x = DADAVID_TRY(args.eval(1));
  std::optional<double> yd = ieee_double_of(y), xd = ieee_double_of(x);
  if (!yd || !xd) return Value();
  return float_to_value(std::atan2(*yd, *xd));
}

// The frame of degrees, radians and haversin: null gives null, a number
// gives `finite(double)`, NaN and the infinities the IEEE result of `f`,
// anything else fails with `type_text`. The overflow errors are for finite
// arguments only: an infinite argument gives its infinite result.
template <class F, class Finite>
EvalResult angle_unary(CallArgs& args, std::string_view type_text, F&& f, Finite&& finite) {
  return numeric_unary(
      args, type_text, [&](const Value& x) { return finite(x.to_double()); },
      [&](double d) -> EvalResult { return float_to_value(f(d)); });
}

// degrees(x): x * 180 / pi (multiplied first); an overflow gives Infinity.
// Errors: "degrees() argument must be a number".
EvalResult fn_degrees(CallArgs& args) {
  auto f = [](double x) { return x * 180.0 / kPi; };
  return angle_unary(args, "degrees() argument must be a number", f,
                     [&](double x) -> EvalResult { return float_to_value(f(x)); });
}

// radians(x): x * pi / 180 (multiplied first).
// Errors: "radians() argument must be a number", "radians() result
// overflow" when the product of a finite x is infinite.
EvalResult fn_radians(CallArgs& args) {
  auto f = [](double x) { return x * kPi / 180.0; };
  return angle_unary(args, "radians() argument must be a number", f, [&](double x) -> EvalResult {
    double r = f(x);
    if (!std::isfinite(r)) return err(std::string("radians() result overflow"));
    return Value(r);
  });
}

// haversin(x): (1 - cos(x)) / 2; NaN for NaN and the infinities.
// Errors: "haversin() argument must be a number", "haversin() result
// overflow" for a finite x whose result is not finite.
EvalResult fn_haversin(CallArgs& args) {
  auto f = [](double x) { return (1.0 - std::cos(x)) * 0.5; };
  return angle_unary(args, "haversin() argument must be a number", f, [&](double x) -> EvalResult {
    double r = f(x);
    if (!std::isfinite(r)) return err(std::string("haversin() result overflow"));
    return Value(r);
  });
}

// 10 raised to `p`. Repeated multiplication, as rounding has always been
// computed, but stopped once the factor is infinite: every further step
// would leave it so, which bounds the loop at a few hundred steps for any
// precision. A negative `p` is negated in 64 bits and inverted.
double power_of_ten(int64_t p) {
  uint64_t n = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
  double f = 1.0;
  for (uint64_t i = 0; i < n && !std::isinf(f); ++i) f *= 10.0;
  return p < 0 ? 1.0 / f : f;
}

// round(x [, precision]): x rounded half away from zero to `precision`
// decimal places (a negative precision rounds to tens, hundreds, ...):
// x * 10^p rounded, divided by 10^p; always a float. A factor that
// overflows or underflows makes the result NaN (round(1.0, 400)).
// Precision: an integer; any other number, string or list counts as 0.
// Null: a null x gives null and the precision is not evaluated; a null
// precision gives null; NaN gives NaN and an infinity itself.
// Errors: "round() requires a numeric argument"; "round() precision out of
// range" for an integer precision outside the signed 32-bit range.
EvalResult fn_round(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  const std::optional<double> d = ieee_double_of(x);
  if (!d) return err(std::string("round() requires a numeric argument"));
  if (!std::isfinite(*d)) return x;
  int64_t precision = 0;
  if (args.size() == 2) {
    Value p = DADAVID_TRY(args.eval(1));
    if (p.is_null()) return Value();
    precision = read_i64(p).value_or(0);
    // Precisions beyond 32 bits were once cut to their low 32 bits, so that
    // 2^32 + 2 rounded like 2; they are refused instead.
    if (precision < std::numeric_limits<int32_t>::min() ||
        precision > std::numeric_limits<int32_t>::max())
      return err(std::string("round() precision out of range"));
  }
  double f = power_of_ten(precision);
  return float_to_value(std::round(*d * f) / f);
}

// rand(): a float in [0, 1]. SipHash-1-3 under the zero key of the clock's
// sub-second nanoseconds, the thread's identity and the thread's call
// counter, scaled by 2^-64. No seed, no shared generator, no lock; the
// counter makes two calls in one instant on one thread differ. Any
// arguments are ignored and not evaluated.
EvalResult fn_rand(CallArgs&) {
  thread_local uint64_t counter = 0;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  uint32_t nanos = 0;
  if (since_epoch.count() >= 0)
    nanos = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000);
  uint64_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  uint64_t count = counter++;
  char bytes[20];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(nanos >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<char>(thread >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<char>(count >> (8 * i));
  uint64_t h = siphash13(std::string_view(bytes, sizeof bytes));
  return float_to_value(static_cast<double>(h) * 5.421010862427522e-20);
}

// max(x1, x2, ...), min(x1, x2, ...) with two or more arguments: the
// greatest (least) non-null value by `compare_values`, the first among equal
// ones; a value incomparable with the best so far is passed over
// (max('a', 1) is 'a'). All arguments null: null. With fewer than two
// arguments the name is no function (the one-argument forms are
// aggregates).
EvalResult scalar_extreme(CallArgs& args, Ordering replaces) {
  Value best;
  for (size_t i = 0; i < args.size(); ++i) {
    Value v = DADAVID_TRY(args.eval(i));
    if (v.is_null()) continue;
    if (best.is_null() || compare_values(v, best) == replaces) best = std::move(v);
  }
  return best;
}
EvalResult fn_max(CallArgs& args) {
  return scalar_extreme(args, Ordering::Greater);
}
EvalResult fn_min(CallArgs& args) {
  return scalar_extreme(args, Ordering::Less);
}

constexpr std::string_view kMathExactlyOne = "() requires exactly 1 argument";

constexpr FunctionEntry kMathEntries[] = {
    {"abs", Arity::exactly(1, "abs() requires exactly 1 argument"), fn_abs},
    {"acos", Arity::exactly_named(1, kMathExactlyOne), fn_acos},
    {"asin", Arity::exactly_named(1, kMathExactlyOne), fn_asin},
    {"atan", Arity::exactly_named(1, kMathExactlyOne), fn_atan},
    {"atan2", Arity::exactly(2, "atan2() requires exactly 2 arguments"), fn_atan2},
    {"ceil", Arity::exactly(1, "ceil() requires exactly 1 argument"), fn_ceil},
    {"ceiling", Arity::exactly(1, "ceil() requires exactly 1 argument"), fn_ceil},
    {"cos", Arity::exactly_named(1, kMathExactlyOne), fn_cos},
    {"degrees", Arity::exactly(1, "degrees() requires exactly 1 argument"), fn_degrees},
    {"e", Arity::any(), fn_e},
    {"exp", Arity::exactly(1, "exp() requires exactly 1 argument"), fn_exp},
    {"floor", Arity::exactly(1, "floor() requires exactly 1 argument"), fn_floor},
    {"haversin", Arity::exactly(1, "haversin() requires exactly 1 argument"), fn_haversin},
    {"log", Arity::exactly(1, "log() requires exactly 1 argument"), fn_log},
    {"log10", Arity::exactly(1, "log10() requires exactly 1 argument"), fn_log10},
    {"max", Arity::at_least_or_unknown(2), fn_max},
    {"min", Arity::at_least_or_unknown(2), fn_min},
    {"pi", Arity::any(), fn_pi},
    {"radians", Arity::exactly(1, "radians() requires exactly 1 argument"), fn_radians},
    {"rand", Arity::any(), fn_rand},
    {"round", Arity::between(1, 2, "round() requires 1 or 2 arguments"), fn_round},
    {"sign", Arity::exactly(1, "sign() requires exactly 1 argument"), fn_sign},
    {"sin", Arity::exactly_named(1, kMathExactlyOne), fn_sin},
    {"sqrt", Arity::exactly(1, "sqrt() requires exactly 1 argument"), fn_sqrt},
    {"tan", Arity::exactly_named(1, kMathExactlyOne), fn_tan},
};

}  // namespace

std::span<const FunctionEntry> math_functions() {
  return kMathEntries;
}

}  // namespace dadavid::cypher::fn
