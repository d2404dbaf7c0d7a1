// The six stop-word lists and their lookup.
#include "text/stop_words.h"

#include <array>
#include <unordered_set>

namespace dadavid::text {

namespace {

// Holds the stop words of six languages and answers whether a word is one of them. The arrays are
// the single source: stop_words hands out views of them, and is_stop_word builds one hash set per
// language from them on its first call. Both pick a language by language_index, so the order of
// kLists must match the language codes. The tokenizer asks after folding and lower-casing but
// before stemming, which is why the lists hold whole words such as "having" beside "have".
// Contractions match with the ASCII apostrophe only, since folding leaves U+2019 as it is.
constexpr std::array<std::string_view, 174> kEnglish{
    "a",          "about",   "above",     "after",   "again",    "against",   "all",    "am",
    "an",         "and",     "any",       "are",     "aren't",   "as",        "at",     "be",
    "because",    "been",    "before",    "being",   "below",    "between",   "both",   "but",
    "by",         "can't",   "cannot",    "could",   "couldn't", "did",       "didn't", "do",
    "does",       "doesn't", "doing",     "don't",   "down",     "during",    "each",   "few",
    "for",        "from",    "further",   "had",     "hadn't",   "has",       "hasn't", "have",
    "haven't",    "having",  "he",        "he'd",    "he'll",    "he's",      "her",    "here",
    "here's",     "hers",    "herself",   "him",     "himself",  "his",       "how",    "how's",
    "i",          "i'd",     "i'll",      "i'm",     "i've",     "if",        "in",     "into",
    "is",         "isn't",   "it",        "it's",    "its",      "itself",    "let's",  "me",
    "more",       "most",    "mustn't",   "my",      "myself",   "no",        "nor",    "not",
    "of",         "off",     "on",        "once",    "only",     "or",        "other",  "ought",
    "our",        "ours",    "ourselves", "out",     "over",     "own",       "same",   "shan't",
    "she",        "she'd",   "she'll",    "she's",   "should",   "shouldn't", "so",     "some",
    "such",       "than",    "that",      "that's",  "the",      "their",     "theirs", "them",
    "themselves", "then",    "there",     "there's", "these",    "they",      "they'd", "they'll",
    "they're",    "they've", "this",      "those",   "through",  "to",        "too",    "under",
    "until",      "up",      "very",      "was",     "wasn't",   "we",        "we'd",   "we'll",
    "we're",      "we've",   "were",      "weren't", "what",     "what's",    "when",   "when's",
    "where",      "where's", "which",     "while",   "who",      "who's",     "whom",   "why",
    "why's",      "with",    "won't",     "would",   "wouldn't", "you",       "you'd",  "you'll",
    "you're",     "you've",  "your",      "yours",   "yourself", "yourselves"};

// The size must equal the number of entries: too small does not compile, and too large fills the
// rest with empty strings. Unaccented entries also catch accented spellings, because folding comes
// first: "también" arrives as "tambien" and "está" as "esta".
constexpr std::array<std::string_view, 48> kSpanish{
    "el",    "la",       "los",      "las", "un",  "una", "unos",    "unas",  "y",    "o",
    "pero",  "si",       "de",       "del", "a",   "al",  "en",      "con",   "por",  "para",
    "como",  "es",       "esta",     "fue", "son", "sus", "mi",      "tu",    "su",   "nos",
    "me",    "te",       "se",       "lo",  "le",  "que", "este",    "aquel", "ella", "ellos",
    "ellas", "nosotros", "vosotros", "mis", "tus", "muy", "tambien", "donde"};

// Entries without accents do the matching here: "où" folds to "ou" and "dès" to "des", so both are
// dropped through those entries.
constexpr std::array<std::string_view, 48> kFrench{
    "le",  "la",  "les", "un",  "une",  "des",   "et",   "ou",    "mais", "si",   "de",    "du",
    "à",   "au",  "aux", "en",  "avec", "par",   "pour", "comme", "est",  "sont", "était", "été",
    "mon", "ton", "son", "mes", "tes",  "ses",   "nous", "vous",  "il",   "elle", "ils",   "elles",
    "se",  "y",   "que", "qui", "ce",   "cette", "dans", "sur",   "pas",  "plus", "très",  "donc"};

// "dass" covers the spelling "daß" as well, since folding turns ß into "ss".
constexpr std::array<std::string_view, 48> kGerman{
    "der",  "die",  "das",  "ein", "eine", "einer", "eines",   "einem", "einen", "und",
    "oder", "aber", "wenn", "von", "vom",  "zu",    "zum",     "zur",   "in",    "im",
    "mit",  "für",  "wie",  "ist", "sind", "war",   "gewesen", "mein",  "dein",  "sein",
    "ihr",  "wir",  "sie",  "es",  "er",   "sich",  "dass",    "was",   "wer",   "aus",
    "bei",  "nach", "um",   "am",  "an",   "als",   "auch",    "so"};

// "è" is still dropped, because it folds to "e", which is listed. The phrase "il mio" reaches the
// lookup as two words, and "il" and "mio" each have their own entry.
constexpr std::array<std::string_view, 48> kItalian{
    "il",     "la",     "i",     "gli", "le",    "un",     "uno", "una", "e",   "o",
    "ma",     "se",     "di",    "da",  "in",    "con",    "su",  "per", "tra", "fra",
    "come",   "è",      "sono",  "era", "stato", "il mio", "mio", "tuo", "suo", "nostro",
    "vostro", "loro",   "mi",    "ti",  "si",    "ci",     "vi",  "lo",  "che", "chi",
    "questo", "quello", "anche", "più", "non",   "perché", "ed",  "ad"};

// As in Italian, "é" is dropped through the entry "e", and "às" through "as".
constexpr std::array<std::string_view, 48> kPortuguese{
    "o",    "a",    "os",     "as",     "um",    "uma",  "uns",    "umas", "e",   "ou",
    "mas",  "se",   "de",     "do",     "da",    "dos",  "das",    "em",   "no",  "na",
    "nos",  "nas",  "com",    "por",    "para",  "como", "é",      "são",  "era", "foi",
    "meu",  "teu",  "seu",    "nosso",  "vosso", "me",   "te",     "lhe",  "que", "quem",
    "este", "esta", "aquele", "também", "mais",  "não",  "porque", "sem"};

// In code order, as language_index counts.
constexpr std::array<std::span<const std::string_view>, kLanguageCount> kLists{
    kEnglish, kSpanish, kFrench, kGerman, kItalian, kPortuguese,
};

using StopSet = std::unordered_set<std::string_view>;

}  // namespace

// The view points into a constant array with static storage, so it stays valid for the whole run
// and the caller frees nothing.
std::span<const std::string_view> stop_words(Language lang) {
  return kLists[language_index(lang)];
}

bool is_stop_word(Language lang, std::string_view lowered_word) {
  // Built once on first use and read-only afterwards, so threads share them.
  static const std::array<StopSet, kLanguageCount> sets = [] {
    // The sets store views into the constant arrays and copy no text, which holds because those
    // arrays outlive them. The language feature behind a function-local static makes concurrent
    // first callers wait until one of them has finished building.
    std::array<StopSet, kLanguageCount> built;
    // Set i comes from list i, so the index used for the lookup below fits both.
    for (size_t i = 0; i < kLists.size(); ++i) built[i] = {kLists[i].begin(), kLists[i].end()};
    return built;
  }();
  // The comparison is exact: "the" is found, "The" is not, and an empty word is in no list.
  // Looking up by view allocates no string, which matters as the tokenizer asks for nearly every
  // word.
  return sets[language_index(lang)].contains(lowered_word);
}

}  // namespace dadavid::text
