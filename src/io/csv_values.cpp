// Splitting and typing of CSV cells.
#include "io/csv_values.h"

#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/white_space.h"
#include "io/csv_writer.h"
#include "json/reader.h"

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

json::Value json_or_string(std::string_view s) {
  auto parsed = json::read_json(s);
  if (parsed.ok()) return std::move(parsed).value();
  return json::Value(s);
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

// Ends the current field: unquoted text is trimmed.
void end_field(std::vector<CsvField>& out, size_t& count, std::string& text, bool quoted) {
  if (count == out.size()) out.emplace_back();
  CsvField& f = out[count++];
  if (quoted) {
    f.text.swap(text);
  } else {
    std::string_view t = trim_unicode_white_space(text);
    f.text.assign(t.data(), t.size());
  }
  f.quoted = quoted;
  text.clear();
}

}  // namespace

void csv_split_line(std::string_view record, std::string_view delimiter,
                    std::vector<CsvField>& out) {
  size_t count = 0;
  std::string text;
  bool in_quotes = false, quoted = false;
  const size_t n = record.size();
  const char first = delimiter.empty() ? ',' : delimiter.front();
  for (size_t i = 0; i < n;) {
    char c = record[i];
    if (c == '"') {
      if (in_quotes && i + 1 < n && record[i + 1] == '"') {
        text.push_back('"');
        i += 2;
      } else {
        in_quotes = !in_quotes;
        quoted = true;
        ++i;
      }
      continue;
    }
    if (!in_quotes && c == first && record.compare(i, delimiter.size(), delimiter) == 0) {
      end_field(out, count, text, quoted);
      quoted = false;
      i += delimiter.size();
      continue;
    }
    // A run of ordinary bytes at once.
    size_t j = i + 1;
    while (j < n && record[j] != '"' && (in_quotes || record[j] != first)) ++j;
    text.append(record.data() + i, j - i);
    i = j;
  }
  end_field(out, count, text, quoted);
  out.resize(count);
}

std::vector<CsvField> csv_split_line(std::string_view record, std::string_view delimiter) {
  std::vector<CsvField> out;
  csv_split_line(record, delimiter, out);
  return out;
}

json::Value csv_cell_value(const CsvField& field) {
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

json::Value csv_row(const std::vector<CsvField>& fields, const std::vector<std::string>& names) {
  json::Members members;
  members.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    members.push_back({names[i], i < fields.size() ? csv_cell_value(fields[i]) : json::Value()});
  return json::Value::object(std::move(members));
}

}  // namespace dadavid::io
