// The once-per-process start of GraphBLAS and the process-wide thread count
// it runs with.
//
// GrB_init may run only once in a process and is never undone, so its
// result is kept: a failed start fails every later matrix build with the
// same code instead of being retried.
#pragma once

#include <cstdint>

#include "core/errors.h"

namespace dadavid::core {

// Runs GrB_init(GrB_NONBLOCKING) the first time; concurrent callers wait
// for that first call.
void grb_init_once();
// The GrB_Info of that call (0 = success); runs it when not yet done.
int32_t grb_init_info();

// Starts GraphBLAS when needed: the "GrB_init failed: GrB_Info=<code>"
// error when it did not start.
CoreResult<void> require_graphblas();

// Applies `resolve_thread_count(requested)` as GraphBLAS's thread count for
// all following work of the process, at most the process's thread team
// size (thread_team.h).
CoreResult<void> apply_thread_count(int32_t requested);

// The thread count GraphBLAS runs with now (1 when it cannot be read): the
// budget of the kernels that split their own work over threads.
uint32_t applied_thread_count();

}  // namespace dadavid::core
