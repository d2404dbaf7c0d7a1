// The EXPLAIN text: one line per operator, two blanks per level, inputs
// below their operator (a join's left side first), a newline after every
// line; expressions other than property reads, literals, parameters and
// aggregates read "expr".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cypher/plan/explain/explain_text.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// With the key left out this is a read of the variable itself: prop("n") prints as n and prop("n",
// "age") as n.age.
ExprPtr prop(std::string v, std::string k = "") {
  return make_expr(Expr::Prop{std::move(v), std::move(k)});
}
// Takes any literal value by conversion, so calls can pass 5, "x" or a double directly.
ExprPtr lit(LiteralValue v) {
  return make_expr(Expr::Literal{std::move(v)});
}
using testing::scan;

// The unoptimized plan of a query, as EXPLAIN shows it.
std::string initial_tree(std::string_view query) {
  // A query without a plan yields the word "unplanned", which matches no expected tree, so the
  // comparison fails instead of dereferencing a null pointer.
  PlanPtr plan = testing::logical_plan_of(query);
  return plan ? fmt_plan_tree(*plan) : "unplanned";
}

TEST(ExplainText, TreeLayout) {
  EXPECT_EQ(fmt_plan_tree(*scan("n")), "LabelScan n:*\n");
  // Both inputs of a join sit one level below it at the same depth, so their order is the one
  // thing that tells left from right.
  EXPECT_EQ(fmt_plan_tree(*make_plan(LP::HashJoin{scan("a", "A"), scan("b")})),
            "HashJoin\n  LabelScan a:A\n  LabelScan b:*\n");
  // The second argument is the starting level, not a number of blanks: level 2 gives four blanks.
  EXPECT_EQ(fmt_plan_tree(*scan("n"), 2), "    LabelScan n:*\n");
  EXPECT_EQ(initial_tree("MATCH (a:Person)-[r:KNOWS]->(b) WHERE b.age > 30 RETURN a.name, b"),
            "Project [a.name, b]\n"
            "  Filter b.age > 30\n"
            "    Expand a-[r:KNOWS]->b\n"
            "      LabelScan a:Person\n");
}

TEST(ExplainText, ExpandArrowsAndHops) {
  // A plain hop prints no range, but an explicit `*1` keeps its mark although it spans the same
  // single hop. Equal bounds print as one number, a missing lower bound is filled in as 1, and a
  // missing upper bound leaves the dots open.
  const struct {
    std::string_view pattern;
    std::string_view line;
  } cases[] = {
      {"(a)<-[r:KNOWS]-(b)", "Expand a<-[r:KNOWS]-b"},
      {"(a)-[r]-(b)", "Expand a-[r:*]->b"},  // undirected reads as outgoing
      {"(a)-[r:KNOWS*1..3]->(b)", "Expand a-[r:KNOWS*1..3]->b"},
      {"(a)-[r:KNOWS*]->(b)", "Expand a-[r:KNOWS*1..]->b"},
      {"(a)-[r:KNOWS*2..]->(b)", "Expand a-[r:KNOWS*2..]->b"},
      {"(a)-[r:KNOWS*1]->(b)", "Expand a-[r:KNOWS*1]->b"},
      {"(a)-[r:KNOWS*2]->(b)", "Expand a-[r:KNOWS*2]->b"},
  };
  for (const auto& c : cases) {
    const std::string tree = initial_tree("MATCH " + std::string(c.pattern) + " RETURN a");
    // Every pattern starts at a, so the scan below the hop is the same in each row, and the arrow
    // alone shows the direction, even for the incoming pattern.
    EXPECT_EQ(tree, "Project [a]\n  " + std::string(c.line) + "\n    LabelScan a:*\n") << c.pattern;
  }
}

