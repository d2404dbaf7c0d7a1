// Whether the address space has room for a thread before it is started.
//
// Under an address-space limit a thread can be created (its stack fits)
// and then end the process at its first steps, when what it allocates as
// it starts no longer fits (base/thread_storage.h). A thread the engine
// must start inside a call first asks for its stack and that margin
// together; without room it is refused like a thread the system refused,
// an error the caller reports.
#pragma once

#include <sys/mman.h>

#include <cstddef>

namespace dadavid {

// Beyond its stack, what a new thread may allocate as it starts: its share
// of the allocator's arenas and of the thread-local storage, with slack.
inline constexpr size_t kThreadStartRoom = size_t{16} << 20;

// Whether `bytes` of address space can be mapped now. The probe reserves
// nothing (no access, no swap) and is given back at once.
inline bool address_space_has_room(size_t bytes) noexcept {
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, bytes);
  return true;
}

}  // namespace dadavid
