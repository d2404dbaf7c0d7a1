// The tokenizing pipeline: fold, segment, lower-case, stop words, stem, count.
#include "text/tokenizer.h"

#include "text/fold.h"
#include "text/stemmer.h"
#include "text/stop_words.h"
#include "text/unicode_lower.h"
#include "text/word_break.h"

namespace dadavid::text {

namespace {

// No word longer than this can yield a term: lower-casing shrinks UTF-8 at
// most threefold (K KELVIN SIGN, three bytes, becomes "k") and Snowball only
// strips suffixes of a few letters, so its stem would still be far above
// kMaxTermBytes. Dropping such words before that work gives the same terms
// and keeps huge words from costing time.
constexpr size_t kMaxWordBytes = 16 * 1024;

}  // namespace

TermCounts tokenize(std::string_view text, Language lang) {
  TermCounts counts;
  const std::string folded = fold(text);
  for (std::string_view word : alphanumeric_words(folded)) {
    if (word.size() > kMaxWordBytes) continue;
    const std::string lowered = unicode_lower(word);
    if (is_stop_word(lang, lowered)) continue;
    std::string_view stem = stem_word(lang, lowered);
    if (stem.size() > kMaxTermBytes) continue;
    ++counts[std::string(stem)];
  }
  return counts;
}

}  // namespace dadavid::text