TEST(ExplainText, OperatorLines) {
  // Read from the bottom, the tree gives the order of work: project, remove duplicates, sort, then
  // skip and limit. Sorting refers to the output column x, which exists only above the Project.
  EXPECT_EQ(initial_tree("MATCH (n) RETURN DISTINCT n.x AS x ORDER BY x DESC SKIP 1 LIMIT 2"),
            "Limit skip=1 count=2\n"
            "  Sort [x DESC]\n"
            "    Distinct [x]\n"
            "      Project [n.x AS x]\n"
            "        LabelScan n:*\n");
  // Aggregates get generated column names, _ret_agg_0 and _ret_agg_1, and the Project above gives
  // them their aliases. An aggregate prints its name around its argument, and for count(*) the
  // argument reads count(*) itself, hence count(count(*)).
  EXPECT_EQ(initial_tree("MATCH (n:L) RETURN n.g AS g, count(*) AS c, count(DISTINCT n.v) AS d"),
            "Project [n.g AS g, _ret_agg_0 AS c, _ret_agg_1 AS d]\n"
            "  Aggregate group=[n.g] agg=[count(count(*)) AS _ret_agg_0, "
            "count(DISTINCT n.v) AS _ret_agg_1]\n"
            "    LabelScan n:L\n");
  // The list in UNWIND reads "expr" even though its elements are plain values. With no MATCH
  // before it, the operator draws its input from SingleRow.
  EXPECT_EQ(initial_tree("UNWIND [1, 2.5, 'a', null, true] AS x RETURN x"),
            "Project [x]\n  Unwind expr AS x\n    SingleRow\n");
  // The optional pattern is planned as a branch of its own with a second scan of a, and the join
  // brings it together with the left side. This is why null_vars names a as well as r and b.
  EXPECT_EQ(initial_tree("MATCH (a) OPTIONAL MATCH (a)-[r]->(b) RETURN b"),
            "Project [b]\n"
            "  HashJoin\n"
            "    LabelScan a:*\n"
            "    OptionalMatch null_vars=[a, r, b]\n"
            "      Expand a-[r:*]->b\n"
            "        LabelScan a:*\n");

  // Distinct can carry its own list of key columns; here they are printed as given, although the
  // scan below yields n.
  LP::Distinct keyed{scan("n"), std::vector<std::string>{"a", "b"}};
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(keyed))), "Distinct [a, b]\n  LabelScan n:*\n");
  std::vector<ProjectionItem> items;
  items.push_back({prop("n"), "x"});
  items.push_back({prop("m", "age"), std::nullopt});
  // The last member marks the projection as a barrier, which adds the [barrier] suffix. An item
  // without an alias prints its expression alone, as m.age does.
  EXPECT_EQ(fmt_plan_tree(*make_plan(LP::Project{scan("n"), std::move(items), true})),
            "Project [n AS x, m.age] [barrier]\n  LabelScan n:*\n");
  // The rows pointer is left empty: the line is made from the output names and does not show the
  // rows.
  EXPECT_EQ(
      fmt_plan_tree(*make_plan(LP::ProcedureCall{make_plan(LP::SingleRow{}), {"a", "b"}, {}})),
      "ProcedureCall(a, b)\n  SingleRow\n");
}

TEST(ExplainText, WriteParts) {
  // The leading WITH puts the write clause behind a projection in each query. REMOVE is the row
  // whose line repeats the word WritePart where the others name their clause.
  const struct {
    std::string_view query;
    std::string_view line;
  } cases[] = {
      {"MATCH (n) WITH n SET n.x = 1 RETURN n", "WritePart(Set)"},
      {"MATCH (n) WITH n REMOVE n.x RETURN n", "WritePart(WritePart)"},
      {"MATCH (n) WITH n DETACH DELETE n RETURN 1 AS one", "WritePart(Delete)"},
      {"MATCH (n) WITH n CREATE (m:L) RETURN m", "WritePart(Create)"},
      {"MATCH (n) WITH n MERGE (m:L {k: 1}) RETURN m", "WritePart(Merge)"},
  };
  for (const auto& c : cases) {
    const std::string tree = initial_tree(c.query);
    // The newline and two blanks before the text and the newline after it make this match a whole
    // line at level one, directly under the top operator, while leaving the rest of the tree
    // unchecked.
    EXPECT_NE(tree.find("\n  " + std::string(c.line) + "\n"), std::string::npos) << c.query << "\n"
                                                                                 << tree;
  }
}

