// The lexer: first-match rules, trivia, literal values and their errors,
// and where a failing text is reported.
#include "cypher/parser/lexer.h"

#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::Case;
using testing::lexed;

TEST(Lexer, FirstMatchNotLongestMatch) {
  const Case cases[] = {
      {"1..2", "Integer(1) DotDot Integer(2)"},
      {"1.", "Integer(1) Dot"},
      {".5", "Float(0.5)"},
      {"x.5", "Ident(\"x\") Float(0.5)"},
      {"1.5.3", "Float(1.5) Float(0.3)"},
      {"a<-1", "Ident(\"a\") LArrow Integer(1)"},
      {"a< -1", "Ident(\"a\") Lt Minus Integer(1)"},
      {"007", "Integer(0) Integer(0) Integer(7)"},
      {"01.5", "Integer(0) Float(1.5)"},
      {"1e", "Integer(1) Ident(\"e\")"},
      {"1e+", "Integer(1) Ident(\"e\") Plus"},
      {"1E-3", "Float(0.001)"},
      {"0x", "Integer(0) Ident(\"x\")"},
      {"1_000", "Integer(1) Ident(\"_000\")"},
      {"<=>", "Le Gt"},
      {"--", "Minus Minus"},
      {"==", "Eq Eq"},
      {"<--> --> <-[ ]->", "LArrow Arrow Minus Arrow LArrow LBrack RBrack Arrow"},
      {"a<b", "Ident(\"a\") Lt Ident(\"b\")"},
      {"<> !=", "Ne Ne"},
      {"=~ .. ; | { } %^", "RegexEq DotDot Semi Pipe LBrace RBrace Percent Caret"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.input), c.expected) << c.input;
}

TEST(Lexer, IntegersInThreeBasesUpToTwoToTheSixtyThree) {
  const Case cases[] = {
      {"0x1F 0X0001 0o17 0O0", "Integer(31) Integer(1) Integer(15) Integer(0)"},
      {"9223372036854775807", "Integer(9223372036854775807)"},
      {"9223372036854775808", "Integer(-9223372036854775808)"},
      {"0x8000000000000000", "Integer(-9223372036854775808)"},
      {"0o1000000000000000000000", "Integer(-9223372036854775808)"},
      {"0x7fffffffffffffff", "Integer(9223372036854775807)"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.input), c.expected) << c.input;
}

TEST(Lexer, ValueErrorsNameTheLiteralAndDoNotStopTheScan) {
  const Case cases[] = {
      {"9223372036854775809", "error: SyntaxError(IntegerOverflow): integer literal out of range"},
      {"0x8000000000000001",
       "error: SyntaxError(IntegerOverflow): hexadecimal integer literal out of range"},
      {"0o1000000000000000000001",
       "error: SyntaxError(IntegerOverflow): octal integer literal out of range"},
      {"1e309", "error: SyntaxError(FloatingPointOverflow): floating point literal out of range"},
      {"'\\u12'",
       "error: SyntaxError(InvalidUnicodeLiteral): \\u requires four hexadecimal digits"},
      {"0xFFFFFFFFFFFFFFFFF + 1e999",
       "error: SyntaxError(IntegerOverflow): hexadecimal integer literal out of range; "
       "SyntaxError(FloatingPointOverflow): floating point literal out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.input), c.expected) << c.input;
}

TEST(Lexer, ValueErrorSpansCoverTheLiteral) {
  auto r = lex_tokens("x + 0xFFFFFFFFFFFFFFFFF");
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].span, (Span{4, 23}));
  auto u = lex_tokens("'ab\\u1z'");
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error()[0].span, (Span{4, 6}));  // from the u to the last digit taken
}

