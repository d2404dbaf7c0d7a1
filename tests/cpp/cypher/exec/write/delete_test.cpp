// DELETE and DETACH DELETE: collection before deletion, relationships
// before nodes, each entity once, and the texts of what cannot be deleted.
#include "cypher/exec/write/delete.h"

#include <gtest/gtest.h>

#include "cypher/parser/expr_parser.h"
#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Deletes parts of a small graph that SetUp builds anew for each test, with three nodes and two
// relationships, and compares what is left with those totals. Most tests go through write(), which
// runs the whole statement in one write scope, and use published() where the counters matter. The
// last two call execute_delete and path_to_entities directly, to see the transaction's own delta
// and change count and the order in which entities are found.
class DeleteTest : public WriteTest {
 protected:
  // a -r-> b, a -s-> c.
  void SetUp() override {
    WriteTest::SetUp();
    build();
  }
  void build() {
    a_ = node({"A"}, R"({"n": "a"})");
    b_ = node({"B"}, R"({"n": "b"})");
    c_ = node({"C"}, R"({"n": "c"})");
    edge(a_, b_, "R");
    edge(a_, c_, "S");
  }
  size_t count_all() { return count_rows("MATCH (n) RETURN n"); }
  size_t count_rels() { return count_rows("MATCH ()-[r]->() RETURN r"); }