TEST(ExplainText, Filters) {
  // Takes the filter by value and moves it into a plan over the same scan, so the checks below
  // differ in their first line only.
  auto filter = [](FilterExpr f) {
    return fmt_plan_tree(*make_plan(LP::Filter{scan("n"), std::move(f)}));
  };
  std::vector<ExprPtr> args;
  args.push_back(prop("n"));
  // The two sides are formatted independently: the function call falls back to "expr" while the
  // literal beside it still prints its value.
  EXPECT_EQ(filter(FilterExpr::comparison(
                FilterKind::Eq, make_expr(Expr::FunctionCall{"size", std::move(args)}), lit(5))),
            "Filter expr = 5\n  LabelScan n:*\n");
  // A quote inside a text is printed as it is, without escaping, so the output is meant for
  // reading and not for parsing again.
  EXPECT_EQ(filter(FilterExpr::comparison(FilterKind::Ne, prop("n", "s"), lit("it's"))),
            "Filter n.s <> 'it's'\n  LabelScan n:*\n");
  EXPECT_EQ(filter(FilterExpr::has_label("n", "L")), "Filter n:L\n  LabelScan n:*\n");
  EXPECT_EQ(filter(FilterExpr::expression(make_expr(Expr::Param{"p"}))),
            "Filter $p\n  LabelScan n:*\n");
  // The entries follow the numeric order of FilterKind's first six values, since the loop casts
  // the index: k = 4 must be the kind that prints " <= ". Reordering the enum means reordering
  // this table.
  const std::string_view ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(filter(FilterExpr::comparison(static_cast<FilterKind>(k), prop("n", "a"), lit(1))),
              "Filter n.a" + std::string(ops[k]) + "1\n  LabelScan n:*\n");
  }
}

