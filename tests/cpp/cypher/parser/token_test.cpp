// The debug text of tokens, which syntax errors quote to the user.
#include "cypher/parser/token.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dadavid::cypher {
namespace {

// The lower limit is inclusive and the upper one is not: 0.0001 is written out, 1e-5 is not, and
// 1e16 already takes an exponent. Positional whole numbers keep ".0", so 1.0 cannot be mistaken
// for an integer. The digits are the fewest that read back as the same double, which is why 0.1 +
// 0.2 needs seventeen.
TEST(TokenDebug, FloatsArePositionalOnlyBetweenOneTenThousandthAndTenToTheSixteen) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "Float(0.0)"},
      {1.0, "Float(1.0)"},
      {0.5, "Float(0.5)"},
      {0.0001, "Float(0.0001)"},
      {123456.789, "Float(123456.789)"},
      {9999999999999998.0, "Float(9999999999999998.0)"},  // the largest double below 1e16
      {1e16, "Float(1e16)"},
      {1e-5, "Float(1e-5)"},
      {1.5e-7, "Float(1.5e-7)"},
      {2.5e20, "Float(2.5e20)"},
      {0.1 + 0.2, "Float(0.30000000000000004)"},
      {1.7976931348623157e308, "Float(1.7976931348623157e308)"},
      {5e-324, "Float(5e-324)"},
  };
  for (const auto& c : cases) EXPECT_EQ(token_debug_text(Token::make_float(c.v)), c.text) << c.v;
}

TEST(TokenDebug, IntegersAndPunctuation) {
  EXPECT_EQ(token_debug_text(Token::make_integer(42)), "Integer(42)");
  // The lowest 64-bit value has no positive counterpart, so printing it by negating first would
  // overflow.
  EXPECT_EQ(token_debug_text(Token::make_integer(std::numeric_limits<int64_t>::min())),
            "Integer(-9223372036854775808)");
  // Kinds without a payload print as the bare name, with no parentheses.
  EXPECT_EQ(token_debug_text(Token::of(TokenKind::LParen)), "LParen");
  EXPECT_EQ(token_debug_text(Token::of(TokenKind::DotDot)), "DotDot");
  EXPECT_EQ(token_debug_text(Token::of(TokenKind::RegexEq)), "RegexEq");
  EXPECT_EQ(token_debug_text(Token::of(TokenKind::Ne)), "Ne");
}

TEST(TokenDebug, TextPayloadsEscapeQuotesControlsAndCombiningMarks) {
  const struct {
    TokenKind kind;
    // A std::string is needed here because one row contains a NUL, where a plain C string would
    // end; that row passes its length of 3 explicitly.
    std::string text;
    const char* debug;
  } cases[] = {
      {TokenKind::Ident, "n", "Ident(\"n\")"},
      {TokenKind::Ident, "", "Ident(\"\")"},
      {TokenKind::Str, "it's", "Str(\"it's\")"},
      {TokenKind::Str, "say \"hi\"", "Str(\"say \\\"hi\\\"\")"},
      {TokenKind::Str, "a\\b", "Str(\"a\\\\b\")"},
      {TokenKind::Str, "\n\r\t", "Str(\"\\n\\r\\t\")"},
      {TokenKind::Str, std::string("a\0b", 3), "Str(\"a\\0b\")"},
      {TokenKind::Str, "\x07", "Str(\"\\u{7}\")"},
      {TokenKind::Str, "e\xCC\x81", "Str(\"e\\u{301}\")"},        // U+0301 combining acute
      {TokenKind::Str, "\xC2\xA0", "Str(\"\\u{a0}\")"},           // no-break space
      {TokenKind::Str, "\xEF\xBF\xBD", "Str(\"\xEF\xBF\xBD\")"},  // U+FFFD is printable
      {TokenKind::Param, "caf\xC3\xA9", "Param(\"caf\xC3\xA9\")"},
      {TokenKind::Str, "\xE2\x80\xA8", "Str(\"\\u{2028}\")"},  // line separator
      {TokenKind::Str, "\xEE\x80\x80", "Str(\"\\u{e000}\")"},  // private use
  };
  for (const auto& c : cases)
    EXPECT_EQ(token_debug_text(Token::make_text(c.kind, c.text)), c.debug) << c.debug;
}

TEST(Token, CopiesOwnTheirText) {
  // One hundred characters exceed the usual in-place storage of std::string, so the text lives on
  // the heap and a copy that merely pointed to it would be left dangling.
  auto original = std::make_unique<Token>(Token::make_text(TokenKind::Str, std::string(100, 'x')));
  Token copy = clone_token(*original);
  // The original is destroyed before the copy is read, so the comparisons below depend on the
  // copy's own text.
  original.reset();
  EXPECT_EQ(copy.text, std::string(100, 'x'));
  EXPECT_EQ(copy, Token::make_text(TokenKind::Str, std::string(100, 'x')));
  // As doubles, 0.0 and -0.0 compare equal, so token equality has to be stricter than the plain ==
  // on the value.
  EXPECT_FALSE(Token::make_float(0.0) == Token::make_float(-0.0));
}

}  // namespace
}  // namespace dadavid::cypher
