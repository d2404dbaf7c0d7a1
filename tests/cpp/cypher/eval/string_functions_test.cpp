// The text functions over characters (never bytes), with their null rules
// and the order of their checks.
#include <gtest/gtest.h>

#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

// Evaluates calls of the text functions and compares the printed result, where strings appear in
// JSON quotes and failures as text starting with "error: ". The tables pin down which bad
// arguments give null, which give an error and which are quietly clamped, since this differs from
// one function to the next. Two tables also pass $big, an integer one past the signed 64-bit
// maximum. The last test covers errors raised while the arguments themselves are evaluated.
TEST(StringFunctions, LeftAndRightCountCharacters) {
  // A count above the length returns the whole text, but a negative one is an error. In UTF-8 é
  // takes two bytes, so the two characters of left('héllo', 2) are three bytes long.
  expect_cases(
      {
          {"left('héllo', 2)", R"("hé")"},
          {"right('héllo', 2)", R"("lo")"},
          {"right('héllo', 4)", R"("éllo")"},
          {"left('abc', 0)", R"("")"},
          {"right('abc', 0)", R"("")"},
          {"left('abc', 10)", R"("abc")"},
          {"right('abc', 10)", R"("abc")"},
          {"left('abc', 9223372036854775807)", R"("abc")"},
          // Null first, then the string, then the length.
          {"left(null, -1)", "null"},
          {"left(1, null)", "null"},
          {"right('a', null)", "null"},
          {"left(1, 2)", "error: left() first argument must be a string"},
          {"right([1], 2)", "error: right() first argument must be a string"},
          {"left('abc', -1)", "error: left() length argument must not be negative"},
          {"right('abc', -1)", "error: right() length argument must not be negative"},
          {"left('abc', 1.0)", "error: left() second argument must be an integer"},
          {"right('abc', '1')", "error: right() second argument must be an integer"},
          {"left('abc', $big)", "error: left() second argument must be an integer"},
          {"left('abc')", "error: left() requires exactly 2 arguments"},
          {"right('abc', 1, 2)", "error: right() requires exactly 2 arguments"},
      },
      R"({"big": 9223372036854775808})");
}

