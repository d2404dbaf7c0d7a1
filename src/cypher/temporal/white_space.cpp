#include "cypher/temporal/white_space.h"

#include <cstdint>

namespace dadavid::cypher::temporal {

namespace {

// Decodes the code point starting at byte i; length 0 for an invalid
// sequence, which is never white space.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 0;
    return 0;
  }
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      len = 0;
      return 0;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  len = n;
  return cp;
}

// Start of the code point that ends at byte `end` (exclusive).
size_t start_of_last(std::string_view s, size_t end) {
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_leading_white_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    char32_t cp = decode_at(s, i, len);
    if (len == 0 || !is_white_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_white_space(std::string_view s) {
  s = trim_leading_white_space(s);
  size_t end = s.size();
  while (end > 0) {
    size_t start = start_of_last(s, end);
    size_t len;
    char32_t cp = decode_at(s, start, len);
    if (len != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

}  // namespace dadavid::cypher::temporal
