// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above
// U+10FFFF), shared by every reader of stored or incoming text.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace dadavid {

// Describes the first invalid sequence, or nothing when `s` is valid UTF-8.
inline std::optional<std::string> utf8_error(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    if (i + 1 >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    if (p[i + 1] < lo || p[i + 1] > hi)
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    for (size_t k = 2; k < len; ++k) {
      if (i + k >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      if ((p[i + k] & 0xC0) != 0x80)
        return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " +
               std::to_string(i);
    }
    i += len;
  }
  return std::nullopt;
}

inline bool is_valid_utf8(std::string_view s) noexcept {
  // Runs of ASCII, the common case for keys and values, go 8 bytes at a time.
  size_t i = 0;
  while (i + 8 <= s.size()) {
    uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    if (chunk & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i == s.size() || !utf8_error(s.substr(i));
}

}  // namespace dadavid
