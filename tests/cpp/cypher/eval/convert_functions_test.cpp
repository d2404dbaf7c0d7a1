// toInteger, toFloat, toBoolean, toString and the null predicates: the
// float text grammar, truncation and clamping, and which kinds are errors.
#include <gtest/gtest.h>

#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

// Evaluates calls written as expression text and compares the rendered result with an expected
// string, so values, nulls and error messages are checked in one way. Each test hands a table to
// expect_cases, which runs every entry over an empty row with that test's parameter JSON. A
// mismatch is an EXPECT failure that names the expression, and the rest of the table still runs.
// Parameters bring in what the tables do not write as literals: $big, an integer above the signed
// 64-bit maximum, and maps tagged as dates.
TEST(ConvertFunctions, ToIntegerOfTexts) {
  // Text is read as a float and cut toward zero, so '-1.9' gives -1 and '.5' gives 0. Results
  // outside the signed 64-bit range clamp: '9223372036854775808' is one above the maximum and
  // gives the maximum. Trimming covers the Unicode spaces U+00A0 and U+3000 at both ends, but a
  // space inside, as in '1 000', makes the text unreadable. Unreadable text is null, not an error.
  expect_cases({
      {"toInteger(' 42 ')", "42"},
      {"toInteger('\u00A042\u3000')", "42"},
      {"toInteger('+7')", "7"},
      {"toInteger('-7')", "-7"},
      {"toInteger('1.9')", "1"},
      {"toInteger('-1.9')", "-1"},
      {"toInteger('1e3')", "1000"},
      {"toInteger('.5')", "0"},
      {"toInteger('5.')", "5"},
      {"toInteger('nan')", "0"},
      {"toInteger('NaN')", "0"},
      {"toInteger('inf')", "9223372036854775807"},
      {"toInteger('-Infinity')", "-9223372036854775808"},
      {"toInteger('9223372036854775808')", "9223372036854775807"},
      {"toInteger('-9223372036854775809')", "-9223372036854775808"},
      {"toInteger('-9223372036854775808')", "-9223372036854775808"},
      {"toInteger('1e400')", "9223372036854775807"},
      {"toInteger('abc')", "null"},
      {"toInteger('')", "null"},
      {"toInteger('0x1A')", "null"},
      {"toInteger('1 000')", "null"},
      {"toInteger('++1')", "null"},
      {"toInteger('+-1')", "null"},
      {"toInteger('1e')", "null"},
      {"toInteger('e5')", "null"},
      {"toInteger('.')", "null"},
      {"toInteger('nan(1)')", "null"},
      {"toInteger('infinit')", "null"},
  });
}

TEST(ConvertFunctions, ToIntegerOfOtherKinds) {
  // Here $big must clamp to the signed maximum; reinterpreting its bits as signed would give -1.
  // Booleans, lists and maps are TypeErrors, unlike unreadable text, which is null. The 0.0 and
  // 1.0 operands matter: a float division by zero yields NaN or an infinity, while the integer
  // division 1 / 0 is an error. toInt is a second name for the function, and its argument-count
  // error says toInteger().
  expect_cases(
      {
          {"toInteger(3.99)", "3"},
          {"toInteger(-3.99)", "-3"},
          {"toInteger(1e300)", "9223372036854775807"},
          {"toInteger(-1e300)", "-9223372036854775808"},
          {"toInteger(9223372036854775807)", "9223372036854775807"},
          {"toInteger($big)", "9223372036854775807"},
          {"toInteger(-5)", "-5"},
          {"toInteger(null)", "null"},
          {"toInteger(true)", "error: TypeError: toInteger() cannot convert boolean"},
          {"toInteger([1])", "error: TypeError: toInteger() cannot convert list or map"},
          {"toInteger({a: 1})", "error: TypeError: toInteger() cannot convert list or map"},
          // NaN and the infinities convert as their texts 'nan' and 'inf' do.
          {"toInteger(0.0 / 0)", "0"},
          {"toInteger(1.0 / 0)", "9223372036854775807"},
          {"toInteger(-1.0 / 0)", "-9223372036854775808"},
          {"toInt('12')", "12"},
          {"toInt()", "error: toInteger() requires exactly 1 argument"},
          {"toInteger(1, 2)", "error: toInteger() requires exactly 1 argument"},
      },
      R"({"big": 18446744073709551615})");
}

