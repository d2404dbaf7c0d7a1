// The matrix library's thread team, started before a kernel needs it.
//
// The library runs its parallel loops on a team of threads that the
// OpenMP runtime starts the first time a thread asks for one, and that
// runtime ends the whole process when it cannot allocate the team. Started
// when the thread count is applied (at the first matrix build, with
// memory to spare), the team is in place and sized before any kernel runs,
// so a kernel short of memory fails with an error instead.
#pragma once

#include <cstdint>

namespace dadavid::core {

// Starts (or grows) the calling thread's team to `threads` threads.
void start_thread_team(uint32_t threads);

}  // namespace dadavid::core
