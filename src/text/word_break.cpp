// UAX #29 word segmentation with one ICU break iterator per thread.
#include "text/word_break.h"

#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace dadavid::text {

namespace {

// The default word-boundary rules of UAX #29 (Unicode 15.0) in ICU's rule
// syntax. With "!!chain", a match may continue from its last character into
// the next rule, which lets each pair rule below join runs of any length.
// Rule WB4 (Extend, Format and ZWJ are ignored after anything but a line
// break) is the "$ExFm*" between the classes of each rule.
constexpr char16_t kWordRules[] =
    uR"(
!!chain;
!!quoted_literals_only;

$CR = [\p{Word_Break = CR}];
$LF = [\p{Word_Break = LF}];
$Newline = [\p{Word_Break = Newline}];
$Extend = [\p{Word_Break = Extend}];
$ZWJ = [\p{Word_Break = ZWJ}];
$Regional_Indicator = [\p{Word_Break = Regional_Indicator}];
$Format = [\p{Word_Break = Format}];
$Katakana = [\p{Word_Break = Katakana}];
$Hebrew_Letter = [\p{Word_Break = Hebrew_Letter}];
$ALetter = [\p{Word_Break = ALetter}];
$Single_Quote = [\p{Word_Break = Single_Quote}];
$Double_Quote = [\p{Word_Break = Double_Quote}];
$MidNumLet = [\p{Word_Break = MidNumLet}];
$MidLetter = [\p{Word_Break = MidLetter}];
$MidNum = [\p{Word_Break = MidNum}];
$Numeric = [\p{Word_Break = Numeric}];
$ExtendNumLet = [\p{Word_Break = ExtendNumLet}];
$WSegSpace = [\p{Word_Break = WSegSpace}];
$Extended_Pict = [\p{Extended_Pictographic}];

$AHLetter = [$ALetter $Hebrew_Letter];
$MidNumLetQ = [$MidNumLet $Single_Quote];
$ExFm = [$Extend $Format $ZWJ];

# WB3, WB3c, WB3d
$CR $LF;
$ZWJ $Extended_Pict;
$WSegSpace $WSegSpace;

# WB4: marks at the start of the text or after a line break stand alone;
# after anything else they join the character before them.
^$ExFm+;
[^$CR $LF $Newline $ExFm] $ExFm*;

# WB5 to WB7c: letters
$AHLetter $ExFm* $AHLetter;
$AHLetter $ExFm* ($MidLetter | $MidNumLetQ) $ExFm* $AHLetter;
$Hebrew_Letter $ExFm* $Single_Quote;
$Hebrew_Letter $ExFm* $Double_Quote $ExFm* $Hebrew_Letter;

# WB8 to WB12: numbers
$Numeric $ExFm* $Numeric;
$AHLetter $ExFm* $Numeric;
$Numeric $ExFm* $AHLetter;
$Numeric $ExFm* ($MidNum | $MidNumLetQ) $ExFm* $Numeric;

# WB13 to WB13b: katakana and connectors
$Katakana $ExFm* $Katakana;
[$AHLetter $Numeric $Katakana $ExtendNumLet] $ExFm* $ExtendNumLet;
$ExtendNumLet $ExFm* [$AHLetter $Numeric $Katakana];

# WB15, WB16: flags pair up; "^" stops a pair from chaining into the next.
^$Regional_Indicator $ExFm* $Regional_Indicator;

# WB999
.;
)";

// The rules are fixed text, so a failure to compile them is a defect of this
// file, not of any input; only memory can run out.
std::unique_ptr<icu::RuleBasedBreakIterator> compile_rules() {
  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  auto iterator = std::make_unique<icu::RuleBasedBreakIterator>(icu::UnicodeString(kWordRules),
                                                                parse_error, status);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "word break rules do not compile: %s at line %d\n", u_errorName(status),
                 static_cast<int>(parse_error.line));
    std::abort();
  }
  return iterator;
}

// Break iterators are not thread-safe; clone() of a const one is, so every
// thread clones its own from a prototype that is compiled once and never
// used for iterating.
icu::BreakIterator& thread_iterator() {
  static const std::unique_ptr<icu::RuleBasedBreakIterator> prototype = compile_rules();
  thread_local std::unique_ptr<icu::BreakIterator> iterator(prototype->clone());
  if (!iterator) throw std::bad_alloc();
  return *iterator;
}

// ICU reports boundaries as 32-bit offsets, so text of 1 GiB or more is
// segmented in pieces; see piece_end for where they are cut.
constexpr size_t kMaxPieceBytes = size_t{1} << 30;

