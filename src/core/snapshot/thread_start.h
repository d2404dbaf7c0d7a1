// Starting the detached background rebuild thread with its own 2 MiB stack.
// The stack is set explicitly because the default follows the process's
// stack limit, which can be large (wasting address space per thread) or
// small (too little for a build).
#pragma once

#include <cstddef>
#include <functional>

namespace dadavid::core {

inline constexpr size_t kRebuildThreadStack = size_t{2} << 20;

// Runs `body` on a new detached thread. Returns false when the operating
// system refuses the thread; `body` is then dropped without running.
bool start_detached_thread(std::function<void()> body);

}  // namespace dadavid::core