TEST(ConvertFunctions, ToFloat) {
  // Infinities and NaN have no JSON number, so they render as tagged maps. Overflow becomes an
  // infinity and underflow a zero that keeps its sign: '-1e-400' gives -0.0. A zero mantissa stays
  // 0.0 however large the exponent, and 1e-310, below the smallest normal double, must not be
  // flushed to zero. $big has no exact double and rounds to 2^64. The TypeErrors quote the
  // argument as JSON.
  expect_cases(
      {
          {"toFloat('1.5')", "1.5"},
          {"toFloat(' .5 ')", "0.5"},
          {"toFloat('-2E-3')", "-0.002"},
          {"toFloat('1e400')", R"({"__type__":"__Infinity__"})"},
          {"toFloat('-1e400')", R"({"__type__":"__-Infinity__"})"},
          {"toFloat('Infinity')", R"({"__type__":"__Infinity__"})"},
          {"toFloat('-INF')", R"({"__type__":"__-Infinity__"})"},
          {"toFloat('NaN')", R"({"__type__":"__NaN__"})"},
          {"toFloat('1e-400')", "0.0"},
          {"toFloat('-1e-400')", "-0.0"},
          {"toFloat('0.000e99999999999999999999')", "0.0"},
          {"toFloat('1e-310')", "1e-310"},
          {"toFloat('1,5')", "null"},
          {"toFloat('0x10')", "null"},
          {"toFloat('')", "null"},
          {"toFloat(2)", "2.0"},
          {"toFloat(-2)", "-2.0"},
          {"toFloat($big)", "1.8446744073709552e+19"},
          {"toFloat(null)", "null"},
          {"toFloat(true)", "error: TypeError: toFloat() not applicable to true"},
          {"toFloat([1, 2])", "error: TypeError: toFloat() not applicable to [1,2]"},
          {"toFloat(0.0 / 0)", R"({"__type__":"__NaN__"})"},
          {"toFloat(-1.0 / 0)", R"({"__type__":"__-Infinity__"})"},
          {"toFloat({__type__: '__Node__', id: 1})",
           R"(error: TypeError: toFloat() not applicable to {"__type__":"__Node__","id":1})"},
          {"toFloat()", "error: toFloat() requires exactly 1 argument"},
      },
      R"({"big": 18446744073709551615})");
}

TEST(ConvertFunctions, ToBoolean) {
  // Letter case is ignored but spaces are not trimmed, so ' true' is null although toInteger
  // accepts ' 42 '. Number kinds differ: 1, 0 and -1 give null, while the float 1.0 and the
  // oversized $big are TypeErrors.
  expect_cases(
      {
          {"toBoolean('TRUE')", "true"},
          {"toBoolean('False')", "false"},
          {"toBoolean(' true')", "null"},
          {"toBoolean('yes')", "null"},
          {"toBoolean(true)", "true"},
          {"toBoolean(1)", "null"},
          {"toBoolean(0)", "null"},
          {"toBoolean(-1)", "null"},
          {"toBoolean(null)", "null"},
          {"toBoolean(1.0)", "error: TypeError: toBoolean() not applicable to 1.0"},
          {"toBoolean($big)",
           "error: TypeError: toBoolean() not applicable to 18446744073709551615"},
          {"toBoolean([true])", "error: TypeError: toBoolean() not applicable to [true]"},
          {"toBoolean()", "error: toBoolean() requires exactly 1 argument"},
      },
      R"({"big": 18446744073709551615})");
}

TEST(ConvertFunctions, ToString) {
  // A whole float keeps its ".0", so 1.0 and 1 stay distinct as text. 0.00001 is written out in
  // full, while 1.5e-6 and 1e16 use an exponent. NaN and the infinities become plain words here,
  // not the tagged maps that toFloat renders. A null argument stays null and does not turn into
  // the text "null".
  expect_cases(
      {
          {"toString(1.0)", R"("1.0")"},
          {"toString(-12)", R"("-12")"},
          {"toString(123.45)", R"("123.45")"},
          {"toString(0.00001)", R"("0.00001")"},
          {"toString(1e16)", R"("1e+16")"},
          {"toString(1.5e-6)", R"("1.5e-6")"},
          {"toString(-0.0)", R"("-0.0")"},
          {"toString($big)", R"("18446744073709551615")"},
          {"toString(false)", R"("false")"},
          {"toString('x')", R"("x")"},
          {"toString(0.0 / 0)", R"("NaN")"},
          {"toString(null)", "null"},
          {"toString($date)", R"("2024-03-01")"},
          {"toString({a: 1})", "error: TypeError: toString() cannot convert list or map to string"},
          {"toString([1])", "error: TypeError: toString() cannot convert list or map to string"},
          {"toString(1.0 / 0)", R"("Infinity")"},
          {"toString(-1.0 / 0)", R"("-Infinity")"},
          // Only temporal values carry a display text: a user map holding
          // "__str__" is a plain map, and a temporal map whose text is no
          // string has none.
          {"toString({__str__: 5})",
           "error: TypeError: toString() cannot convert list or map to string"},
          {"toString({__str__: 'x'})",
           "error: TypeError: toString() cannot convert list or map to string"},
          {"toString($odd)", "error: TypeError: toString() cannot convert list or map to string"},
          {"toString()", "error: toString() requires exactly 1 argument"},
      },
      R"({"big": 18446744073709551615,
         "date": {"__type__": "Date", "__str__": "2024-03-01", "__sort_key__": "x"},
         "odd": {"__type__": "Date", "__str__": 5}})");
}

TEST(ConvertFunctions, NullPredicates) {
  // The predicates answer true or false even for null. Zero, the empty string, NaN and the empty
  // list all count as present; {a: 1}.b is null because the key is absent. Names match in any
  // letter case, and the error uses the function's own spelling: ISNULL() reports isNull().
  expect_cases({
      {"exists(null)", "false"},
      {"exists(0)", "true"},
      {"isNull(null)", "true"},
      {"isNull('')", "false"},
      {"isNull(0.0 / 0)", "false"},
      {"isNotNull([])", "true"},
      {"isNotNull(null)", "false"},
      {"isNull({a: 1}.b)", "true"},
      {"exists()", "error: exists() requires exactly 1 argument"},
      {"ISNULL()", "error: isNull() requires exactly 1 argument"},
      {"isnotnull(1, 2)", "error: isNotNull() requires exactly 1 argument"},
  });
}

}  // namespace
}  // namespace dadavid::cypher::testing
