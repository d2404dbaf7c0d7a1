// Full Unicode lower- and upper-casing: one-to-many mappings, final sigma,
// and independence from the process locale.
#include "text/unicode_lower.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>

namespace dadavid::text {
namespace {

TEST(UnicodeLower, FullDefaultMappings) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"ASCII Only 123_!", "ascii only 123_!"},
      {"\xC4\xB0", "i\xCC\x87"},         // İ -> i + combining dot above
      {"\xC5\xB8", "\xC3\xBF"},          // Ÿ -> ÿ
      {"\xC5\x92UVRE", "\xC5\x93uvre"},  // Œ -> œ
      {"\xE1\xBA\x9E", "\xC3\x9F"},      // ẞ -> ß
      {"\xE2\x84\xAA", "k"},             // KELVIN SIGN -> k
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
       "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},  // МОСКВА
      // ΟΔΟΣ: the closing sigma becomes final ς, the inner one σ.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ: sigma at the start is σ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.want) << c.in;
}

TEST(UnicodeLower, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(unicode_lower("A\xFF"
                          "B"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(unicode_lower("\xC3"), "\xEF\xBF\xBD");  // truncated sequence
  EXPECT_EQ(unicode_lower("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

// Only the root mapping may apply: under a Turkish default locale a
// locale-sensitive lower-casing would turn I into dotless ı.
TEST(UnicodeLower, IgnoresTheProcessLocale) {
  const std::string saved = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::string lowered = unicode_lower("I\xC4\xB0");  // I, İ (not ASCII-only)
  uloc_setDefault(saved.c_str(), &status);
  EXPECT_EQ(lowered, "ii\xCC\x87");
}

TEST(UnicodeUpper, FullDefaultMappings) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"ascii Only 123_!", "ASCII ONLY 123_!"},
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},                               // ß -> SS
      {"\xEF\xAC\x81", "FI"},                    // ﬁ ligature -> FI
      {"\xC5\x89", "\xCA\xBCN"},                 // ŉ -> ʼN
      {"\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3"},  // ς σ -> Σ Σ
      {"i\xC4\xB1",
       "I"
       "I"},                                     // i and dotless ı
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret, outside the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_upper(c.in), c.want) << c.in;
  EXPECT_EQ(unicode_upper("a\xFF"), "A\xEF\xBF\xBD");
}

TEST(UnicodeUpper, IgnoresTheProcessLocale) {
  const std::string saved = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::string uppered = unicode_upper("i\xC3\xA9");  // i, é (not ASCII-only)
  uloc_setDefault(saved.c_str(), &status);
  EXPECT_EQ(uppered, "I\xC3\x89");
}

}  // namespace
}  // namespace dadavid::text
