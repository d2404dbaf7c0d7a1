// The Latin-1 fold table and the folding pass.
#include "text/fold.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace dadavid::text {

namespace {

// Replacements of U+00C0..U+00FF, indexed by code point - 0xC0; an empty
// entry keeps the character (× and ÷).
constexpr std::array<std::string_view, 64> kFoldTable{
    // U+00C0 À Á Â Ã Ä Å Æ Ç
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    // U+00C8 È É Ê Ë Ì Í Î Ï
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00D0 Ð Ñ Ò Ó Ô Õ Ö ×
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "",
    // U+00D8 Ø Ù Ú Û Ü Ý Þ ß
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "ss",
    // U+00E0 à á â ã ä å æ ç
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    // U+00E8 è é ê ë ì í î ï
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00F0 ð ñ ò ó ô õ ö ÷
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "",
    // U+00F8 ø ù ú û ü ý þ ÿ
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "y",
};

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string fold(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int64_t>(utf8.size());
  int64_t i = 0;
  while (i < length) {
    if (s[i] < 0x80) {  // ASCII is the common case and never folds
      out.push_back(static_cast<char>(s[i++]));
      continue;
    }
    int64_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out.append(kReplacementChar);
    } else if (c >= 0xC0 && c <= 0xFF && !kFoldTable[c - 0xC0].empty()) {
      out.append(kFoldTable[c - 0xC0]);
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace dadavid::text
