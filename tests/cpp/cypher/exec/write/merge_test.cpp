// MERGE of a pattern: matching stored occurrences or creating the whole
// pattern once, ON MATCH and ON CREATE, and the index lookup that keeps a
// batch of merges linear.
#include "cypher/exec/write/merge.h"

#include <gtest/gtest.h>

#include "core/index/node_constraints.h"
#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

class MergeTest : public WriteTest {
 protected:
  size_t count(std::string_view pattern) {
    return count_rows("MATCH " + std::string(pattern) + " RETURN 1");
  }
};

TEST_F(MergeTest, MatchesWhatIsStoredElseCreatesItOnce) {
  EXPECT_EQ(write("MERGE (n:Person {name: $name}) RETURN n.name", R"({"name": "Ann"})"),
            R"([["Ann"]])");
  EXPECT_EQ(write("MERGE (n:Person {name: $name}) RETURN n.name", R"({"name": "Ann"})"),
            R"([["Ann"]])");
  EXPECT_EQ(count("(n:Person)"), 1u);
  // Extra stored properties do not prevent a match.
  EXPECT_EQ(write("MATCH (n:Person) SET n.age = 3"), "ok");
  EXPECT_EQ(write("MERGE (n:Person {name: 'Ann'}) RETURN n.age"), "[[3]]");
  EXPECT_EQ(write("UNWIND [1, 1, 2] AS x MERGE (m:N {v: x})"), "ok");
  EXPECT_EQ(query("MATCH (m:N) RETURN m.v"), "[[1],[2]]");
}

TEST_F(MergeTest, EveryOccurrenceIsARowAndOnMatchRunsForEach) {
  node({"Person"}, R"({"name": "Ann"})");
  node({"Person"}, R"({"name": "Ann"})");
  EXPECT_EQ(write("MERGE (n:Person {name: 'Ann'}) ON CREATE SET n.created = true "
                  "ON MATCH SET n.hits = coalesce(n.hits, 0) + 1 RETURN n.hits, n.created"),
            "[[1,null],[1,null]]");
  EXPECT_EQ(write("MERGE (n:Person {name: 'Bo'}) ON CREATE SET n.created = true "
                  "ON MATCH SET n.hits = 1 RETURN n.hits, n.created"),
            "[[null,true]]");
}

TEST_F(MergeTest, NullPropertiesFailWhereTheyAreEvaluated) {
  const char* null_text =
      "error: SemanticError(InvalidArgumentValue): cannot merge using null property value for "
      "'name'";
  EXPECT_EQ(write("MERGE (n:Person {name: null})"), null_text);
  // A later step's null fails only once a partial match reaches it; with no
  // candidate the pattern is created and the null entry left out.
  EXPECT_EQ(write("MERGE (a:A)-[:R]->(b:B {name: null}) RETURN keys(b)"), "[[[]]]");
  EXPECT_EQ(write("MERGE (a:A)-[:R]->(b:B {name: null})"), null_text);
}

TEST_F(MergeTest, OnlyWholeOccurrencesMatch) {
  NodeId a = node({"A"});
  edge(a, node({}), "R");  // the end lacks the label B
  EXPECT_EQ(write("MERGE (x:A)-[:R]->(y:B)"), "ok");
  EXPECT_EQ(count("(x:A)"), 2u) << "the whole pattern was created anew";
  EXPECT_EQ(count("(x:A)-[:R]->(y:B)"), 1u);
}

TEST_F(MergeTest, ABoundStartNodeUsesOnlyItsOwnRelationships) {
  NodeId a1 = node({"A"}, R"({"k": 1})");
  NodeId a2 = node({"A"}, R"({"k": 2})");
  edge(a1, node({"B"}), "R");
  edge(a1, node({"B"}), "R");
  (void)a2;
  // a1 matches twice (two rows), a2 gets a new relationship and node.
  EXPECT_EQ(write("MATCH (a:A) MERGE (a)-[:R]->(b:B) RETURN a.k"), "[[1],[1],[2]]");
  EXPECT_EQ(count("(:A)-[:R]->(:B)"), 3u);
  EXPECT_EQ(count("(:A)"), 2u);
  // A bound node is taken without a label test.
  EXPECT_EQ(write("MATCH (a:A {k: 2}) MERGE (a:Other) RETURN labels(a)"), R"([[["A"]]])");
}

TEST_F(MergeTest, DirectionsAndTypeAlternatives) {
  NodeId a = node({"X"}, R"({"n": 1})");
  NodeId b = node({"X"}, R"({"n": 2})");
  edge(a, b, "S");
  // Undirected: the one relationship is an occurrence from each end.
  EXPECT_EQ(write("MERGE (p:X)-[:S]-(q:X) RETURN p.n, q.n"), "[[1,2],[2,1]]");
  EXPECT_EQ(write("MERGE (p:X {n: 2})<-[r:R|S]-(q) RETURN q.n"), "[[1]]");
  EXPECT_EQ(write("MERGE (p:X {n: 2})-[r:R|S]->(q) RETURN q.n"), "[[null]]");
  EXPECT_EQ(count("(:X {n: 2})-[]->()"), 1u);
}

