// Seek selection and the correlated seek: the filters over scans and joins
// that become seeks, with the index and handle each needs, and the shapes
// that stay filters.
#include <gtest/gtest.h>

#include "plan_graph.h"

namespace dadavid::cypher {
namespace {

class SeekRewrites : public testing::PlanGraph {
 protected:
  void SetUp() override {
    PlanGraph::SetUp();
    // Stored properties of labelled nodes are indexed: (Person, age),
    // (Person, p), (B, k) and (A, x) hold entries, (Person, q) and (L, p)
    // none.
    add_node({"Person"}, R"({"age": 40, "p": 1})");
    add_node({"B"}, R"({"k": 1})");
    add_node({"A"}, R"({"x": 1})");
    add_node({"L"});
  }
  struct Case {
    std::string_view query;
    std::string tree;
  };
  void check(std::initializer_list<Case> cases, bool with_graph = true) {
    for (const Case& c : cases) EXPECT_EQ(explain(c.query, with_graph), c.tree) << c.query;
  }
};

TEST_F(SeekRewrites, IdEqualityBecomesAnIdSeekWithOrWithoutAHandle) {
  for (bool with_graph : {true, false}) {
    check(
        {
            {"MATCH (n) WHERE id(n) = 7 RETURN n", "Project [n]\n  NodeByIdSeek n:* id=7\n"},
            {"MATCH (n:L) WHERE 7 = id(n) RETURN n", "Project [n]\n  NodeByIdSeek n:L id=7\n"},
            // Every literal kind and every parameter: a value that is no id
            // finds nothing, as the filter would.
            {"MATCH (n) WHERE id(n) = 'x' RETURN n", "Project [n]\n  NodeByIdSeek n:* id='x'\n"},
            {"MATCH (n) WHERE id(n) = null RETURN n", "Project [n]\n  NodeByIdSeek n:* id=null\n"},
            {"MATCH (n) WHERE id(n) = $p RETURN n", "Project [n]\n  NodeByIdSeek n:* id=$p\n"},
        },
        with_graph);
  }
}

TEST_F(SeekRewrites, IdShapesThatStayFilters) {
  check({
      {"MATCH (n) WHERE ID(n) = 7 RETURN n", "Project [n]\n  Filter expr = 7\n    LabelScan n:*\n"},
      {"MATCH (n) WHERE id(n.x) = 7 RETURN n",
       "Project [n]\n  Filter expr = 7\n    LabelScan n:*\n"},
      {"MATCH (n) WHERE id(n) = n.x RETURN n",
       "Project [n]\n  Filter expr = n.x\n    LabelScan n:*\n"},
      {"MATCH (n) WHERE id(n) <> 7 RETURN n",
       "Project [n]\n  Filter expr <> 7\n    LabelScan n:*\n"},
  });
}

TEST_F(SeekRewrites, PropertyEqualityOnAnIndexWithEntries) {
  check({
      {"MATCH (n:Person) WHERE n.age = 5 RETURN n",
       "Project [n]\n  NodeIndexScan n:Person.age = 5\n"},
      {"MATCH (n:Person) WHERE 'a' = n.age RETURN n",
       "Project [n]\n  NodeIndexScan n:Person.age = 'a'\n"},
      {"MATCH (n:Person {age: 1.5}) RETURN n", "Project [n]\n  NodeIndexScan n:Person.age = 1.5\n"},
      {"MATCH (n:Person) WHERE n.age = true RETURN n",
       "Project [n]\n  NodeIndexScan n:Person.age = true\n"},
      {"MATCH (n:Person) WHERE n.age = $v RETURN n",
       "Project [n]\n  NodeIndexScan n:Person.age = $v\n"},
      // Null and lists never reach an index; an index without entries, an
      // unlabelled scan, not-equal: filters.
      {"MATCH (n:Person) WHERE n.age = null RETURN n",
       "Project [n]\n  Filter n.age = null\n    LabelScan n:Person\n"},
      {"MATCH (n:Person) WHERE n.age = [1, 2] RETURN n",
       "Project [n]\n  Filter n.age = expr\n    LabelScan n:Person\n"},
      {"MATCH (n:Person) WHERE n.q = 5 RETURN n",
       "Project [n]\n  Filter n.q = 5\n    LabelScan n:Person\n"},
      {"MATCH (n:L) WHERE n.p = 5 RETURN n", "Project [n]\n  Filter n.p = 5\n    LabelScan n:L\n"},
      {"MATCH (n) WHERE n.age = 5 RETURN n",
       "Project [n]\n  Filter n.age = 5\n    LabelScan n:*\n"},
      {"MATCH (n:Person) WHERE n.age <> 5 RETURN n",
       "Project [n]\n  Filter n.age <> 5\n    LabelScan n:Person\n"},
  });
  // Without a handle nothing is known of indexes.
  check({{"MATCH (n:Person) WHERE n.age = 5 RETURN n",
          "Project [n]\n  Filter n.age = 5\n    LabelScan n:Person\n"}},
        false);
}

TEST_F(SeekRewrites, RangesTakeOneBoundPerSide) {
  check({
      {"MATCH (n:Person) WHERE 5 < n.age RETURN n",
       "Project [n]\n  NodeRangeScan n:Person.age >5\n"},
      {"MATCH (n:Person) WHERE n.age < 5 RETURN n",
       "Project [n]\n  NodeRangeScan n:Person.age <5\n"},
      {"MATCH (n:Person) WHERE n.age >= 5 RETURN n",
       "Project [n]\n  NodeRangeScan n:Person.age >=5\n"},
      {"MATCH (n:Person) WHERE 5 >= n.age RETURN n",
       "Project [n]\n  NodeRangeScan n:Person.age <=5\n"},
      // A generic conjunct is seen as its comparison.
      {"MATCH (n:Person) WHERE 5 < n.age AND n.age <= 9 RETURN n",
       "Project [n]\n  NodeRangeScan n:Person.age >5 AND <=9\n"},
      {"MATCH (n:Person) WHERE 5 < n.age AND n.age <= 9 AND n.age < 8 RETURN n",
       "Project [n]\n  Filter expr\n    NodeRangeScan n:Person.age >5 AND <=9\n"},
      // A second bound on the same side, or on another property, stays.
      {"MATCH (n:Person) WHERE n.age > 1 AND n.age > 2 RETURN n",
       "Project [n]\n  Filter expr\n    NodeRangeScan n:Person.age >1\n"},
      {"MATCH (n:Person) WHERE n.age > 1 AND n.p < 9 RETURN n",
       "Project [n]\n  Filter expr\n    NodeRangeScan n:Person.age >1\n"},
      // Only the innermost filter seeks.
      {"MATCH (n:Person) WHERE n.age > 30 AND id(n) = 7 RETURN n",
       "Project [n]\n  Filter expr\n    NodeRangeScan n:Person.age >30\n"},
      {"MATCH (n:Person) WHERE id(n) = 7 AND n.age > 30 RETURN n",
       "Project [n]\n  Filter expr\n    NodeByIdSeek n:Person id=7\n"},
  });
}

TEST_F(SeekRewrites, CorrelatedSeekByIndexOrId) {
  check({
      {"MATCH (a:A), (b:B) WHERE b.k = a.y RETURN a",
       "Project [a]\n  CorrelatedIndexSeek b:B.k = a.y\n    LabelScan a:A\n"},
      {"MATCH (a:A), (b:B) WHERE a.y = b.k RETURN a",
       "Project [a]\n  CorrelatedIndexSeek b:B.k = a.y\n    LabelScan a:A\n"},
      {"MATCH (a:A), (b:B) WHERE id(b) = a.ref RETURN a",
       "Project [a]\n  CorrelatedIndexSeek id(b:B) = a.ref\n    LabelScan a:A\n"},
      {"MATCH (a:A), (b) WHERE id(b) = a.ref RETURN a",
       "Project [a]\n  CorrelatedIndexSeek id(b:*) = a.ref\n    LabelScan a:A\n"},
      // Both sides indexed and bare: the left operand is looked up.
      {"MATCH (a:A), (b:B) WHERE a.x = b.k RETURN a",
       "Project [a]\n  CorrelatedIndexSeek a:A.x = b.k\n    LabelScan b:B\n"},
  });
  // The id form needs no handle.
  check({{"MATCH (a:A), (b:B) WHERE id(b) = a.ref RETURN a",
          "Project [a]\n  CorrelatedIndexSeek id(b:B) = a.ref\n    LabelScan a:A\n"}},
        false);
}

TEST_F(SeekRewrites, CorrelatedSeekDeclines) {
  auto join = [](std::string predicate) {
    return "Project [a]\n  Filter " + predicate +
           "\n    HashJoin\n      LabelScan a:A\n      LabelScan b:B\n";
  };
  check({
      // No index on (B, q), the key reads b, not an equality.
      {"MATCH (a:A), (b:B) WHERE b.q = a.y RETURN a", join("b.q = a.y")},
      {"MATCH (a:A), (b:B) WHERE b.k = a.y + b.z RETURN a", join("b.k = expr")},
      {"MATCH (a:A), (b:B) WHERE b.k < a.y RETURN a", join("b.k < a.y")},
      {"MATCH (a:A), (b:B) WHERE b.k <> a.y RETURN a", join("b.k <> a.y")},
  });
  check({{"MATCH (a:A), (b:B) WHERE b.k = a.y RETURN a", join("b.k = a.y")}}, false);
  // A bare variable is never looked up: only a, through (A, x).
  check({{"MATCH (a:A), (b:B) WHERE b = a.x RETURN a",
          "Project [a]\n  CorrelatedIndexSeek a:A.x = b\n    LabelScan b:B\n"},
         {"MATCH (a:A), (b:B) WHERE b = a.y RETURN a", join("b = a.y")}});
  // b's side carries its own filter: b cannot be looked up, a can.
  check(
      {{"MATCH (a:A), (b:B) WHERE b.z = 1 AND b.k = a.x RETURN a",
        "Project [a]\n  CorrelatedIndexSeek a:A.x = b.k\n    Filter expr\n      LabelScan b:B\n"}});
}

TEST_F(SeekRewrites, AFailedIndexTestCountsAsNoIndex) {
  // A catalog id of the wrong length is a storage error inside the test.
  put_raw(s().meta, "label:Person", "abc");
  check({{"MATCH (n:Person) WHERE n.age = 5 RETURN n",
          "Project [n]\n  Filter n.age = 5\n    LabelScan n:Person\n"},
         {"MATCH (n:Person) WHERE id(n) = 5 RETURN n",
          "Project [n]\n  NodeByIdSeek n:Person id=5\n"}});
}

}  // namespace
}  // namespace dadavid::cypher
