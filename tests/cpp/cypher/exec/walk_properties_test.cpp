// A property map on a variable-length relationship holds for every
// relationship of the walk: walks through one relationship without the
// value end there, and the zero-length walk always matches.
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

TEST_F(PipelineTest, VariableLengthPatternPropertiesTestEveryRelationship) {
  NodeId a = node({"S"}, R"({"name": "a"})"), b = node({}, R"({"name": "b"})"),
         c = node({}, R"({"name": "c"})"), d = node({}, R"({"name": "d"})");
  edge(a, b, "T", R"({"w": 1})");
  edge(b, c, "T", R"({"w": 2})");
  edge(a, c, "T", R"({"w": 1, "v": "x"})");
  edge(c, d, "T", R"({"w": 1})");
  EXPECT_EQ(query("MATCH (x:S)-[r:T*1..3 {w: 1}]->(y) RETURN y.name"), R"([["b"],["c"],["d"]])");
  EXPECT_EQ(query("MATCH (x:S)-[r:T*0..1 {w: 1}]->(y) RETURN y.name"), R"([["a"],["b"],["c"]])");
  EXPECT_EQ(query("MATCH (x:S)-[*1..2 {w: 1, v: 'x'}]->(y) RETURN y.name"), R"([["c"]])");
  // A relationship without the property fails the test, as on a single hop.
  EXPECT_EQ(query("MATCH (x:S)-[r:T*1..3 {z: 1}]->(y) RETURN y.name"), "[]");
  // A value that reads the row is compared per relationship too.
  EXPECT_EQ(query("MATCH (x:S) MATCH (x)-[r:T*2..2 {w: size(x.name)}]->(y) RETURN y.name"),
            R"([["d"]])");
}

}  // namespace
}  // namespace dadavid::cypher::testing
