// Unicode White_Space (U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) and trimming of
// UTF-8 text by it. The 25 code points are few enough to keep here rather
// than ask a Unicode library.
#pragma once

#include <cstddef>
#include <string_view>

namespace dadavid {

inline bool is_unicode_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

namespace white_space_detail {

// The length of the White_Space character that begins at s[i], or 0. Only
// the few byte patterns of the property are recognised, so invalid UTF-8
// never counts as space.
inline size_t space_at(std::string_view s, size_t i) noexcept {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20 ? 1 : 0;
  auto byte = [&](size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  if (c == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
  if (c == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
  if (c == 0xE2) {
    unsigned b1 = byte(1), b2 = byte(2);
    if (b1 == 0x80)
      return (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80 ? 3 : 0;
    if (b1 == 0x81) return b2 == 0x9F ? 3 : 0;
    return 0;
  }
  if (c == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
  return 0;
}

}  // namespace white_space_detail

// `s` without White_Space characters at its start.
inline std::string_view trim_leading_unicode_white_space(std::string_view s) noexcept {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = white_space_detail::space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  return s.substr(begin);
}

// `s` without White_Space characters at either end.
inline std::string_view trim_unicode_white_space(std::string_view s) noexcept {
  s = trim_leading_unicode_white_space(s);
  size_t end = s.size();
  while (end > 0) {
    // A White_Space character is at most 3 bytes long.
    size_t start = end - 1;
    while (start > 0 && end - start < 3 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    size_t n = white_space_detail::space_at(s, start);
    if (n == 0 || start + n != end) break;
    end = start;
  }
  return s.substr(0, end);
}

}  // namespace dadavid
