// The full-text tokenizer: one text and language in, its counted terms out.
//
// Every producer of terms uses it: indexing a document, removing it again
// (which re-tokenizes the stored text to find the postings to delete) and
// text queries. Its output is therefore part of the stored format and must be
// the same in every run: it depends only on the text, the language, the fold
// table, the stop-word lists, the Unicode properties and the Snowball
// algorithms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/language.h"

namespace dadavid::text {

// Term to number of occurrences (at least 1). The order means nothing.
using TermCounts = std::unordered_map<std::string, uint32_t>;

// A term is at most this many bytes, so a postings key (8 bytes of ids plus
// the term) stays well inside the storage's 511-byte key limit.
inline constexpr size_t kMaxTermBytes = 480;

// Folds the Latin-1 letters, splits the text into UAX #29 words, keeps the
// words with a letter or digit, lower-cases them, drops the language's stop
// words, stems the rest with the language's Snowball stemmer, drops stems
// longer than kMaxTermBytes and counts the stems. Pure and safe to call from
// any number of threads at once; ill-formed UTF-8 reads as U+FFFD.
TermCounts tokenize(std::string_view text, Language lang);

}  // namespace dadavid::text