TEST(Lexer, FloatsRoundCorrectlyAndUnderflowQuietly) {
  const Case cases[] = {
      {"1e308", "Float(1e308)"},
      {"1e-400", "Float(0.0)"},
      {"4.9406564584124654e-324", "Float(5e-324)"},
      {"0.1", "Float(0.1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.input), c.expected) << c.input;
  // The largest double written out in full, and the same ten times over.
  const std::string max_double = "17976931348623157" + std::string(292, '0') + ".0";
  EXPECT_EQ(lexed(max_double), "Float(1.7976931348623157e308)");
  EXPECT_EQ(lexed(max_double + "e1"),
            "error: SyntaxError(FloatingPointOverflow): floating point literal out of range");
}

TEST(Lexer, StringsAndTheirEscapes) {
  const Case cases[] = {
      {"'a\\\"b' \"c\\'d\"", "Str(\"a\\\"b\") Str(\"c'd\")"},
      {"\"it's\" 'say \"x\"'", "Str(\"it's\") Str(\"say \\\"x\\\"\")"},
      {"'\\n\\t\\r\\b\\f\\\\'", "Str(\"\\n\\t\\r\\u{8}\\u{c}\\\\\")"},
      {"'\\u00e9'", "Str(\"\xC3\xA9\")"},
      {"'\\u12345'",
       "Str(\"\xE1\x88\xB4"
       "5\")"},
      {"'\\uD800'", "Str(\"\xEF\xBF\xBD\")"},
      // A surrogate pair is its one character; a lone or reversed surrogate,
      // or one cut off by another escape, gives U+FFFD.
      {"'\\ud83d\\ude42'", "Str(\"\xF0\x9F\x99\x82\")"},
      {"'\\uD83D\\uDE42x'", "Str(\"\xF0\x9F\x99\x82x\")"},
      {"'\\ude42\\ud83d'", "Str(\"\xEF\xBF\xBD\xEF\xBF\xBD\")"},
      {"'\\ud83d\\u0041'", "Str(\"\xEF\xBF\xBD" "A\")"},
      {"'\\ud83dx\\ude42'", "Str(\"\xEF\xBF\xBDx\xEF\xBF\xBD\")"},
      {"'line\nbreak'", "Str(\"line\\nbreak\")"},
      {"`a b` `` `MATCH`", "Ident(\"a b\") Ident(\"\") Ident(\"MATCH\")"},
      // A doubled backtick inside a quoted name stands for one.
      {"`a``b` ```` `x```", "Ident(\"a`b\") Ident(\"`\") Ident(\"x`\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.input), c.expected) << c.input;
}

TEST(Lexer, NamesParametersAndTrivia) {
  const Case cases[] = {
      {"$0 $name $_x", "Param(\"0\") Param(\"name\") Param(\"_x\")"},
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 x\xD9\xA1 Abc",
       "Ident(\"\xC3\xA9t\xC3\xA9\") Ident(\"\xE4\xB8\xAD\xE6\x96\x87\") Ident(\"x\xD9\xA1\") "
       "Ident(\"Abc\")"},
      {"a // comment", "Ident(\"a\")"},
      {"a // comment\r\nb", "Ident(\"a\") Ident(\"b\")"},
      {"/* a /* b */ c", "Ident(\"c\")"},
      {"/* never closed", "Slash Star Ident(\"never\") Ident(\"closed\")"},
      {"\xC2\xA0"
       "a\xE3\x80\x80"
       "b",
       "Ident(\"a\") Ident(\"b\")"},  // Unicode white space
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.input), c.expected) << c.input;
}

TEST(Lexer, FailuresAreReportedAtTheFurthestPlaceReached) {
  const Case cases[] = {
      // A stray character, with every rule's expectation there.
      {"a ? b",
       "error: found '?' expected something else, '/', '0', int, '.', ''', '\"', '`', '$', '-', "
       "'<', '!', '>', '=', '+', '*', '%', '^', ',', ':', ';', '|', '(', ')', '{', '}', '[', ']', "
       "or end of input"},
      // Only trivia: the token rules failed at the end of the text.
      {"  ",
       "error: found end of input expected something else, '/', '0', int, '.', ''', '\"', '`', "
       "'$', '-', '<', '!', '>', '=', '+', '*', '%', '^', ',', ':', ';', '|', '(', ')', '{', '}', "
       "'[', or ']'"},
      // An unclosed string fails at the end of the text.
      {"x = 'abc", "error: found end of input expected '\\', something else, or '''"},
      // A backslash before a character that is no escape fails at that character.
      {"'a\\x'", "error: found 'x' expected ''', '\"', '\\', 'n', 't', 'r', 'b', 'f', or 'u'"},
      // A malformed \u inside a string that never closes leaves only the syntax failure.
      {"'\\u1", "error: found end of input expected something else, '\\', or '''"},
      {"$ x", "error: found ' ' expected something else"},
      {"!x", "error: found 'x' expected '='"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexed(c.input), c.expected) << c.input;
}

TEST(Lexer, SpansCoverTheTokensOwnCharactersInBytes) {
  auto r = lex_tokens("  'a' \xC3\xA9 $p `q` -- c\n>=");
  ASSERT_TRUE(r.ok());
  const auto& t = r.value();
  ASSERT_EQ(t.size(), 8u);  // "--" is two minus signs, not a comment
  EXPECT_EQ(t[0].span, (Span{2, 5}));
  EXPECT_EQ(t[1].span, (Span{6, 8}));
  EXPECT_EQ(t[2].span, (Span{9, 11}));
  EXPECT_EQ(t[3].span, (Span{12, 15}));
  EXPECT_EQ(t[4].span, (Span{16, 17}));
  EXPECT_EQ(t[6].span, (Span{19, 20}));
  EXPECT_EQ(t[7].span, (Span{21, 23}));
}

TEST(Lexer, BothInequalitySpellingsGiveEqualTokenLists) {
  auto a = lex_tokens("a <> b");
  auto b = lex_tokens("a != b");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a.value().size(), b.value().size());
  for (size_t i = 0; i < a.value().size(); ++i) EXPECT_EQ(a.value()[i].token, b.value()[i].token);
}

TEST(Lexer, MalformedUtf8NeverEscapesIntoTokens) {
  // A bad byte is no identifier character; inside a string it becomes U+FFFD.
  EXPECT_EQ(lexed("'a\xFF'"), "Str(\"a\xEF\xBF\xBD\")");
  EXPECT_EQ(lexed("a\xC3"),
            "error: found '\xEF\xBF\xBD' expected something else, '/', '0', "
            "int, '.', ''', '\"', '`', '$', '-', '<', '!', '>', '=', '+', '*', "
            "'%', '^', ',', ':', ';', '|', '(', ')', '{', '}', '[', ']', or end "
            "of input");
}

}  // namespace
}  // namespace dadavid::cypher
