/*
 * Walks a pattern and a text in step, sharing one text position that the digit readers move
 * forward. Matching is greedy and never steps back: a field that took too many digits makes a
 * later one fail or leaves odd values for the caller's range checks. The two 32-bit readers stand
 * apart from this and judge a whole string at once.
 */
#include "cypher/temporal/text_pattern.h"

#include <limits>

#include "cypher/temporal/white_space.h"

namespace dadavid::cypher::temporal {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads up to `max_digits` digits (at least one) at `pos`.
std::optional<int64_t> take_digits(std::string_view text, size_t& pos, size_t max_digits) {
  int64_t v = 0;
  size_t start = pos;
  while (pos < text.size() && pos - start < max_digits && is_digit(text[pos])) {
    // A number beyond 64 bits gives none instead of wrapping; only signed years are long enough to
    // get here.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, text[pos] - '0', &v))
      return std::nullopt;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return v;
}

// A year field: 1-4 digits, or a sign and any number of digits.
std::optional<int64_t> take_year(std::string_view text, size_t& pos) {
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    bool neg = text[pos++] == '-';
    // With no width limit, a signed year swallows all digits that follow: "+20150721" under
    // "%Y%m%d" leaves nothing for the month and fails.
    auto v = take_digits(text, pos, std::numeric_limits<size_t>::max());
    if (!v) return std::nullopt;
    return neg ? -*v : *v;
  }
  return take_digits(text, pos, 4);
}

// The optional fraction: "." and one or more digits, nine of them kept.
bool take_fraction(std::string_view text, size_t& pos, int64_t& nanos) {
  if (pos >= text.size() || text[pos] != '.') return true;
  size_t start = ++pos;
  int64_t v = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    // Digits after the ninth are consumed but dropped, so the text can still match to its end.
    if (pos - start < 9) v = v * 10 + (text[pos] - '0');
    ++pos;
  }
  size_t digits = pos - start;
  if (digits == 0) return false;
  // Scales short fractions to nanoseconds: ".5" gives 5, then eight steps make it 500,000,000.
  for (size_t k = digits; k < 9; ++k) v *= 10;
  nanos = v;
  return true;
}

std::optional<int64_t> read_small(std::string_view s, bool allow_minus) {
  size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so v stays small enough that the next step cannot overflow,
    // however long the input.
    if (v > (int64_t{1} << 32)) return std::nullopt;
  }
  if (neg) v = -v;
  int64_t lo = allow_minus ? std::numeric_limits<int32_t>::min() : 0;
  int64_t hi =
      allow_minus ? std::numeric_limits<int32_t>::max() : std::numeric_limits<uint32_t>::max();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace

// The pattern must be well formed, with a code after each "%". On false, `out` may hold the fields
// read so far.
bool match_pattern(std::string_view pattern, std::string_view text, PatternFields& out) {
  out = PatternFields{};
  size_t pos = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%') {
      if (pos >= text.size() || text[pos] != pattern[p]) return false;
      ++pos;
      continue;
    }
    char code = pattern[++p];
    if (code == '.') {  // "%.f"
      ++p;
      if (!take_fraction(text, pos, out.nanos)) return false;
      continue;
    }
    // White space directly before a numeric field is skipped.
    pos = text.size() - trim_leading_white_space(text.substr(pos)).size();
    std::optional<int64_t> v;
    // "930" under "%H%M" reads hour 93 and minute 0, which matches here and is left to the caller
    // to reject.
    switch (code) {
      case 'Y':
      case 'G':
        v = take_year(text, pos);
        break;
      case 'j':
        v = take_digits(text, pos, 3);
        break;
      case 'u':
        v = take_digits(text, pos, 1);
        break;
      default:
        v = take_digits(text, pos, 2);
        break;
    }
    if (!v) return false;
    switch (code) {
      case 'Y':
        out.year = v;
        break;
      case 'G':
        out.week_year = v;
        break;
      case 'm':
        out.month = v;
        break;
      case 'd':
        out.day = v;
        break;
      case 'j':
        out.ordinal = v;
        break;
      case 'V':
        out.week = v;
        break;
      case 'u':
        out.weekday = v;
        break;
      case 'H':
        out.hour = v;
        break;
      case 'M':
        out.minute = v;
        break;
      case 'S':
        out.second = v;
        break;
    }
  }
  // Leftover text, even trailing white space, is a mismatch.
  return pos == text.size();
}

std::optional<int64_t> read_signed32(std::string_view s) {
  return read_small(s, true);
}
std::optional<int64_t> read_unsigned32(std::string_view s) {
  return read_small(s, false);
}

}  // namespace dadavid::cypher::temporal
