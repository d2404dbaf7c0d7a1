// Starting the engine's threads, for the module: what each thread the
// engine starts prepares as it starts (every thread-local object of the
// engine, and the OpenMP runtime's state of the thread), installed before
// the first of them starts, and the growth of the worker pool and of the
// thread team to the thread count (core/threads/engine_threads.h).
#pragma once

#include <cstdint>

namespace dadavid::cypher {

// Installs the preparation (once), then grows the engine's threads to the
// resolved count. Between statements only: at the start of a database and
// in `set_thread_count`.
void start_engine_threads(int32_t requested);

// For the thread about to run a statement, before any of its work: the
// thread's storage the first time, its thread team at the process's size,
// the pool grown back after a fork. A few checks after the first time.
void prepare_statement_thread();

}  // namespace dadavid::cypher
