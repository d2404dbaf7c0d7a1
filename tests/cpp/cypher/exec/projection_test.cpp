// Projection and result values: which bindings survive WITH and RETURN, what
// a column shows, the fallback of an item on a value stored under its name,
// and the column names of RETURN *.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

class Projection : public PipelineTest {};

TEST_F(Projection, ItemsOverQueries) {
  write_graph([](GraphWriter& w) {
    NodeId ann = w.node({"Person"}, R"({"name": "Ann", "age": 30})");
    NodeId bob = w.node({"Person"}, R"({"name": "Bob"})");
    w.edge(ann, bob, "KNOWS", R"({"since": 2020})");
  });
  struct Case {
    std::string_view query, result;
  };
  const Case cases[] = {
      // A node bound by a pattern shows its property map, also through an alias.
      {"MATCH (n:Person) WITH n AS m RETURN m", R"([[{"age":30,"name":"Ann"}],[{"name":"Bob"}]])"},
      {"MATCH (a)-[r]->(b) RETURN r, b.name", R"([[{"since":2020},"Bob"]])"},
      // A node inside a computed value shows its display text.
      {"MATCH (a)-[r]->(b) RETURN [a, r] AS both",
       R"x([[["(:Person {age: 30, name: 'Ann'})",[":KNOWS {since: 2020}"]]]])x"},
      // An unaliased computed item is stored under its text and read back by it.
      {"MATCH (n:Person) RETURN n.name, n.age + 1", R"([["Ann",31],["Bob",null]])"},
      // A barrier drops what it does not project; an absent bare variable is null.
      {"MATCH (n:Person) WITH n.age AS age RETURN age", R"([[30],[null]])"},
      // An item never reads an earlier alias of its own projection.
      {"UNWIND [1] AS x WITH x AS y, x + 1 AS x RETURN y, x", "[[1,2]]"},
      {"UNWIND [1, 2] AS x RETURN x * 10 AS x", "[[10],[20]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(query(c.query), c.result) << c.query;
}

TEST_F(Projection, OnlyAnUnboundVariableFallsBackOnTheStoredValue) {
  // Division by zero is the query's error, not a reason to keep the old d.
  EXPECT_EQ(query("UNWIND [1, 0] AS d WITH 10 / d AS d RETURN d"),
            "error: ArithmeticError: division by zero in 10 / 0");
  // A type error likewise.
  EXPECT_EQ(query("UNWIND [1, 'a'] AS d WITH d * 2 AS d RETURN d"),
            "error: TypeError: cannot apply '*' to \"a\" and 2");

  // An item whose variable is gone takes the value stored under its name.
  auto schema = std::make_shared<RowSchema>();
  Row row = new_row(schema);
  row_set(row, "n.name", Slot(Value("Ann")));
  RowBatch batch;
  batch.push_back(std::move(row));
  std::vector<ProjectionItem> items;
  items.push_back({parse_expression("n.name").value(), std::nullopt});
  EvalEnv env{&graph(), Value()};
  auto out = project_rows(env, std::move(batch), items, projection_output_names(items), true);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(render_slots(*out, {"n.name"}), R"(J"Ann")");
  // The schema does not hold the text, so it lives among the extra entries.
  ASSERT_EQ((*out)[0].extras.size(), 1u);
  EXPECT_EQ((*out)[0].extras[0].name, "n.name");
  // Without a stored value the unbound variable is the error.
  RowBatch bare;
  bare.push_back(new_row(schema));
  auto failed = project_rows(env, std::move(bare), items, projection_output_names(items), true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "unbound variable: n");
}

TEST_F(Projection, BarrierAndPassThrough) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"n", "m", "k"}) register_row_variable(*schema, n);
  auto rows = [&] {
    RowBatch b;
    b.push_back(new_row(schema));
    row_set(b.back(), "n", Slot::node(7));
    row_set(b.back(), "m", Slot(EdgeIdList{1, 2}));
    return b;
  };
  std::vector<ProjectionItem> items;
  items.push_back({parse_expression("n").value(), std::string("k")});
  EvalEnv env{&graph(), Value()};
  auto names = projection_output_names(items);
  auto kept = project_rows(env, rows(), items, names, false);
  auto barrier = project_rows(env, rows(), items, names, true);
  ASSERT_TRUE(kept.ok() && barrier.ok());
  // The alias of a node stays a node id; a barrier keeps only its items.
  EXPECT_EQ(render_slots(*kept, {"n", "m", "k"}), "@n7 @el_1_2 @n7");
  EXPECT_EQ(render_slots(*barrier, {"n", "m", "k"}), "@_ @_ @n7");
}

TEST_F(Projection, StarPassesRowsUnchanged) {
  EXPECT_EQ(query("UNWIND [1, 2] AS x WITH * RETURN x"), "[[1],[2]]");
}

