// Growing the engine's threads, and what a thread prepares.
#include "core/threads/engine_threads.h"

#include <algorithm>
#include <atomic>

#include "core/columns/column_reads.h"
#include "core/graphblas/thread_count.h"
#include "core/graphblas/thread_team.h"
#include "core/overlay/write_overlay.h"
#include "core/threads/worker_pool.h"
#include "core/vector/hnsw_index.h"
#include "text/stemmer.h"

namespace dadavid::core {
namespace {

// The largest pool asked for, to grow it back to in a fork's child.
std::atomic<size_t> g_pool_wanted{0};

}  // namespace

void grow_engine_threads(int32_t requested) {
  const uint32_t threads = resolve_thread_count(requested);
  const size_t workers = std::max<size_t>(threads, 2);
  size_t seen = g_pool_wanted.load();
  while (seen < workers && !g_pool_wanted.compare_exchange_weak(seen, workers)) {
  }
  // The team size first: the background worker starts its team at it.
  note_thread_team_grown_by_engine();
  grow_thread_team(threads);
  WorkerPool::process().grow_to(workers);
  WorkerPool::background().grow_to(1);
}

void prepare_statement_thread() {
  ensure_thread_team();
  const size_t wanted = g_pool_wanted.load(std::memory_order_relaxed);
  if (wanted == 0) return;
  // Empty only in a fork's child: its threads did not come along.
  if (WorkerPool::process().size() == 0) WorkerPool::process().grow_to(wanted);
  if (WorkerPool::background().size() == 0) WorkerPool::background().grow_to(1);
}

void prepare_core_thread_storage() noexcept {
  try {
    prepare_write_overlay_storage();
    (void)column_pin_scope_open();
    vec::HnswIndex::prepare_thread_scratch();
    text::prepare_stemmer_storage();
  } catch (...) {
    // Made on first use instead; an allocation failure there is an error.
  }
}

}  // namespace dadavid::core
