// SKIP and LIMIT. A LIMIT that is reached answers the end without pulling
// its input again, so LIMIT 0 never pulls at all; over a write, the input
// is pulled to its end all the same, so every row reaches the write.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"

namespace dadavid::cypher {
namespace {

constexpr uint64_t kMaxSkip = 1'000'000'000;

}  // namespace

BatchResult pull_limit(LimitState& s, const PullContext& ctx) {
  if (!s.skip_checked) {
    if (s.skip > kMaxSkip) return err("SKIP value too large: " + std::to_string(s.skip));
    s.skip_checked = true;
  }
  while (s.emitted < s.count) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    size_t from = 0;
    if (s.skipped < s.skip) {
      const uint64_t dropped = std::min<uint64_t>(s.skip - s.skipped, batch.size());
      s.skipped += dropped;
      from = static_cast<size_t>(dropped);
    }
    const uint64_t take = std::min<uint64_t>(s.count - s.emitted, batch.size() - from);
    if (take == 0) continue;
    s.emitted += take;
    if (from == 0 && take == batch.size()) return batch;
    RowBatch kept(
        std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(from)),
        std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(from + take)));
    return kept;
  }
  while (s.drains_input) {
    const RowBatch dropped = DADAVID_TRY(next_batch(*s.input, ctx));
    s.drains_input = !dropped.empty();
  }
  return RowBatch{};
}

}  // namespace dadavid::cypher
