// The per-thread parse cache.
#include "cypher/entry/parse_cache.h"

namespace dadavid::cypher {

std::optional<CachedParse> ParseCache::lookup(std::string_view text) {
  if (!cacheable_text(text)) return std::nullopt;
  const uint64_t tick = ++tick_;
  auto it = entries_.find(text);
  if (it == entries_.end()) return std::nullopt;
  it->second.use_tick = tick;
  return it->second.value;
}

void ParseCache::insert(std::string_view text, CachedParse value) {
  if (!cacheable_text(text)) return;
  auto it = entries_.find(text);
  if (it == entries_.end() && entries_.size() >= kCapacity) evict_least_recent();
  const uint64_t tick = ++tick_;
  if (it != entries_.end()) {
    it->second = Entry{std::move(value), tick};
    return;
  }
  entries_.emplace(std::string(text), Entry{std::move(value), tick});
}

bool ParseCache::contains(std::string_view text) const {
  return entries_.find(text) != entries_.end();
}

// Ticks are never reused, so the smallest is unique. A scan of 256 entries
// costs little beside the parse that led here.
void ParseCache::evict_least_recent() {
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->second.use_tick < oldest->second.use_tick) oldest = it;
  if (oldest != entries_.end()) entries_.erase(oldest);
}

ParseCache& thread_parse_cache() {
  thread_local ParseCache cache;
  return cache;
}

}  // namespace dadavid::cypher
