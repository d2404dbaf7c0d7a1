// Syntax-error texts of whole expressions: where the furthest failure lies,
// what it found and what it expected, in order. A token left over after
// the expression is a failure that expects the end of input.
#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::Case;
using testing::parse_error;

// Each text stops where the grammar still needs a token, so the failure has an empty span at the
// text's length: "a AND" is five bytes long and reports 5..5. "CASE END" reaches 8..8 because END
// is taken as an operand before the input runs out.
TEST(ExprError, EndOfInputExpectsAny) {
  const Case cases[] = {
      {"", "found end of input at 0..0 expected any"},
      {"a +", "found end of input at 3..3 expected any"},
      {"a AND", "found end of input at 5..5 expected any"},
      {"a STARTS WITH", "found end of input at 13..13 expected any"},
      {"f(1,", "found end of input at 4..4 expected any"},
      {"CASE END", "found end of input at 8..8 expected any"},
      {"[(a)-[:R]->", "found end of input at 11..11 expected any"},
      {"x IS", "found end of input at 4..4 expected any"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.input), c.expected) << c.input;
}

// "or end of input" appears when a whole expression precedes the stray token. In "a )" the "a"
// could have ended the text, while a lone ")" meets only the demand for an operand.
TEST(ExprError, ALeftoverTokenAddsEndOfInputAfterTheTestsThatMetIt) {
  // Spans cover the source with its quotes, but the found text is the escaped debug form: 'it"s'
  // fills bytes 2..8 and prints a backslash. In "x.5" the lexer has already made ".5" a float, so
  // no dot is left for a property read.
  const Case cases[] = {
      {";", "found 'Semi' at 0..1 expected something else"},
      {")", "found 'RParen' at 0..1 expected something else"},
      {"a )", "found 'RParen' at 2..3 expected something else, or end of input"},
      {"a b", "found 'Ident(\"b\")' at 2..3 expected something else, or end of input"},
      {"a ANDX b", "found 'Ident(\"ANDX\")' at 2..6 expected something else, or end of input"},
      {"x 'it\"s'", "found 'Str(\"it\\\"s\")' at 2..8 expected something else, or end of input"},
      {"x.5", "found 'Float(0.5)' at 1..3 expected something else, or end of input"},
      {"1 2.5e20", "found 'Float(2.5e20)' at 2..8 expected something else, or end of input"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.input), c.expected) << c.input;
}

// Failed alternatives that read further than the expression's end decide
// the position, even though they were given up.
TEST(ExprError, GivenUpAlternativesReportWhereTheyGotTo) {
  // In "a STARTS b" the expression "a" is complete and STARTS is left over at 2, but the operator
  // attempt got to "b" at 9. The later place wins, and with it goes "or end of input". Words that
  // are keywords elsewhere can still serve as variables: "count(DISTINCT *)" gets past the star as
  // a multiplication and fails at 16, where the right operand is due.
  const Case cases[] = {
      {"a STARTS b", "found 'Ident(\"b\")' at 9..10 expected something else"},
      {"a NOT b", "found 'Ident(\"b\")' at 6..7 expected something else"},
      {"x IS TRUE", "found 'Ident(\"TRUE\")' at 5..9 expected something else"},
      {"a AND )", "found 'RParen' at 6..7 expected something else"},
      {"n.'k'", "found 'Str(\"k\")' at 2..5 expected something else"},
      {"a.(1)", "found 'LParen' at 2..3 expected something else"},
      {"f(,1)", "found 'Comma' at 2..3 expected something else"},
      {"f(1,,2)", "found 'Comma' at 4..5 expected something else"},
      {"count(DISTINCT *)", "found 'RParen' at 16..17 expected something else"},
      {"CASE x END", "found 'Ident(\"END\")' at 7..10 expected something else"},
      {"CASE ELSE 1 END", "found 'Integer(1)' at 10..11 expected something else"},
      {"CASE WHEN a THEN 1 WHEN b END", "found 'Ident(\"END\")' at 26..29 expected something else"},
      {"l[1..2..3]", "found 'DotDot' at 6..8 expected something else"},
      {"[,]", "found 'Comma' at 1..2 expected something else"},
      {"[1,, 2]", "found 'Comma' at 3..4 expected something else"},
      {"[x IN xs WHERE | x]", "found 'Pipe' at 15..16 expected something else"},
      {"[(n) {a: 1} | n]", "found 'LBrace' at 5..6 expected something else"},
      {"{,a: 1}", "found 'Comma' at 1..2 expected something else"},
      {"{a: 1, b}", "found 'RBrace' at 8..9 expected something else"},
      {"{'a': 1}", "found 'Str(\"a\")' at 1..4 expected something else"},
      {"{$p: 1}", "found 'Param(\"p\")' at 1..3 expected something else"},
      {"extract(x IN xs | x * 2 WHERE x > 1)",
       "found 'Ident(\"WHERE\")' at 24..29 expected something else"},
  };
  // The streamed input tells which row failed, since EXPECT_EQ lets the loop go on to the rest.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.input), c.expected) << c.input;
}

TEST(ExprError, PositionsAreByteOffsets) {
  // "é" takes two bytes, "中" three.
  EXPECT_EQ(parse_error("\xC3\xA9 + )"), "found 'RParen' at 5..6 expected something else");
  // The character's three bytes and the space put ")" at 4. A whole operand stands before it here,
  // so the end of input is expected too, unlike after the "+" above.
  EXPECT_EQ(parse_error("\xE4\xB8\xAD )"),
            "found 'RParen' at 4..5 expected something else, or end of input");
}

TEST(ExprError, LexerAndValueErrorsComeThrough) {
  // The literal is 2^63 + 1, one more than the lexer admits. 2^63 itself has to pass, or the
  // smallest integer could not be written with a minus sign.
  EXPECT_EQ(parse_error("a + 9223372036854775809"),
            "SyntaxError(IntegerOverflow): integer literal out of range");
  // A bad literal does not end the scan, so both errors arrive, in source order and joined by ";
  // ".
  EXPECT_EQ(parse_error("'\\u1' + 1e400"),
            "SyntaxError(InvalidUnicodeLiteral): \\u requires four hexadecimal digits; "
            "SyntaxError(FloatingPointOverflow): floating point literal out of range");
  // Thirty characters reach just into "something else". The cut keeps this test independent of the
  // long list of token expectations that follows it.
  EXPECT_EQ(parse_error("a # b").substr(0, 30), "found '#' expected something e");
}

}  // namespace
}  // namespace dadavid::cypher
