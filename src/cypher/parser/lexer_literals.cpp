// The lexer's literal rules: integers in three bases, floats, strings with
// their escapes, names in backticks, parameters and identifiers, with the
// value checks that turn out-of-range literals into value errors.
#include <charconv>
#include <cmath>
#include <limits>

#include "cypher/parser/lexer.h"
#include "cypher/parser/lexer_scan.h"

namespace dadavid::cypher::lex {
namespace {

constexpr uint64_t kTwoTo63 = uint64_t{1} << 63;

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_octal_digit(char32_t c) {
  return c >= '0' && c <= '7';
}
bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The digits as a number of any size, compared with 2^63: below it the
// value itself, exactly 2^63 the smallest 64-bit value, above it overflow.
struct IntegerValue {
  int64_t value;
  bool overflow;
};

IntegerValue integer_value(std::string_view digits, int base) {
  uint64_t v = 0;
  for (char c : digits) {
    const unsigned __int128 next = static_cast<unsigned __int128>(v) * base + hex_value(c);
    if (next > kTwoTo63) return {0, true};
    v = static_cast<uint64_t>(next);
  }
  if (v == kTwoTo63) return {std::numeric_limits<int64_t>::min(), false};
  return {static_cast<int64_t>(v), false};
}

// The decimal exponent of the literal's leading significant digit. The
// conversion reports overflow and underflow alike as out of range; only the
// sign of this exponent tells them apart.
int64_t leading_exponent(std::string_view s) {
  const size_t e_at = s.find_first_of("eE");
  int64_t exp = 0;
  if (e_at != std::string_view::npos) {
    size_t i = e_at + 1;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    for (; i < s.size(); ++i) exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), int64_t{1} << 40);
    if (negative) exp = -exp;
  }
  const std::string_view mantissa = s.substr(0, e_at);
  const size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  for (size_t i = 0; i < whole.size(); ++i)
    if (whole[i] != '0') return exp + static_cast<int64_t>(whole.size() - i - 1);
  if (point != std::string_view::npos) {
    const std::string_view frac = mantissa.substr(point + 1);
    for (size_t j = 0; j < frac.size(); ++j)
      if (frac[j] != '0') return exp - static_cast<int64_t>(j + 1);
  }
  return 0;
}

// Correctly rounded conversion of the literal as written.
double decimal_to_double(std::string_view s, bool& overflow) {
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    overflow = leading_exponent(s) > 0;
    return overflow ? std::numeric_limits<double>::infinity() : 0.0;
  }
  overflow = std::isinf(v);
  return v;
}

// Copies one character into a token's text; a malformed byte becomes U+FFFD
// so token texts are always valid UTF-8.
void append_char(std::string& out, std::string_view text, size_t at, unicode::Decoded d) {
  if (d.cp == unicode::kReplacement && d.len == 1)
    unicode::append_utf8(out, unicode::kReplacement);
  else
    out.append(text.substr(at, d.len));
}

}  // namespace

// hex_integer := "0" ("x" | "X") hex_digit+
bool Scanner::hex_integer(Token& out) {
  return prefixed_integer('x', 'X', 16, kHexIntegerOverflow, out);
}

// octal_integer := "0" ("o" | "O") octal_digit+
bool Scanner::octal_integer(Token& out) {
  return prefixed_integer('o', 'O', 8, kOctalIntegerOverflow, out);
}

