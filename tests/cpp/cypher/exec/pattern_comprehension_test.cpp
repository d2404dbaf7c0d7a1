// Pattern comprehensions: what matches from the bound variables, how node
// and relationship property maps compare, predicates, uniqueness across the
// comprehension's own steps, and the generated names of anonymous steps.
#include <gtest/gtest.h>

#include "cypher/exec/row/pattern_comprehension.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

class PatternComprehension : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    write_graph([&](GraphWriter& w) {
      a = w.node({"S"}, R"({"name": "a"})");
      b = w.node({"B"}, R"({"name": "b", "w": 1.0})");
      c = w.node({"C"}, R"({"name": "c", "w": 1})");
      d = w.node({}, R"({})");
      w.edge(a, b, "R", R"({"w": 1.0, "name": "ab"})");
      w.edge(a, c, "R", R"({"w": 2, "name": "ac"})");
      w.edge(b, c, "R", R"({"w": 1, "name": "bc"})");
      w.edge(c, d, "Q", R"({"w": 1})");
    });
  }

  // The comprehension evaluated directly, over bindings of `x` = node a.
  std::string direct(std::string_view comprehension) {
    auto e = parse_expression(comprehension);
    if (!e.ok()) return "parse error: " + e.error();
    const auto* pc = (*e)->get_if<Expr::PatternComprehension>();
    if (!pc) return "not a comprehension";
    Bindings current{{"x", Slot::node(a)}};
    EntityCachesScope caches;
    auto v = eval_pattern_comprehension(EvalEnv{&graph(), Value()}, current, *pc->pattern,
                                        pc->predicate.get(), *pc->transform);
    return v.ok() ? value_json_text(*v) : "error: " + v.error();
  }

  NodeId a = 0, b = 0, c = 0, d = 0;
};

TEST_F(PatternComprehension, MatchesFromBoundVariables) {
  struct Case {
    std::string_view query, result;
  };
  const Case cases[] = {
      {"MATCH (x:S) RETURN [(x)-->(y) | y.name] AS v", R"([[["b","c"]]])"},
      {"MATCH (x:S) RETURN [(x)<--(y) | y.name] AS v", "[[[]]]"},
      // Several steps; a variable-length step; labels on the way.
      {"MATCH (x:S) RETURN [(x)-->()-->(z) | z.name] AS v", R"([[["c",null]]])"},
      {"MATCH (x:S) RETURN [(x)-[*1..3]->(z:C) | z.name] AS v", R"([[["c","c"]]])"},
      // A target bound outside restricts the match to it.
      {"MATCH (x:S)-->(y:C) RETURN [(x)-->(y) | y.name] AS v", R"([[["c"]]])"},
      // A start bound to a node value works like a node id; null, a
      // non-node and an anonymous start give the empty list.
      {"MATCH (x:S) WITH [x] AS l UNWIND l AS n RETURN [(n)-->(y) | y.name] AS v",
       R"([[["b","c"]]])"},
      {"UNWIND [null, 1] AS n RETURN [(n)-->(y) | y.name] AS v", "[[[]],[[]]]"},
      {"MATCH (x:S) RETURN [()-->(y) | y.name] AS v", "[[[]]]"},
      // The predicate keeps only true; null drops.
      {"MATCH (x:S) RETURN [(x)-->(y) WHERE y.w = 1 | y.name] AS v", R"([[["b","c"]]])"},
      {"MATCH (x:S) RETURN [(x)-->(y) WHERE y.missing = 1 | y.name] AS v", "[[[]]]"},
      // The path variable of the comprehension.
      {"MATCH (x:S) RETURN [p = (x)-[:R]->(:B) | p] AS v",
       R"x([[[{"__type__":"__Path__","nodes":["(:S {name: 'a'})","(:B {name: 'b', w: 1.0})"],"relationships":[[":R {name: 'ab', w: 1.0}"]]}]]])x"},
  };
  for (const Case& c : cases) EXPECT_EQ(query(c.query), c.result) << c.query;
}

TEST_F(PatternComprehension, PropertyMapsOfNodesAndRelationships) {
  struct Case {
    std::string_view query, result;
  };
  const Case cases[] = {
      // Relationships: Cypher equality, 1 matches 1.0; the property must exist.
      {"MATCH (x:S) RETURN [(x)-[{w: 1}]->(y) | y.name] AS v", R"([[["b"]]])"},
      {"MATCH (x:S) RETURN [(x)-[{name: null}]->(y) | y.name] AS v", "[[[]]]"},
      // Nodes: structural equality, 1 does not match 1.0; missing is null.
      {"MATCH (x:S) RETURN [(x)-->(y {w: 1}) | y.name] AS v", R"([[["c"]]])"},
      {"MATCH (x:S) RETURN [(x)-->(y {w: 1.0}) | y.name] AS v", R"([[["b"]]])"},
      {"MATCH (x:S) RETURN [(x)-->()-->(z {name: null}) | z.w] AS v", "[[[null]]]"},
      // A variable-length step: every relationship of the path must match; the
      // zero-length path passes.
      {"MATCH (x:S) RETURN [(x)-[*0..2 {w: 1}]->(z) | z.name] AS v", R"([[["a","b","c"]]])"},
  };
  for (const Case& c : cases) EXPECT_EQ(query(c.query), c.result) << c.query;
}

TEST_F(PatternComprehension, OwnStepsNeverReuseARelationship) {
  // Back and forth over the one a-b relationship: the second step cannot
  // take it again; a relationship bound outside may be reused.
  EXPECT_EQ(query("MATCH (x:S) RETURN [(x)-[:R]->(:B)<-[:R]-(z) | z.name] AS v"), "[[[]]]");
  EXPECT_EQ(query("MATCH (x:S)-[r]->(y:B) RETURN [(x)-[r2]->(y) | r2.name] AS v"), R"([[["ab"]]])");
}

TEST_F(PatternComprehension, AnonymousStepsAreNumberedAcrossTheComprehension) {
  EXPECT_EQ(direct("[(x)-->()-->() | [__pc_node_2.name, __pc_node_4.name]]"),
            R"([["b","c"],["c",null]])");
  EXPECT_EQ(direct("[(x)-[r]->() | __pc_node_1.name]"), R"(["b","c"])");
}

TEST_F(PatternComprehension, ErrorsAreTheComprehensionsError) {
  EXPECT_EQ(query("MATCH (x:S) RETURN [(x)-->(y) | 1 / 0] AS v"),
            "error: ArithmeticError: division by zero in 1 / 0");
  EXPECT_EQ(query("MATCH (x:S) RETURN [(x)-->(y {w: 1 / 0}) | 1] AS v"),
            "error: ArithmeticError: division by zero in 1 / 0");
}

}  // namespace
}  // namespace dadavid::cypher::testing
