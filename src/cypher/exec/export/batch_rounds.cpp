// Rounds of batches worked on in parallel and consumed in order.
#include "cypher/exec/export/batch_rounds.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/cancel.h"
#include "base/test_point.h"
#include "core/threads/worker_pool.h"

namespace dadavid::cypher {
namespace {

constexpr size_t kBatchRecords = 8192;
// Every round waits for its slowest batch, so on a busy machine more
// threads than this mostly wait; two overlap the decoding of one batch with
// another's.
constexpr unsigned kMaxThreads = 2;

}  // namespace

unsigned export_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

TextResult run_batch_rounds(RecordWalk& walk, unsigned threads,
                            const std::function<void(const RecordBatch&, BatchOutput&)>& work,
                            const std::function<TextResult(BatchOutput&)>& consume) {
  threads = std::max(threads, 1u);
  std::vector<RecordBatch> batches(threads);
  std::vector<BatchOutput> outputs(threads);
  for (;;) {
    // A stop is asked for between rounds, each a few thousand records.
    test_point("export.round");
    DADAVID_TRY(check_cancelled());
    size_t filled = 0;
    while (filled < threads && DADAVID_TRY(walk.next(batches[filled], kBatchRecords))) ++filled;
    if (filled == 0) return {};
    for (size_t i = 0; i < filled; ++i) {
      outputs[i].text.clear();
      outputs[i].keys.clear();
      outputs[i].status = {};
    }
    // On the engine's workers, started before the statement; what one
    // throws (out of memory) is thrown here once the round has ended.
    core::run_shares(static_cast<uint32_t>(filled),
                     [&](uint32_t i) { work(batches[i], outputs[i]); });
    for (size_t i = 0; i < filled; ++i) {
      if (!outputs[i].status.ok()) return outputs[i].status;
      DADAVID_TRY(consume(outputs[i]));
    }
  }
}

}  // namespace dadavid::cypher
