// Built with OpenMP where the compiler has it (see CMakeLists.txt): a
// parallel region makes the runtime start the calling thread's team.
#include "core/graphblas/thread_team.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "base/address_room.h"
#include "base/thread_storage.h"

namespace dadavid::core {
namespace {

std::atomic<uint32_t> g_team_size{0};
std::atomic<bool> g_grown_by_engine{false};
// The size this thread's team was started at.
thread_local uint32_t t_team_size = 0;

// The region must do something: the compiler drops an empty one, and with
// it the start of the team.
void start_team(uint32_t threads) {
  std::atomic<uint32_t> joined{0};
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
  joined.fetch_add(1, std::memory_order_relaxed);
#else
  (void)threads;
#endif
}

// A fork copies the forking thread's team as the runtime recorded it, but
// none of its threads: the child's first parallel region would wait for
// them for ever (or crash). So the forking thread lets its team go just
// before the fork and starts it again after, in the parent; the child
// starts its own at its next statement.
thread_local uint32_t t_team_before_fork = 0;

void release_team_before_fork() {
  t_team_before_fork = t_team_size;
#ifdef _OPENMP
  // Also a team the library started by itself on this thread.
  omp_pause_resource_all(omp_pause_soft);
#endif
}

void restart_team_in_parent() {
  if (t_team_before_fork > 1) start_team(t_team_before_fork);
}

void forget_team_in_child() {
  t_team_size = 0;
}

void watch_forks() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork(release_team_before_fork, restart_team_in_parent, forget_team_in_child);
  });
}

// A thread of the runtime's: the default stack, which follows the
// process's stack limit (8 MiB as a rule), and what it allocates as it
// starts.
size_t team_thread_room() {
  size_t stack = size_t{8} << 20;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    size_t bytes = 0;
    if (pthread_attr_getstacksize(&attr, &bytes) == 0 && bytes > 0) stack = bytes;
    pthread_attr_destroy(&attr);
  }
  return stack + kThreadStartRoom;
}

}  // namespace

void grow_thread_team(uint32_t threads) {
  uint32_t seen = g_team_size.load();
  while (seen < threads && !g_team_size.compare_exchange_weak(seen, threads)) {
  }
  set_statement_thread_room(thread_team_room());
  ensure_thread_team();
}

bool thread_team_grown_by_engine() {
  return g_grown_by_engine.load(std::memory_order_relaxed);
}

void note_thread_team_grown_by_engine() {
  g_grown_by_engine.store(true, std::memory_order_relaxed);
}

uint32_t thread_team_size() {
  return g_team_size.load(std::memory_order_relaxed);
}

uint32_t thread_team_started() {
  return t_team_size;
}

void ensure_thread_team() {
  const uint32_t threads = std::max<uint32_t>(thread_team_size(), 1);
  if (t_team_size >= threads) return;
  watch_forks();
  // The runtime ends the process when it cannot start a team's thread, so
  // the team grows only by the threads there is room for; the rest are
  // asked for again next time. The matrix library runs this thread's
  // regions on the team it has (grb_init.cpp).
  // The team's own threads make no heap of their own as they start, but
  // another thread may be making one meanwhile.
  ThreadStart start;
  const uint32_t have = std::max<uint32_t>(t_team_size, 1);
  const size_t per_thread = team_thread_room();
  uint32_t fits = threads;
  while (fits > have && !start.has_room(size_t{fits - have} * per_thread + kConcurrentHeapRoom))
    fits = have + (fits - have) / 2;
  if (fits > t_team_size) start_team(fits);
  t_team_size = fits;
}

size_t thread_team_room() {
  const uint32_t threads = thread_team_size();
  return threads > 1 ? size_t{threads - 1} * team_thread_room() : 0;
}

void prepare_thread_team_state() {
  start_team(1);
  t_team_size = std::max<uint32_t>(t_team_size, 1);
}

}  // namespace dadavid::core