bool Scanner::prefixed_integer(char lower, char upper, int base, std::string_view overflow,
                               Token& out) {
  const size_t start = pos_;
  const auto digit = base == 16 ? is_hex_digit : is_octal_digit;
  if (!eat('0') || !(eat(lower) || eat(upper))) {
    pos_ = start;
    return false;
  }
  const size_t digits_start = pos_;
  if (!eat_class(digit)) {
    pos_ = start;
    return false;
  }
  while (!at_end() && digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  fail(pos_, ExpectedItem::something_else());
  const auto v = integer_value(text_.substr(digits_start, pos_ - digits_start), base);
  if (v.overflow) value_error(value_errors_, start, pos_, overflow);
  out = Token::make_integer(v.value);
  return true;
}

// float_with_integer_part := numeral ("." digit+ exponent? | exponent)
bool Scanner::float_with_integer_part(Token& out) {
  const size_t start = pos_;
  if (!numeral()) return false;
  const size_t after_numeral = pos_;
  if (eat('.') && digits()) {
    optional_exponent();
  } else {
    pos_ = after_numeral;
    if (!exponent()) {
      pos_ = start;
      return false;
    }
  }
  finish_float(start, out);
  return true;
}

// float_with_leading_point := "." digit+ exponent?
bool Scanner::float_with_leading_point(Token& out) {
  const size_t start = pos_;
  if (!eat('.') || !digits()) {
    pos_ = start;
    return false;
  }
  optional_exponent();
  finish_float(start, out);
  return true;
}

// decimal_integer := numeral
bool Scanner::decimal_integer(Token& out) {
  const size_t start = pos_;
  if (!numeral()) return false;
  const auto v = integer_value(text_.substr(start, pos_ - start), 10);
  if (v.overflow) value_error(value_errors_, start, pos_, kIntegerOverflow);
  out = Token::make_integer(v.value);
  return true;
}

// numeral := "0" | [1-9] digit*   (no leading zeros: after "0" it is complete)
bool Scanner::numeral() {
  if (!at_end() && text_[pos_] == '0') {
    ++pos_;
    return true;
  }
  if (!at_end() && text_[pos_] >= '1' && text_[pos_] <= '9') {
    ++pos_;
    while (!at_end() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    fail(pos_, ExpectedItem::label("digit"));
    return true;
  }
  fail(pos_, ExpectedItem::label("int"));
  return false;
}

// digits := digit+
bool Scanner::digits() {
  if (at_end() || !is_digit(static_cast<unsigned char>(text_[pos_]))) {
    fail(pos_, ExpectedItem::label("digit"));
    return false;
  }
  while (!at_end() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  fail(pos_, ExpectedItem::label("digit"));
  return true;
}

bool Scanner::optional_exponent() {
  exponent();
  return true;
}

// exponent := ("e" | "E") ("-" | "+")? digit+
bool Scanner::exponent() {
  const size_t start = pos_;
  if (!(eat('e') || eat('E'))) return false;
  if (!eat('-')) eat('+');
  if (!digits()) {
    pos_ = start;
    return false;
  }
  return true;
}

void Scanner::finish_float(size_t start, Token& out) {
  bool overflow = false;
  const double v = decimal_to_double(text_.substr(start, pos_ - start), overflow);
  if (overflow) value_error(value_errors_, start, pos_, kFloatOverflow);
  out = Token::make_float(v);
}

// string := quote ("\" escape | any character but "\" and quote)* quote
bool Scanner::string_literal(char quote, Token& out) {
  const size_t start = pos_;
  if (!eat(quote)) return false;
  std::string body;
  std::vector<LexError> errors;  // kept only if the whole string matches
  for (;;) {
    const size_t item = pos_;
    if (eat('\\')) {
      if (string_escape(body, errors)) continue;
      pos_ = item;
    }
    if (!at_end()) {
      const auto d = peek_char();
      if (d.cp != '\\' && d.cp != static_cast<unsigned char>(quote)) {
        append_char(body, text_, pos_, d);
        pos_ += d.len;
        continue;
      }
    }
    fail(pos_, ExpectedItem::something_else());
    break;
  }
  if (!eat(quote)) {
    pos_ = start;
    return false;
  }
  for (auto& e : errors) value_errors_.push_back(std::move(e));
  out = Token::make_text(TokenKind::Str, std::move(body));
  return true;
}

// escape := "'" | "\"" | "\" | "n" | "t" | "r" | "b" | "f" | "u" hex_digit{0,4}
bool Scanner::string_escape(std::string& body, std::vector<LexError>& errors) {
  static constexpr struct {
    char written;
    char gives;
  } kEscapes[] = {{'\'', '\''}, {'"', '"'},  {'\\', '\\'}, {'n', '\n'},
                  {'t', '\t'},  {'r', '\r'}, {'b', '\b'},  {'f', '\f'}};
  for (const auto& e : kEscapes) {
    if (eat(e.written)) {
      body.push_back(e.gives);
      return true;
    }
  }
  return eat('u') && unicode_escape(body, errors);
}

// After "\u": up to four hexadecimal digits. Four give that code point;
// fewer give U+FFFD and a value error. A high surrogate written directly
// before a low one ("\ud83d\ude42") is the pair's one character, as in
// JSON; any other surrogate gives U+FFFD.
bool Scanner::unicode_escape(std::string& body, std::vector<LexError>& errors) {
  const size_t u_at = pos_ - 1;
  const size_t digits_start = pos_;
  while (pos_ - digits_start < 4) {
    if (at_end() || !is_hex_digit(static_cast<unsigned char>(text_[pos_]))) {
      fail(pos_, ExpectedItem::something_else());
      break;
    }
    ++pos_;
  }
  if (pos_ - digits_start < 4) {
    unicode::append_utf8(body, unicode::kReplacement);
    value_error(errors, u_at, pos_, kInvalidUnicodeLiteral);
    return true;
  }
  char32_t cp = hex4(digits_start);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (auto low = low_surrogate_escape(pos_)) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
      pos_ += 6;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = unicode::kReplacement;
  unicode::append_utf8(body, cp);
  return true;
}

char32_t Scanner::hex4(size_t at) const {
  char32_t cp = 0;
  for (size_t i = at; i < at + 4; ++i) cp = cp * 16 + hex_value(text_[i]);
  return cp;
}

// "\u" and four hexadecimal digits naming a low surrogate, at `at`.
std::optional<char32_t> Scanner::low_surrogate_escape(size_t at) const {
  if (text_.size() < at + 6 || text_[at] != '\\' || text_[at + 1] != 'u') return std::nullopt;
  for (size_t i = at + 2; i < at + 6; ++i)
    if (!is_hex_digit(static_cast<unsigned char>(text_[i]))) return std::nullopt;
  const char32_t cp = hex4(at + 2);
  if (cp < 0xDC00 || cp > 0xDFFF) return std::nullopt;
  return cp;
}

// backtick_name := "`" (any character but "`" | "``")* "`"
//
// A doubled backtick stands for one, so every name can be written.
bool Scanner::backtick_name(Token& out) {
  const size_t start = pos_;
  if (!eat('`')) return false;
  std::string name;
  while (!at_end()) {
    if (text_[pos_] == '`') {
      if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '`') break;
      name.push_back('`');
      pos_ += 2;
      continue;
    }
    const auto d = peek_char();
    append_char(name, text_, pos_, d);
    pos_ += d.len;
  }
  fail(pos_, ExpectedItem::something_else());
  if (!eat('`')) {
    pos_ = start;
    return false;
  }
  out = Token::make_text(TokenKind::Ident, std::move(name));
  return true;
}

// parameter := "$" name_char+
bool Scanner::parameter(Token& out) {
  const size_t start = pos_;
  if (!eat('$')) return false;
  if (!eat_class(is_name_char)) {
    pos_ = start;
    return false;
  }
  while (!at_end() && is_name_char(peek_char().cp)) pos_ += peek_char().len;
  fail(pos_, ExpectedItem::something_else());
  out = Token::make_text(TokenKind::Param, std::string(text_.substr(start + 1, pos_ - start - 1)));
  return true;
}

// identifier := identifier_start identifier_char*
bool Scanner::identifier(Token& out) {
  const size_t start = pos_;
  if (!eat_class(is_identifier_start)) return false;
  while (!at_end()) {
    const auto d = peek_char();
    if (!is_identifier_char(d.cp)) break;
    pos_ += d.len;
  }
  fail(pos_, ExpectedItem::something_else());
  out = Token::make_text(TokenKind::Ident, std::string(text_.substr(start, pos_ - start)));
  return true;
}

}  // namespace dadavid::cypher::lex
