// Hex notation for the byte strings of the MessagePack and record tests:
// expected bytes are written "92 90 91 cc 80", and failures print the same way.
#pragma once

#include <string>
#include <string_view>

namespace dadavid::core::testing {

// Pairs of hex digits; spaces between them are ignored.
inline std::string unhex(std::string_view text) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1])));
    ++i;
  }
  return out;
}

inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

}  // namespace dadavid::core::testing
