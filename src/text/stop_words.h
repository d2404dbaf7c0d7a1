// The stop-word list of each language: words a full-text index never stores.
//
// The lists are part of the stored index format and are compared byte for
// byte with words that have already been folded and lower-cased. Entries with
// a Latin-1 letter (French "très", German "für", ...) or a space (Italian
// "il mio") can therefore never match; they stay in the lists as they are,
// since removing them would not change any stored term and adding their folded
// forms would.
#pragma once

#include <span>
#include <string_view>

#include "text/language.h"

namespace dadavid::text {

// The language's list, each entry once, in its stored order.
std::span<const std::string_view> stop_words(Language lang);

// True when `lowered_word` equals an entry of the language's list exactly.
bool is_stop_word(Language lang, std::string_view lowered_word);

}  // namespace dadavid::text
