// Language codes and names.
#include "text/language.h"

#include <array>

#include "text/unicode_lower.h"

namespace dadavid::text {

namespace {

// Translates between a language's enum value, its stored byte and its names. One table serves both
// name directions: the getters index it by code, and parsing scans it for a lower-cased name.
// Reading a stored byte cannot fail, while an unknown name gives an error.
struct LanguageNames {
  Language lang;
  std::string_view type_name;
  std::string_view lower_name;
};

// Rows must follow code order, because names_of finds them by position: German is code 4, index 3,
// the fourth row.
constexpr std::array<LanguageNames, kLanguageCount> kLanguages{{
    {Language::English, "English", "english"},
    {Language::Spanish, "Spanish", "spanish"},
    {Language::French, "French", "french"},
    {Language::German, "German", "german"},
    {Language::Italian, "Italian", "italian"},
    {Language::Portuguese, "Portuguese", "portuguese"},
}};

const LanguageNames& names_of(Language lang) {
  return kLanguages[language_index(lang)];
}

}  // namespace

Language language_from_stored(std::string_view value) {
  if (value.empty()) return Language::English;
  // Unsigned, so a byte such as 0xE9 compares as 233 and not as a negative number.
  auto code = static_cast<uint8_t>(value[0]);
  if (code < 1 || code > kLanguageCount) return Language::English;
  return static_cast<Language>(code);
}

std::string_view language_type_name(Language lang) {
  return names_of(lang).type_name;
}

std::string_view language_lower_name(Language lang) {
  return names_of(lang).lower_name;
}

Result<Language, std::string> parse_language_name(std::string_view name) {
  std::string lowered = unicode_lower(name);
  for (const auto& entry : kLanguages) {
    if (lowered == entry.lower_name) return entry.lang;
  }
  return err("unknown language '" + lowered +
             "' (expected one of: english, spanish, french, german, italian, portuguese)");
}

}  // namespace dadavid::text
