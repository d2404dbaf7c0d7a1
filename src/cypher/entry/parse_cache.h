// The per-thread cache of parse results. A repeated query text skips lexing,
// the pre-scan, parsing and validation: it costs one hash lookup and one
// reference-count increment. Failures are kept like successes, so a text that
// does not parse fails again from the cache.
//
// Keys are the exact text, byte for byte. At most 256 entries; the entry
// used least recently goes first. Texts over 8192 bytes never enter it.
//
// The cache hands out copies (a further reference to the shared statement,
// or a copy of the error); no reference into it outlives a call, so a nested
// query in the same thread may use the cache while an outer one runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"

namespace dadavid::cypher {

// A parsed statement, immutable from here on and shared between the cache
// and every execution that uses it.
struct SharedParse {
  std::shared_ptr<const Statement> statement;
  bool deep = false;
};

using CachedParse = Result<SharedParse, CypherError>;

class ParseCache {
 public:
  static constexpr size_t kCapacity = 256;
  static constexpr size_t kMaxTextBytes = 8192;

  static bool cacheable_text(std::string_view text) noexcept {
    return text.size() <= kMaxTextBytes;
  }

  // A copy of the cached result, marking the entry used; nothing on a miss.
  // Every lookup takes a tick, a miss too.
  std::optional<CachedParse> lookup(std::string_view text);
  // Stores a result, evicting the least recently used entry when full. A
  // text over the limit is ignored.
  void insert(std::string_view text, CachedParse value);

  size_t size() const noexcept { return entries_.size(); }
  // Whether the text is cached, without marking it used.
  bool contains(std::string_view text) const;
  void clear() noexcept { entries_.clear(); }

 private:
  struct Entry {
    CachedParse value;
    uint64_t use_tick;
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };

  void evict_least_recent();

  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
  uint64_t tick_ = 0;
};

// The calling thread's cache, made empty on first use and released with the
// thread.
ParseCache& thread_parse_cache();

}  // namespace dadavid::cypher
