// Syntax errors of the Cypher front end: the expected items a failed test
// offers, the furthest-failure rule that decides which failure survives, the
// error records of the lexer and of the grammar, and their user-visible text.
//
// The text is exact: "found 'Semi' at 0..1 expected something else, or end
// of input". It carries no prefix; "parse error: " is added by whoever turns
// it into a query error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cypher/parser/token.h"

namespace dadavid::cypher {

// What a failed test would have accepted. Label and word texts must have
// static storage (they are grammar constants).
struct ExpectedItem {
  enum class Kind : uint8_t { Token, Char, Label, Word, Any, SomethingElse, EndOfInput };
  Kind kind = Kind::SomethingElse;
  TokenKind token = TokenKind::Semi;  // Kind::Token
  char32_t ch = 0;                    // Kind::Char (lexer only)
  std::string_view text;              // Kind::Label, Kind::Word

  static ExpectedItem of_token(TokenKind k) { return {Kind::Token, k, 0, {}}; }
  static ExpectedItem of_char(char32_t c) { return {Kind::Char, TokenKind::Semi, c, {}}; }
  static ExpectedItem label(std::string_view t) { return {Kind::Label, TokenKind::Semi, 0, t}; }
  static ExpectedItem word(std::string_view t) { return {Kind::Word, TokenKind::Semi, 0, t}; }
  static ExpectedItem any() { return {Kind::Any, TokenKind::Semi, 0, {}}; }
  static ExpectedItem something_else() { return {Kind::SomethingElse, TokenKind::Semi, 0, {}}; }
  static ExpectedItem end_of_input() { return {Kind::EndOfInput, TokenKind::Semi, 0, {}}; }

  friend bool operator==(const ExpectedItem& a, const ExpectedItem& b) noexcept {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Kind::Token:
        return a.token == b.token;
      case Kind::Char:
        return a.ch == b.ch;
      case Kind::Label:
      case Kind::Word:
        return a.text == b.text;
      default:
        return true;
    }
  }
};

// The one failure that survives a scan or a parse. Positions are token
// indexes for the grammar and byte offsets for the lexer; the rule is the
// same: a later position replaces the kept failure, an earlier one is
// dropped, an equal one adds the items the kept list lacks, in order. A kept
// failure that carries a message of its own never changes at its position.
class FurthestFailure {
 public:
  void offer(uint64_t position, const ExpectedItem& item) {
    if (present_ && position < position_) return;
    if (!present_ || position > position_) {
      present_ = true;
      position_ = position;
      message_.reset();
      items_.clear();
      items_.push_back(item);
      return;
    }
    if (message_) return;
    for (const auto& it : items_)
      if (it == item) return;
    items_.push_back(item);
  }
  void offer_message(uint64_t position, std::string message) {
    if (present_ && position <= position_) return;
    present_ = true;
    position_ = position;
    items_.clear();
    message_ = std::move(message);
  }

  bool present() const noexcept { return present_; }
  uint64_t position() const noexcept { return position_; }
  const std::vector<ExpectedItem>& expected() const noexcept { return items_; }
  const std::optional<std::string>& message() const noexcept { return message_; }

 private:
  bool present_ = false;
  uint64_t position_ = 0;
  std::optional<std::string> message_;
  std::vector<ExpectedItem> items_;
};

// An enclosing rule that marks itself as a context: " in <label> at s..e".
struct ErrorContext {
  ExpectedItem label;
  Span span;
};

struct SyntaxError {
  struct ExpectedFound {
    std::optional<Token> found;  // absent at the end of input
    std::vector<ExpectedItem> expected;
  };
  std::variant<std::string, ExpectedFound> reason;
  Span span;
  std::vector<ErrorContext> contexts;
};

struct LexError {
  struct ExpectedFound {
    std::optional<char32_t> found;  // absent at the end of the text
    std::vector<ExpectedItem> expected;
  };
  std::variant<std::string, ExpectedFound> reason;
  Span span;
  std::vector<ErrorContext> contexts;
};

std::string render_syntax_error(const SyntaxError& e);
std::string render_lex_error(const LexError& e);
// Each error rendered by itself, joined with "; " in the given order.
std::string render_syntax_errors(const std::vector<SyntaxError>& errors);
std::string render_lex_errors(const std::vector<LexError>& errors);

// "a", "a, or b", "a, b, or c"; an empty list reads "something else".
void write_expected_list(const std::vector<ExpectedItem>& items, std::string& out);

}  // namespace dadavid::cypher