// A negative start moves to 0 and leaves the length alone, so -2 with length 2 gives "he". A float
// start also acts as 0, and that includes $big, which is too large for an integer. An unusable
// length gives an empty string, but a null length gives null.
TEST(StringFunctions, SubstringClampsWithoutWrapping) {
  expect_cases(
      {
          {"substring('hello', 1, 3)", R"("ell")"},
          {"substring('hello', 1)", R"("ello")"},
          {"substring('hello', -2, 2)", R"("he")"},
          {"substring('hello', 10)", R"("")"},
          {"substring('hello', 1.5)", R"("hello")"},
          {"substring('hello', 1, -1)", R"("")"},
          {"substring('hello', 1, 'x')", R"("")"},
          {"substring('hello', 1, 2.9)", R"("")"},
          {"substring('hello', 1, null)", "null"},
          {"substring(12345, 1)", "null"},
          {"substring('hello', '1')", "null"},
          {"substring(null, 1)", "null"},
          {"substring('héllo', 1, 2)", R"("él")"},
          // start + length beyond 2^63: no wrap, the rest of the text.
          {"substring('hello', 2, 9223372036854775807)", R"("llo")"},
          {"substring('hello', 9223372036854775807, 9223372036854775807)", R"("")"},
          {"substring('hello', $big)", R"("hello")"},
          // The length is not evaluated when the string or start is unusable.
          {"substring(1, 0, 1 / 0)", "null"},
          {"substring('a', 0, 1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
          {"substring('a')", "error: substring() requires 2 or 3 arguments"},
      },
      R"({"big": 9223372036854775808})");
}

// Spaces beyond ASCII, such as U+00A0 and U+3000, are removed too. A value that is not a string
// gives null, and errors show the name in lower case however the call was written.
TEST(StringFunctions, TrimFamilyUsesWhiteSpaceProperty) {
  expect_cases({
      {"trim('\u00A0x\u3000')", R"("x")"},
      {"trim(' \t\n x \u2028\u0085')", R"("x")"},
      {"ltrim('  x ')", R"("x ")"},
      {"rtrim('  x ')", R"("  x")"},
      {"trim('   ')", R"("")"},
      {"trim('')", R"("")"},
      // U+200B (zero width space) is not White_Space.
      {"trim('\u200Bx')", "\"\u200Bx\""},
      {"trim(5)", "null"},
      {"trim(null)", "null"},
      {"trim()", "error: trim() requires exactly 1 argument"},
      {"LTRIM()", "error: ltrim() requires exactly 1 argument"},
      {"rTrim('a', 'b')", "error: rtrim() requires exactly 1 argument"},
  });
}

// Matches are taken from the left and do not overlap: 'aaa' split by 'aa' leaves an empty piece
// and "a". An empty separator matches before, between and after the characters, so 'abc' gives
// five pieces and replace puts four dashes in. Replaced text is not searched again, otherwise 'ab'
// to 'abab' would never end.
TEST(StringFunctions, SplitAndReplaceKeepEmptyPieces) {
  expect_cases({
      {"split('a,b,,c', ',')", R"(["a","b","","c"])"},
      {"split('a,,b,', ',')", R"(["a","","b",""])"},
      {"split('abc', '')", R"(["","a","b","c",""])"},
      {"split('añ', '')", R"(["","a","ñ",""])"},
      {"split('', ',')", R"([""])"},
      {"split('abc', 'x')", R"(["abc"])"},
      {"split('aXXbXX', 'XX')", R"(["a","b",""])"},
      {"split('aaa', 'aa')", R"(["","a"])"},
      {"split(null, ',')", "null"},
      {"split('a', 1)", "null"},
      {"split('a')", "error: split() requires exactly 2 arguments"},
      {"replace('aaa', 'aa', 'b')", R"("ba")"},
      {"replace('abc', '', '-')", R"("-a-b-c-")"},
      {"replace('', '', '-')", R"("-")"},
      {"replace('héé', 'é', 'e')", R"("hee")"},
      {"replace('abab', 'ab', 'abab')", R"("abababab")"},
      {"replace('abc', 'b', null)", "null"},
      {"replace(1, 'b', 'c')", "null"},
      {"replace('a', 'b')", "error: replace() requires exactly 3 arguments"},
  });
}

// The result can have more characters than the input: ß becomes SS, and İ becomes i followed by
// the combining dot U+0307. Lower-casing Σ depends on its place, with ς at the end of a word and σ
// elsewhere, so a mapping of single characters is not enough.
TEST(StringFunctions, CaseMappingIsFullAndLocaleFree) {
  expect_cases({
      {"toUpper('straße')", R"("STRASSE")"},
      {"toLower('ΣΑΣ')", R"("σας")"},
      {"toLower('ΣΑΣ ΣΑΣ')", R"("σας σας")"},
      {"toUpper('abc')", R"("ABC")"},
      {"toLower('İ')", "\"i\u0307\""},
      {"toUpper('ﬁ')", R"("FI")"},
      {"tolower('ABC déF')", R"("abc déf")"},
      {"toUpper(1)", "null"},
      {"toLower(null)", "null"},
      {"toUpper()", "error: toupper() requires exactly 1 argument"},
      {"TOLOWER('a', 'b')", "error: tolower() requires exactly 1 argument"},
  });
}

// Characters move whole, so the four UTF-8 bytes of the emoji keep their order. Only the outer
// list is turned round: [2, 3] stays as it is inside the result. Other kinds give null, not an
// error.
TEST(StringFunctions, ReverseStringsAndLists) {
  expect_cases({
      {"reverse('añb')", R"("bña")"},
      {"reverse('a😀b')", R"("b😀a")"},
      {"reverse('')", R"("")"},
      {"reverse([1, [2, 3]])", "[[2,3],1]"},
      {"reverse([])", "[]"},
      {"reverse(12)", "null"},
      {"reverse(null)", "null"},
      {"reverse({a: 1})", "null"},
      {"reverse()", "error: reverse() requires exactly 1 argument"},
  });
}

// Arguments are evaluated before their values are checked, so the division error in left(1 / 0,
// -1) wins over the negative length.
TEST(StringFunctions, ArgumentErrorsPassThroughInOrder) {
  expect_cases({
      {"left(1 / 0, -1)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"left('a', 1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      {"replace('a', 'b', 1 / 0)", "error: ArithmeticError: division by zero in 1 / 0"},
      // Arity first: nothing is evaluated.
      {"split(1 / 0)", "error: split() requires exactly 2 arguments"},
  });
}

}  // namespace
}  // namespace dadavid::cypher::testing
