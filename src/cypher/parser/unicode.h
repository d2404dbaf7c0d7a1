// The few Unicode facts the Cypher lexer and the token debug text need:
// decoding and encoding UTF-8 one character at a time, and the character
// classes White_Space, Alphabetic, numeric (Nd, Nl, No), Grapheme_Extend and
// printable. ASCII is answered inline; everything else asks ICU.
//
// Invalid UTF-8 decodes as U+FFFD one byte long, so a scan always advances
// and a malformed byte belongs to no class but "other character".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dadavid::cypher::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t cp;
  uint32_t len;  // bytes taken, at least 1
};

// Decodes the character starting at `s[i]`; requires i < s.size().
Decoded decode(std::string_view s, size_t i) noexcept;

void append_utf8(std::string& out, char32_t cp);

bool is_white_space(char32_t cp) noexcept;
// Non-ASCII only: the lexer handles ASCII itself.
bool is_alphabetic(char32_t cp) noexcept;
bool is_numeric(char32_t cp) noexcept;  // general category Nd, Nl or No
bool is_grapheme_extend(char32_t cp) noexcept;
// Not printable: control, format, line and paragraph separators, space
// separators other than U+0020, surrogates, private use and unassigned.
bool is_printable(char32_t cp) noexcept;

}  // namespace dadavid::cypher::unicode
