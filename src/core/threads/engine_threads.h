// The engine's threads, started between statements: the worker pool and
// the calling thread's matrix thread team, grown to the thread count, and
// the preparation of each thread's own storage.
//
// Not here: the thread-local objects of the layers above the store, which
// their own preparation touches (cypher/exec/statement/engine_threads.h).
#pragma once

#include <cstdint>

namespace dadavid::core {

// Grows the process's thread team to the resolved count, starting the
// calling thread's team, the worker pool to it (at least 2), and starts the
// background worker. For the start of a database and `set_thread_count`:
// never inside a statement.
void grow_engine_threads(int32_t requested);

// For a thread about to run a statement, before the statement's work: its
// thread team at the process's size, and the pool grown back to its size
// in the child of a fork. A check of two counters after the first time.
void prepare_statement_thread();

// Touches the store's thread-local objects (the write overlay, the column
// pins, the vector search scratch, the stemmers), so that their storage is
// made now (base/thread_storage.h).
void prepare_core_thread_storage() noexcept;

}  // namespace dadavid::core
