// The numeric functions: integer and float forms, NaN and infinity markers,
// the few overflow errors, round's precision, rand and scalar min/max.
#include <gtest/gtest.h>

#include <set>

#include "cypher/eval/functions/registry.h"
#include "cypher/eval/functions/siphash13.h"
#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

// Checks the numeric functions by evaluating expression text and comparing the printed result.
// JSON has no literal for NaN or the infinities, so these three constants hold the marker objects
// that stand for them in the expected text. Most tests are tables given to expect_cases, some with
// a $big parameter above the signed 64-bit range. The last ones go below that level: they query
// the function table, call the hash directly, and evaluate one parsed tree many times.
constexpr std::string_view kNaN = R"({"__type__":"__NaN__"})";
constexpr std::string_view kInf = R"({"__type__":"__Infinity__"})";
constexpr std::string_view kNegInf = R"({"__type__":"__-Infinity__"})";

// Arguments are neither counted nor evaluated here, so PI(1 / 0) returns the constant instead of a
// division error.
TEST(MathFunctions, ConstantsIgnoreTheirArguments) {
  expect_cases({
      {"e()", "2.718281828459045"},
      {"pi(1, 2, 3)", "3.141592653589793"},
      {"PI(1 / 0)", "3.141592653589793"},
  });
}

// An integer stays an integer, except that the smallest one has no positive counterpart in 64 bits
// and reports an overflow. $big is above the signed range and comes back as a float, which is why
// its last digits are rounded away.
TEST(MathFunctions, AbsKeepsIntegerForms) {
  expect_cases(
      {
          {"abs(-5)", "5"},
          {"abs(5)", "5"},
          {"abs(-0.5)", "0.5"},
          {"abs(-9223372036854775807 - 1)",
           "error: ArithmeticError: integer overflow in abs(-9223372036854775808)"},
          {"abs($big)", "1.8446744073709552e+19"},
          {"abs(null)", "null"},
          {"abs(0.0 / 0)", std::string(kNaN)},
          {"abs('a')", "error: abs() requires a numeric argument"},
          {"abs(1.0 / 0)", std::string(kInf)},
          {"abs(-1.0 / 0)", std::string(kInf)},
          {"abs()", "error: abs() requires exactly 1 argument"},
      },
      R"({"big": 18446744073709551615})");
}

// ceil and floor return floats even for integer input, so 2 gives 2.0, while sign gives an integer
// unless its argument is NaN. Arguments outside a function's domain, such as sqrt(-1), give a
// marker, not an error. ceiling reports its errors under the name ceil, and booleans are not
// numbers.
TEST(MathFunctions, FloatFunctionsAndMarkers) {
  expect_cases(
      {
          {"ceil(2)", "2.0"},
          {"floor(2)", "2.0"},
          {"ceil(1.2)", "2.0"},
          {"ceiling(1.2)", "2.0"},
          {"floor(-1.2)", "-2.0"},
          {"ceiling('a')", "error: ceil() requires a numeric argument"},
          {"ceiling()", "error: ceil() requires exactly 1 argument"},
          {"sqrt(4)", "2.0"},
          {"sqrt(-1)", std::string(kNaN)},
          {"log(-1)", std::string(kNaN)},
          {"log(0)", std::string(kNegInf)},
          {"log10(1000)", "3.0"},
          {"exp(0)", "1.0"},
          {"exp(1000)", std::string(kInf)},
          {"sqrt(0.0 / 0)", std::string(kNaN)},
          {"floor(true)", "error: floor() requires a numeric argument"},
          {"exp([1])", "error: exp() requires a numeric argument"},
          {"log10()", "error: log10() requires exactly 1 argument"},
          {"sign(-0.0)", "0"},
          {"sign(0.1)", "1"},
          {"sign(-7)", "-1"},
          {"sign(-2.5)", "-1"},
          {"sign($big)", "1"},
          {"sign(null)", "null"},
          {"sign(0.0 / 0)", std::string(kNaN)},
          {"sign('1')", "error: sign() requires a numeric argument"},
      },
      R"({"big": 18446744073709551615})");
}

// Wrong kinds are treated differently: atan2 answers null for a string, while the one-argument
// functions report an error. Overflow differs too: degrees(1e308) multiplies by about 57.3, passes
// the largest double and gives infinity, whereas radians(1e308) gives an error.
TEST(MathFunctions, Trigonometry) {
  expect_cases({
      {"sin(0)", "0.0"},
      {"cos(0)", "1.0"},
      {"tan(0)", "0.0"},
      {"atan(1)", "0.7853981633974483"},
      {"asin(2)", std::string(kNaN)},
      {"acos(-2)", std::string(kNaN)},
      {"sin(null)", "null"},
      {"sin(0.0 / 0)", std::string(kNaN)},
      {"cos(1.0 / 0)", std::string(kNaN)},
      {"atan(-1.0 / 0)", "-1.5707963267948966"},
      {"COS('x')", "error: cos() requires a numeric argument"},
      {"SIN(1, 2)", "error: sin() requires exactly 1 argument"},
      {"atan2(1, 0)", "1.5707963267948966"},
      {"atan2(1, 'x')", "null"},
      {"atan2(null, 1)", "null"},
      {"atan2(0.0 / 0, 1)", std::string(kNaN)},
      {"atan2(1.0 / 0, 1)", "1.5707963267948966"},
      {"atan2(1)", "error: atan2() requires exactly 2 arguments"},
      {"degrees(3.141592653589793)", "180.0"},
      {"radians(180)", "3.141592653589793"},
      {"haversin(0)", "0.0"},
      {"haversin(3.141592653589793)", "1.0"},
      {"degrees(1e308)", std::string(kInf)},
      {"radians(1e308)", "error: radians() result overflow"},
      {"degrees(0.0 / 0)", std::string(kNaN)},
      // An infinite argument gives its infinite result; the overflow error
      // is for a finite one.
      {"radians(1.0 / 0)", std::string(kInf)},
      {"haversin(1.0 / 0)", std::string(kNaN)},
      {"radians('x')", "error: radians() argument must be a number"},
      {"haversin(true)", "error: haversin() argument must be a number"},
      {"degrees(null)", "null"},
      {"haversin()", "error: haversin() requires exactly 1 argument"},
  });
}

