// The text functions: left, right, substring, the trim family, split,
// replace, toUpper, toLower and reverse (which reverses lists too).
//
// Positions and lengths count characters (Unicode scalar values); no
// function splits one. Cuts are found on the UTF-8 bytes directly (a
// character starts at every byte that is no continuation byte), so nothing
// is decoded into a separate array. Case mapping is the full default
// mapping of the root locale (text/unicode_lower.h); white space is the
// Unicode White_Space property.
//
// Not here: size() of a string (list_functions.cpp), CONTAINS, STARTS WITH
// and ENDS WITH (operator_functions.cpp).
#include <algorithm>
#include <string>

#include "cypher/eval/functions/families.h"
#include "cypher/eval/functions/white_space.h"
#include "cypher/parser/unicode.h"
#include "cypher/value/runtime_value.h"
#include "cypher/value/utf8_chars.h"
#include "cypher/value/value_limits.h"
#include "text/unicode_lower.h"

namespace dadavid::cypher::fn {
namespace {

// left(s, n) and right(s, n) share their checks; `name` is "left" or
// "right" as the messages spell it.
struct EndTexts {
  std::string_view not_string, not_integer, negative;
};
constexpr EndTexts kLeftTexts = {"left() first argument must be a string",
                                 "left() second argument must be an integer",
                                 "left() length argument must not be negative"};
constexpr EndTexts kRightTexts = {"right() first argument must be a string",
                                  "right() second argument must be an integer",
                                  "right() length argument must not be negative"};

// The checks of left and right in their order: null first, then the
// string, then the length. Gives the length; none when the result is null.
Result<std::optional<uint64_t>, std::string> end_length(const Value& s, const Value& n,
                                                        const EndTexts& t) {
  if (s.is_null() || n.is_null()) return std::optional<uint64_t>{};
  if (!s.is_string()) return err(std::string(t.not_string));
  std::optional<int64_t> count = read_i64(n);
  if (!count) return err(std::string(t.not_integer));
  if (*count < 0) return err(std::string(t.negative));
  return std::optional<uint64_t>(static_cast<uint64_t>(*count));
}

// left(s, n): the first n characters of s (all of s when it is shorter).
// Null: s or n null gives null (before any kind check).
// Errors: "left() first argument must be a string", "left() second argument
// must be an integer" (floats and integers above 2^63-1 included), "left()
// length argument must not be negative".
EvalResult fn_left(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  Value n = DADAVID_TRY(args.eval(1));
  std::optional<uint64_t> count = DADAVID_TRY(end_length(s, n, kLeftTexts));
  if (!count) return Value();
  std::string_view text = s.as_string();
  return Value(text.substr(0, char_offset(text, *count)));
}

// right(s, n): the last n characters of s.
// Null and errors: as left(), with "right()" in the texts.
EvalResult fn_right(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  Value n = DADAVID_TRY(args.eval(1));
  std::optional<uint64_t> count = DADAVID_TRY(end_length(s, n, kRightTexts));
  if (!count) return Value();
  std::string_view text = s.as_string();
  size_t total = char_count(text);
  size_t skip = *count >= total ? 0 : total - *count;
  return Value(text.substr(char_offset(text, skip)));
}

// substring(s, start [, length]): the characters from position start (0
// based), at most length of them.
// Start: its integer value; a float, an integer above 2^63-1 or a negative
// value counts as 0. Length: its integer value, anything else counts as 0;
// 0 or less gives the empty string. start + length cannot wrap: both are
// below 2^63, so their sum fits an unsigned 64-bit count.
// Null: s not a string or start not a number gives null, and the length is
// then not evaluated; a null length gives null.
EvalResult fn_substring(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  Value start_v = DADAVID_TRY(args.eval(1));
  if (!s.is_string() || !start_v.is_number()) return Value();
  int64_t start_i = read_i64(start_v).value_or(0);
  uint64_t start = start_i < 0 ? 0 : static_cast<uint64_t>(start_i);
  std::string_view text = s.as_string();
  size_t from = char_offset(text, start);
  if (args.size() < 3) return Value(text.substr(from));
  Value length_v = DADAVID_TRY(args.eval(2));
  if (length_v.is_null()) return Value();
  int64_t length = read_i64(length_v).value_or(0);
  if (length <= 0) return Value(std::string_view());
  std::string_view rest = text.substr(from);
  return Value(rest.substr(0, char_offset(rest, static_cast<uint64_t>(length))));
}

// trim(s), ltrim(s), rtrim(s): s without the White_Space characters at both
// ends, at the start, at the end.
// Null: anything but a string, null included, gives null.
EvalResult trim_with(CallArgs& args, TrimSide side) {
  Value s = DADAVID_TRY(args.eval(0));
  if (!s.is_string()) return Value();
  std::string_view text = s.as_string();
  std::string_view kept = trim_white_space(text, side);
  if (kept.size() == text.size()) return s;
  return Value(kept);
}
EvalResult fn_trim(CallArgs& args) {
  return trim_with(args, TrimSide::Both);
}
EvalResult fn_ltrim(CallArgs& args) {
  return trim_with(args, TrimSide::Start);
}
EvalResult fn_rtrim(CallArgs& args) {
  return trim_with(args, TrimSide::End);
}

// Calls `piece(text)` for each piece of `s` between non-overlapping
// occurrences of `delimiter`, left to right, empty pieces included. An empty
// delimiter matches at every character boundary, the start and the end
// included, so "ab" gives "", "a", "b", "".
template <class Piece>
void for_each_piece(std::string_view s, std::string_view delimiter, Piece&& piece) {
  if (delimiter.empty()) {
    piece(std::string_view());
    for (size_t i = 0; i < s.size();) {
      size_t len = unicode::decode(s, i).len;
      piece(s.substr(i, len));
      i += len;
    }
    piece(std::string_view());
    return;
  }
  size_t from = 0;
  for (size_t at; (at = s.find(delimiter, from)) != std::string_view::npos;
       from = at + delimiter.size())
    piece(s.substr(from, at - from));
  piece(s.substr(from));
}

// split(s, delimiter): the list of the pieces of s between the occurrences
// of delimiter ('a,,b,' on ',' gives 'a', '', 'b', '').
// Null: unless both are strings, null.
EvalResult fn_split(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  Value delimiter = DADAVID_TRY(args.eval(1));
  if (!s.is_string() || !delimiter.is_string()) return Value();
  json::Items pieces;
  bool over = false;
  for_each_piece(s.as_string(), delimiter.as_string(), [&](std::string_view p) {
    over = over || pieces.size() == kMaxListElements;
    if (!over) pieces.emplace_back(p);
  });
  if (over) return err(list_limit_message());
  return Value::array(std::move(pieces));
}

// replace(s, search, replacement): s with every non-overlapping occurrence
// of search, found left to right, replaced; the replaced text is not
// searched again. An empty search matches at every character boundary.
// Null: unless all three are strings, null.
EvalResult fn_replace(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  Value search = DADAVID_TRY(args.eval(1));
  Value replacement = DADAVID_TRY(args.eval(2));
  if (!s.is_string() || !search.is_string() || !replacement.is_string()) return Value();
  std::string_view with = replacement.as_string();
  std::string out;
  out.reserve(s.as_string().size());
  bool first = true, over = false;
  for_each_piece(s.as_string(), search.as_string(), [&](std::string_view p) {
    over = over || out.size() + with.size() + p.size() > kMaxStringBytes;
    if (over) return;
    if (!first) out += with;
    first = false;
    out += p;
  });
  if (over) return err(string_limit_message());
  return Value(out);
}

// toUpper(s), toLower(s): s under the full default case mappings (the
// result may be longer: toUpper('straße') is 'STRASSE'; a capital sigma
// that ends a word lowers to 'ς').
// Null: anything but a string, null included, gives null.
EvalResult fn_toupper(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  if (!s.is_string()) return Value();
  return Value(text::unicode_upper(s.as_string()));
}
EvalResult fn_tolower(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  if (!s.is_string()) return Value();
  return Value(text::unicode_lower(s.as_string()));
}

// reverse(x): a string with its characters in reverse order, or a list with
// its elements in reverse order (the elements unchanged).
// Null: anything else, null included, gives null.
EvalResult fn_reverse(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_array()) {
    json::Items items(x.as_array().rbegin(), x.as_array().rend());
    return Value::array(std::move(items));
  }
  if (!x.is_string()) return Value();
  std::string_view text = x.as_string();
  std::string out;
  out.reserve(text.size());
  for (size_t end = text.size(); end > 0;) {
    size_t at = end - 1;
    while (at > 0 && is_utf8_continuation(text[at])) --at;
    out.append(text.substr(at, end - at));
    end = at;
  }
  return Value(out);
}

constexpr std::string_view kStringExactlyOne = "() requires exactly 1 argument";

constexpr FunctionEntry kStringEntries[] = {
    {"left", Arity::exactly(2, "left() requires exactly 2 arguments"), fn_left},
    {"ltrim", Arity::exactly_named(1, kStringExactlyOne), fn_ltrim},
    {"replace", Arity::exactly(3, "replace() requires exactly 3 arguments"), fn_replace},
    {"reverse", Arity::exactly(1, "reverse() requires exactly 1 argument"), fn_reverse},
    {"right", Arity::exactly(2, "right() requires exactly 2 arguments"), fn_right},
    {"rtrim", Arity::exactly_named(1, kStringExactlyOne), fn_rtrim},
    {"split", Arity::exactly(2, "split() requires exactly 2 arguments"), fn_split},
    {"substring", Arity::between(2, 3, "substring() requires 2 or 3 arguments"), fn_substring},
    {"tolower", Arity::exactly_named(1, kStringExactlyOne), fn_tolower},
    {"toupper", Arity::exactly_named(1, kStringExactlyOne), fn_toupper},
    {"trim", Arity::exactly_named(1, kStringExactlyOne), fn_trim},
};

}  // namespace

std::span<const FunctionEntry> string_functions() {
  return kStringEntries;
}

}  // namespace dadavid::cypher::fn
