// Keyword matching folds ASCII capitals only and compares whole identifiers.
#include "cypher/parser/keyword.h"

#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace dadavid::cypher {
namespace {

TEST(Keyword, FoldsAsciiOnlyAndNeedsTheWholeIdentifier) {
  EXPECT_TRUE(keyword_matches("count", "COUNT"));
  EXPECT_TRUE(keyword_matches("CoUnT", "COUNT"));
  EXPECT_FALSE(keyword_matches("COUNTS", "COUNT"));
  EXPECT_FALSE(keyword_matches("STDEVP", "STDEV"));
  EXPECT_FALSE(keyword_matches("WHEREAS", "WHERE"));
  // No locale-dependent or Unicode folding: dotless i, dotted capital I and
  // the Kelvin sign are no ASCII letters.
  EXPECT_FALSE(keyword_matches("\xC4\xB1n", "IN"));
  EXPECT_FALSE(keyword_matches("\xC4\xB0N", "IN"));
  EXPECT_FALSE(
      keyword_matches("\xE2\x84\xAA"
                      "ey",
                      "KEY"));
  EXPECT_FALSE(keyword_matches("I@", "I`"));  // only A-Z map, not the bytes next to them
}

TEST(Keyword, OnlyIdentifiersAreKeywords) {
  EXPECT_TRUE(token_is_keyword("IN", Token::make_text(TokenKind::Ident, "in")));
  EXPECT_FALSE(token_is_keyword("IN", Token::make_text(TokenKind::Str, "IN")));
  EXPECT_FALSE(token_is_keyword("IN", Token::make_text(TokenKind::Param, "IN")));
  EXPECT_EQ(ident_token_text(Token::make_text(TokenKind::Ident, "MaTcH")), "MaTcH");
  EXPECT_FALSE(ident_token_text(Token::make_text(TokenKind::Str, "x")).has_value());
  // In the grammar: a string spelling a keyword is an operand, not the keyword.
  EXPECT_EQ(testing::parsed("x \xC4\xB0S NULL").substr(0, 6), "error:");
  EXPECT_EQ(testing::parse_error("a 'AND' b"),
            "found 'Str(\"AND\")' at 2..7 expected something else, or end of input");
}

}  // namespace
}  // namespace dadavid::cypher
