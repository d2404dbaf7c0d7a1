// Word segmentation by the default word-boundary rules of Unicode (UAX #29),
// the second step of tokenizing.
//
// The rules are run by an ICU rule-based break iterator built from our own
// copy of the default rules, not by ICU's locale word iterator: that one
// tailors the defaults (":" does not join letters, "@" counts as a letter)
// and cuts Chinese, Japanese, Thai, Khmer, Lao and Burmese text with
// dictionaries whose data changes between ICU releases. Stored postings are
// removed by re-tokenizing the stored text, so segmentation must depend on
// nothing but the Unicode character properties.
//
// Not here: what is done with a word (tokenizer.h).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace dadavid::text {

// Byte offsets of all word boundaries of UTF-8 text, in ascending order: 0,
// every boundary inside, and the text's size (only 0 for empty text). An
// ill-formed byte counts as U+FFFD.
std::vector<size_t> word_boundaries(std::string_view utf8);

// The word segments that contain at least one alphanumeric character (Unicode
// Alphabetic, or general category Nd, Nl or No), in text order, as views into
// `utf8`. Segments of spaces, punctuation, symbols or underscores alone are
// left out. Pure ASCII text takes a shortcut that gives the same words.
std::vector<std::string_view> alphanumeric_words(std::string_view utf8);

// The two ways alphanumeric_words can take, exposed so that tests can hold
// them against each other: the break iterator, for any text, and the ASCII
// scanner, for text of bytes below 0x80 only.
std::vector<std::string_view> alphanumeric_words_by_rules(std::string_view utf8);
std::vector<std::string_view> ascii_alphanumeric_words(std::string_view ascii);

// Where to end the first piece of `utf8` when the segmenter has to work in
// pieces of at most `limit` bytes (ICU counts in 32 bits): the whole text if
// it fits, else the last offset up to `limit` at which a word boundary is
// certain (after a line feed, or between a space and another ASCII
// character). Only a piece with no such place is cut at the last code point
// boundary instead. Exposed for tests.
size_t piece_end(std::string_view utf8, size_t limit);

}  // namespace dadavid::text
