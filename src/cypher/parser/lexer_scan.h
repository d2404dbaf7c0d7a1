// The lexer's scan state and its rules, shared by the lexer's source files.
// Internal to the lexer; lex_tokens (lexer.h) is the only entry.
//
// Every rule either matches, consuming whole characters, or fails and leaves
// the position where it started. Failed tests offer what they expected to the
// furthest failure, but only in the recording pass: the lexer first scans
// without recording (the common case succeeds and needs no expectations) and
// scans again, recording, only when the text fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/parser/syntax_error.h"
#include "cypher/parser/token.h"
#include "cypher/parser/unicode.h"

namespace dadavid::cypher::lex {

class Scanner {
 public:
  Scanner(std::string_view text, bool recording) : text_(text), recording_(recording) {}

  // Scans the whole text; true when every character was consumed.
  bool run();

  std::vector<SpannedToken>& tokens() { return tokens_; }
  std::vector<LexError>& value_errors() { return value_errors_; }
  // The reported syntax failure (recording pass only).
  LexError failure() const;

 private:
  // next_spanned_token: trivia, one token, trivia.
  bool next_spanned_token();
  // skip_trivia: one whitespace run or comment; whether one was consumed.
  bool skip_trivia();
  bool whitespace();
  bool line_comment();
  bool block_comment();
  // lex_token: the token rules in order.
  bool lex_token(Token& out);

  // Number rules (lexer_literals.cpp).
  bool hex_integer(Token& out);
  bool octal_integer(Token& out);
  bool float_with_integer_part(Token& out);
  bool float_with_leading_point(Token& out);
  bool decimal_integer(Token& out);
  bool numeral();
  bool digits();
  bool optional_exponent();
  bool exponent();
  void finish_float(size_t start, Token& out);
  bool prefixed_integer(char lower, char upper, int base, std::string_view overflow, Token& out);

  // Text rules (lexer_literals.cpp).
  bool string_literal(char quote, Token& out);
  bool string_escape(std::string& body, std::vector<LexError>& errors);
  bool unicode_escape(std::string& body, std::vector<LexError>& errors);
  char32_t hex4(size_t at) const;
  std::optional<char32_t> low_surrogate_escape(size_t at) const;
  bool backtick_name(Token& out);
  bool parameter(Token& out);
  bool identifier(Token& out);

  // Operator rules (lexer.cpp).
  bool two_char_operator(Token& out);
  bool one_char_operator(Token& out);

  // Primitive tests. Each failure is offered through fail().
  bool at_end() const { return pos_ >= text_.size(); }
  unicode::Decoded peek_char() const {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    return c < 0x80 ? unicode::Decoded{c, 1} : unicode::decode(text_, pos_);
  }
  bool eat(char c) {
    if (!at_end() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    fail(pos_, ExpectedItem::of_char(static_cast<unsigned char>(c)));
    return false;
  }
  bool eat_pair(char first, char second);
  // Consumes one character of the class; offers "something else" if none.
  template <class Pred>
  bool eat_class(Pred pred) {
    if (!at_end()) {
      const auto d = peek_char();
      if (pred(d.cp)) {
        pos_ += d.len;
        return true;
      }
    }
    fail(pos_, ExpectedItem::something_else());
    return false;
  }
  void fail(uint64_t at, const ExpectedItem& item) {
    if (recording_) failure_.offer(at, item);
  }
  void value_error(std::vector<LexError>& into, size_t start, size_t end, std::string_view msg) {
    into.push_back(LexError{std::string(msg), Span{start, end}, {}});
  }

  std::string_view text_;
  bool recording_;
  size_t pos_ = 0;
  size_t no_comment_end_from_ = std::string_view::npos;  // no "*/" at or after this
  std::vector<SpannedToken> tokens_;
  std::vector<LexError> value_errors_;
  FurthestFailure failure_;
};

// Character classes of the identifier and parameter rules: ASCII letters,
// "_" and (after the first) ASCII digits, and beyond ASCII the Alphabetic
// characters and (after the first) the numeric ones. Parameter names take
// identifier characters throughout.
inline bool ascii_identifier_char(char32_t c, bool first) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}
inline bool is_identifier_start(char32_t cp) noexcept {
  return cp < 0x80 ? ascii_identifier_char(cp, true) : unicode::is_alphabetic(cp);
}
inline bool is_identifier_char(char32_t cp) noexcept {
  return cp < 0x80 ? ascii_identifier_char(cp, false)
                   : unicode::is_alphabetic(cp) || unicode::is_numeric(cp);
}
inline bool is_name_char(char32_t cp) noexcept {
  return is_identifier_char(cp);
}

}  // namespace dadavid::cypher::lex
