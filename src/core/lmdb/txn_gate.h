// `TxnGate`: the count of one environment's open transactions in this
// process, and the exclusive moment in which its memory map may be replaced.
//
// Another process that opens the environment with a larger map and grows the
// data past this process's map makes every transaction begin here fail with
// MDB_MAP_RESIZED. LMDB adopts the new size only when no transaction of the
// process is active, because the remap moves every page that a transaction
// may be reading. The gate provides that moment: `remap` waits until the
// count is zero, keeps new transactions out while it runs, and lets them in
// again.
//
// A thread that already holds a transaction of the environment is let in
// while a remap waits (a nested read must not wait for the remap that waits
// for its outer transaction), and such a thread never remaps itself. The
// rule this relies on, which every caller keeps: a transaction ends on the
// thread that began it.
//
// Not here: the transactions themselves (txn.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace dadavid::core::lmdb {

class TxnGate {
 public:
  explicit TxnGate(uint64_t identity) : identity_(identity) {}
  TxnGate(const TxnGate&) = delete;
  TxnGate& operator=(const TxnGate&) = delete;

  // Counts a transaction about to begin on this thread; waits while a remap
  // runs, or while one waits and this thread holds no transaction here.
  void enter();
  // Uncounts a transaction that ended (or failed to begin) on this thread.
  void leave();

  enum class Remap { Done, Busy };
  // Runs `remap` (an LMDB call; its code goes to `rc`) once no transaction
  // of the environment is open in this process. Busy, without running it,
  // when this thread holds a transaction here or the others are not all
  // ended within `patience`. When another thread is remapping already, waits
  // for it and reports Done with rc 0.
  Remap exclusive(const std::function<int()>& remap, int& rc,
                  std::chrono::milliseconds patience = std::chrono::seconds(10));
  // Whether a remap waits for open transactions to end: the moment in which
  // a thread holding none is kept out and a nested begin is let in.
  bool remap_waiting() const { return state_.load() == State::Draining; }

 private:
  enum class State : int { Open, Draining, Remapping };
  uint32_t& held_here();

  const uint64_t identity_;
  // Apart, so that readers testing the (rarely written) state do not miss
  // on the line that every begin and end writes.
  alignas(64) std::atomic<int64_t> open_{0};
  alignas(64) std::atomic<State> state_{State::Open};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace dadavid::core::lmdb
