// Characters of UTF-8 text: positions and lengths in Unicode scalar values,
// as every text function of the query language counts them. Values hold
// valid UTF-8, so a character starts at every byte that is not a
// continuation byte (10xxxxxx) and no cut between two characters splits one.
#pragma once

#include <cstddef>
#include <string_view>

namespace dadavid::cypher {

inline bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The number of characters.
inline size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !is_utf8_continuation(c);
  return n;
}

// The byte offset where character `k` begins; the text's length when it has
// `k` characters or fewer.
inline size_t char_offset(std::string_view s, size_t k) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (is_utf8_continuation(s[i])) continue;
    if (seen == k) return i;
    ++seen;
  }
  return s.size();
}

// Characters [from, to) (both clamped to the length; empty when from >= to).
inline std::string_view char_slice(std::string_view s, size_t from, size_t to) {
  if (from >= to) return {};
  size_t b = char_offset(s, from);
  size_t e = b + char_offset(s.substr(b), to - from);
  return s.substr(b, e - b);
}

}  // namespace dadavid::cypher
