// Full Unicode default case mappings, the one lower- and upper-casing of the
// system: the tokenizer lower-cases words with it, option names (languages,
// metrics, strategies) are lower-cased with it before they are compared, and
// the query functions toLower and toUpper are these two.
//
// The mapping is the root-locale one, never the process locale, so a Turkish
// or Lithuanian environment cannot change stored terms: "I" always becomes
// "i", and "İ" becomes "i" followed by U+0307.
#pragma once

#include <string>
#include <string_view>

namespace dadavid::text {

// Lower-cases UTF-8 text with the full (one-to-many) default mappings,
// including final sigma. Ill-formed UTF-8 sequences become U+FFFD.
std::string unicode_lower(std::string_view utf8);
// Upper-cases with the full default mappings: "ß" becomes "SS", "ŉ" becomes
// "ʼN". Ill-formed UTF-8 sequences become U+FFFD.
std::string unicode_upper(std::string_view utf8);

}  // namespace dadavid::text
