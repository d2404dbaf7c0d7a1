// A query's snapshot: every read of the query, property columns included,
// sees the state its read transaction began at, whatever is committed or
// refreshed meanwhile; and commits the handle did not publish (another
// process's, here a transaction written past the handle) make the views
// stale instead of leaving them wrong.
#include <memory>
#include <thread>

#include "core/columns/column_reads.h"
#include "core/commit_sync.h"
#include "core/query_snapshot.h"
#include "core/snapshot/published_write.h"
#include "core/snapshot/rebuild.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;

class QuerySnapshotTest : public testing::TempDb {
 protected:
  const GraphHandle& h() const { return *handle_; }
  PropertyColumnsCache& nodes() const { return *handle_->node_columns; }

  // The handle's own writes, published as every write method does.
  NodeId node(int x) {
    return run_published_write(
               h(),
               [&](lmdb::Txn& t, WriteRecord& rec) -> CoreResult<NodeId> {
                 NodeId id = DADAVID_TRY(insert_node(s(), t, {"N"}, Value::object({{"x", x}})));
                 rec.delta.new_nodes.push_back(id);
                 rec.changes = 1;
                 return id;
               })
        .value();
  }
  void set_x(NodeId n, int x) {
    ASSERT_TRUE(run_published_write(h(), [&](lmdb::Txn& t, WriteRecord& rec) {
                  rec.delta.changed_nodes.push_back(n);
                  rec.changes = 1;
                  return replace_node_props(s(), t, n, Value::object({{"x", x}}));
                }).ok());
  }
  void link(NodeId a, NodeId b) {
    ASSERT_TRUE(run_published_write(h(), [&](lmdb::Txn& t, WriteRecord& rec) -> CoreResult<void> {
                  EdgeId e = DADAVID_TRY(insert_edge(s(), t, a, b, "R", Value::object({})));
                  rec.delta.new_edges.push_back(e);
                  rec.delta.added_edges.push_back({a, b});
                  rec.changes = 1;
                  return {};
                }).ok());
  }
  void remove(NodeId n) {
    ASSERT_TRUE(run_published_write(h(), [&](lmdb::Txn& t, WriteRecord& rec) {
                  rec.delta.needs_full_rebuild = true;
                  rec.changes = 1;
                  return remove_node(s(), t, n);
                }).ok());
  }
  // A commit the handle never hears of, as another process's.
  void set_x_behind_the_handle(NodeId n, int x) {
    must_write([&](lmdb::Txn& t) {
      return replace_node_props(s(), t, n, Value::object({{"x", x}}));
    });
  }

  std::optional<Value> x(NodeId n) { return get_node_property(h(), n, "x").value(); }
  std::vector<Value> gather_x(const std::vector<uint64_t>& ids) {
    return gather_node_property(h(), ids, "x").value();
  }
  // On another thread, outside any snapshot: the newest state.
  std::optional<Value> x_elsewhere(NodeId n) {
    std::optional<Value> got;
    std::thread([&] { got = x(n); }).join();
    return got;
  }
  std::unique_ptr<QuerySnapshot> snapshot() { return QuerySnapshot::open(h()).value(); }
  uint64_t columns_txn() {
    std::shared_lock lock(nodes().current_lock());
    return nodes().current_txn();
  }
  void build() {
    ASSERT_TRUE(with_current_columns(s(), nodes(), [](const PropertyColumns&) -> CoreResult<void> {
                  return {};
                }).ok());
  }
};

TEST_F(QuerySnapshotTest, AQueryReadsTheStateItsSnapshotBeganAt) {
  NodeId a = node(1), b = node(2);
  build();
  {
    auto snap = snapshot();
    std::thread([&] {
      set_x(a, 10);
      remove(b);
    }).join();
    // Columns refreshed past the snapshot by another reader: the query
    // reads its own state from the records.
    EXPECT_TRUE(*x_elsewhere(a) == Value(10));
    EXPECT_FALSE(x_elsewhere(b));
    EXPECT_GT(columns_txn(), snap->txn_id());
    EXPECT_TRUE(*x(a) == Value(1));
    EXPECT_TRUE(*x(b) == Value(2));
    EXPECT_EQ(gather_x({a, b}), (std::vector<Value>{Value(1), Value(2)}));
    auto labelled = node_label_names(s(), b);
    ASSERT_TRUE(labelled.ok());
    EXPECT_EQ(*labelled, std::vector<std::string>{"N"});
  }
  auto next = snapshot();
  EXPECT_TRUE(*x(a) == Value(10));
  EXPECT_FALSE(x(b));
}

TEST_F(QuerySnapshotTest, TheAdjacencyAQueryReadsIsOfItsState) {
  NodeId a = node(1), b = node(2);
  link(a, b);
  ASSERT_TRUE(ensure_csr(h()).ok());
  {
    auto snap = snapshot();
    // Unchanged since: the published snapshot serves.
    EXPECT_EQ(reading_snapshot(h()).value(), load_snapshot(h()));
    std::thread([&] {
      link(b, a);
      ASSERT_TRUE(ensure_csr(h()).ok());
    }).join();
    EXPECT_EQ(load_snapshot(h())->entry_count(), 2u);
    SnapshotPtr read = reading_snapshot(h()).value();
    EXPECT_EQ(read->txn, snap->txn_id());
    EXPECT_EQ(read->entry_count(), 1u);
  }
  EXPECT_EQ(reading_snapshot(h()).value()->entry_count(), 2u);
}

TEST_F(QuerySnapshotTest, OlderColumnsAreBroughtToTheSnapshotsState) {
  NodeId a = node(1);
  build();
  set_x(a, 5);
  auto snap = snapshot();
  EXPECT_TRUE(*x(a) == Value(5));
  // The shared version itself moved there: later queries start from it.
  EXPECT_EQ(columns_txn(), snap->txn_id());
  EXPECT_EQ(nodes().pending_count(), 0u);
}

TEST_F(QuerySnapshotTest, ChangesNewerThanTheSnapshotAreKeptForLaterOnes) {
  NodeId a = node(1);
  build();
  set_x(a, 5);
  {
    auto snap = snapshot();
    std::thread([&] { set_x(a, 6); }).join();
    // The columns cannot be brought to this state without taking the newer
    // change, so the query reads the records.
    EXPECT_TRUE(*x(a) == Value(5));
    EXPECT_LT(columns_txn(), snap->txn_id());
  }
  auto later = snapshot();
  EXPECT_TRUE(*x(a) == Value(6));
  EXPECT_EQ(columns_txn(), later->txn_id());
}

TEST_F(QuerySnapshotTest, ACommitTheHandleDidNotPublishStalesTheViews) {
  NodeId a = node(1), b = node(2);
  build();
  const uint64_t generation = h().snapshot->write_generation.load();
  set_x_behind_the_handle(a, 7);
  // A query's snapshot accounts for it...
  {
    auto snap = snapshot();
    EXPECT_TRUE(*x(a) == Value(7));
  }
  EXPECT_GT(h().snapshot->write_generation.load(), generation);
  // ...and so does the call check, and an own write's begin: the write's
  // reads and the columns after it see both commits.
  set_x_behind_the_handle(b, 8);
  account_commits(h());
  EXPECT_TRUE(*x(b) == Value(8));
  set_x_behind_the_handle(a, 9);
  set_x(b, 3);
  EXPECT_EQ(gather_x({a, b}), (std::vector<Value>{Value(9), Value(3)}));
}

}  // namespace
}  // namespace dadavid::core
