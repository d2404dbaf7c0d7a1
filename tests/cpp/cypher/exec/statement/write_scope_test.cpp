// The write scope: commit then publication, abort with nothing published,
// the reentrant writer lock, the overlay around the body, and readers that
// never see half a statement.
#include "cypher/exec/statement/write_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/overlay/write_overlay.h"
#include "core/store/create_in_txn.h"
#include "core/store/reads.h"
#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

using core::GraphWriteTxn;

// The cases share a few helpers: in_scope runs a body in a write scope and answers "ok" or "error:
// " with its text, and published() takes a comparable picture of what has been published so far.
class WriteScopeTest : public WriteTest {};

TEST_F(WriteScopeTest, CommitPublishesWhatTheBodyRecorded) {
  Published before = published();
  EXPECT_EQ(in_scope([&](GraphWriteTxn& w) -> Result<void, std::string> {
              NodeId a = core::create_node_in_txn(w, {"P"}, json_value(R"({"k": 1})")).value();
              NodeId b = core::create_node_in_txn(w, {}, json_value("{}")).value();
              core::create_edge_in_txn(w, a, b, "R", json_value("{}")).value();
              return {};
            }),
            "ok");
  Published after = published();
  // The counters advance by recorded changes and not by commits: two nodes and one edge in one
  // scope make 3.
  EXPECT_EQ(after.write_generation, before.write_generation + 3);
  EXPECT_EQ(after.pending_writes, before.pending_writes + 3);
  EXPECT_EQ(after.delta_nodes, 2u);
  EXPECT_EQ(after.delta_added, 1u);
  EXPECT_EQ(query("MATCH (a:P)-[:R]->(b) RETURN a.k"), "[[1]]");
}

TEST_F(WriteScopeTest, AFailedBodyLeavesNoTrace) {
  // One committed node comes first, and the picture is taken after it, so the final count of 1
  // shows that the abort removed only the body's node.
  node({"Old"});
  Published before = published();
  NodeId made = 0;
  EXPECT_EQ(in_scope([&](GraphWriteTxn& w) -> Result<void, std::string> {
              made = core::create_node_in_txn(w, {"Fresh"}, json_value("{}")).value();
              // Puts the node into the overlay by hand, so that the check after the scope has an
              // entry to miss.
              core::cache_node_labels(made, {"Fresh"}, json_value("{}"));
              return err(std::string("division by zero"));
            }),
            "error: division by zero");
  EXPECT_EQ(published(), before);
  EXPECT_FALSE(has_label_name("Fresh"));
  EXPECT_FALSE(core::pending_node_known(made)) << "the body's overlay is gone";
  EXPECT_EQ(count_rows("MATCH (n) RETURN n"), 1u);
}

// The block ends without a commit, so the scope's destructor has to do both the abort and the
// unlock.
TEST_F(WriteScopeTest, AScopeDroppedOpenAbortsAndFreesTheLock) {
  {
    auto scope = WriteScope::open(graph(), ContextReset::Reset);
    ASSERT_TRUE(scope.ok());
    core::create_node_in_txn(scope->txn(), {"Gone"}, json_value("{}")).value();
  }
  EXPECT_FALSE(has_label_name("Gone"));
  // The probe needs another thread: the lock is reentrant, so try_lock on this one would succeed
  // even if the scope still held it.
  std::thread other([&] {
    EXPECT_TRUE(graph().write_lock->try_lock());
    graph().write_lock->unlock();
  });
  other.join();
}

// A successful body that wrote nothing must leave the counters and the delta alone, or readers
// would treat their views as stale for no reason.
TEST_F(WriteScopeTest, ACommitWithoutChangesMovesNothing) {
  Published before = published();
  EXPECT_EQ(in_scope([](GraphWriteTxn&) -> Result<void, std::string> { return {}; }), "ok");
  EXPECT_EQ(published(), before);
}