TEST_F(Projection, SlotValues) {
  NodeId a = node({}, R"({"x": 1})");
  NodeId b = node();
  EdgeId e = edge(a, b, "R", R"({"w": 2})");
  EvalEnv env{&graph(), Value()};
  auto text = [&](const Slot* s) {
    auto v = slot_to_value(env, s);
    return v.ok() ? value_json_text(*v) : "error: " + v.error();
  };
  const Slot node_slot = Slot::node(a), edge_slot = Slot::edge(e), list = Slot(EdgeIdList{e}),
             gone = Slot::node(999), gone_edge = Slot::edge(999),
             gone_in_list = Slot(EdgeIdList{e, 999}), null_value = Slot(Value()), unbound;
  EXPECT_EQ(text(nullptr), "null");
  EXPECT_EQ(text(&unbound), "null");
  EXPECT_EQ(text(&null_value), "null");
  EXPECT_EQ(text(&node_slot), R"({"x":1})");
  EXPECT_EQ(text(&edge_slot), R"({"w":2})");
  EXPECT_EQ(text(&list), R"([{"__type__":"__Edge__","endNode":)" + std::to_string(b) + R"(,"id":)" +
                             std::to_string(e) + R"(,"properties":{"w":2},"startNode":)" +
                             std::to_string(a) + "}]");
  EXPECT_EQ(text(&gone), "error: node not found: 999");
  EXPECT_EQ(text(&gone_edge), "error: edge not found: 999");
  EXPECT_EQ(text(&gone_in_list), "error: edge not found: 999");
}

TEST(ColumnNames, StarNamesFromRowsAndFromTheQueryText) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"n", "_path_n", "m", "r"}) register_row_variable(*schema, n);
  Row row = new_row(schema);
  row_set(row, "m", Slot::node(1));
  row_set(row, "n", Slot::node(2));
  row_set(row, "_path_n", Slot(Value()));
  row_set(row, "__pc_rel_1", Slot(Value()));
  row_set(row, "x.y", Slot(Value(1)));
  std::vector<std::string> names = visible_bound_names(row);
  EXPECT_EQ(names, (std::vector<std::string>{"n", "m", "x.y"}));
  sort_names(names);
  EXPECT_EQ(names, (std::vector<std::string>{"m", "n", "x.y"}));

  struct Case {
    std::string_view query;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"MATCH (b)-[r]->(a) RETURN *", {"a", "b", "r"}},
      {"MATCH p = (b)-->(a) RETURN *", {"a", "b", "p"}},
      {"MATCH (a) WITH a.x AS x, a UNWIND [1] AS u RETURN *", {"a", "u", "x"}},
      {"MATCH (a) WITH * UNWIND [1] AS u RETURN *", {"a", "u"}},
      {"MATCH (a) WITH a.x AS x RETURN *", {"x"}},
  };
  for (const Case& c : cases) {
    StatementPtr s = parse_general_query(c.query);
    ASSERT_TRUE(s) << c.query;
    EXPECT_EQ(star_variable_names(s->get_if<Statement::Query>()->clauses), c.names) << c.query;
  }
}

TEST(ColumnNames, ProjectionColumnName) {
  struct Case {
    std::string_view expr;
    std::optional<std::string> alias;
    std::string_view name;
  };
  const Case cases[] = {
      {"n", std::nullopt, "n"},           {"n.name", std::nullopt, "n.name"},
      {"n", std::string("m"), "m"},       {"'x'", std::nullopt, "'x'"},
      {"$p", std::nullopt, "$p"},         {"n.a + 1", std::nullopt, "n.a + 1"},
      {"[1, 2]", std::nullopt, "[1, 2]"},
  };
  for (const Case& c : cases) {
    auto e = parse_expression(c.expr);
    ASSERT_TRUE(e.ok()) << c.expr;
    EXPECT_EQ(projection_column_name(**e, c.alias), c.name) << c.expr;
  }
}

TEST(ColumnNames, NamesAPlanBinds) {
  struct Case {
    std::string_view query;
    std::vector<std::string> names;  // sorted
  };
  const Case cases[] = {
      {"MATCH (a)-[r]->(b) RETURN a", {"a", "b", "r"}},
      // A barrier passes only its items.
      {"MATCH (a) WITH a.x AS x, count(*) AS c RETURN x", {"c", "x"}},
      {"MATCH (a) RETURN a.x, 1 + a.y, 1", {"1", "a", "a.x", "expr"}},
      {"UNWIND [1] AS u MATCH (a) RETURN a", {"a", "u"}},
  };
  for (const Case& c : cases) {
    PlanPtr plan = logical_plan_of(c.query);
    ASSERT_TRUE(plan);
    BoundNameSet names;
    collect_plan_bound_names(*plan, names);
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.names) << c.query;
  }
}

}  // namespace
}  // namespace dadavid::cypher::testing
