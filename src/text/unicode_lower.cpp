// Full Unicode lower- and upper-casing through ICU.
#include "text/unicode_lower.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <new>

namespace dadavid::text {

namespace {

// ICU lengths are 32-bit, so longer text is lowered in pieces cut at code
// point boundaries. Only final sigma looks past a character, and only a Σ at
// a cut can be affected; the cuts are at fixed offsets, so the result stays
// deterministic.
constexpr size_t kPieceBytes = size_t{1} << 24;

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// ICU reports failures here only for buffers it was given too small, which the
// sizes below rule out; what remains is running out of memory.
void check(UErrorCode status) {
  if (U_FAILURE(status)) throw std::bad_alloc();
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');  // never more UTF-16 units than UTF-8 bytes
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  check(status);
  out.resize(len);
  return out;
}

using CaseMapFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string map_utf16(CaseMapFn map, const std::u16string& in) {
  // Full mappings can lengthen a string (İ and ß give two units): when the
  // first buffer is short, ICU says how long the result is and a second call
  // fits.
  std::u16string out(in.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = map(out.data(), static_cast<int32_t>(out.size()), in.data(),
                    static_cast<int32_t>(in.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(len);
    status = U_ZERO_ERROR;
    len = map(out.data(), static_cast<int32_t>(out.size()), in.data(),
              static_cast<int32_t>(in.size()), "", &status);
  }
  check(status);
  out.resize(len);
  return out;
}

void append_utf8(const std::u16string& in, std::string& out) {
  size_t start = out.size();
  out.resize(start + in.size() * 3);  // one UTF-16 unit never needs more than 3 bytes
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data() + start, static_cast<int32_t>(in.size() * 3), &len, in.data(),
                     static_cast<int32_t>(in.size()), 0xFFFD, nullptr, &status);
  check(status);
  out.resize(start + len);
}

// In the root locale no ASCII character has a special mapping, so plain ASCII
// case mapping is the full mapping; most words take this path.
std::string ascii_map(std::string_view s, char from, char to) {
  std::string out(s);
  for (char& c : out) {
    if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
  }
  return out;
}

// Final sigma is the only rule that looks past a character, and only within
// a piece; see kPieceBytes.
std::string map_case(CaseMapFn map, std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    size_t cut = std::min(utf8.size(), kPieceBytes);
    // Back off over at most three continuation bytes to the start of a code
    // point; an ill-formed run of more stays cut and becomes U+FFFD anyway.
    for (int i = 0; i < 3 && cut < utf8.size() && is_continuation_byte(utf8[cut]); ++i) --cut;
    append_utf8(map_utf16(map, to_utf16(utf8.substr(0, cut))), out);
    utf8.remove_prefix(cut);
  }
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_map(utf8, 'A', 'a');
  return map_case(u_strToLower, utf8);
}

std::string unicode_upper(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_map(utf8, 'a', 'A');
  return map_case(u_strToUpper, utf8);
}

}  // namespace dadavid::text
