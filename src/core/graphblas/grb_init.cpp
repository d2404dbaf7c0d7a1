// GraphBLAS start-up through a once-cell, and the thread-count option.
#include "core/graphblas/grb_init.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "core/graphblas/grb.h"
#include "core/graphblas/thread_count.h"
#include "core/graphblas/thread_team.h"

namespace dadavid::core {

namespace {

std::once_flag g_init_once;
std::atomic<int32_t> g_init_info{0};

}  // namespace

void grb_init_once() {
  std::call_once(g_init_once,
                 [] { g_init_info.exchange(static_cast<int32_t>(GrB_init(GrB_NONBLOCKING))); });
}

int32_t grb_init_info() {
  grb_init_once();
  return g_init_info.load();
}

CoreResult<void> require_graphblas() {
  const int32_t info = grb_init_info();
  if (info != 0) return err(graphblas_error("GrB_init failed: GrB_Info=" + std::to_string(info)));
  return {};
}

CoreResult<void> apply_thread_count(int32_t requested) {
  DADAVID_TRY(require_graphblas());
  uint32_t threads = resolve_thread_count(requested);
  // Applied inside statements (every matrix build does): never more than
  // the calling thread's team, started between statements at the process's
  // team size (or smaller, short of room), so no region asks the runtime
  // for threads it does not have. A program that never started them (a
  // test) starts the calling thread's team here.
  if (thread_team_grown_by_engine())
    ensure_thread_team();
  else
    grow_thread_team(threads);
  threads = std::min(threads, std::max<uint32_t>(thread_team_started(), 1));
  // The INT32 form: the generic setter's option argument is an enum that
  // the option macro does not convert to in C++.
  DADAVID_TRY(
      grb_check(GxB_Global_Option_set_INT32(GxB_GLOBAL_NTHREADS, static_cast<int32_t>(threads)),
                "GxB_Global_Option_set(GxB_NTHREADS)"));
  return {};
}

uint32_t applied_thread_count() {
  int32_t threads = 1;
  if (GxB_Global_Option_get_INT32(GxB_GLOBAL_NTHREADS, &threads) != GrB_SUCCESS) threads = 1;
  return static_cast<uint32_t>(std::clamp<int32_t>(threads, 1, static_cast<int32_t>(kMaxThreads)));
}

}  // namespace dadavid::core
