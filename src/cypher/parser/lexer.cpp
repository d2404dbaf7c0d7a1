// The lexer's driver, trivia and operator rules. Literal rules are in
// lexer_literals.cpp.
#include "cypher/parser/lexer.h"

#include <algorithm>
#include <array>

#include "cypher/parser/lexer_scan.h"

namespace dadavid::cypher {
namespace lex {
namespace {

struct OperatorRule {
  std::string_view text;
  TokenKind kind;
};

// Tried in this order; the first that matches gives the token.
constexpr std::array<OperatorRule, 8> kTwoCharOperators = {{
    {"->", TokenKind::Arrow},
    {"<-", TokenKind::LArrow},
    {"<>", TokenKind::Ne},
    {"!=", TokenKind::Ne},
    {"<=", TokenKind::Le},
    {">=", TokenKind::Ge},
    {"=~", TokenKind::RegexEq},
    {"..", TokenKind::DotDot},
}};

constexpr std::array<OperatorRule, 20> kOneCharOperators = {{
    {"<", TokenKind::Lt},     {">", TokenKind::Gt},      {"=", TokenKind::Eq},
    {"+", TokenKind::Plus},   {"-", TokenKind::Minus},   {"*", TokenKind::Star},
    {"/", TokenKind::Slash},  {"%", TokenKind::Percent}, {"^", TokenKind::Caret},
    {".", TokenKind::Dot},    {",", TokenKind::Comma},   {":", TokenKind::Colon},
    {";", TokenKind::Semi},   {"|", TokenKind::Pipe},    {"(", TokenKind::LParen},
    {")", TokenKind::RParen}, {"{", TokenKind::LBrace},  {"}", TokenKind::RBrace},
    {"[", TokenKind::LBrack}, {"]", TokenKind::RBrack},
}};

// kOneCharOperators as a table from character to token kind (-1: none).
constexpr std::array<int8_t, 256> kOneCharKinds = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (const auto& rule : kOneCharOperators)
    t[static_cast<unsigned char>(rule.text[0])] = static_cast<int8_t>(rule.kind);
  return t;
}();

}  // namespace

bool Scanner::eat_pair(char first, char second) {
  const size_t start = pos_;
  if (eat(first) && eat(second)) return true;
  pos_ = start;
  return false;
}

// scan := (trivia* token trivia*)* ; then the end of the text
bool Scanner::run() {
  tokens_.reserve(text_.size() / 2 + 4);
  while (next_spanned_token()) {
  }
  if (at_end()) return true;
  fail(pos_, ExpectedItem::end_of_input());
  return false;
}

bool Scanner::next_spanned_token() {
  const size_t before_trivia = pos_;
  while (skip_trivia()) {
  }
  const size_t start = pos_;
  Token token;
  if (!lex_token(token)) {
    pos_ = before_trivia;
    return false;
  }
  const size_t end = pos_;
  while (skip_trivia()) {
  }
  tokens_.push_back(SpannedToken{std::move(token), Span{start, end}});
  return true;
}

// trivia := whitespace | line_comment | block_comment
bool Scanner::skip_trivia() {
  if (!recording_) {
    // Only trivia that can begin with this character is tried.
    if (at_end()) return false;
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '/') return line_comment() || block_comment();
    if (c != ' ' && (c < 0x09 || c > 0x0D) && c < 0x80) return false;
  }
  return whitespace() || line_comment() || block_comment();
}

// whitespace := White_Space+
bool Scanner::whitespace() {
  const size_t start = pos_;
  while (!at_end()) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c < 0x80) {
      if (c != ' ' && (c < 0x09 || c > 0x0D)) break;
      ++pos_;
      continue;
    }
    const auto d = peek_char();
    if (!unicode::is_white_space(d.cp)) break;
    pos_ += d.len;
  }
  fail(pos_, ExpectedItem::something_else());
  return pos_ > start;
}

// line_comment := "//" (any character but LF)*
bool Scanner::line_comment() {
  if (!eat_pair('/', '/')) return false;
  const size_t lf = text_.find('\n', pos_);
  pos_ = lf == std::string_view::npos ? text_.size() : lf;
  fail(pos_, ExpectedItem::something_else());
  return true;
}

