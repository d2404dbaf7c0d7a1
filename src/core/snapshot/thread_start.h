// Starting the background rebuild: on the process's background worker
// (core/threads/worker_pool.h), a thread started with the engine, before
// any statement, with its own thread team (a rebuild may build the
// matrices) and a low priority. So no thread starts after a commit, when
// one could end the process as it starts under memory pressure.
#pragma once

#include <functional>

namespace dadavid::core {

// Runs `body` on the background worker. Returns false when the worker is
// busy with another rebuild; `body` is then dropped without running.
bool start_detached_thread(std::function<void()> body);

}  // namespace dadavid::core
