// The per-thread write overlay: present only inside a statement body,
// restored by nesting, per thread, and refreshed from the write transaction
// after a property replacement.
#include <gtest/gtest.h>

#include <thread>

#include "core/overlay/write_overlay.h"
#include "core/store/props_update.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core::testing {
namespace {

using json::Value;

// Caches node and edge records in the write overlay and looks them up again, without a database in
// the first four tests and with a temporary one in the last. A WriteOverlayScope must be alive for
// records to be kept: without one the cache calls are accepted but later lookups miss. The last
// test writes a small graph, then opens a scope and a write transaction, from which the refresh
// calls take labels, type and endpoints to go with the new properties.
TEST(WriteOverlay, AbsentOutsideAStatementBody) {
  cache_node_labels(1, {"A"}, Value::object({{"x", Value(1)}}));
  cache_edge_type(2, 1, 1, "T", Value::empty_object());
  EXPECT_FALSE(pending_node_lookup(1));
  EXPECT_FALSE(pending_edge_lookup(2));
  EXPECT_FALSE(pending_node_known(1));
  const std::vector<NodeId> ids = {1, 2};
  EXPECT_FALSE(any_pending_node(ids));
}

TEST(WriteOverlay, AnyPendingNodeFindsOneAmongMany) {
  WriteOverlayScope scope;
  std::vector<NodeId> ids = {4, 9, 16};
  EXPECT_FALSE(any_pending_node(ids));  // an empty overlay
  cache_node_labels(9, {"A"}, Value::empty_object());
  EXPECT_TRUE(any_pending_node(ids));
  // The overlay now holds node 9, so this list must miss: the answer depends on the ids asked for,
  // not on the overlay being non-empty.
  EXPECT_FALSE(any_pending_node(std::vector<NodeId>{4, 16}));
  EXPECT_FALSE(any_pending_node({}));
}

TEST(WriteOverlay, ScopesNestAndRestore) {
  WriteOverlayScope outer;
  cache_node_labels(1, {"A"}, Value::object({{"x", Value(1)}}));
  {
    WriteOverlayScope inner;
    EXPECT_FALSE(pending_node_lookup(1));  // an inner statement starts empty
    cache_node_labels(1, {"B"}, Value::empty_object());
    EXPECT_EQ(pending_node_lookup(1)->labels, std::vector<std::string>{"B"});
  }
  // Leaving the block ended the inner scope, so node 1 is again the outer record with label A; B
  // went with the inner scope.
  auto node = pending_node_lookup(1);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->labels, std::vector<std::string>{"A"});
  EXPECT_EQ(*pending_node_properties(1), Value::object({{"x", Value(1)}}));
  // A later record replaces the earlier one.
  cache_node_labels(1, {"C", "A"}, Value::empty_object());
  // The label list is replaced whole and keeps the given order; merging into the old {A} would
  // have put A first.
  EXPECT_EQ(pending_node_lookup(1)->labels, (std::vector<std::string>{"C", "A"}));
  cache_edge_type(7, 1, 2, "KNOWS", Value::object({{"w", Value(2)}}));
  auto edge = pending_edge_lookup(7);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->type_name, "KNOWS");
  EXPECT_EQ(edge->start, 1u);
  EXPECT_EQ(edge->end, 2u);
  EXPECT_EQ(*pending_edge_properties(7), Value::object({{"w", Value(2)}}));
}

TEST(WriteOverlay, IsPerThread) {
  WriteOverlayScope scope;
  cache_node_labels(1, {"A"}, Value::empty_object());
  // Starts as true so that the check fails unless the thread really stores a miss.
  bool seen_elsewhere = true;
  std::thread([&] { seen_elsewhere = pending_node_lookup(1).has_value(); }).join();
  EXPECT_FALSE(seen_elsewhere);
  EXPECT_TRUE(pending_node_lookup(1));
}

class OverlayRefresh : public TempDb {};

TEST_F(OverlayRefresh, TakesLabelsTypeAndEndsFromTheTransaction) {
  NodeId a = 0, b = 0;
  EdgeId e = 0;
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    a = DADAVID_TRY(insert_node(s(), t, {"Person", "Admin"}, Value::object({{"n", Value(1)}})));
    b = DADAVID_TRY(insert_node(s(), t, {}, Value::empty_object()));
    e = DADAVID_TRY(insert_edge(s(), t, a, b, "KNOWS", Value::empty_object()));
    return {};
  });
  // Opened only after the graph is written, so the overlay starts empty and the labels found below
  // must come from the transaction.
  WriteOverlayScope scope;
  // LMDB allows one write transaction at a time, so the setup write has to be finished before this
  // one begins.
  GraphWriteTxn w{lmdb::Txn::begin_write(s().env).value(), {}, handle_.get(), 0};
  Value props = Value::object({{"n", Value(2)}});
  // The store still has n = 1, so finding n = 2 shows that properties come from the argument and
  // labels from the store.
  refresh_node_overlay(w, a, props);
  auto node = pending_node_lookup(a);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->labels, (std::vector<std::string>{"Person", "Admin"}));
  EXPECT_EQ(node->properties, props);
  refresh_edge_overlay(w, e, props);
  auto edge = pending_edge_lookup(e);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->type_name, "KNOWS");
  EXPECT_EQ(edge->start, a);
  EXPECT_EQ(edge->end, b);
  // What the overlay knows wins over the stored state.
  cache_node_labels(b, {"New"}, Value::empty_object());
  // Node b is stored without labels, so New can only come from the overlay.
  refresh_node_overlay(w, b, props);
  EXPECT_EQ(pending_node_lookup(b)->labels, std::vector<std::string>{"New"});
  // A missing node gets no labels; a missing edge is not recorded.
  refresh_node_overlay(w, 999, props);
  EXPECT_TRUE(pending_node_lookup(999)->labels.empty());
  refresh_edge_overlay(w, 999, props);
  EXPECT_FALSE(pending_edge_lookup(999));
}

}  // namespace
}  // namespace dadavid::core::testing