// Calls `visit(start, end)` with the byte offsets of each segment of a piece
// shorter than 2 GiB.
template <class Visit>
void for_each_segment_of_piece(std::string_view utf8, Visit&& visit) {
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  icu::BreakIterator& iterator = thread_iterator();
  iterator.setText(&text, status);
  if (U_FAILURE(status)) {
    utext_close(&text);
    throw std::bad_alloc();  // opening a UText over a buffer fails only without memory
  }
  // For UTF-8 text ICU counts offsets in bytes.
  int32_t start = iterator.first();
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator.next()) {
    visit(static_cast<size_t>(start), static_cast<size_t>(end));
  }
  utext_close(&text);
}

template <class Visit>
void for_each_segment(std::string_view utf8, Visit&& visit) {
  size_t offset = 0;
  while (offset < utf8.size()) {
    std::string_view piece = utf8.substr(offset, piece_end(utf8.substr(offset), kMaxPieceBytes));
    for_each_segment_of_piece(
        piece, [&](size_t start, size_t end) { visit(offset + start, offset + end); });
    offset += piece.size();
  }
}

bool is_alphanumeric(UChar32 c) {
  constexpr uint32_t kNumberMask = U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK;
  return u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & kNumberMask) != 0;
}

bool has_alphanumeric(std::string_view segment) {
  const auto* s = reinterpret_cast<const uint8_t*>(segment.data());
  const auto length = static_cast<int64_t>(segment.size());
  for (int64_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && is_alphanumeric(c)) return true;
  }
  return false;
}

// The word-break classes that ASCII characters have, reduced to what the
// scanner needs: letters (ALetter), digits (Numeric) and "_" (ExtendNumLet)
// make up words, ". ' :" may join two letters (MidNumLet, Single_Quote,
// MidLetter) and ". ' , ;" two digits (MidNumLet, Single_Quote, MidNum).
// Every other ASCII character always stands alone or among spaces, and no
// ASCII character is Extend, Format or ZWJ, so WB4 never applies.
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_word_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

// WB6/WB7 and WB11/WB12: `mid` joins `before` and `after` into one word.
bool joins_across(char before, char mid, char after) {
  if (is_ascii_letter(before) && is_ascii_letter(after)) {
    return mid == '.' || mid == '\'' || mid == ':';
  }
  if (is_ascii_digit(before) && is_ascii_digit(after)) {
    return mid == '.' || mid == '\'' || mid == ',' || mid == ';';
  }
  return false;
}

bool is_ascii_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

size_t piece_end(std::string_view utf8, size_t limit) {
  if (utf8.size() <= limit) return utf8.size();
  // A boundary always follows a line feed (WB3a), and always lies between a
  // space and another ASCII character, since no rule joins a space to
  // anything but a space. Cutting there changes no segment.
  for (size_t k = limit; k > 0; --k) {
    char before = utf8[k - 1];
    char after = utf8[k];
    if (before == '\n') return k;
    if (before == ' ' && after != ' ' && static_cast<unsigned char>(after) < 0x80) return k;
  }
  // A gigabyte without a space or line break is no text anyone searches;
  // cut at a code point so that the result stays well defined.
  size_t k = limit;
  while (k > 0 && (static_cast<unsigned char>(utf8[k]) & 0xC0) == 0x80) --k;
  return k > 0 ? k : limit;
}

std::vector<size_t> word_boundaries(std::string_view utf8) {
  std::vector<size_t> boundaries{0};
  for_each_segment(utf8, [&](size_t, size_t end) { boundaries.push_back(end); });
  return boundaries;
}

std::vector<std::string_view> alphanumeric_words(std::string_view utf8) {
  // Segmenting is about a third of tokenizing through the break iterator;
  // most documents are ASCII once folded, and the scanner is far cheaper.
  return is_ascii_text(utf8) ? ascii_alphanumeric_words(utf8) : alphanumeric_words_by_rules(utf8);
}

std::vector<std::string_view> ascii_alphanumeric_words(std::string_view ascii) {
  std::vector<std::string_view> words;
  const size_t n = ascii.size();
  size_t i = 0;
  while (i < n) {
    if (!is_ascii_word_char(ascii[i])) {
      ++i;
      continue;
    }
    // A word starts at a letter, digit or "_" and runs while WB5 to WB13b
    // join the next character to it.
    const size_t start = i;
    bool alphanumeric = false;
    while (true) {
      const char c = ascii[i++];
      alphanumeric = alphanumeric || c != '_';
      if (i == n) break;
      if (is_ascii_word_char(ascii[i])) continue;
      if (i + 1 < n && joins_across(c, ascii[i], ascii[i + 1])) {
        ++i;
        continue;
      }
      break;
    }
    if (alphanumeric) words.push_back(ascii.substr(start, i - start));
  }
  return words;
}

std::vector<std::string_view> alphanumeric_words_by_rules(std::string_view utf8) {
  std::vector<std::string_view> words;
  for_each_segment(utf8, [&](size_t start, size_t end) {
    std::string_view segment = utf8.substr(start, end - start);
    if (has_alphanumeric(segment)) words.push_back(segment);
  });
  return words;
}

}  // namespace dadavid::text
