// The furthest-failure rule and the text of syntax and lexer errors.
#include "cypher/parser/syntax_error.h"

#include <gtest/gtest.h>

namespace dadavid::cypher {
namespace {

using Item = ExpectedItem;

// Only the failures at the highest position seen so far are kept. Alternatives that failed at the
// same token pool their expectations, each listed once.
TEST(FurthestFailure, LaterReplacesEarlierIsDroppedEqualMergesInOrder) {
  FurthestFailure f;
  f.offer(3, Item::word("a"));
  f.offer(3, Item::word("b"));
  // Offering the same word twice at one position must not list it twice in the error.
  f.offer(3, Item::word("b"));
  f.offer(3, Item::word("c"));
  f.offer(2, Item::word("z"));  // earlier: dropped
  EXPECT_EQ(f.position(), 3u);
  EXPECT_EQ(f.expected(), (std::vector<Item>{Item::word("a"), Item::word("b"), Item::word("c")}));
  // Position 5 lies beyond 3, so the whole earlier list is discarded rather than extended.
  f.offer(5, Item::any());
  EXPECT_EQ(f.position(), 5u);
  EXPECT_EQ(f.expected(), std::vector<Item>{Item::any()});
}

// A message takes the place of a list of expectations. Once it is held, neither an expectation nor
// a second message at position 4 alters it; only a failure further on does.
TEST(FurthestFailure, AKeptMessageNeverChangesAtItsPosition) {
  FurthestFailure f;
  f.offer_message(4, "own message");
  f.offer(4, Item::something_else());
  f.offer_message(4, "another");
  EXPECT_EQ(f.message(), "own message");
  EXPECT_TRUE(f.expected().empty());
  // Moving to 5 clears the message, since it described a failure that is no longer the furthest.
  f.offer(5, Item::any());
  EXPECT_FALSE(f.message().has_value());
}

// An empty found token stands for the end of input. The last member, the list of contexts, is left
// empty.
SyntaxError expected_found(std::optional<Token> found, Span span, std::vector<Item> items) {
  return SyntaxError{SyntaxError::ExpectedFound{std::move(found), std::move(items)}, span, {}};
}

// An empty list of expectations is worded "something else". The comma before "or" is written even
// between two items. Tokens and words are quoted, while labels such as digit are not.
TEST(SyntaxErrorText, ListsUseTheSerialCommaAndQuoteTokensAndWords) {
  const auto rparen = Token::of(TokenKind::RParen);
  EXPECT_EQ(render_syntax_error(expected_found(rparen, {9, 10}, {})),
            "found 'RParen' at 9..10 expected something else");
  EXPECT_EQ(render_syntax_error(
                expected_found(rparen, {9, 10}, {Item::something_else(), Item::end_of_input()})),
            "found 'RParen' at 9..10 expected something else, or end of input");
  EXPECT_EQ(render_syntax_error(expected_found(
                std::nullopt, {8, 8},
                {Item::of_token(TokenKind::Comma), Item::word("MATCH"), Item::label("digit")})),
            "found end of input at 8..8 expected 'Comma', 'MATCH', or digit");
  // The token's own debug text escapes the double quotes; the apostrophe stays as it is, even
  // inside the outer single quotes.
  EXPECT_EQ(render_syntax_error(expected_found(Token::make_text(TokenKind::Str, "it's \"x\""),
                                               {2, 12}, {Item::any()})),
            "found 'Str(\"it's \\\"x\\\"\")' at 2..12 expected any");
}

// A message takes the place of the found and expected part, then comes the position, then the
// context with its own span. Several errors are joined by "; ".
TEST(SyntaxErrorText, MessagesAndContexts) {
  SyntaxError e{std::string("bad thing"), {3, 5}, {{Item::label("pattern"), {0, 7}}}};
  EXPECT_EQ(render_syntax_error(e), "bad thing at 3..5 in pattern at 0..7");
  SyntaxError f = expected_found(std::nullopt, {7, 7}, {Item::any()});
  EXPECT_EQ(render_syntax_errors({e, f}),
            "bad thing at 3..5 in pattern at 0..7; found end of input at 7..7 expected any");
}

// The spans passed in, such as {1, 2}, do not appear in the text at all, unlike in syntax errors.
// This also holds for a plain message, which is rendered unchanged.
TEST(LexErrorText, NoPositionBetweenFoundAndExpected) {
  LexError e{LexError::ExpectedFound{U'#', {Item::of_char('a'), Item::label("int")}}, {1, 2}, {}};
  EXPECT_EQ(render_lex_error(e), "found '#' expected 'a', or int");
  LexError end{LexError::ExpectedFound{std::nullopt, {Item::end_of_input()}}, {4, 4}, {}};
  EXPECT_EQ(render_lex_error(end), "found end of input expected end of input");
  LexError msg{std::string("SyntaxError(X): y"), {0, 1}, {}};
  EXPECT_EQ(render_lex_errors({msg, e}), "SyntaxError(X): y; found '#' expected 'a', or int");
}

}  // namespace
}  // namespace dadavid::cypher
