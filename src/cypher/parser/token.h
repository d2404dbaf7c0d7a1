// The unit the Cypher lexer produces and every grammar rule reads: a token of
// one of 32 kinds, and the same token with its place in the query text.
//
// There is no keyword kind: keywords, TRUE, FALSE and NULL arrive as `Ident`
// and the grammar matches them by text (see keyword.h). The debug text of a
// token is user-visible, because syntax errors quote tokens in that form.
//
// Not here: turning text into tokens (lexer.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dadavid::cypher {

// Declaration order is part of the interface (kinds are numbered 0 to 31).
enum class TokenKind : uint8_t {
  Integer,
  Float,
  Str,
  Param,
  Ident,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  RegexEq,
  Arrow,
  LArrow,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Caret,
  Dot,
  DotDot,
  Comma,
  Colon,
  Semi,
  Pipe,
  LParen,
  RParen,
  LBrace,
  RBrace,
  LBrack,
  RBrack,
};

inline constexpr int kTokenKindCount = 32;

// The kind's name as the debug text writes it: "LParen", "DotDot", "Ne".
std::string_view token_kind_name(TokenKind kind) noexcept;

// A token owns its text. Only the field of its kind is meaningful: `integer`
// for Integer, `number` for Float, `text` for Str, Param and Ident.
struct Token {
  TokenKind kind = TokenKind::Semi;
  int64_t integer = 0;
  double number = 0;
  std::string text;

  static Token of(TokenKind k) { return Token{k, 0, 0, {}}; }
  static Token make_integer(int64_t v) { return Token{TokenKind::Integer, v, 0, {}}; }
  static Token make_float(double v) { return Token{TokenKind::Float, 0, v, {}}; }
  static Token make_text(TokenKind k, std::string t) { return Token{k, 0, 0, std::move(t)}; }

  bool has_text() const noexcept {
    return kind == TokenKind::Str || kind == TokenKind::Param || kind == TokenKind::Ident;
  }
};

// Equal kinds and equal payloads; Float payloads compare by bit pattern.
bool operator==(const Token& a, const Token& b) noexcept;

// A half-open range of byte offsets into the UTF-8 query text.
struct Span {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct SpannedToken {
  Token token;
  Span span;
};

// An independent copy; text payloads get storage of their own.
Token clone_token(const Token& t);

// Appends the token's debug text: Integer(42), Float(1e16), Str("it's"),
// Ident(""), LParen.
void write_token_debug(const Token& t, std::string& out);
std::string token_debug_text(const Token& t);

// The debug form of a double: shortest round-trip digits, positional for 0
// and magnitudes in [1e-4, 1e16) with at least one fractional digit
// ("1.0"), otherwise exponent form without "+" ("1e16", "1.5e-7").
void write_float_debug(double v, std::string& out);

// Appends `s` as the debug text writes a text payload, quotes included:
// \" \\ \n \r \t \0 escaped, non-printable and combining characters as
// \u{hex}, everything else unchanged.
void write_quoted_debug(std::string_view s, std::string& out);

}  // namespace dadavid::cypher
