// Expand-ratio answers under the statistics cache's mutex.
#include "core/stats/expand_ratio.h"

#include <algorithm>
#include <mutex>

#include "core/store/catalog.h"

namespace dadavid::core {

namespace {

// An absent key and a stored zero both give None. Six edges over a divisor of 4 give 1.5; a
// divisor of 0 counts as 1, so the same edges give 6.0 instead of a division by zero.
ExpandRatio ratio_from(const EdgeStats& st, const LabelTypeLabelKey& key, uint64_t divisor) {
  auto it = st.label_type_label_counts.find(key);
  if (it == st.label_type_label_counts.end() || it->second == 0) return {HopState::None, 0.0};
  return {HopState::Exists,
          static_cast<double>(it->second) / static_cast<double>(std::max<uint64_t>(divisor, 1))};
}

CoreResult<uint64_t> current_type_count(const GraphStorage& s, EdgeTypeId type) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  return read_type_count(s, txn, type);
}

}  // namespace

CoreResult<ExpandRatio> cached_expand_ratio(const GraphHandle& h, EdgeTypeId type,
                                            const LabelTypeLabelKey& key, uint64_t divisor) {
  EdgeStatsCache& cache = *h.edge_stats;
  std::lock_guard lock(cache.mutex);
  if (!cache.stats) return ExpandRatio{};
  const EdgeStats& st = *cache.stats;
  // At an equal generation no write has been counted since the pass, so the catalog read below is
  // skipped.
  if (st.generation == h.snapshot->write_generation.load()) return ratio_from(st, key, divisor);
  // Stale: trusted until the type has more than doubled (or is new).
  const uint64_t now = DADAVID_TRY(current_type_count(*h.storage, type));
  auto it = st.type_edge_counts.find(type);
  // With 10 edges then, 20 now still answers from the old counts and 21 gives Undecided. A type
  // that was absent counts 0, so its first edge is enough. A shrinking type never trips the test.
  const uint64_t then = it == st.type_edge_counts.end() ? 0 : it->second;
  if (2 * then < now) return ExpandRatio{};
  return ratio_from(st, key, divisor);
}

}  // namespace dadavid::core
