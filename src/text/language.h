// The stemming language of a full-text index: its one-byte code as stored in
// the index definition, its two text forms, and the parse of a user-given
// language name.
//
// Not here: what a language changes in tokenizing (stop_words.h, stemmer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dadavid::text {

// The values are the stored bytes; never renumber them.
enum class Language : uint8_t {
  English = 1,
  Spanish = 2,
  French = 3,
  German = 4,
  Italian = 5,
  Portuguese = 6,
};

inline constexpr size_t kLanguageCount = 6;

// The language's position 0..5 in code order, for per-language tables. A
// value outside the six codes can only come from a cast and counts as
// English, as it does when read from storage.
constexpr size_t language_index(Language lang) {
  auto code = static_cast<size_t>(lang);
  return code >= 1 && code <= kLanguageCount ? code - 1 : 0;
}

// Reads the language byte of a stored index definition. Only the first byte
// counts; an empty value, 0 or a byte above 6 reads as English, so a damaged
// or future definition still tokenizes the way old ones did.
Language language_from_stored(std::string_view value);

// "English", "Spanish", ...: the variant's own name.
std::string_view language_type_name(Language lang);

// "english", "spanish", ...: the name in index listings and user options. It is
// also the Snowball algorithm name of the language's stemmer.
std::string_view language_lower_name(Language lang);

// Accepts exactly the six lower-case names after full Unicode lower-casing of
// `name`; the error text quotes the lower-cased name.
Result<Language, std::string> parse_language_name(std::string_view name);

}  // namespace dadavid::text