TEST(ExplainText, Literals) {
  const double inf = std::numeric_limits<double>::infinity();
  // Doubles print without a forced fraction, so 2.0 reads "2", the same as an integer would, and
  // 1e20 is written out in full digits instead of with an exponent. Nested lists use the same
  // rules, and an empty one prints [].
  const struct {
    LiteralValue value;
    std::string_view text;
  } cases[] = {
      {LiteralValue(2.0), "2"},
      {LiteralValue(1.5), "1.5"},
      {LiteralValue(0.1), "0.1"},
      {LiteralValue(1e20), "100000000000000000000"},
      {LiteralValue(-0.25), "-0.25"},
      {LiteralValue(std::nan("")), "NaN"},
      {LiteralValue(inf), "inf"},
      {LiteralValue(-inf), "-inf"},
      {LiteralValue(-7), "-7"},
      {LiteralValue(true), "true"},
      {LiteralValue(), "null"},
      {LiteralValue("a'b"), "'a'b'"},
      {LiteralValue::array({LiteralValue(1), LiteralValue("x"), LiteralValue::array({})}),
       "[1, 'x', []]"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_explain_literal(c.value), c.text) << c.text;
  // Shortest digits that read back.
  EXPECT_EQ(std::stod(fmt_explain_literal(LiteralValue(0.1 + 0.2))), 0.1 + 0.2);
}

TEST(ExplainText, Expressions) {
  EXPECT_EQ(fmt_explain_expr(*prop("n")), "n");
  EXPECT_EQ(fmt_explain_expr(*prop("n", "age")), "n.age");
  EXPECT_EQ(fmt_explain_expr(*make_expr(Expr::Param{"q"})), "$q");
  EXPECT_EQ(fmt_explain_expr(*make_expr(Expr::CountStar{})), "count(*)");
  // Both aggregates here are built with the distinct flag set, but the expected text shows
  // DISTINCT for count and leaves it out for sum. The null member is the percentile, which neither
  // of them uses.
  EXPECT_EQ(
      fmt_explain_expr(*make_expr(Expr::Agg{{AggregateKind::Sum, true, nullptr}, prop("n", "x")})),
      "sum(n.x)");
  EXPECT_EQ(
      fmt_explain_expr(*make_expr(Expr::Agg{{AggregateKind::Count, true, nullptr}, prop("n")})),
      "count(DISTINCT n)");
  EXPECT_EQ(fmt_explain_expr(*make_expr(Expr::BinaryOp{BinaryOperator::Add, prop("n"), lit(1)})),
            "expr");
  // Indexed by the numeric value of AggregateKind, so the names must stay in the enum's order. The
  // loop bound of 10 equals the number of entries and has to grow with them.
  const std::string_view names[] = {
      "count",          "sum",           "avg", "min", "max", "collect", "stDev", "stDevP",
      "percentileDisc", "percentileCont"};
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(explain_aggregate_name(static_cast<AggregateKind>(k), false),
              std::string(names[k]) + "(");
}

TEST(ExplainText, Seeks) {
  // A missing label prints as `*`, the same sign that scans and untyped hops use.
  EXPECT_EQ(fmt_plan_tree(*make_plan(LP::NodeByIdSeek{"n", std::nullopt, lit(7)})),
            "NodeByIdSeek n:* id=7\n");
  EXPECT_EQ(
      fmt_plan_tree(*make_plan(LP::NodeIndexScan{"n", "L", "p", make_expr(Expr::Param{"v"})})),
      "NodeIndexScan n:L.p = $v\n");
  // After the property come the lower bound with its inclusive flag, then the upper bound with its
  // own. A null bound is open, and with both open the line shows `*` instead of a condition.
  EXPECT_EQ(fmt_plan_tree(*make_plan(
                LP::NodeRangeScan{"n", "Person", "age", nullptr, false, nullptr, false})),
            "NodeRangeScan n:Person.age *\n");
  EXPECT_EQ(fmt_plan_tree(*make_plan(
                LP::NodeRangeScan{"n", "Person", "age", nullptr, false, lit(10), false})),
            "NodeRangeScan n:Person.age <10\n");
  // Mixed flags show that each bound follows its own: true gives >=18 and false gives <65. The
  // next check swaps the two, so flags that were crossed over would fail in both.
  EXPECT_EQ(fmt_plan_tree(
                *make_plan(LP::NodeRangeScan{"n", "Person", "age", lit(18), true, lit(65), false})),
            "NodeRangeScan n:Person.age >=18 AND <65\n");
  EXPECT_EQ(fmt_plan_tree(
                *make_plan(LP::NodeRangeScan{"n", "Person", "age", lit(18), false, lit(65), true})),
            "NodeRangeScan n:Person.age >18 AND <=65\n");
  EXPECT_EQ(fmt_plan_tree(
                *make_plan(LP::CorrelatedIndexSeek{scan("a", "A"), "b", "B", "k", prop("a", "x")})),
            "CorrelatedIndexSeek b:B.k = a.x\n  LabelScan a:A\n");
  // Without a label and a property the seek goes by node id, and the line changes its form to
  // id(b:*) instead of b:B.k.
  EXPECT_EQ(fmt_plan_tree(*make_plan(LP::CorrelatedIndexSeek{scan("a"), "b", std::nullopt,
                                                             std::nullopt, prop("a", "ref")})),
            "CorrelatedIndexSeek id(b:*) = a.ref\n  LabelScan a:*\n");
}

TEST(ExplainText, JoinsAndIntersections) {
  // Builds an outgoing closing hop, for which the default direction flags are enough. The
  // variables in the line are those of the closing hop; the input shows up as the child line.
  LP::MultiwayJoin m;
  m.input = scan("a");
  m.closing_src_var = "c";
  m.closing_dst_var = "a";
  m.closing_rel_var = "r";
  m.closing_rel_type = "T";
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(m))),
            "MultiwayJoin (c->[r:T]->a)\n  LabelScan a:*\n");
  LP::MultiwayJoin in;
  in.input = scan("a");
  in.closing_src_var = "c";
  in.closing_dst_var = "a";
  in.closing_rel_var = "r";
  // Incoming turns the marks on both sides of the bracket to the left, giving c<-[r:*]<-a, while
  // the two variables stay where they were.
  in.closing_is_incoming = true;
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(in))),
            "MultiwayJoin (c<-[r:*]<-a)\n  LabelScan a:*\n");
  LP::MultiwayJoin un;
  un.input = scan("a");
  un.closing_src_var = "c";
  un.closing_dst_var = "a";
  un.closing_rel_var = "r";
  un.closing_is_incoming = true;
  // Incoming is set too, to pin that undirected takes precedence: the line has no arrowheads.
  un.closing_is_undirected = true;
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(un))),
            "MultiwayJoin (c-[r:*]-a)\n  LabelScan a:*\n");

  // Two hops share the middle vertex b, and each has its own type and direction. The first is
  // typed and outgoing, the closing one untyped and incoming, so mixing up their fields would
  // show.
  LP::ExpandIntersect x;
  x.input = scan("a");
  x.src_var = "a";
  x.rel_var = "r";
  x.dst_var = "b";
  x.rel_type = "T";
  x.closing_dst_var = "c";
  x.closing_rel_var = "s";
  x.closing_is_incoming = true;
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(x))),
            "ExpandIntersect (a-[r:T]->b<-[s:*]-c)\n  LabelScan a:*\n");
}

