// The Latin-1 fold table, checked code point by code point against its
// grouped form, and the handling of everything outside it.
#include "text/fold.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <map>
#include <string>

namespace dadavid::text {
namespace {

std::string utf8_of(UChar32 c) {
  char buf[4];
  int32_t len = 0;
  [[maybe_unused]] UBool error = false;
  U8_APPEND(buf, len, 4, c, error);
  return std::string(buf, len);
}

TEST(Fold, Latin1TableByGroups) {
  std::map<UChar32, std::string> want;
  auto group = [&](UChar32 first, UChar32 last, const char* replacement) {
    for (UChar32 c = first; c <= last; ++c) want[c] = replacement;
  };
  group(0xC0, 0xC5, "a");
  group(0xE0, 0xE5, "a");
  group(0xC6, 0xC6, "ae");
  group(0xE6, 0xE6, "ae");
  group(0xC7, 0xC7, "c");
  group(0xE7, 0xE7, "c");
  group(0xC8, 0xCB, "e");
  group(0xE8, 0xEB, "e");
  group(0xCC, 0xCF, "i");
  group(0xEC, 0xEF, "i");
  group(0xD0, 0xD0, "d");
  group(0xF0, 0xF0, "d");
  group(0xD1, 0xD1, "n");
  group(0xF1, 0xF1, "n");
  group(0xD2, 0xD6, "o");
  group(0xD8, 0xD8, "o");
  group(0xF2, 0xF6, "o");
  group(0xF8, 0xF8, "o");
  group(0xD9, 0xDC, "u");
  group(0xF9, 0xFC, "u");
  group(0xDD, 0xDD, "y");
  group(0xFD, 0xFD, "y");
  group(0xFF, 0xFF, "y");
  group(0xDE, 0xDE, "th");
  group(0xFE, 0xFE, "th");
  group(0xDF, 0xDF, "ss");
  want[0xD7] = utf8_of(0xD7);  // × stays
  want[0xF7] = utf8_of(0xF7);  // ÷ stays
  ASSERT_EQ(want.size(), 64u);
  for (const auto& [c, replacement] : want) {
    EXPECT_EQ(fold(utf8_of(c)), replacement) << "U+" << std::hex << c;
  }
}

TEST(Fold, CharactersOutsideTheTableAreCopied) {
  for (UChar32 c : {0x41, 0x7F, 0xA0, 0xBF, 0x100, 0x141, 0x152, 0x153, 0x15F, 0x178, 0x1E9E,
                    0x20AC, 0x1F600}) {
    EXPECT_EQ(fold(utf8_of(c)), utf8_of(c)) << "U+" << std::hex << c;
  }
  // Replacements are lower-case even for capitals; other letters keep their case.
  EXPECT_EQ(fold("Les \xC3\x89l\xC3\xA8ves"), "Les eleves");
  EXPECT_EQ(fold("Stra\xC3\x9F"
                 "e"),
            "Strasse");
  EXPECT_EQ(fold(""), "");
}

TEST(Fold, IllFormedBytesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(fold("a\xFF"
                 "b"),
            "a" + fffd + "b");
  EXPECT_EQ(fold("\xC3"), fffd);  // truncated at the end
  EXPECT_EQ(fold("\xC3"
                 "A"),
            fffd + "A");                     // truncated before ASCII
  EXPECT_EQ(fold("\xC0\x80"), fffd + fffd);  // overlong NUL
  EXPECT_EQ(fold("\xE2\x82"), fffd);         // one maximal subpart, one U+FFFD
}

}  // namespace
}  // namespace dadavid::text
