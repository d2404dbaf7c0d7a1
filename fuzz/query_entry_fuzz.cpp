// Fuzzes the whole parse entry with arbitrary bytes: lexer, nesting
// pre-scan, large-stack parse thread, statement grammar, pre-pass and
// validation, and the parse cache. Besides not crashing, leaking or hanging,
// every outcome must hold together: a failure is a parse error with a
// message, and a text asked for twice gives the same outcome, the second
// time from the cache.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cypher/entry/parse_cache.h"
#include "cypher/entry/query_entry.h"

using namespace dadavid::cypher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CachedParse first = parse_query_cached(text);
  if (!first.ok() &&
      (first.error().kind != CypherErrorKind::Parse || first.error().message.empty()))
    __builtin_trap();
  if (!ParseCache::cacheable_text(text)) return 0;
  if (!thread_parse_cache().contains(text)) __builtin_trap();
  CachedParse again = parse_query_cached(text);
  if (first.ok() != again.ok()) __builtin_trap();
  if (first.ok() && first.value().statement != again.value().statement) __builtin_trap();
  if (!first.ok() && !(first.error() == again.error())) __builtin_trap();
  return 0;
}
