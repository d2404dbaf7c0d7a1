// Splitting and typing of CSV cells.
#include "io/csv_values.h"

#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/white_space.h"
#include "io/csv_writer.h"
#include "json/reader.h"
#include "json/value_depth.h"

namespace dadavid::io {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ascii_ci(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string_view without_sign(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return s;
}

// A decimal integer within the range the store holds (-2^63 to 2^64 - 1),
// or false (also when out of range). Unsigned values above 2^63 - 1 are
// integers too: a store's unsigned integers must read back as themselves.
bool parse_integer(std::string_view s, json::Value& out) {
  bool negative = !s.empty() && s.front() == '-';
  std::string_view digits = without_sign(s);
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  if (negative) {
    if (v > uint64_t{1} << 63) return false;
    out = json::Value(static_cast<long long>(0 - v));  // two's complement; -2^63 included
    return true;
  }
  out = json::Value(static_cast<unsigned long long>(v));
  return true;
}

// Digits with an optional '.' (at least one digit in all), then an optional
// exponent.
bool is_decimal_float(std::string_view s) {
  s = without_sign(s);
  size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

bool is_non_finite_word(std::string_view s) {
  s = without_sign(s);
  return equals_ascii_ci(s, "inf") || equals_ascii_ci(s, "infinity") || equals_ascii_ci(s, "nan");
}

// The C locale, so that the process locale cannot change the decimal point.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// A float text already checked by `is_decimal_float`; null when the value is
// not finite (overflow included), underflow reads as the nearest float.
json::Value float_value(std::string_view s) {
  std::string text(s);
  double d = strtod_l(text.c_str(), nullptr, c_locale());
  if (!std::isfinite(d)) return json::Value();
  return json::Value(d);
}

bool looks_like_json(std::string_view s) {
  return s.size() >= 2 &&
         ((s.front() == '{' && s.back() == '}') || (s.front() == '[' && s.back() == ']'));
}

// A quoted text that is the JSON string literal of a string which would
// otherwise not read back as itself (csv_writer.h): that string.
std::optional<json::Value> escaped_string(std::string_view t) {
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::nullopt;
  auto parsed = json::read_json(t);
  if (!parsed.ok() || !parsed->is_string() || !csv_string_needs_escape(parsed->as_string()))
    return std::nullopt;
  return std::move(parsed).value();
}

// A bracketed text as JSON, else the text as a string.
Result<json::Value, std::string> json_or_string(std::string_view t) {
  auto parsed = DADAVID_TRY(csv_json_text(t));
  if (parsed) return std::move(*parsed);
  return json::Value(t);
}

}  // namespace

void CsvSplitter::feed(std::string_view piece) {
  if (fresh_) {
    count_ = 0;
    state_ = State::Start;
    text_.clear();
    fresh_ = false;
  }
  const std::string_view delimiter = delimiter_.empty() ? std::string_view(",") : delimiter_;
  const char first = delimiter.front();
  const size_t n = piece.size();
  // The next delimiter at or after `from`, or `n`. Cells are short: a plain
  // loop beats a library search for the one-byte delimiters of most files.
  auto next_delimiter = [&](size_t from) {
    if (delimiter.size() == 1) {
      while (from < n && piece[from] != first) ++from;
      return from;
    }
    size_t d = piece.find(delimiter, from);
    return d == std::string_view::npos ? n : d;
  };
  for (size_t i = 0; i < n;) {
    if (state_ == State::InQuotes) {
      size_t q = piece.find('"', i);
      if (q == std::string_view::npos) {
        text_.append(piece.substr(i));
        return;
      }
      text_.append(piece.substr(i, q - i));
      if (q + 1 < n && piece[q + 1] == '"') {
        text_.push_back('"');
        i = q + 2;
      } else {
        state_ = State::AfterQuotes;
        i = q + 1;
      }
      continue;
    }
    if (state_ == State::Start) {
      if (piece[i] == '"') {
        state_ = State::InQuotes;
        ++i;
        continue;
      }
      if (piece[i] == first && piece.compare(i, delimiter.size(), delimiter) == 0) {
        end_field();
        i += delimiter.size();
        continue;
      }
      if (size_t space = white_space_detail::space_at(piece, i)) {
        text_.append(piece.substr(i, space));
        i += space;
        continue;
      }
      state_ = State::Unquoted;
    }
    // Unquoted, or after the closing quote: quotes are text up to the
    // delimiter.
    size_t d = next_delimiter(i);
    if (d == n) {
      text_.append(piece.substr(i));
      return;
    }
    end_field(piece.substr(i, d - i));
    i = d + delimiter.size();
  }
}

void CsvSplitter::finish() {
  if (fresh_) feed({});
  end_field();
  fields_->resize(count_);
  fresh_ = true;
}

// Ends the current field, whose text is what was kept so far followed by
// `tail`: unquoted text is trimmed. A field that lies whole in `tail` (the
// common unquoted cell) goes straight into its place.
void CsvSplitter::end_field(std::string_view tail) {
  if (count_ == fields_->size()) fields_->emplace_back();
  CsvField& f = (*fields_)[count_++];
  const bool quoted = state_ == State::InQuotes || state_ == State::AfterQuotes;
  if (quoted) {
    text_.append(tail);
    f.text.swap(text_);
  } else {
    if (!text_.empty()) {
      text_.append(tail);
      tail = text_;
    }
    std::string_view t = trim_unicode_white_space(tail);
    f.text.assign(t.data(), t.size());
  }
  f.quoted = quoted;
  text_.clear();
  state_ = State::Start;
}

void csv_split_line(std::string_view record, std::string_view delimiter,
                    std::vector<CsvField>& out) {
  CsvSplitter splitter(delimiter, out);
  splitter.feed(record);
  splitter.finish();
}

std::vector<CsvField> csv_split_line(std::string_view record, std::string_view delimiter) {
  std::vector<CsvField> out;
  csv_split_line(record, delimiter, out);
  return out;
}

Result<std::optional<json::Value>, std::string> csv_json_text(std::string_view text) {
  if (!looks_like_json(text)) return std::optional<json::Value>();
  // The cell's value sits inside the row's property map.
  auto parsed = json::read_json(text, {.max_depth = json::kMaxValueDepth - 1});
  if (parsed.ok()) return std::optional<json::Value>(std::move(parsed).value());
  if (parsed.error().too_deep)
    return err("value nested too deep: " + json::value_depth_limit_text());
  return std::optional<json::Value>();
}

Result<json::Value, std::string> csv_cell_value(const CsvField& field) {
  std::string_view t = field.text;
  if (field.quoted) {
    if (looks_like_json(t)) return json_or_string(t);
    if (auto escaped = escaped_string(t)) return std::move(*escaped);
    return json::Value(t);
  }
  if (t.empty()) return json::Value();
  json::Value v;
  if (parse_integer(t, v)) return v;
  if (is_decimal_float(t)) return float_value(t);
  if (is_non_finite_word(t)) return json::Value();
  if (equals_ascii_ci(t, "true")) return json::Value(true);
  if (equals_ascii_ci(t, "false")) return json::Value(false);
  if (looks_like_json(t)) return json_or_string(t);
  return json::Value(t);
}

}  // namespace dadavid::io
