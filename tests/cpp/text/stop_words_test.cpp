// The stop-word lists: their sizes, their spelling, and the exact-byte test.
#include "text/stop_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/unicode_lower.h"

namespace dadavid::text {
namespace {

// Checks the lists from stop_words against the lookup is_stop_word in six languages. The first
// test walks each list and feeds its entries back to the lookup, and the second probes the lookup
// with fixed strings, near misses included. The lookup normalises nothing, so a caller must
// lower-case a word before asking.
TEST(StopWords, EachListHasItsSizeWithEveryEntryOnceInLowerCase) {
  struct Case {
    Language lang;
    size_t size;
  };
  const Case cases[] = {
      {Language::English, 174}, {Language::Spanish, 48}, {Language::French, 48},
      {Language::German, 48},   {Language::Italian, 48}, {Language::Portuguese, 48},
  };
  for (const auto& c : cases) {
    auto words = stop_words(c.lang);
    // The set drops repeats: a list of 48 with one duplicate gives 47 here and fails the second
    // size check.
    std::set<std::string_view> distinct(words.begin(), words.end());
    EXPECT_EQ(words.size(), c.size) << language_lower_name(c.lang);
    EXPECT_EQ(distinct.size(), c.size) << language_lower_name(c.lang);
    for (std::string_view w : words) {
      EXPECT_FALSE(w.empty());
      // An entry with a capital could never match lower-cased text.
      EXPECT_EQ(unicode_lower(w), w);
      EXPECT_EQ(w.find("\xE2\x80\x99"), std::string_view::npos) << w;  // ’ is never used
      EXPECT_TRUE(is_stop_word(c.lang, w)) << w;
    }
  }
}

TEST(StopWords, ComparisonIsByteExactAndPerLanguage) {
  EXPECT_TRUE(is_stop_word(Language::English, "can't"));
  EXPECT_FALSE(is_stop_word(Language::English, "can\xE2\x80\x99t"));  // typographic apostrophe
  EXPECT_FALSE(is_stop_word(Language::English, "The"));
  // Nothing is trimmed, so one trailing space is enough to miss.
  EXPECT_FALSE(is_stop_word(Language::English, "the "));
  EXPECT_FALSE(is_stop_word(Language::English, ""));
  EXPECT_TRUE(is_stop_word(Language::English, "yourselves"));
  EXPECT_FALSE(is_stop_word(Language::English, "les"));
  EXPECT_TRUE(is_stop_word(Language::French, "les"));
  EXPECT_TRUE(is_stop_word(Language::French, "tr\xC3\xA8s"));  // stored with its accent
  EXPECT_FALSE(is_stop_word(Language::French, "tres"));        // the folded form is not
  // Stored without its accent, unlike the French entry above.
  EXPECT_TRUE(is_stop_word(Language::Spanish, "tambien"));
  EXPECT_TRUE(is_stop_word(Language::German, "f\xC3\xBCr"));
  // An entry may contain a space; the whole string is compared as one.
  EXPECT_TRUE(is_stop_word(Language::Italian, "il mio"));
  EXPECT_TRUE(is_stop_word(Language::Portuguese, "n\xC3\xA3o"));
  EXPECT_FALSE(is_stop_word(Language::Portuguese, "nao"));
}

}  // namespace
}  // namespace dadavid::text
