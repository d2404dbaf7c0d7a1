// Arithmetic: checked integers, doubles, concatenation, lists, NaN and the
// type errors; a seeded run checks integer results and overflow against
// 128-bit arithmetic.
#include <gtest/gtest.h>

#include <random>

#include "cypher/eval/arith.h"
#include "cypher/value/runtime_value.h"
#include "eval_helpers.h"

namespace dadavid::cypher::testing {
namespace {

// Division truncates toward zero and the remainder takes the sign of the left operand: -7 / 2 is
// -3, and -7 - (-3 * 2) leaves -1. Integer division by zero is an error, while a double on either
// side gives an infinity or NaN. NaN absorbs numbers, even a string under '*', but '+' joins it to
// a string as text.
TEST(Arith, Table) {
  const std::vector<EvalCase> cases = {
      {"9223372036854775807 + 1",
       "error: ArithmeticError: integer overflow in 9223372036854775807 + 1"},
      {"-9223372036854775807 - 2",
       "error: ArithmeticError: integer overflow in -9223372036854775807 - 2"},
      {"4611686018427387904 * 2",
       "error: ArithmeticError: integer overflow in 4611686018427387904 * 2"},
      {"(-9223372036854775807 - 1) / -1",
       "error: ArithmeticError: integer overflow in -9223372036854775808 / -1"},
      {"(-9223372036854775807 - 1) % -1", "0"},
      {"7 / 2", "3"},
      {"-7 / 2", "-3"},
      {"7 % -2", "1"},
      {"-7 % 2", "-1"},
      {"7 / 2.0", "3.5"},
      {"1 + 0.5", "1.5"},
      {"1 / 0", "error: ArithmeticError: division by zero in 1 / 0"},
      {"1 % 0", "error: ArithmeticError: division by zero in 1 % 0"},
      {"1 / 0.0", R"({"__type__":"__Infinity__"})"},
      {"-1 / 0.0", R"({"__type__":"__-Infinity__"})"},
      {"0.0 / 0", R"({"__type__":"__NaN__"})"},
      {"1 % 0.0", R"({"__type__":"__NaN__"})"},
      {"5.5 % 2", "1.5"},
      {"-5.5 % 2", "-1.5"},
      {"'a' + 'b'", "\"ab\""},
      {"'a' + 1", "\"a1\""},
      {"1 + 'a'", "\"1a\""},
      {"'a' + 1.5", "\"a1.5\""},
      {"'a' + 2.0", "\"a2.0\""},
      {"'a' + 1e16", "\"a1e+16\""},
      {"'a' + true", "error: TypeError: cannot apply '+' to \"a\" and true"},
      {"'a' - 'b'", "error: TypeError: cannot apply '-' to \"a\" and \"b\""},
      {"[1, 2] + [3]", "[1,2,3]"},
      {"[1] + 2", "[1,2]"},
      {"[1] + 'a'", "[1,\"a\"]"},
      {"'a' + [1]", "[\"a\",1]"},
      {"0 + [1]", "[0,1]"},
      {"[1] + [[2]]", "[1,[2]]"},
      {"[1] - [1]", "error: TypeError: cannot apply '-' to [1] and [1]"},
      {"(0.0 / 0) + 1", R"({"__type__":"__NaN__"})"},
      {"(0.0 / 0) * 'a'", R"({"__type__":"__NaN__"})"},
      {"1 - (0.0 / 0)", R"({"__type__":"__NaN__"})"},
      {"'a' + (0.0 / 0)", "\"aNaN\""},
      {"(0.0 / 0) + 'a'", "\"NaNa\""},
      {"[1] + (0.0 / 0)", R"([1,{"__type__":"__NaN__"}])"},
      // The infinities add, subtract, multiply and divide as IEEE doubles.
      {"(1 / 0.0) + 1", R"({"__type__":"__Infinity__"})"},
      {"1 - (1 / 0.0)", R"({"__type__":"__-Infinity__"})"},
      {"(1 / 0.0) - (1 / 0.0)", R"({"__type__":"__NaN__"})"},
      {"(1 / 0.0) * 0", R"({"__type__":"__NaN__"})"},
      {"(-1 / 0.0) * -2", R"({"__type__":"__Infinity__"})"},
      {"1 / (1 / 0.0)", "0.0"},
      {"(1 / 0.0) % 2", R"({"__type__":"__NaN__"})"},
      {"(1 / 0.0) + 'a'",
       R"(error: TypeError: cannot apply '+' to {"__type__":"__Infinity__"} and "a")"},
      {"[1] + (1 / 0.0)", R"([1,{"__type__":"__Infinity__"}])"},
      {"{a: 1} + 1", R"(error: TypeError: cannot apply '+' to {"a":1} and 1)"},
      {"true * 2", "error: TypeError: cannot apply '*' to true and 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr), c.expected) << c.expr;
}

// The operand decides, not the size of the result: 9223372036854775808 is one past the signed
// range, so subtracting it from itself gives the double 0.0 although 0 would fit.
// 9223372036854775807 is still in range and stays an integer.
TEST(Arith, UnsignedAboveSignedRangeSwitchesToDoubles) {
  EXPECT_EQ(eval_text("$u + 1", Row{}, R"({"u": 18446744073709551615})"), "1.8446744073709552e+19");
  EXPECT_EQ(eval_text("$u - $u", Row{}, R"({"u": 9223372036854775808})"), "0.0");
  EXPECT_EQ(eval_text("$u * 1", Row{}, R"({"u": 9223372036854775807})"), "9223372036854775807");
}

// Adding a month to 31 January 2024 stops at the last day of February, the 29th in that leap year.
// The difference of two dates is counted in days, so 1 February to 1 March is P29D and not a
// month.
TEST(Arith, TemporalPairsAreComputedByTheirOwnRules) {
  const struct {
    const char* expr;
    const char* text;
  } cases[] = {
      {"toString(duration({days: 1}) * 2)", "\"P2D\""},
      {"toString(2 * duration({days: 1}))", "\"P2D\""},
      {"toString(duration({hours: 1}) + duration({minutes: 30}))", "\"PT1H30M\""},
      {"toString(date('2024-01-31') + duration({months: 1}))", "\"2024-02-29\""},
      {"toString(duration({days: 2}) + date('2024-01-30'))", "\"2024-02-01\""},
      {"toString(date('2024-03-01') - date('2024-02-01'))", "\"P29D\""},
  };
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr), c.text) << c.expr;
  // Pairs the temporal rules have no row for are type errors.
  for (const char* expr : {"2 / duration({days: 1})", "date('2024-01-01') + date('2024-01-01')",
                           "duration({days: 1}) * duration({days: 1})"}) {
    // The operands' own text follows this prefix and is left open.
    EXPECT_TRUE(eval_text(expr).starts_with("error: TypeError: cannot apply")) << eval_text(expr);
  }
}

// Integer results against 128-bit arithmetic, over operands drawn near the
// edges of the signed range as well as small ones.
TEST(Arith, SeededIntegerArithmeticMatchesWideArithmetic) {
  // The fixed seed draws the same operands on each run, so a failure can be repeated.
  std::mt19937_64 rng(42);
  // The last two values sit at the edge for squares: 3037000499 squared is 9223372030926249001,
  // still in range, and -3037000500 squared is 9223372037000250000, just past it.
  const int64_t edges[] = {
      INT64_MIN,        INT64_MIN + 1,       -1,         0,          1, INT64_MAX - 1, INT64_MAX,
      int64_t{1} << 32, -(int64_t{1} << 32), 3037000499, -3037000500};
  // Picks one of three sources with about equal chance: a value within one of an edge, any 64-bit
  // pattern, or a small number from -1000 to 1000. Uniform 64-bit values alone would seldom be
  // zero, small or next to a limit.
  auto draw = [&]() -> int64_t {
    switch (rng() % 3) {
      case 0:
        // A neighbour of an edge value, wrapping around the range.
        return static_cast<int64_t>(static_cast<uint64_t>(edges[rng() % std::size(edges)]) +
                                    rng() % 3 - 1);
      case 1:
        return static_cast<int64_t>(rng());
      default:
        return static_cast<int64_t>(rng() % 2001) - 1000;
    }
  };
  for (int i = 0; i < 20000; ++i) {
    int64_t a = draw(), b = draw();
    // Each pair goes through all five operators, so the run makes 100,000 comparisons.
    for (char op : {'+', '-', '*', '/', '%'}) {
      // 128 bits hold each exact result: the largest product, INT64_MIN squared, is 2^126.
      __int128 wide = 0;
      bool defined = true;
      switch (op) {
        case '+':
          // One operand is widened before the operation; widening the result would come after the
          // 64-bit overflow.
          wide = __int128(a) + b;
          break;
        case '-':
          wide = __int128(a) - b;
          break;
        case '*':
          wide = __int128(a) * b;
          break;
        case '/':
          defined = b != 0;
          // INT64_MIN / -1 is 2^63 here, one more than INT64_MAX, so it is expected as an overflow
          // below.
          if (defined) wide = __int128(a) / b;
          break;
        default:
          defined = b != 0;
          // A remainder by -1 is 0 for each left operand, so INT64_MIN % -1 must succeed although
          // the division of the same pair overflows.
          if (defined) wide = b == -1 ? 0 : __int128(a) % b;
      }
      auto r = arith_op(Value(static_cast<long long>(a)), Value(static_cast<long long>(b)), op);
      // Tested before the range, because wide is still 0 for a zero divisor and would pass for a
      // valid result.
      if (!defined) {
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().starts_with("ArithmeticError: division by zero in ")) << r.error();
      } else if (wide < INT64_MIN || wide > INT64_MAX) {
        ASSERT_FALSE(r.ok()) << a << op << b;
        // The message repeats the operands as given, so it is compared whole; for division by zero
        // the start is enough.
        EXPECT_EQ(r.error(), "ArithmeticError: integer overflow in " + std::to_string(a) + " " +
                                 op + " " + std::to_string(b));
      } else {
        ASSERT_TRUE(r.ok()) << a << op << b << ": " << r.error();
        // read_i64 gives the value whichever integer form holds it; the next line checks the form.
        EXPECT_EQ(read_i64(*r), static_cast<int64_t>(wide)) << a << op << b;
        // Zero and positive results must not be in the signed form, even when both operands were
        // negative: -2 * -3 gives 6 with is_i64 false.
        EXPECT_EQ(r->is_i64(), wide < 0);  // negative integers only in the negative form
      }
    }
  }
}

}  // namespace
}  // namespace dadavid::cypher::testing
