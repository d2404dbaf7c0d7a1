// The transaction count and the remap moment of one environment.
#include "core/lmdb/txn_gate.h"

#include <vector>

namespace dadavid::core::lmdb {

namespace {

// Per thread: how many transactions of each environment (by identity) the
// thread holds. A few fixed slots, trivially constructed so that reaching
// them costs no initialisation check, serve every usual thread; a slot at
// zero is free for another environment. A thread that holds transactions
// of more environments at once than there are slots goes on in a list.
struct Held {
  uint64_t identity;
  uint32_t count;
};
constexpr size_t kSlots = 4;
thread_local Held held_slots[kSlots];
thread_local std::vector<Held>* held_overflow = nullptr;

}  // namespace

uint32_t& TxnGate::held_here() {
  Held* free = nullptr;
  for (Held& h : held_slots) {
    if (h.identity == identity_) return h.count;
    if (h.count == 0 && !free) free = &h;
  }
  if (held_overflow)
    for (Held& h : *held_overflow)
      if (h.identity == identity_) return h.count;
  if (free) {
    free->identity = identity_;
    return free->count;
  }
  // Leaked with the thread: it exists only for threads that once held
  // transactions of five environments at the same time.
  if (!held_overflow) held_overflow = new std::vector<Held>();
  for (Held& h : *held_overflow)
    if (h.count == 0) {
      h.identity = identity_;
      return h.count;
    }
  return held_overflow->emplace_back(Held{identity_, 0}).count;
}

void TxnGate::enter() {
  uint32_t& held = held_here();
  auto may_enter = [&] {
    const State s = state_.load();
    return s == State::Open || (s == State::Draining && held > 0);
  };
  for (;;) {
    // Counted before the state is read, and the remapper sets the state
    // before it reads the count, so one of the two always sees the other.
    open_.fetch_add(1);
    if (may_enter()) {
      ++held;
      return;
    }
    open_.fetch_sub(1);
    std::unique_lock lock(mutex_);
    changed_.notify_all();  // the remapper may be waiting for this count
    changed_.wait(lock, may_enter);
  }
}

void TxnGate::leave() {
  uint32_t& held = held_here();
  if (held > 0) --held;
  open_.fetch_sub(1);
  if (state_.load() != State::Open) {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

TxnGate::Remap TxnGate::exclusive(const std::function<int()>& remap, int& rc,
                                  std::chrono::milliseconds patience) {
  // Its own transaction would read through the old map.
  if (held_here() > 0) return Remap::Busy;
  std::unique_lock lock(mutex_);
  if (state_.load() != State::Open) {
    // Another thread adopts the new map; its result serves this one too.
    changed_.wait(lock, [&] { return state_.load() == State::Open; });
    rc = 0;
    return Remap::Done;
  }
  auto reopen = [&] {
    state_.store(State::Open);
    changed_.notify_all();
  };
  state_.store(State::Draining);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (!changed_.wait_until(lock, deadline, [&] { return open_.load() == 0; })) {
      reopen();
      return Remap::Busy;
    }
    // Closed to everyone first, then counted again: a nested begin that got
    // in while draining shows up here and is waited for.
    state_.store(State::Remapping);
    if (open_.load() == 0) break;
    state_.store(State::Draining);
  }
  rc = remap();
  reopen();
  return Remap::Done;
}

}  // namespace dadavid::core::lmdb
