// SET and REMOVE: whole-map rewrites, labels, what a SET target may be, and
// later reads of the statement seeing the change through the overlay.
#include "cypher/exec/write/set_remove.h"

#include <gtest/gtest.h>

#include "core/index/node_constraints.h"
#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Applies SET and REMOVE items to seeded nodes and relationships, then reads the result twice
// over: through the statement's own RETURN, which sees uncommitted changes, and through a later
// query, which sees what was stored. Several tests also compare write_generation before and after,
// because the number of changes a statement counts is part of the behaviour checked. One test
// calls check_set_target and apply_set_items directly, for bindings set up by hand.
class SetRemoveTest : public WriteTest {};

TEST_F(SetRemoveTest, PropertyItemsApplyInOrderAndNullRemoves) {
  node({"P"}, R"({"x": 1, "y": 2})");
  // The cases run in order on one node and are not reset, so each expected row builds on the one
  // before; moving or dropping a case changes those after it.
  struct Case {
    const char* statement;
    const char* after;  // x, y, z
  } cases[] = {
      {"MATCH (n:P) SET n.x = null", "[[null,2,null]]"},
      {"MATCH (n:P) SET n.x = null", "[[null,2,null]]"},  // absent: no error
      {"MATCH (n:P) SET n.x = 1, n.x = 2", "[[2,2,null]]"},
      {"MATCH (n:P) SET n.x = n.x + 1, n.z = n.x", "[[3,2,3]]"},
      {"MATCH (n:P) SET n.z = [1, ['b']]", R"([[3,2,[1,["b"]]]])"},
      {"MATCH (n:P) SET n.z = {a: ['b']}", R"([[3,2,{"a":["b"]}]])"},
      {"MATCH (n:P) REMOVE n.z, n.y", "[[3,null,null]]"},
      {"MATCH (n:P) REMOVE n.nothing", "[[3,null,null]]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(c.statement), "ok") << c.statement;
    EXPECT_EQ(query("MATCH (n:P) RETURN n.x, n.y, n.z"), c.after) << c.statement;
  }
}

TEST_F(SetRemoveTest, LaterReadsOfTheStatementSeeTheChange) {
  node({"P"}, R"({"x": 1})");
  node({"P"}, R"({"x": 5})");
  // The multiplication reads each row's own stored value, 1 * 10 and 5 * 10, while labels(n) and
  // n:Seen already include the label added in the same clause.
  EXPECT_EQ(write("MATCH (n:P) SET n.x = n.x * 10, n:Seen RETURN n.x, labels(n), n:Seen"),
            R"([[10,["P","Seen"],true],[50,["P","Seen"],true]])");
  // Rows matched by P stay in the result after losing that label, so both still return, now with
  // n:P false.
  EXPECT_EQ(write("MATCH (n:P) REMOVE n:P RETURN labels(n), n:P"),
            R"([[["Seen"],false],[["Seen"],false]])");
  EXPECT_EQ(query("MATCH (n:Seen) RETURN n.x"), "[[10],[50]]");
  EXPECT_EQ(count_rows("MATCH (n:P) RETURN n"), 0u);
}

TEST_F(SetRemoveTest, RelationshipPropertiesAndLabelsOnRelationships) {
  edge(node({"A"}), node({"B"}), "R", R"({"w": 1})");
  // A label item on a relationship is accepted and has no effect, while the property item beside
  // it still applies: 1 + 1 = 2.
  EXPECT_EQ(write("MATCH ()-[r:R]->() SET r.w = r.w + 1, r:Nothing RETURN r.w"), "[[2]]");
  EXPECT_EQ(write("MATCH ()-[r:R]->() REMOVE r.w, r:Nothing RETURN r.w"), "[[null]]");
  EXPECT_EQ(query("MATCH ()-[r:R]->() RETURN r"), "[[{}]]");
}

TEST_F(SetRemoveTest, ALabelAlreadyPresentStillCountsOneChange) {
  node({"A"});
  Published before = published();
  EXPECT_EQ(write("MATCH (n:A) SET n:A, n:B"), "ok");
  // Two label items give two changes, although A was already there and only B is new.
  EXPECT_EQ(published().write_generation, before.write_generation + 2);
  EXPECT_EQ(query("MATCH (n) RETURN labels(n)"), R"([[["A","B"]]])");
  EXPECT_EQ(write("MATCH (n:A) REMOVE n:A:B"), "ok");
  EXPECT_EQ(query("MATCH (n) RETURN labels(n)"), "[[[]]]");
}

TEST_F(SetRemoveTest, WhatASetTargetMayBe) {
  node({"A"}, R"({"k": 1})");
  struct Case {
    const char* statement;
    const char* result;
  } cases[] = {
      {"MATCH (a:A) WITH a, null AS b SET b.x = 1, b:L", "ok"},
      {"MATCH (a:A) WITH a, 5 AS five SET five.x = 1",
       "error: SET on scalar variable 'five' is not supported"},
      {"MATCH (a:A) UNWIND [a] AS v SET v.k = 2", "ok"},
      {"MATCH (a:A) REMOVE nope.k", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.statement), c.result) << c.statement;
  // The value 2 came through v, a list element holding the node, and the label L set on null
  // reached no node.
  EXPECT_EQ(query("MATCH (n) RETURN n.k, labels(n)"), R"([[2,["A"]]])");

  EXPECT_EQ(in_scope([&](core::GraphWriteTxn& w) -> Result<void, std::string> {
              auto r = check_set_target(Bindings{{"rs", Slot(EdgeIdList{1, 2})}}, "rs");
              EXPECT_FALSE(r.ok());
              EXPECT_EQ(r.error(), "SET/REMOVE on a list of relationships 'rs' is not supported");
              std::vector<SetItem> items;
              items.push_back(SetItem{SetItem::Property{"x", "p", make_expr(Expr::Literal{1})}});
              return apply_set_items(w, Bindings{}, items, Value());
            }),
            "error: unbound variable: x");
}

TEST_F(SetRemoveTest, ARunOfItemsOnOneVariableRewritesTheMapOnce) {
  ASSERT_TRUE(core::create_node_unique_constraint(graph(), "P", "k").ok());
  // This node holds k = 1, the value the other node passes through, so a check after each item
  // would fail on the constraint.
  node({"P"}, R"({"k": 1})");
  NodeId n = node({"P"}, R"({"k": 5})");
  Published before = published();
  // Only the map after the run is checked: k passes through the taken 1.
  EXPECT_EQ(write("MATCH (n:P {k: 5}) SET n.k = 1, n.a = n.k, n.k = 2 RETURN n.k, n.a"), "[[2,1]]");
  EXPECT_EQ(published().write_generation, before.write_generation + 1);
  // Another variable for the same node starts another run.
  EXPECT_EQ(write("MATCH (n:P {k: 2}) WITH n, n AS m SET n.x = 1, m.x = n.x + 1, n.y = m.x"), "ok");
  EXPECT_EQ(query("MATCH (n:P) WHERE id(n) = " + std::to_string(n) + " RETURN n.x, n.y"),
            "[[2,2]]");
  EXPECT_EQ(published().write_generation, before.write_generation + 4);
}

TEST_F(SetRemoveTest, AFailureOnALaterRowUndoesTheEarlierRows) {
  node({"P"}, R"({"d": 1})");
  node({"P"}, R"({"d": 0})");
  Published before = published();
  // The row with d = 1 computes 10 / 1 = 10 before the row with d = 0 fails, and q must be null on
  // both nodes afterwards.
  EXPECT_EQ(write("MATCH (n:P) SET n.q = 10 / n.d"),
            "error: ArithmeticError: division by zero in 10 / 0");
  EXPECT_EQ(published(), before);
  EXPECT_EQ(query("MATCH (n:P) RETURN n.q"), "[[null],[null]]");
}

}  // namespace
}  // namespace dadavid::cypher::testing
