// The tokenizer end to end: the fixed order of its steps, every language's
// stop words and stemmer, the term length limit, bad input and threads.
#include "text/tokenizer.h"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace dadavid::text {
namespace {

using Terms = std::map<std::string, uint32_t>;

Terms terms(std::string_view text, Language lang) {
  TermCounts counts = tokenize(text, lang);
  return Terms(counts.begin(), counts.end());
}

struct Case {
  std::string text;
  Language lang;
  Terms want;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(terms(c.text, c.lang), c.want) << language_lower_name(c.lang) << ": " << c.text;
  }
}

TEST(Tokenize, StepsInTheirFixedOrder) {
  expect_cases({
      {"", Language::English, {}},
      {"  ... , ! ? -- ", Language::English, {}},
      {"The cats can't run", Language::English, {{"cat", 1}, {"run", 1}}},
      // Stop words are tested after lower-casing.
      {"THE Cats CAN'T Run", Language::English, {{"cat", 1}, {"run", 1}}},
      // Folding comes first: "les" is a stop word, "Eleves" is stemmed.
      {"Les \xC3\x89l\xC3\xA8ves", Language::French, {{"elev", 1}}},
      // The stop word "très" is stored with its accent, so its folded form
      // is an ordinary word.
      {"tr\xC3\xA8s", Language::French, {{"tre", 1}}},
      {"Stra\xC3\x9F"
       "e",
       Language::German,
       {{"strass", 1}}},
      // Œ is outside the fold table: lower-cased, then stemmed.
      {"\xC5\x92uvre", Language::French, {{"\xC5\x93uvr", 1}}},
      {"\xC5\x92uvre", Language::English, {{"\xC5\x93uvr", 1}}},
      // Ÿ is not folded; lower-casing it gives ÿ, which then stays. A ÿ in
      // the text itself is folded to y.
      {"\xC5\xB8 \xC3\xBF", Language::English, {{"\xC3\xBF", 1}, {"y", 1}}},
      {"2 \xC3\x97 3 \xC3\xB7 4", Language::English, {{"2", 1}, {"3", 1}, {"4", 1}}},
      {"2024", Language::English, {{"2024", 1}}},
      {"3.14 snake_case e.g. 1,000",
       Language::English,
       {{"3.14", 1}, {"snake_cas", 1}, {"e.g", 1}, {"1,000", 1}}},
      {"run running runs", Language::English, {{"run", 3}}},
      // Ill-formed bytes read as U+FFFD, a symbol between two words.
      {"caf\xFF"
       "bar \xC3",
       Language::English,
       {{"caf", 1}, {"bar", 1}}},
  });
}

// Entries with a Latin-1 letter or a space can never match, since words
// reach the lists folded and a word has no space.
TEST(Tokenize, AccentedStopWordsAreIndexed) {
  expect_cases({
      {"il mio libro", Language::Italian, {{"libr", 1}}},
      {"pi\xC3\xB9 perch\xC3\xA9", Language::Italian, {{"piu", 1}, {"perc", 1}}},
      // "è" folds to "e", which happens to be a stop word of its own.
      {"\xC3\xA8", Language::Italian, {}},
      {"n\xC3\xA3o s\xC3\xA3o", Language::Portuguese, {{"nao", 1}, {"sao", 1}}},
      {"f\xC3\xBCr", Language::German, {{"fur", 1}}},
      {"\xC3\xA9t\xC3\xA9", Language::French, {{"ete", 1}}},
  });
}

TEST(Tokenize, EachLanguageHasItsStopWordsAndStemmer) {
  expect_cases({
      // Porter2, not the original Porter algorithm (which gives "gener").
      {"generously the", Language::English, {{"generous", 1}}},
      {"los ni\xC3\xB1os corriendo en bibliotecas",
       Language::Spanish,
       {{"nin", 1}, {"corr", 1}, {"bibliotec", 1}}},
      {"le chat continuellement", Language::French, {{"chat", 1}, {"continuel", 1}}},
      {"die Katzen und H\xC3\xA4user", Language::German, {{"katz", 1}, {"haus", 1}}},
      {"il gattini abbandonata", Language::Italian, {{"gattin", 1}, {"abbandon", 1}}},
      {"os gatinhos correndo", Language::Portuguese, {{"gatinh", 1}, {"corr", 1}}},
      // A word is a stop word only in its own language.
      {"los", Language::English, {{"los", 1}}},
      {"the", Language::Spanish, {{"the", 1}}},
  });
}