// block_comment := "/*" (any character)* "*/", ending at the first "*/"
bool Scanner::block_comment() {
  const size_t start = pos_;
  if (!eat_pair('/', '*')) return false;
  // No "*/" after a place means none after any later place either: many
  // unclosed "/*" search the rest of the text once, not once each.
  const size_t close =
      pos_ >= no_comment_end_from_ ? std::string_view::npos : text_.find("*/", pos_);
  if (close == std::string_view::npos) {
    no_comment_end_from_ = std::min(no_comment_end_from_, pos_);
    fail(text_.size(), ExpectedItem::of_char('*'));
    pos_ = start;
    return false;
  }
  pos_ = close + 2;
  return true;
}

// token := hex_integer | octal_integer | float_with_integer_part
//        | float_with_leading_point | decimal_integer | single_quoted
//        | double_quoted | backtick_name | parameter | identifier
//        | two_char_operator | one_char_operator
bool Scanner::lex_token(Token& out) {
  if (recording_) {
    return hex_integer(out) || octal_integer(out) || float_with_integer_part(out) ||
           float_with_leading_point(out) || decimal_integer(out) || string_literal('\'', out) ||
           string_literal('"', out) || backtick_name(out) || parameter(out) || identifier(out) ||
           two_char_operator(out) || one_char_operator(out);
  }
  // Without recording, a rule that cannot begin with this character is
  // skipped: the rules still run in order, so the same one matches.
  if (at_end()) return false;
  const char c = text_[pos_];
  if (c >= '0' && c <= '9') {
    return (c == '0' && (hex_integer(out) || octal_integer(out))) || float_with_integer_part(out) ||
           decimal_integer(out);
  }
  switch (c) {
    case '.':
      return float_with_leading_point(out) || two_char_operator(out) || one_char_operator(out);
    case '\'':
    case '"':
      return string_literal(c, out);
    case '`':
      return backtick_name(out);
    case '$':
      return parameter(out);
    default:
      break;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
      static_cast<unsigned char>(c) >= 0x80)
    return identifier(out);
  return two_char_operator(out) || one_char_operator(out);
}

// two_char_operator := "->" | "<-" | "<>" | "!=" | "<=" | ">=" | "=~" | ".."
bool Scanner::two_char_operator(Token& out) {
  if (!recording_) {
    if (pos_ + 1 >= text_.size()) return false;
    for (const auto& rule : kTwoCharOperators) {
      if (text_[pos_] == rule.text[0] && text_[pos_ + 1] == rule.text[1]) {
        pos_ += 2;
        out = Token::of(rule.kind);
        return true;
      }
    }
    return false;
  }
  for (const auto& rule : kTwoCharOperators) {
    if (eat_pair(rule.text[0], rule.text[1])) {
      out = Token::of(rule.kind);
      return true;
    }
  }
  return false;
}

// one_char_operator := "<" | ">" | "=" | "+" | "-" | "*" | "/" | "%" | "^"
//                    | "." | "," | ":" | ";" | "|" | "(" | ")" | "{" | "}"
//                    | "[" | "]"
bool Scanner::one_char_operator(Token& out) {
  if (!recording_) {
    if (at_end()) return false;
    const int kind = kOneCharKinds[static_cast<unsigned char>(text_[pos_])];
    if (kind < 0) return false;
    ++pos_;
    out = Token::of(static_cast<TokenKind>(kind));
    return true;
  }
  for (const auto& rule : kOneCharOperators) {
    if (eat(rule.text[0])) {
      out = Token::of(rule.kind);
      return true;
    }
  }
  return false;
}

LexError Scanner::failure() const {
  LexError e;
  LexError::ExpectedFound ef;
  const auto at = static_cast<size_t>(failure_.position());
  if (at < text_.size()) {
    const auto d = unicode::decode(text_, at);
    ef.found = d.cp;
    e.span = Span{at, at + d.len};
  } else {
    e.span = Span{text_.size(), text_.size()};
  }
  ef.expected = failure_.expected();
  e.reason = std::move(ef);
  return e;
}

}  // namespace lex

Result<std::vector<SpannedToken>, std::vector<LexError>> lex_tokens(std::string_view text) {
  lex::Scanner fast(text, /*recording=*/false);
  if (fast.run()) {
    if (fast.value_errors().empty()) return std::move(fast.tokens());
    return err(std::move(fast.value_errors()));
  }
  // The text fails: scan again, this time keeping every expectation, so the
  // reported failure lists what each rule wanted at the furthest place.
  lex::Scanner slow(text, /*recording=*/true);
  slow.run();
  std::vector<LexError> errors = std::move(slow.value_errors());
  errors.push_back(slow.failure());
  return err(std::move(errors));
}

}  // namespace dadavid::cypher