// Halves go away from zero, so 2.5 gives 3.0 and -2.5 gives -3.0. A negative precision rounds left
// of the point: 1234.5 at -2 becomes 1200.0. A precision that is not an integer acts as 0, which
// is why 1.9 turns 1.5 into 2.0 and $big, being a float, turns 1.2345 into 1.0. A null value
// returns before the precision is evaluated.
TEST(MathFunctions, Round) {
  expect_cases(
      {
          {"round(2.5)", "3.0"},
          {"round(-2.5)", "-3.0"},
          {"round(3)", "3.0"},
          {"round(1.2345, 2)", "1.23"},
          {"round(1234.5, -2)", "1200.0"},
          {"round(1.5, null)", "null"},
          {"round(1.5, 'x')", "2.0"},
          {"round(1.5, 1.9)", "2.0"},
          {"round(null, 1 / 0)", "null"},
          {"round(1.0, 400)", std::string(kNaN)},
          {"round(1.0, -400)", std::string(kNaN)},
          {"round(0.0 / 0, 2)", std::string(kNaN)},
          {"round('a')", "error: round() requires a numeric argument"},
          {"round()", "error: round() requires 1 or 2 arguments"},
          {"round(1, 2, 3)", "error: round() requires 1 or 2 arguments"},
          // The extremes of the 32-bit range finish at once, both directions.
          {"round(1.5, 2147483647)", std::string(kNaN)},
          {"round(1.5, -2147483648)", std::string(kNaN)},
          // Precisions beyond 32 bits are refused instead of cut to their low
          // bits (4294967298 would otherwise round like 2).
          {"round(1.2345, 4294967298)", "error: round() precision out of range"},
          {"round(1.2345, -2147483649)", "error: round() precision out of range"},
          {"round(1.2345, $big)", "1.0"},
      },
      R"({"big": 18446744073709551615})");
}

// Nulls are skipped, and a later argument replaces the current best only if it compares as
// strictly better. Ties therefore keep the first form, as in max(1, 1.0) giving 1. Kinds without
// an order between them also leave the first in place: max('a', 1) is "a" but max(1, 'a') is 1.
TEST(MathFunctions, ScalarMinAndMax) {
  expect_cases({
      {"max(1, null, 3, 2)", "3"},
      {"min(1, null, 3, 2)", "1"},
      {"min(null, null)", "null"},
      {"max('a', 1)", R"("a")"},
      {"max(1, 'a')", "1"},
      {"max(1, 1.0)", "1"},
      {"min(1.0, 1)", "1.0"},
      {"max('b', 'a', 'c')", R"("c")"},
      {"max([1, 2], [1, 3])", "[1,3]"},
      {"min()", "error: unknown function: min"},
      {"max(1, 1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
  });
}

TEST(MathFunctions, OneArgumentMinAndMaxAreNoScalarFunctions) {
  // The parser reads max(x) as the aggregate; a call that still reaches the
  // table with one argument finds no function.
  EXPECT_EQ(fn::find_function("max", 1), nullptr);
  EXPECT_EQ(fn::find_function("min", 1), nullptr);
  // The lookup takes the argument count as well as the name, so the same name is found from two
  // arguments on.
  EXPECT_NE(fn::find_function("max", 2), nullptr);
  EXPECT_NE(fn::find_function("min", 3), nullptr);
}

TEST(MathFunctions, SipHash13MatchesReference) {
  // Reference values of SipHash-1-3 under the zero key (the hash of
  // Python 3.11's bytes objects with hash randomisation off).
  EXPECT_EQ(fn::siphash13("abc"), static_cast<uint64_t>(-4594863902769663758LL));
  // Bytes 0 to 19 make two full 8-byte blocks and a 4-byte tail, where "abc" has a tail alone. The
  // first byte is zero, so the text is built byte by byte; a plain C string would end there.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(static_cast<char>(i));
  EXPECT_EQ(fn::siphash13(twenty), 7178233520606413056ull);
}

TEST(MathFunctions, RandIsFreshEveryCall) {
  // The tree is parsed once and evaluated a hundred times, so a result kept on the tree or shared
  // between the calls in one row would show up as a repeat.
  auto parsed = parse_expression("[rand(), rand(), rand(7)]");
  ASSERT_TRUE(parsed.ok());
  std::set<double> seen;
  for (int i = 0; i < 100; ++i) {
    auto r = eval_expr_row(EvalEnv{}, Row{}, **parsed);
    ASSERT_TRUE(r.ok());
    for (const Value& v : r->as_array()) {
      ASSERT_TRUE(v.is_f64());
      EXPECT_GE(v.as_f64(), 0.0);
      EXPECT_LE(v.as_f64(), 1.0);
      seen.insert(v.as_f64());
    }
  }
  // 100 rounds of three calls must leave 300 different values, since the set drops duplicates.
  EXPECT_EQ(seen.size(), 300u);
  // The argument is not evaluated, otherwise the division by zero would be the answer.
  EXPECT_EQ(eval_text("rand(1 / 0) >= 0"), "true");
}

}  // namespace
}  // namespace dadavid::cypher::testing
