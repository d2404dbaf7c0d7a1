// Snowball stemming of one lower-cased word, with one stemmer object per
// language and thread.
//
// Snowball stemmer objects are not thread-safe and reuse their result buffer,
// so each thread keeps its own six, created on first use and freed when the
// thread ends; nothing is shared between threads.
#pragma once

#include <string_view>

#include "text/language.h"

namespace dadavid::text {

// The stem of `lowered_word` (UTF-8) by the language's Snowball algorithm
// (Porter2 for English). The view stays valid until the calling thread stems
// its next word. The library counts in int, so the word must be shorter than
// 2 GiB; the tokenizer never passes more than a few KiB.
std::string_view stem_word(Language lang, std::string_view lowered_word);

// Makes the calling thread's (empty) set of stemmers (base/thread_storage.h).
void prepare_stemmer_storage() noexcept;

}  // namespace dadavid::text
