// Trimming of Unicode White_Space (U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), shared by
// the trim functions and the number conversions, which trim before reading.
#pragma once

#include <cstdint>
#include <string_view>

#include "cypher/parser/unicode.h"
#include "cypher/value/utf8_chars.h"

namespace dadavid::cypher::fn {

enum class TrimSide : uint8_t { Both, Start, End };

inline std::string_view trim_white_space(std::string_view s, TrimSide side = TrimSide::Both) {
  if (side != TrimSide::End) {
    while (!s.empty()) {
      unicode::Decoded d = unicode::decode(s, 0);
      if (!unicode::is_white_space(d.cp)) break;
      s.remove_prefix(d.len);
    }
  }
  if (side != TrimSide::Start) {
    while (!s.empty()) {
      size_t at = s.size() - 1;
      while (at > 0 && is_utf8_continuation(s[at])) --at;
      if (!unicode::is_white_space(unicode::decode(s, at).cp)) break;
      s.remove_suffix(s.size() - at);
    }
  }
  return s;
}

}  // namespace dadavid::cypher::fn
