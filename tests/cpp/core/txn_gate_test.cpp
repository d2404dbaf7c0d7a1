// The transaction gate's remap moment: it waits for every open transaction,
// keeps new ones out while it runs, lets a nested begin through while it
// waits, and gives up rather than deadlock.
#include "core/lmdb/txn_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace dadavid::core::lmdb {
namespace {

using namespace std::chrono_literals;
using Remap = TxnGate::Remap;

// Identities are process-unique in real use; the tests take their own range.
uint64_t fresh_identity() {
  static std::atomic<uint64_t> next{1ull << 62};
  return next++;
}

// Starts `remap` on its own thread; the future holds what it reported. Its
// patience is far beyond anything a test waits for, unless one gives less.
std::future<Remap> remap_async(TxnGate& gate, std::atomic<bool>& ran,
                               std::chrono::milliseconds patience = 1h) {
  return std::async(std::launch::async, [&gate, &ran, patience] {
    int rc = -1;
    Remap r = gate.exclusive(
        [&] {
          ran = true;
          return 0;
        },
        rc, patience);
    return r;
  });
}

// Until a remap started on another thread waits for open transactions.
void wait_until_waiting(const TxnGate& gate) {
  while (!gate.remap_waiting()) std::this_thread::yield();
}

TEST(TxnGate, ARemapWaitsForOpenTransactionsAndKeepsNewOnesOut) {
  TxnGate gate(fresh_identity());
  std::promise<void> release_reader;
  std::promise<void> reader_in;
  std::thread reader([&] {
    gate.enter();
    reader_in.set_value();
    release_reader.get_future().wait();
    gate.leave();
  });
  reader_in.get_future().wait();

  std::atomic<bool> ran{false};
  auto remap = remap_async(gate, ran);
  wait_until_waiting(gate);
  EXPECT_FALSE(ran);

  // A newcomer holding nothing waits for the remap, not the other way round:
  // whenever it comes, before the reader ends or after, it is in only once
  // the remap has run.
  std::atomic<bool> newcomer_in{false};
  std::thread newcomer([&] {
    gate.enter();
    newcomer_in = ran.load();
    gate.leave();
  });
  release_reader.set_value();
  EXPECT_EQ(remap.get(), Remap::Done);
  EXPECT_TRUE(ran);
  reader.join();
  newcomer.join();
  EXPECT_TRUE(newcomer_in);
}

// A thread that holds a transaction begins a nested one while a remap
// waits: it is let in, and the remap runs once both have ended.
TEST(TxnGate, ANestedBeginIsLetInWhileARemapWaits) {
  TxnGate gate(fresh_identity());
  std::promise<void> outer_in, go_nested;
  std::thread holder([&] {
    gate.enter();
    outer_in.set_value();
    go_nested.get_future().wait();
    gate.enter();  // must not wait for the remap that waits for the outer one
    gate.leave();
    gate.leave();
  });
  outer_in.get_future().wait();
  std::atomic<bool> ran{false};
  auto remap = remap_async(gate, ran);
  wait_until_waiting(gate);
  go_nested.set_value();
  holder.join();
  EXPECT_EQ(remap.get(), Remap::Done);
  EXPECT_TRUE(ran);
}

TEST(TxnGate, AThreadHoldingATransactionNeverRemaps) {
  TxnGate gate(fresh_identity());
  gate.enter();
  int rc = -1;
  bool ran = false;
  EXPECT_EQ(gate.exclusive(
                [&] {
                  ran = true;
                  return 0;
                },
                rc),
            Remap::Busy);
  EXPECT_FALSE(ran);
  gate.leave();
  EXPECT_EQ(gate.exclusive([] { return 7; }, rc), Remap::Done);
  EXPECT_EQ(rc, 7);
}

// A transaction that stays open past the patience makes the remap give up,
// and the gate is open again afterwards.
TEST(TxnGate, ARemapGivesUpAfterItsPatience) {
  TxnGate gate(fresh_identity());
  std::promise<void> in, done;
  std::thread reader([&] {
    gate.enter();
    in.set_value();
    done.get_future().wait();
    gate.leave();
  });
  in.get_future().wait();
  std::atomic<bool> ran{false};
  EXPECT_EQ(remap_async(gate, ran, 50ms).get(), Remap::Busy);
  EXPECT_FALSE(ran);
  auto other = std::async(std::launch::async, [&] {
    gate.enter();
    gate.leave();
  });
  EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
  done.set_value();
  reader.join();
}

}  // namespace
}  // namespace dadavid::core::lmdb
