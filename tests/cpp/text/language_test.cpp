// Language codes, names and the parse of user-given language names.
#include "text/language.h"

#include <gtest/gtest.h>

#include <string>

namespace dadavid::text {
namespace {

// Reading a stored language cannot fail: an empty value, a zero byte and bytes beyond the last
// code, such as 7 and 255, all give English.
TEST(Language, StoredByteReadsFirstByteAndDefaultsToEnglish) {
  struct Case {
    std::string stored;
    Language want;
  };
  // The zero byte is built with an explicit length, since a "\0" literal converted to std::string
  // would stop at the terminator and repeat the empty case.
  const Case cases[] = {
      {"", Language::English},        {std::string(1, '\0'), Language::English},
      {"\x01", Language::English},    {"\x02", Language::Spanish},
      {"\x03", Language::French},     {"\x04", Language::German},
      {"\x05", Language::Italian},    {"\x06", Language::Portuguese},
      {"\x07", Language::English},    {"\xFF", Language::English},
      {"\x03\x02", Language::French},  // bytes after the first are ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_from_stored(c.stored), c.want) << "stored byte count " << c.stored.size();
  }
}

// The codes are spelled out as numbers because they are also the stored bytes: renumbering the
// enum would make existing values read as another language.
TEST(Language, CodesNamesAndParseAgree) {
  struct Case {
    Language lang;
    uint8_t code;
    std::string_view type_name;
    std::string_view lower_name;
  };
  const Case cases[] = {
      {Language::English, 1, "English", "english"},
      {Language::Spanish, 2, "Spanish", "spanish"},
      {Language::French, 3, "French", "french"},
      {Language::German, 4, "German", "german"},
      {Language::Italian, 5, "Italian", "italian"},
      {Language::Portuguese, 6, "Portuguese", "portuguese"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint8_t>(c.lang), c.code);
    EXPECT_EQ(language_type_name(c.lang), c.type_name);
    EXPECT_EQ(language_lower_name(c.lang), c.lower_name);
    // Closes the circle for each language: its code, written as a single byte, must read back as
    // the same enum value.
    EXPECT_EQ(language_from_stored(std::string(1, static_cast<char>(c.code))), c.lang);
    // The capitalized type name is parsed here, so this relies on the parser ignoring case.
    auto parsed = parse_language_name(c.type_name);
    ASSERT_TRUE(parsed.ok()) << c.type_name;
    EXPECT_EQ(*parsed, c.lang);
  }
}

// Capitals inside a word are lowered as well, not just the first letter, so "PortuGUESE" is
// matched as "portuguese".
TEST(Language, ParseLowerCasesFully) {
  auto upper = parse_language_name("ENGLISH");
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(*upper, Language::English);
  auto mixed = parse_language_name("PortuGUESE");
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(*mixed, Language::Portuguese);
}

TEST(Language, ParseRejectsOtherNamesQuotingTheLoweredName) {
  struct Case {
    std::string_view name;
    std::string_view lowered;
  };
  const Case cases[] = {
      {"Klingon", "klingon"},
      {"", ""},
      {" english", " english"},  // no trimming
      {"en", "en"},
      {"porter", "porter"},  // a stemmer name, not a language name
      // Full lower-casing turns İ into i + U+0307, so this is not "italian";
      // the simple one-to-one mapping would have accepted it.
      {"\xC4\xB0TALIAN", "i\xCC\x87talian"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_language_name(c.name);
    // Stops the test if a name is accepted, since error() is read next and a successful parse has
    // none to compare.
    ASSERT_FALSE(parsed.ok()) << c.name;
    // The whole message is compared, including the order of the list, so adding a language or
    // rewording the error means changing this text too.
    EXPECT_EQ(parsed.error(),
              "unknown language '" + std::string(c.lowered) +
                  "' (expected one of: english, spanish, french, german, italian, portuguese)");
  }
}

}  // namespace
}  // namespace dadavid::text