TEST(Tokenize, StemsLongerThan480BytesAreDropped) {
  const std::string x480(480, 'x');
  const std::string x481(481, 'x');
  // 481 bytes whose stem loses the plural s: the limit applies to the stem.
  const std::string plural = "a" + std::string(479, 'x') + "s";
  const std::string plural_stem = "a" + std::string(479, 'x');
  expect_cases({
      {x480, Language::English, {{x480, 1}}},
      {x481 + " run", Language::English, {{"run", 1}}},
      {plural, Language::English, {{plural_stem, 1}}},
      {std::string(100000, 'y') + " run", Language::English, {{"run", 1}}},
  });
}

TEST(Tokenize, SameInputSameTerms) {
  const std::string text =
      "Der schnelle braune Fuchs springt \xC3\xBC"
      "ber den faulen Hund; "
      "l'\xC3\xA9l\xC3\xA8ve \xC3\xA9tudie 3.14 fois, \xE6\x97\xA5\xE6\x9C\xAC 42.";
  for (Language lang : {Language::English, Language::Spanish, Language::French, Language::German,
                        Language::Italian, Language::Portuguese}) {
    const Terms first = terms(text, lang);
    EXPECT_FALSE(first.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(terms(text, lang), first);
  }
}

// Whatever bytes arrive, the result is the same each time and holds only
// well-formed terms within the length limit.
TEST(Tokenize, ArbitraryBytesGiveWellFormedTerms) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> length(0, 64);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (size_t i = length(rng); i > 0; --i) text.push_back(static_cast<char>(byte(rng)));
    const auto lang = static_cast<Language>(1 + round % 6);
    const Terms first = terms(text, lang);
    ASSERT_EQ(terms(text, lang), first);
    for (const auto& [term, count] : first) {
      EXPECT_GE(count, 1u);
      EXPECT_FALSE(term.empty());
      EXPECT_LE(term.size(), kMaxTermBytes);
      int32_t i = 0;
      const auto n = static_cast<int32_t>(term.size());
      while (i < n) {
        UChar32 c;
        U8_NEXT(term.data(), i, n, c);
        ASSERT_GE(c, 0) << "ill-formed term from round " << round;
      }
    }
  }
}

// Stemmers and break iterators are per thread; threads that tokenize at the
// same time, in all languages, must see exactly the single-threaded result.
TEST(Tokenize, ConcurrentThreadsAgree) {
  const std::vector<std::string> texts = {
      "The quick brown foxes were jumping over the lazy dogs' kennels",
      "Les \xC3\xA9l\xC3\xA8ves \xC3\xA9taient tr\xC3\xA8s contents de leurs r\xC3\xA9sultats",
      "Die Stra\xC3\x9F"
      "en und H\xC3\xA4user der gro\xC3\x9F"
      "en St\xC3\xA4"
      "dte",
      "Los ni\xC3\xB1os corr\xC3\xAD"
      "an por las bibliotecas municipales",
      "I bambini correvano nelle biblioteche comunali pi\xC3\xB9 grandi",
      "As crian\xC3\xA7"
      "as corriam pelas bibliotecas municipais",
  };
  const Language langs[] = {Language::English, Language::French,  Language::German,
                            Language::Spanish, Language::Italian, Language::Portuguese};
  std::vector<TermCounts> want;
  for (const auto& t : texts) {
    for (Language lang : langs) want.push_back(tokenize(t, lang));
  }
  constexpr int kThreads = 8;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        size_t i = 0;
        for (const auto& text : texts) {
          // Each thread walks the languages in its own order, so stemmers
          // of different languages are in use at the same moment.
          for (size_t k = 0; k < std::size(langs); ++k) {
            size_t l = (k + t) % std::size(langs);
            if (tokenize(text, langs[l]) != want[i + l]) ++mismatches[t];
          }
          i += std::size(langs);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace dadavid::text
