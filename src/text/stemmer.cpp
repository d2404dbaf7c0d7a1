// Thread-local Snowball stemmers.
#include "text/stemmer.h"

#include <libstemmer.h>

#include <array>
#include <memory>
#include <new>

namespace dadavid::text {

namespace {

struct StemmerDeleter {
  void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
};
using StemmerPtr = std::unique_ptr<sb_stemmer, StemmerDeleter>;

std::array<StemmerPtr, kLanguageCount>& thread_stemmers() {
  thread_local std::array<StemmerPtr, kLanguageCount> stemmers;
  return stemmers;
}

sb_stemmer* thread_stemmer(Language lang) {
  StemmerPtr& slot = thread_stemmers()[language_index(lang)];
  if (!slot) {
    // The algorithm names are the languages' lower-case names; the library
    // knows all six (a test asserts it), so a null here is out of memory.
    slot.reset(sb_stemmer_new(std::string(language_lower_name(lang)).c_str(), "UTF_8"));
    if (!slot) throw std::bad_alloc();
  }
  return slot.get();
}

}  // namespace

void prepare_stemmer_storage() noexcept {
  (void)thread_stemmers();
}

std::string_view stem_word(Language lang, std::string_view lowered_word) {
  sb_stemmer* stemmer = thread_stemmer(lang);
  const sb_symbol* stem =
      sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(lowered_word.data()),
                      static_cast<int>(lowered_word.size()));
  if (stem == nullptr) throw std::bad_alloc();
  return {reinterpret_cast<const char*>(stem), static_cast<size_t>(sb_stemmer_length(stemmer))};
}

}  // namespace dadavid::text
