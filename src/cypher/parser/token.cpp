// Token names, copies and the debug text that syntax errors quote.
#include "cypher/parser/token.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "cypher/parser/unicode.h"

namespace dadavid::cypher {
namespace {

// Gives tokens their names, their equality and the debug text that error messages quote.
// write_token_debug puts the kind's name first and, for kinds with a payload, adds it in
// parentheses, sending floats through write_float_debug and text through write_quoted_debug. Names
// are looked up by the enum's numeric value, so this table must keep the declaration order of
// TokenKind. The writers append to the caller's string without clearing it.
constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "Integer", "Float", "Str",     "Param",   "Ident",  "Eq",     "Ne",     "Lt",
    "Gt",      "Le",    "Ge",      "RegexEq", "Arrow",  "LArrow", "Plus",   "Minus",
    "Star",    "Slash", "Percent", "Caret",   "Dot",    "DotDot", "Comma",  "Colon",
    "Semi",    "Pipe",  "LParen",  "RParen",  "LBrace", "RBrace", "LBrack", "RBrack",
};

void append_hex_escape(char32_t cp, std::string& out) {
  // The longest result is eight hex digits, four characters around them and the terminator, 13
  // bytes in all, so nothing is cut off.
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string_view token_kind_name(TokenKind kind) noexcept {
  return kKindNames[static_cast<size_t>(kind)];
}

bool operator==(const Token& a, const Token& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TokenKind::Integer:
      return a.integer == b.integer;
    case TokenKind::Float:
      // Comparing bits keeps 0.0 and -0.0 apart and makes a NaN equal to one with the same bits,
      // unlike == on doubles.
      return std::bit_cast<uint64_t>(a.number) == std::bit_cast<uint64_t>(b.number);
    case TokenKind::Str:
    case TokenKind::Param:
    case TokenKind::Ident:
      return a.text == b.text;
    default:
      return true;
  }
}

Token clone_token(const Token& t) {
  return t;
}

void write_float_debug(double v, std::string& out) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // signbit also sees the sign of negative zero, which v < 0 would miss, so -0.0 prints as "-0.0".
  // From here on v is a magnitude.
  if (std::signbit(v)) {
    out.push_back('-');
    v = -v;
  }
  if (v == 0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits, read back out of the scientific form.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  // from_chars takes a leading minus but no plus, so the plus is skipped: "1e+16" gives 16 and
  // "1.5e-07" gives -7.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp10);
  if (v >= 1e-4 && v < 1e16) {
    if (exp10 >= 0) {
      // For 1200 the digits are "12" and int_len is 4, so two zeros are added and the text is
      // "1200.0". For 12.5 the digits are "125" and int_len is 2, giving "12.5".
      const auto int_len = static_cast<size_t>(exp10) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      // For 0.0015 the exponent is -3, so two zeros come before the digits "15".
      out.append(static_cast<size_t>(-exp10 - 1), '0');
      out += digits;
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  // Printing the parsed number drops the zero padding of the scientific form, so e-07 becomes e-7.
  out += std::to_string(exp10);
}

void write_quoted_debug(std::string_view s, std::string& out) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const auto [cp, len] = unicode::decode(s, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        // ASCII is settled by range alone, so control characters and 0x7F are escaped. A combining
        // character is escaped because it would otherwise attach to the character before it.
        if (cp < 0x80 ? (cp >= 0x20 && cp < 0x7F)
                      : (unicode::is_printable(cp) && !unicode::is_grapheme_extend(cp))) {
          unicode::append_utf8(out, cp);
        } else {
          append_hex_escape(cp, out);
        }
    }
    i += len;
  }
  out.push_back('"');
}

void write_token_debug(const Token& t, std::string& out) {
  out += token_kind_name(t.kind);
  switch (t.kind) {
    case TokenKind::Integer:
      out.push_back('(');
      out += std::to_string(t.integer);
      out.push_back(')');
      break;
    case TokenKind::Float:
      out.push_back('(');
      write_float_debug(t.number, out);
      out.push_back(')');
      break;
    case TokenKind::Str:
    case TokenKind::Param:
    case TokenKind::Ident:
      out.push_back('(');
      write_quoted_debug(t.text, out);
      out.push_back(')');
      break;
    default:
      break;
  }
}

std::string token_debug_text(const Token& t) {
  std::string out;
  write_token_debug(t, out);
  return out;
}

}  // namespace dadavid::cypher