TEST_F(WriteScopeTest, TheWriterLockIsReentrantAndFreedByTheLastHolder) {
  // The scope locks again on the same thread, raising the holds from one to two. A plain mutex
  // would block here.
  std::unique_lock outer(*graph().write_lock);
  EXPECT_EQ(in_scope([&](GraphWriteTxn& w) -> Result<void, std::string> {
              core::create_node_in_txn(w, {"P"}, json_value("{}")).value();
              return {};
            }),
            "ok");
  // Asks from a fresh thread, since the holder itself could always lock again. The join comes
  // before taken is read, so the two threads do not race on it.
  auto taken_by_another_thread = [&] {
    bool taken = false;
    std::thread other([&] {
      taken = graph().write_lock->try_lock();
      if (taken) graph().write_lock->unlock();
    });
    other.join();
    return taken;
  };
  // Closing the scope gave back only its own hold, so one is left until outer.unlock().
  EXPECT_FALSE(taken_by_another_thread()) << "the outer hold still excludes other writers";
  outer.unlock();
  EXPECT_TRUE(taken_by_another_thread());
}

// The reentrant lock lets the same thread through, so it cannot stop a nested scope. LMDB allows
// one write transaction at a time, and beginning a second would wait for the first, which this
// thread could then never finish. The refusal has to come before that.
TEST_F(WriteScopeTest, ASecondScopeOnTheSameThreadIsRefusedNotDeadlocked) {
  auto outer = WriteScope::open(graph(), ContextReset::Keep);
  ASSERT_TRUE(outer.ok());
  auto inner = WriteScope::open(graph(), ContextReset::Keep);
  ASSERT_FALSE(inner.ok());
  EXPECT_EQ(inner.error().message(),
            "invalid argument: internal error: a write statement started inside another one on "
            "the same thread");
  // The refused open must not disturb the outer scope, which still writes and commits.
  core::create_node_in_txn(outer->txn(), {"P"}, json_value("{}")).value();
  EXPECT_TRUE(outer->commit().ok());
  EXPECT_EQ(count_rows("MATCH (n:P) RETURN n"), 1u);
}

TEST_F(WriteScopeTest, TheBodySeesAFreshOverlayOnlyWhenTheScopeResets) {
  auto kept = core::reset_write_overlay();
  // Node 99 exists only in this overlay and not in the store, so whether the body knows it tells
  // which overlay it runs under.
  core::cache_node_labels(99, {"Outer"}, json_value("{}"));
  for (ContextReset reset : {ContextReset::Reset, ContextReset::Keep}) {
    bool seen = false;
    auto r = run_write_scope(graph(), reset, [&](GraphWriteTxn&) -> Result<void, std::string> {
      seen = core::pending_node_known(99);
      return {};
    });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(seen, reset == ContextReset::Keep);
    EXPECT_TRUE(core::pending_node_known(99)) << "the enclosing overlay is back";
  }
  // Puts back the overlay that was in place before the test, so the entry for 99 does not leak
  // into later cases on this thread.
  core::set_write_overlay(std::move(kept));
}

// Each statement creates 200 nodes in one commit, so a reader may count 0, 200, 400 and so on up
// to 1000. A count such as 137 would mean it saw a statement partly done.
TEST_F(WriteScopeTest, ReadersNeverSeeHalfAStatement) {
  constexpr int kPerStatement = 200, kStatements = 5;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      uint64_t n = core::label_node_count(s(), "N").value();
      if (n % kPerStatement != 0) ++bad;
    }
  });
  for (int i = 0; i < kStatements; ++i) {
    EXPECT_EQ(in_scope([&](GraphWriteTxn& w) -> Result<void, std::string> {
                for (int k = 0; k < kPerStatement; ++k)
                  core::create_node_in_txn(w, {"N"}, json_value("{}")).value();
                return {};
              }),
              "ok");
  }
  done = true;
  // Joining first makes the tally in bad final before it is checked.
  reader.join();
  EXPECT_EQ(bad, 0);
  // The total of 1000 shows that all five statements did commit, so the reader's result does not
  // rest on an empty store.
  EXPECT_EQ(core::label_node_count(s(), "N").value(), uint64_t{kPerStatement * kStatements});
}

}  // namespace
}  // namespace dadavid::cypher::testing
