// CREATE of a pattern through the write-part operator: reuse of bound
// nodes, directions and the default type, property maps, what later
// expressions of the statement see, and atomicity of a failing statement.
#include "cypher/exec/write/create.h"

#include <gtest/gtest.h>

#include "core/index/node_constraints.h"
#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Runs CREATE statements through the fixture's write(), which plans them and executes them in one
// write scope, then checks the stored graph with separate read queries. Where a statement has a
// RETURN, its rows are rendered before the scope closes, so they show what the statement sees of
// its own writes. Failing statements must leave published() equal to a snapshot taken just before
// them, so seed nodes and constraints come ahead of that snapshot. The last test calls
// extend_bindings directly.
class CreateTest : public WriteTest {};

TEST_F(CreateTest, PatternsReuseBoundNodesAndPickTheirDirection) {
  struct Case {
    const char* create;
    const char* check;
    const char* expected;
    size_t nodes;
  } cases[] = {
      // The second a is the node the first one created.
      {"CREATE (a:L {k: 1})-[:R]->(a)", "MATCH (x)-[r:R]->(y) RETURN x.k, y.k, id(x) = id(y)",
       "[[1,1,true]]", 1},
      {"CREATE (a:A)-[:R]-(b:B)", "MATCH (x:A)-[:R]->(y:B) RETURN labels(x)", R"([[["A"]]])", 2},
      {"CREATE (a:A)<-[:R]-(b:B)", "MATCH (x:B)-[:R]->(y:A) RETURN labels(x)", R"([[["B"]]])", 2},
      {"CREATE (a:A)-[]->(b:B)", "MATCH (x:A)-[r]->(y:B) RETURN type(r)", R"([["EDGE"]])", 2},
      {"CREATE (a:A), (b:B), (a)-[:R]->(b)", "MATCH (x)-[:R]->(y) RETURN labels(x), labels(y)",
       R"([[["A"],["B"]]])", 2},
      {"CREATE (n:N {a: null, b: 1})", "MATCH (n:N) RETURN keys(n)", R"([[["b"]]])", 1},
      // A relationship's map reads the node just made, through the overlay.
      {"CREATE (a:A {k: 7})-[:R {w: a.k}]->(b)", "MATCH ()-[r:R]->() RETURN r.w", "[[7]]", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    // The cases share labels such as A and B, so each must start from an empty graph, or its check
    // and node count would pick up nodes of earlier cases.
    EXPECT_EQ(write("MATCH (n) DETACH DELETE n"), "ok");
    EXPECT_EQ(write(c.create), "ok");
    EXPECT_EQ(query(c.check), c.expected);
    // The count proves reuse: (a:A), (b:B), (a)-[:R]->(b) mentions a node four times but must
    // store two.
    EXPECT_EQ(count_rows("MATCH (n) RETURN n"), c.nodes);
  }
}

TEST_F(CreateTest, AMatchedNodeIsReusedWithoutItsPatternLabelsOrProperties) {
  node({"M"}, R"({"k": 1})");
  // Since a is already bound to a node, Extra and x: 1 are ignored: a keeps only the label M and
  // its n.x reads null.
  EXPECT_EQ(write("MATCH (a:M) CREATE (a:Extra {x: 1})-[:R]->(b:B)"), "ok");
  EXPECT_EQ(query("MATCH (n) RETURN labels(n), n.x"), R"([[["M"],null],[["B"],null]])");
  EXPECT_EQ(count_rows("MATCH (a:M)-[:R]->(b:B) RETURN a"), 1u);
}

TEST_F(CreateTest, AVariableBoundToAValueNamesANewNode) {
  // Here a holds the integers 1 and 2, not a node, so each row makes its own N and M and the name
  // a then means the new node.
  EXPECT_EQ(write("UNWIND [1, 2] AS a CREATE (a:N)-[:R]->(:M) RETURN labels(a)"),
            R"([[["N"]],[["N"]]])");
  EXPECT_EQ(count_rows("MATCH (n:N)-[:R]->(m:M) RETURN n"), 2u);
}

TEST_F(CreateTest, ANodeValueNamesThatNode) {
  NodeId a = node({"A"});
  // UNWIND hands the node on as a list element, and x must still lead to the stored node: one A
  // plus one new B makes two nodes.
  EXPECT_EQ(write("MATCH (a:A) UNWIND [a] AS x CREATE (x)-[:R]->(:B)"), "ok");
  EXPECT_EQ(query("MATCH (x:A)-[:R]->(:B) RETURN id(x)"), "[[" + std::to_string(a) + "]]");
  EXPECT_EQ(count_rows("MATCH (n) RETURN n"), 2u);
}

TEST_F(CreateTest, TheCreatedEntitiesAreVisibleLaterInTheStatement) {
  EXPECT_EQ(write("CREATE (a:P {name: 'Ann'})-[r:KNOWS {since: 3}]->(b:P) "
                  "RETURN a.name, r.since, labels(b), a"),
            R"([["Ann",3,["P"],{"name":"Ann"}]])");
}

TEST_F(CreateTest, AFailingRowLeavesNothingOfTheStatement) {
  node({"Old"}, R"({"v": 0})");
  Published before = published();
  // Row x = 1 evaluates to 10 / 1 = 10, and row x = 2 then divides by 2 - 2 = 0, so the failure
  // comes after a row that had succeeded.
  EXPECT_EQ(write("UNWIND [1, 2, 3] AS x CREATE (:N {v: 10 / (2 - x)})"),
            "error: ArithmeticError: division by zero in 10 / 0");
  EXPECT_EQ(published(), before) << "no counter, generation, delta or column change";
  EXPECT_FALSE(has_label_name("N")) << "no catalog name";
  EXPECT_EQ(count_rows("MATCH (n) RETURN n"), 1u);
  // The next statement on this thread does not see the failed one's nodes.
  EXPECT_EQ(write("CREATE (m:Q) RETURN m"), "[[{}]]");
}

TEST_F(CreateTest, AConstraintViolationOnTheThirdNodeLeavesNothing) {
  ASSERT_TRUE(core::create_node_unique_constraint(graph(), "N", "k").ok());
  Published before = published();
  // The graph is empty beforehand, so the clash is within the statement: the first and third N
  // both have k = 1.
  std::string r = write("CREATE (:N {k: 1}), (:N {k: 2})-[:R]->(:X), (:N {k: 1})");
  EXPECT_EQ(r.rfind("error: unique constraint violation: ", 0), 0u) << r;
  EXPECT_EQ(published(), before);
  EXPECT_FALSE(has_label_name("X"));
  EXPECT_EQ(count_rows("MATCH (n) RETURN n"), 0u);
}

TEST_F(CreateTest, AMissingParameterFailsAndCreatesNothing) {
  // The node :A needs no parameter, yet it must not outlive the failure of :B.
  EXPECT_EQ(write("CREATE (:A), (:B {x: $p})"), "error: missing parameter: p");
  EXPECT_EQ(count_rows("MATCH (n) RETURN n"), 0u);
  EXPECT_EQ(write("CREATE (n:B {x: $p}) RETURN n.x", R"({"p": [1, "a"]})"), R"([[[1,"a"]]])");
}

TEST_F(CreateTest, ExtendBindingsReplacesNames) {
  Bindings target{{"a", Slot::node(1)}, {"b", Slot::node(2)}};
  // The name b is in both maps and takes the new node 3, a stays as it was, and c is added.
  extend_bindings(target, Bindings{{"b", Slot::node(3)}, {"c", Slot::edge(4)}});
  EXPECT_EQ(target.at("a"), Slot::node(1));
  EXPECT_EQ(target.at("b"), Slot::node(3));
  EXPECT_EQ(target.at("c"), Slot::edge(4));
}

}  // namespace
}  // namespace dadavid::cypher::testing