TEST(ExplainText, CountingLeaves) {
  // The types belong to the hops a to b, b to c and c to a in that order, and the labels to a, b
  // and c. The last hop returns to (a), which is printed there without its label.
  LP::TriangleCount t{{OptionalText("T"), std::nullopt, OptionalText("U")},
                      {OptionalText("P"), std::nullopt, std::nullopt},
                      "n"};
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(t))),
            "TriangleCount (a:P)-[:T]->(b)-[:*]->(c)-[:U]->(a) AS n\n");

  LP::PathCount p;
  // A path of two hops has three vertices, so there is one label more than there are types.
  p.rel_types = {OptionalText("KNOWS"), OptionalText("KNOWS")};
  p.labels = {OptionalText("Person"), std::nullopt, OptionalText("City")};
  // The filter list is shorter than the vertex list on purpose: v1 and v2 have no entry and must
  // print without braces instead of being read past the end.
  p.vertex_filters.resize(1);
  p.vertex_filters[0].push_back(VertexPred{"age", VertexCmp::Gt, lit(30)});
  p.output = "c";
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(p))),
            "PathCount (v0:Person {v0.age > 30})-[:KNOWS]->(v1)-[:KNOWS]->(v2:City) AS c\n");
  std::vector<std::vector<VertexPred>> filters(2);
  filters[1].push_back(VertexPred{"a", VertexCmp::Eq, lit(1)});
  filters[1].push_back(VertexPred{"b", VertexCmp::Le, lit("x")});
  EXPECT_EQ(explain_path_vertex({}, filters, 1), "(v1 {v1.a = 1, v1.b <= 'x'})");
  // Index 5 lies beyond both the empty labels and the two filter entries, and still yields a bare
  // vertex.
  EXPECT_EQ(explain_path_vertex({}, filters, 5), "(v5)");

  // Returns a fresh operator on each call, so a case can change its own copy before moving it into
  // a plan. The argument picks which end of the relationship forms the groups.
  auto degree = [](bool group_is_dst) {
    LP::GroupedDegree g;
    g.rel_type = "KNOWS";
    g.group_is_dst = group_is_dst;
    g.group_label = "Person";
    g.group_var = "p";
    g.group_by.push_back({prop("p", "name"), "name"});
    g.output = "cnt";
    return g;
  };
  LP::GroupedDegree out_degree = degree(false);
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(out_degree))),
            "GroupedDegree (p:Person)-[:KNOWS]->(c) group=[p.name] count(*) AS cnt\n");
  // Grouping by the target puts the counted vertex c on the left, while the arrow still points
  // right. A non-null property turns count(*) into count(c.zip). The filters are shown by number,
  // x2, and the window as its bound and direction.
  LP::GroupedDegree in_degree = degree(true);
  in_degree.counted_label = "City";
  in_degree.counted_nonnull_prop = "zip";
  in_degree.counted_filters.push_back(VertexPred{"a", VertexCmp::Ge, lit(1)});
  in_degree.counted_filters.push_back(VertexPred{"b", VertexCmp::Lt, lit(2)});
  in_degree.count_window = CountWindow{15, true};
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(in_degree))),
            "GroupedDegree (c:City)-[:KNOWS]->(p:Person) group=[p.name] count(c.zip) AS cnt "
            "filter(c)x2 top=15 DESC\n");
  LP::GroupedDegree leaf = degree(false);
  // The scan attached here appears as filter(c)=scan on the same line and adds no child line,
  // unlike an ordinary input.
  leaf.counted_leaf = scan("c");
  leaf.count_window = CountWindow{3, false};
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(leaf))),
            "GroupedDegree (p:Person)-[:KNOWS]->(c) group=[p.name] count(*) AS cnt "
            "filter(c)=scan top=3 ASC\n");
  LP::GroupedDegree leaf_and_filters = degree(false);
  leaf_and_filters.counted_leaf = scan("c");
  // With both a scan and filters, the filters are added as a number: one filter gives scan+1.
  leaf_and_filters.counted_filters.push_back(VertexPred{"a", VertexCmp::Eq, lit(1)});
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(leaf_and_filters))),
            "GroupedDegree (p:Person)-[:KNOWS]->(c) group=[p.name] count(*) AS cnt "
            "filter(c)=scan+1\n");

  LP::VectorTopK v;
  v.variable = "n";
  v.label = "Doc";
  v.query = make_expr(Expr::Param{"q"});
  v.k = 5;
  v.prop_filters.push_back(PropertyFilter{"lang", lit("en")});
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(v))),
            "VectorTopK n:Doc {n.lang = 'en'} order=vector_dist(n, $q) k=5\n");
  // Without a label and filters both parts vanish from the line. An unbounded k is not given a
  // special word: it prints as the largest 64-bit unsigned number, 2^64 - 1.
  LP::VectorTopK bare;
  bare.variable = "n";
  bare.query = prop("m", "emb");
  bare.k = kUnbounded;
  EXPECT_EQ(fmt_plan_tree(*make_plan(std::move(bare))),
            "VectorTopK n:* order=vector_dist(n, m.emb) k=18446744073709551615\n");
}

TEST(ExplainText, OptimizeForExplainShowsTheOptimizedPlan) {
  // Pushdown has moved the predicate onto the scan; without a handle the id
  // seek is still made. The unlabelled scan estimates more rows: left.
  PlanPtr plan = testing::logical_plan_of("MATCH (n:L), (m) WHERE id(n) = 3 RETURN n");
  // Has to come before the next line, which moves the plan into the optimizer and dereferences the
  // result.
  ASSERT_TRUE(plan);
  // Without a handle the estimates are fixed numbers, 1000 rows for an unlabelled scan and 1 for a
  // labelled one, so m becomes the left side although the query names n first. The id condition is
  // now part of the seek, and no Filter line remains.
  EXPECT_EQ(fmt_plan_tree(*optimize_for_explain(std::move(plan), nullptr)),
            "Project [n]\n  HashJoin\n    LabelScan m:*\n    NodeByIdSeek n:L id=3\n");
}

}  // namespace
}  // namespace dadavid::cypher
