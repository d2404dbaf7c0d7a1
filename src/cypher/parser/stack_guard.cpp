// The stack guard on POSIX threads. Stacks grow downwards on the platforms
// this runs on.
#include "cypher/parser/stack_guard.h"

#include <exception>

#include <pthread.h>

#include "base/address_room.h"
#include "base/thread_storage.h"

namespace dadavid::cypher {
namespace {

constexpr size_t kUnmeasuredBudget = 128 * 1024;
// Room the new thread's own start-up takes from its segment.
constexpr size_t kSegmentSlack = 32 * 1024;

uintptr_t here() noexcept {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// The lowest address of the calling thread's stack, or 0 when unknown.
uintptr_t stack_low_end() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &addr, &size);
  size_t guard = 0;
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  if (rc != 0 || addr == nullptr) return 0;
  return reinterpret_cast<uintptr_t>(addr) + guard;
}

struct Hop {
  StackGuard* guard;
  void (*fn)(void*);
  void* ctx;
  // An exception (out of memory) must not end the process on the segment's
  // thread: it is carried back and rethrown where the call was made.
  std::exception_ptr failure;
};

}  // namespace

size_t stack_room_here() noexcept {
  thread_local const uintptr_t low = stack_low_end();
  const uintptr_t sp = here();
  return low != 0 && sp > low ? sp - low : 0;
}

StackGuard::StackGuard() noexcept : base_(here()) {}

bool StackGuard::enough_here() noexcept {
  const uintptr_t sp = here();
  if (!measured_) {
    if (sp <= base_ && base_ - sp < kUnmeasuredBudget) return true;
    measured_ = true;
    limit_ = stack_low_end();
  }
  return limit_ != 0 && sp > limit_ && sp - limit_ >= kReserve;
}

bool StackGuard::run_elsewhere(void (*fn)(void*), void* ctx) {
  struct Saved {
    uintptr_t base, limit;
    bool measured;
  } saved{base_, limit_, measured_};
  Hop hop{this, fn, ctx, nullptr};
  auto start = [](void* p) -> void* {
    auto* h = static_cast<Hop*>(p);
    // The new segment is ours from here down to its end.
    h->guard->base_ = here();
    h->guard->limit_ = h->guard->base_ - (kSegment - kSegmentSlack);
    h->guard->measured_ = true;
    prepare_thread_storage();
    try {
      h->fn(h->ctx);
    } catch (...) {
      h->failure = std::current_exception();
    }
    return nullptr;
  };
  // Made inside a parse: only with room for what the thread makes as it
  // starts (base/address_room.h).
  if (!address_space_has_room(kSegment + kThreadStartRoom)) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kSegment);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, start, &hop);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  base_ = saved.base;
  limit_ = saved.limit;
  measured_ = saved.measured;
  if (hop.failure) std::rethrow_exception(hop.failure);
  return true;
}

}  // namespace dadavid::cypher
