// `CopyIdMap`: node id of the exported data -> node id created by COPY.
// Node rows with an `_id` fill it, relationship rows read it: an import
// looks up both ends of every relationship, millions of times.
//
// An export numbers its nodes with the ids of the database it came from,
// which lie close together, so the ids below a bound that grows with the
// map sit in a plain table, one load per lookup, and the rest in a hash
// map. A hash map alone costs several cache misses per lookup once it
// outgrows the caches, which made an import of 10M relationships take
// longer per relationship than one of 1M.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dadavid::cypher {

class CopyIdMap {
 public:
  bool empty() const noexcept { return count_ == 0; }

  // Maps `old_id` to `new_id`, replacing what it mapped to before.
  void set(uint64_t old_id, uint64_t new_id) {
    // The table takes ids up to twice the number of entries (and a first
    // stretch), so that it never costs more than a few words per entry.
    const uint64_t bound = std::max<uint64_t>(kFirstStretch, 2 * (count_ + 1));
    if (old_id >= table_.size() && old_id < bound)
      table_.resize(std::max<uint64_t>(old_id + 1, std::min<uint64_t>(bound, 2 * table_.size())),
                    kAbsent);
    if (old_id < table_.size()) {
      count_ += table_[old_id] == kAbsent && (others_.empty() || !others_.contains(old_id));
      table_[old_id] = new_id;
      return;
    }
    count_ += others_.insert_or_assign(old_id, new_id).second;
  }

  std::optional<uint64_t> find(uint64_t old_id) const {
    if (old_id < table_.size() && table_[old_id] != kAbsent) return table_[old_id];
    if (others_.empty()) return std::nullopt;
    // An id set before the table reached it stays here until set again.
    auto it = others_.find(old_id);
    if (it == others_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static constexpr uint64_t kAbsent = UINT64_MAX;  // no node gets this id
  static constexpr uint64_t kFirstStretch = 1 << 16;
  std::vector<uint64_t> table_;
  std::unordered_map<uint64_t, uint64_t> others_;
  uint64_t count_ = 0;  // old ids mapped
};

}  // namespace dadavid::cypher
