// Word segmentation by the default UAX #29 rules, including the places where
// ICU's own locale word iterator would differ, and the choice of words kept.
#include "text/word_break.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/utf8.h>

namespace dadavid::text {
namespace {

std::vector<std::string> segments(std::string_view text) {
  std::vector<size_t> b = word_boundaries(text);
  std::vector<std::string> out;
  for (size_t i = 1; i < b.size(); ++i) out.emplace_back(text.substr(b[i - 1], b[i] - b[i - 1]));
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : alphanumeric_words(text)) out.emplace_back(w);
  return out;
}

using Strings = std::vector<std::string>;

TEST(WordBreak, DefaultRules) {
  struct Case {
    std::string text;
    Strings want;
  };
  const Case cases[] = {
      {"", {}},
      {"can't stop", {"can't", " ", "stop"}},
      {"3.14", {"3.14"}},
      {"snake_case", {"snake_case"}},
      {"a.b", {"a.b"}},
      {"e.g.", {"e.g", "."}},
      {"x1.5y", {"x1.5y"}},
      {"1,000", {"1,000"}},
      {"1,000.", {"1,000", "."}},
      {"a,b", {"a", ",", "b"}},
      {"a.1", {"a", ".", "1"}},
      {"1'2", {"1'2"}},
      {"a..b", {"a", ".", ".", "b"}},
      {"  \t ", {"  ", "\t", " "}},
      {"\r\n\n", {"\r\n", "\n"}},
      // The default rules join letters across a colon; ICU's locale iterator
      // does not.
      {"a:b", {"a:b"}},
      {"1:2", {"1", ":", "2"}},
      // "@" is no letter under the default rules (ICU's iterator treats it as one).
      {"me@x.org", {"me", "@", "x.org"}},
      // Combining marks stay with their base; after a line break they stand alone.
      {"a\xCC\x88"
       "b",
       {"a\xCC\x88"
        "b"}},
      {"\n\xCC\x88"
       "a",
       {"\n", "\xCC\x88", "a"}},
      // No dictionaries: ideographs and hiragana are one word each, katakana
      // runs join, and Thai letters stand alone.
      {"\xE6\x97\xA5\xE6\x9C\xAC", {"\xE6\x97\xA5", "\xE6\x9C\xAC"}},
      {"\xE3\x81\xB2\xE3\x82\x89", {"\xE3\x81\xB2", "\xE3\x82\x89"}},
      {"\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",
       {"\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A"}},
      {"\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", {"\xE0\xB9\x84", "\xE0\xB8\x97", "\xE0\xB8\xA2"}},
      // Hebrew letters around a double quote form one word.
      {"\xD7\x90\"\xD7\x91", {"\xD7\x90\"\xD7\x91"}},
      // Emoji: a ZWJ sequence is one segment, flags pair up.
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
       {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"}},
      {"\xF0\x9F\x87\xB3\xF0\x9F\x87\xB4\xF0\x9F\x87\xB8",
       {"\xF0\x9F\x87\xB3\xF0\x9F\x87\xB4", "\xF0\x9F\x87\xB8"}},
      // U+2019 is a mid-word punctuation like the ASCII apostrophe.
      {"l\xE2\x80\x99"
       "eau",
       {"l\xE2\x80\x99"
        "eau"}},
      // An ill-formed byte reads as U+FFFD and stands alone.
      {"ab\xFF"
       "cd",
       {"ab", "\xFF", "cd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(segments(c.text), c.want) << c.text;
}

TEST(WordBreak, KeepsSegmentsWithALetterOrNumber) {
  struct Case {
    std::string text;
    Strings want;
  };
  const Case cases[] = {
      {"", {}},
      {" ... !? -- ", {}},
      {"__ _a a_ _", {"_a", "a_"}},
      {"2 \xC3\x97 3 \xC3\xB7 4", {"2", "3", "4"}},  // × and ÷ are symbols
      {"\xC2\xBD \xE2\x85\xAB \xD9\xA3", {"\xC2\xBD", "\xE2\x85\xAB", "\xD9\xA3"}},  // No, Nl, Nd
      {"\xF0\x9F\x99\x82 \xE2\x80\x94 $", {}},                                       // emoji, dash
      {"\xCC\x88", {}},                    // a lone combining mark is not alphabetic
      {"\xE0\xB8\x81", {"\xE0\xB8\x81"}},  // Thai letter
      {"The cats can't run.", {"The", "cats", "can't", "run"}},
  };
  for (const auto& c : cases) EXPECT_EQ(words(c.text), c.want) << c.text;
}

// The ASCII scanner must give exactly the break iterator's words. Random
// strings drawn mostly from the characters that take part in the rules
// reach every pair and triple of classes many times over.
TEST(WordBreak, AsciiShortcutMatchesTheRules) {
  const std::string common = "aZx09 _.,;:'\"";
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<size_t> length(0, 24);
  std::uniform_int_distribution<size_t> pick_common(0, common.size() - 1);
  std::uniform_int_distribution<size_t> pick_any(0, all.size() - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    for (size_t i = length(rng); i > 0; --i) {
      text.push_back(percent(rng) < 85 ? common[pick_common(rng)] : all[pick_any(rng)]);
    }
    ASSERT_EQ(ascii_alphanumeric_words(text), alphanumeric_words_by_rules(text))
        << "round " << round << ": \"" << text << "\"";
  }
}

TEST(WordBreak, AsciiShortcutMatchesTheRulesOnTheTableCases) {
  for (std::string_view text :
       {"can't stop", "3.14", "snake_case", "a.b", "e.g.", "x1.5y", "1,000",
        "1,000.",     "a:b",  "1:2",        "a.1", "1'2",  "_a_",   "__",
        "a_.b",       "1_.2", "a'",         "'a",  "a..b", "1;2;3", "a;b"}) {
    EXPECT_EQ(ascii_alphanumeric_words(text), alphanumeric_words_by_rules(text)) << text;
  }
}

TEST(WordBreak, PiecesEndWhereABoundaryIsCertain) {
  EXPECT_EQ(piece_end("abc def", 100), 7u);  // fits whole
  EXPECT_EQ(piece_end("abc def", 6), 4u);    // between the space and "d"
  EXPECT_EQ(piece_end("ab\ncd", 4), 3u);     // after the line feed
  EXPECT_EQ(piece_end("ab  cd", 5), 4u);     // not between the two spaces
  // Without a certain boundary the cut still falls on a code point.
  EXPECT_EQ(piece_end("abcdef", 4), 4u);
  EXPECT_EQ(piece_end("\xC3\xA9\xC3\xA9", 3), 2u);
}

// The Unicode conformance file (WordBreakTest.txt of the Unicode version ICU
// implements) is not part of the repository: Debian's unicode-data, which
// the bootstrap installs, ships it. DADAVID_WORD_BREAK_TEST names another copy.
TEST(WordBreak, UnicodeConformanceFile) {
  const char* path = std::getenv("DADAVID_WORD_BREAK_TEST");
  if (path == nullptr) path = "/usr/share/unicode/auxiliary/WordBreakTest.txt";
  if (!std::ifstream(path)) GTEST_SKIP() << path << " is not installed";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  int cases = 0;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string text;
    std::vector<size_t> want;
    for (std::string field; fields >> field;) {
      if (field == "\xC3\xB7") {  // ÷ marks a boundary, × none
        want.push_back(text.size());
      } else if (field != "\xC3\x97") {
        char buf[4];
        int32_t len = 0;
        [[maybe_unused]] UBool error = false;
        U8_APPEND(buf, len, 4, static_cast<UChar32>(std::stoul(field, nullptr, 16)), error);
        text.append(buf, len);
      }
    }
    if (want.empty()) continue;
    ++cases;
    EXPECT_EQ(word_boundaries(text), want) << line;
  }
  EXPECT_GT(cases, 1000);
}

}  // namespace
}  // namespace dadavid::text