  NodeId a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(DeleteTest, ANodeGoesWithItsMatchedRelationshipsInEitherOrder) {
  for (const char* text : {"MATCH (a:A)-[r]->() DELETE a, r", "MATCH (a:A)-[r]->() DELETE r, a"}) {
    SCOPED_TRACE(text);
    // Taken inside the loop because the cleanup and rebuild at its end move the counters too.
    Published before = published();
    // Two rows share a: it is deleted once, after both relationships.
    EXPECT_EQ(write(text), "ok");
    EXPECT_EQ(count_all(), 2u);
    EXPECT_EQ(count_rels(), 0u);
    Published after = published();
    // Three changes are two relationships plus one node; deleting a once per row would add a
    // fourth.
    EXPECT_EQ(after.write_generation, before.write_generation + 3);
    EXPECT_EQ(after.delta_removed, before.delta_removed + 2);
    EXPECT_TRUE(after.delta_full);
    // Back to the start for the other order.
    EXPECT_EQ(write("MATCH (n) DETACH DELETE n"), "ok");
    // The cleanup removed the old nodes, so this also stores fresh ids in a_, b_ and c_.
    build();
  }
}

TEST_F(DeleteTest, AConnectedNodeWithoutDetachFailsAndDeletesNothing) {
  Published before = published();
  // Only the R relationship is matched, so a still has S to c when its turn comes. Two
  // relationships afterwards show that the removal of r was undone as well.
  EXPECT_EQ(write("MATCH (a:A)-[r:R]->(b) DELETE r, a"),
            "error: ConstraintVerificationFailed: DeleteConnectedNode: Cannot delete node, because "
            "it still has relationships. To delete this node, you must first delete its "
            "relationships.");
  EXPECT_EQ(published(), before);
  EXPECT_EQ(count_all(), 3u);
  EXPECT_EQ(count_rels(), 2u);
}

TEST_F(DeleteTest, DetachDeleteOfAPathAndOfAList) {
  // The path holds a, b and R, but detaching a also takes S, which is not in the path; only c
  // remains.
  EXPECT_EQ(write("MATCH p = (a:A)-[:R]->(b) DETACH DELETE p"), "ok");
  EXPECT_EQ(query("MATCH (n) RETURN n.n"), R"([["c"]])");
  // The new x and y have no relationships, so a plain DELETE of the list works without DETACH, and
  // c is again the only node.
  EXPECT_EQ(write("MATCH (c:C) CREATE (x:X), (y:Y) WITH c, [x, y] AS l DELETE l"), "ok");
  EXPECT_EQ(count_all(), 1u);
}

TEST_F(DeleteTest, NullTargetsDeleteNothing) {
  // As OPTIONAL MATCH binds what it did not find.
  EXPECT_EQ(write("MATCH (n) WITH n, null AS r DELETE r, [r]"), "ok");
  EXPECT_EQ(count_all(), 3u);
  EXPECT_EQ(count_rels(), 2u);
}

TEST_F(DeleteTest, TargetsThatAreNoEntityFail) {
  EXPECT_EQ(write("MATCH (a:A) DELETE 5"),
            "error: TypeError: DELETE expects a node, relationship, or path");
  // A map tagged as an entity is taken for one and then needs a usable id: this one has none, and
  // the relationship below has the fraction 1.5. That is why the text differs from the TypeError
  // for 5.
  EXPECT_EQ(write("MATCH (a:A) DELETE {__type__: '__Node__'}"),
            "error: DELETE: malformed node value");
  EXPECT_EQ(write("MATCH (a:A) DELETE [{__type__: '__Edge__', id: 1.5}]"),
            "error: DELETE: malformed relationship value");
  EXPECT_EQ(count_all(), 3u);
}

TEST_F(DeleteTest, DirectCallsCountEachEntityOnceAndSelfLoopsTwice) {
  NodeId loop = node({"L"});
  edge(loop, loop, "SELF");
  // Two rows name the same node, so the counts below would double if rows were not reduced to
  // distinct entities.
  std::vector<Bindings> rows{{{"x", Slot::node(loop)}}, {{"x", Slot::node(loop)}}};
  std::vector<ExprPtr> targets;
  targets.push_back(make_expr(Expr::Prop{"x", ""}));
  core::WriteDelta delta;
  uint64_t changes = 0;
  EXPECT_EQ(in_scope([&](core::GraphWriteTxn& w) -> Result<void, std::string> {
              DADAVID_TRY(execute_delete(w, rows, targets, /*detach=*/true, Value()));
              // The delta and change count belong to the transaction, so they are copied out while
              // the scope is still open.
              delta = w.delta;
              changes = w.change_count;
              return {};
            }),
            "ok");
  EXPECT_EQ(delta.removed_edges.size(), 1u) << "the loop's second removal finds nothing";
  EXPECT_EQ(changes, 3u) << "two removal attempts for the loop, one for the node";

  // This row binds y but the target reads x, so the call must fail before a_ is touched. The three
  // nodes counted below are a, b and c, the loop node being gone.
  std::vector<Bindings> unbound{{{"y", Slot::node(a_)}}};
  EXPECT_EQ(in_scope([&](core::GraphWriteTxn& w) {
              return execute_delete(w, unbound, targets, true, Value());
            }),
            "error: unbound variable: x");
  EXPECT_EQ(count_all(), 3u);
}

TEST_F(DeleteTest, PathToEntitiesFollowsListsAndPaths) {
  Value path = path_value(
      Value::array({node_value(1, Value::empty_object()), node_value(2, Value::empty_object())}),
      Value::array({edge_value(5, 1, 2, Value::empty_object())}));
  // A leading null, then a nested list with a path and a single node: the null must be skipped and
  // both levels opened.
  Value nested =
      Value::array({Value(), Value::array({path, node_value(7, Value::empty_object())})});
  auto got = path_to_entities(nested);
  ASSERT_TRUE(got.ok()) << got.error();
  // The path's relationship 5 comes ahead of its end nodes 1 and 2, the order a delete needs,
  // since a node that still has relationships cannot go without DETACH.
  std::vector<EntityRef> want{{EntityKind::Relationship, 5},
                              {EntityKind::Node, 1},
                              {EntityKind::Node, 2},
                              {EntityKind::Node, 7}};
  EXPECT_EQ(*got, want);
  // A plain string is neither an entity nor a container of entities, so it is an error and not an
  // empty result.
  EXPECT_FALSE(path_to_entities(Value("x")).ok());
}

}  // namespace
}  // namespace dadavid::cypher::testing