TEST_F(MergeTest, AnIndexedLookupReadsOneCandidatePerMerge) {
  ASSERT_TRUE(core::create_node_unique_constraint(graph(), "N", "id").ok());
  constexpr int kRows = 10000;
  MergeStatement m;
  m.pattern.node.variable = "n";
  m.pattern.node.labels = {"N"};
  m.pattern.node.properties.emplace();
  m.pattern.node.properties->insert("id", make_expr(Expr::Prop{"i", ""}));
  MergeReads reads;
  auto run = [&] {
    return in_scope([&](core::GraphWriteTxn& w) -> Result<void, std::string> {
      for (int i = 1; i <= kRows; ++i) {
        auto found =
            DADAVID_TRY(execute_merge(w, m, Bindings{{"i", Slot(Value(i))}}, Value(), &reads));
        if (found.size() != 1) return err(std::string("expected one occurrence"));
      }
      return {};
    });
  };
  EXPECT_EQ(run(), "ok");
  EXPECT_EQ(reads.node_records, 0u) << "no candidate before the first creation of each id";
  EXPECT_EQ(count("(n:N)"), 10000u);
  EXPECT_EQ(run(), "ok");
  EXPECT_EQ(reads.node_records, uint64_t{kRows}) << "one record per merge, not the whole label";
  EXPECT_EQ(count("(n:N)"), 10000u);
  // The same through a query: every row matches its node.
  EXPECT_EQ(write("UNWIND range(1, 10000) AS i MERGE (:N {id: i})"), "ok");
  EXPECT_EQ(write("UNWIND range(9999, 10001) AS i MERGE (n:N {id: i}) RETURN n.id"),
            "[[9999],[10000],[10001]]");
  EXPECT_EQ(count("(n:N)"), 10001u);
}

TEST_F(MergeTest, LookupsWithoutADeclaredIndexAndValuesTheIndexCannotServe) {
  // Every property of a labelled node is indexed, declared or not; values
  // whose equal forms encode differently fall back to reading the label.
  node({"N"}, R"({"v": 1.0, "z": -0.0, "big": 9007199254740993, "l": [1, 2]})");
  node({"N"}, R"({"z": 0})");
  node({"N"}, R"({"z": 0.0})");
  struct Case {
    const char* merge;
    uint64_t reads;
    size_t found;
  } cases[] = {
      {"MERGE (n:N {v: 1})", 1, 1},
      // Both float zeros and the integer: three lookups' worth, no scan.
      {"MERGE (n:N {z: 0})", 3, 3},
      {"MERGE (n:N {z: -0.0})", 3, 3},
      // No lookup serves these: every node of the label is read.
      {"MERGE (n:N {big: 9007199254740992.0})", 3, 1},
      {"MERGE (n:N {l: [1, 2]})", 3, 1},
      {"MERGE (n:N {v: 2})", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merge);
    MergeReads reads;
    auto stmt = parse_ok(c.merge);
    ASSERT_TRUE(stmt && stmt->get_if<Statement::Merge>());
    const MergeStatement& m = stmt->get_if<Statement::Merge>()->merge;
    std::vector<Bindings> found;
    EXPECT_EQ(in_scope([&](core::GraphWriteTxn& w) -> Result<void, std::string> {
                found = DADAVID_TRY(execute_merge(w, m, Bindings{}, Value(), &reads));
                return err(std::string("rolled back"));
              }),
              "error: rolled back");
    EXPECT_EQ(reads.node_records, c.reads);
    EXPECT_EQ(found.size(), c.found);
  }
  EXPECT_EQ(count("(n:N)"), 3u);
}

TEST_F(MergeTest, NodeMatchesPatternTestsLabelsAndProperties) {
  NodeId n = node({"A", "B"}, R"({"k": 1, "s": "x"})");
  EXPECT_EQ(in_scope([&](core::GraphWriteTxn& w) -> Result<void, std::string> {
              auto t = [&](std::vector<std::string> labels, const char* expected) {
                auto r = node_matches_pattern(w, n, labels, json_value(expected));
                return r.ok() && *r;
              };
              EXPECT_TRUE(t({}, "{}"));
              EXPECT_TRUE(t({"B", "A"}, R"({"k": 1.0})"));
              EXPECT_FALSE(t({"A", "C"}, "{}"));
              EXPECT_FALSE(t({"A"}, R"({"k": 1, "s": "y"})"));
              EXPECT_FALSE(t({}, R"({"missing": 1})"));
              return {};
            }),
            "ok");
}

}  // namespace
}  // namespace dadavid::cypher::testing
