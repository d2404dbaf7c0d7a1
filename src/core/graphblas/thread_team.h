// The matrix library's thread teams, started before a kernel needs them.
//
// The library runs its parallel loops on OpenMP teams, and the OpenMP
// runtime ends the whole process when it cannot allocate what a team
// needs: the threads of a team the first time a thread asks for that many,
// and its own per-thread state the first time a thread runs a parallel
// region at all. Both are made here, between statements: each thread that
// runs statements starts its team at the process's team size, which grows
// only when the engine's threads are started (a database opened, the
// thread count set); each worker runs one region of its own as it starts.
// A kernel short of memory then fails with an error instead. A team that
// finds no room for all its threads starts those that fit (never one the
// system would refuse), and the library's regions are held to the calling
// thread's team.
//
// What the runtime still allocates inside a statement is a one-thread
// team's record for every region that runs on one thread, freed at the
// region's end; that allocation reuses the memory the last one freed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dadavid::core {

// Grows the process's team size to `threads` (never shrinks) and starts
// the calling thread's team at it. The engine's start does this between
// statements (core/threads/engine_threads.h), and from then on nothing
// else grows the team.
void grow_thread_team(uint32_t threads);
// Whether the engine's start grew the team (else, in a program that never
// starts the engine's threads, applying a thread count grows it).
bool thread_team_grown_by_engine();
void note_thread_team_grown_by_engine();
// The process's team size; 0 before anything grew it.
uint32_t thread_team_size();
// Starts the calling thread's team at the process's team size unless it
// runs at that size already; a check of the thread's own record after the
// first time. Short of address space, the team grows only by the threads
// that fit.
void ensure_thread_team();
// The size the calling thread's team was started at; 0 before it was.
uint32_t thread_team_started();
// The address space a thread team of the process's size takes beyond its
// master: the stacks of the other threads and what they allocate as they
// start.
size_t thread_team_room();
// One region on the calling thread alone: the runtime's state of the
// thread, for a worker (whose kernels run the library on one thread).
void prepare_thread_team_state();

}  // namespace dadavid::core
