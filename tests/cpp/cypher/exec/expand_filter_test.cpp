// The fused expand-filter against the plain filter over the plain hop it
// replaces (the same rows, in the same order), and where fusing shows: a
// predicate that does not read the hop is evaluated once per input row,
// even a row that has no source, and a failing candidate fails the whole
// batch.
#include <gtest/gtest.h>

#include "named_graph.h"

namespace dadavid::cypher::testing {
namespace {

class ExpandFilters : public NamedGraph {
 protected:
  void SetUp() override {
    NamedGraph::SetUp();
    a = add("a", {"P"}, R"("age": 40)");
    b = add("b", {"P"}, R"("age": 20)");
    c = add("c", {}, R"("age": 35, "zero": 0)");
    add("d", {"P"});
    link(a, b, "ab1", "R", R"("w": 1)");
    link(a, b, "ab2", "R", R"("w": 5)");  // parallel
    link(a, a, "aa", "R", R"("w": 7)");   // self-loop
    link(a, c, "ac", "S", R"("w": 2)");
    link(b, c, "bc", "R");
    link(c, a, "ca", "R", R"("w": 9)");
  }

  // Filter over hop, lowered apart: the filter state over the expand state.
  Result<RowBatch, std::string> plain(const LogicalPlan& expand, const FilterExpr& f,
                                      const PullContext& ctx) {
    FilterState s;
    s.expression = clone_filter_expr(f);
    s.input = lower_plan(expand);
    StatePtr state = make_state(std::move(s));
    RowBatch rows;
    DADAVID_TRY(pull_to_end(*state, ctx, rows));
    return rows;
  }

  NodeId a = 0, b = 0, c = 0;
};

struct Case {
  std::string_view predicate;
  OptionalText type;
  bool incoming = false;
  std::vector<std::string> unique;
  bool target_is_source = false;  // the input binds y to x's node
};

TEST_F(ExpandFilters, FusedRowsEqualTheFilterOverTheHop) {
  const Case cases[] = {
      {"y.age > 30"},                               // reads the target
      {"r.w > 1"},                                  // reads the relationship
      {"x.name = 'a'"},                             // reads the source only
      {"$flag"},                                    // reads neither
      {"y.age > 30", "R", true},                    // incoming, typed
      {"r.w >= 1", "S|R"},                          // alternatives
      {"y.age < 100", std::nullopt, false, {"q"}},  // q's relationship is not used again
      {"r.w > 0", std::nullopt, false, {}, true},   // the target bound: the self-loop only
      {"y.missing > 1"},                            // null never passes
  };
  for (const Case& k : cases) {
    // Rows of x over the P nodes, each with one relationship q of x.
    PlanPtr input = hop(scan("x", "P"), "x", "q", "t", "R");
    if (k.target_is_source) input = with(std::move(input), {{"x", "x"}, {"q", "q"}, {"y", "x"}});
    PlanPtr expand = hop(std::move(input), "x", "r", "y", k.type, k.incoming, false, k.unique);
    FilterExpr f = FilterExpr::expression(expr(k.predicate));
    PlanPtr fused_plan = make_plan(LP::Filter{clone_logical_plan(*expand), clone_filter_expr(f)});
    PullContext ctx = context(schema_of(*fused_plan), R"({"flag": true})");
    StatePtr lowered = lower_plan(*fused_plan);
    ASSERT_TRUE(lowered->get_if<ExpandFilterState>()) << k.predicate;
    RowBatch fused_rows;
    auto r = pull_to_end(*lowered, ctx, fused_rows);
    ASSERT_TRUE(r.ok()) << k.predicate << ": " << r.error();
    auto plain_rows = plain(*expand, f, ctx);
    ASSERT_TRUE(plain_rows.ok()) << plain_rows.error();
    const std::vector<std::string> vars = {"x", "q", "r", "y"};
    const std::string rows = joined(row_texts(fused_rows, vars));
    EXPECT_EQ(rows, joined(row_texts(*plain_rows, vars))) << k.predicate;
    EXPECT_EQ(rows.empty(), k.predicate == "y.missing > 1") << k.predicate;
  }
}

TEST_F(ExpandFilters, APredicateNotReadingTheHopIsEvaluatedPerInputRow) {
  // Rows whose source is null have no candidates, yet the predicate runs on
  // them: here it fails, where the plain filter over the hop never runs.
  PlanPtr nulls = with(unwind(single(), "[null]", "n"), {{"x", "n"}});
  PlanPtr plan = make_plan(
      LP::Filter{hop(std::move(nulls), "x", "r", "y"), FilterExpr::expression(expr("10 / 0 = 1"))});
  EXPECT_EQ(rows_of(*plan, {"y"}), "error: ArithmeticError: division by zero in 10 / 0");
  // A rejected row is never expanded; an accepted one gets every candidate.
  PlanPtr by_source = make_plan(
      LP::Filter{hop(scan("x", "P"), "x", "r", "y"), FilterExpr::expression(expr("x.age > 30"))});
  EXPECT_EQ(rows_of(*by_source, {"x", "r", "y"}), "a ab1 b|a ab2 b|a aa a|a ac c");
}

TEST_F(ExpandFilters, AFailingCandidateFailsTheWholeBatch) {
  // c's "zero" is 0: the candidate a-ac->c fails after a-ab1->b passed.
  PlanPtr plan = make_plan(LP::Filter{
      hop(scan("x", "P"), "x", "r", "y"),
      FilterExpr::comparison(FilterKind::Gt, expr("10 / coalesce(y.zero, 1)"), expr("0"))});
  PullContext ctx = context(schema_of(*plan));
  StatePtr state = lower_plan(*plan);
  auto first = next_batch(*state, ctx);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "ArithmeticError: division by zero in 10 / 0");
}

TEST_F(ExpandFilters, TheBatchReadOfTheTargetPropertyAgreesWithRowByRow) {
  // More candidates than one chunk; ages of every kind, some missing. The
  // comparison form reads y.age for a chunk at once, the expression form
  // evaluates each candidate.
  NodeId hub = add("hub", {"H"});
  write_graph([&](GraphWriter& w) {
    const char* ages[] = {R"({"age": 31})",   R"({"age": 30})",   R"({"age": 30.5})",
                          R"({"age": "40"})", R"({"age": null})", "{}"};
    for (int i = 0; i < 2500; ++i) w.edge(hub, w.node({}, ages[i % 6]), "R", "{}");
  });
  auto rows = [&](FilterExpr f) {
    PlanPtr plan = make_plan(LP::Filter{hop(scan("x", "H"), "x", "r", "y"), std::move(f)});
    return rows_of(*plan, {"r"}, R"({"min": 30})");
  };
  const std::string batch =
      rows(FilterExpr::comparison(FilterKind::Gt, expr("y.age"), expr("$min")));
  EXPECT_EQ(batch, rows(FilterExpr::expression(expr("y.age > $min"))));
  EXPECT_EQ(std::count(batch.begin(), batch.end(), '|') + 1, 834);  // 31 and 30.5, 417 each
}

TEST_F(ExpandFilters, ManySurvivorsComeOutOverSeveralPulls) {
  NodeId hub = add("hub", {"H"});
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 300; ++i) w.edge(hub, w.node({}, R"({"age": 50})"), "R", "{}");
  });
  PlanPtr plan = make_plan(
      LP::Filter{hop(scan("x", "H"), "x", "r", "y"), FilterExpr::expression(expr("y.age = 50"))});
  PullContext ctx = context(schema_of(*plan));
  StatePtr state = lower_plan(*plan);
  std::vector<size_t> sizes;
  for (;;) {
    auto batch = next_batch(*state, ctx);
    ASSERT_TRUE(batch.ok()) << batch.error();
    sizes.push_back(batch->size());
    if (batch->empty()) break;
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{256, 44, 0}));
}

}  // namespace
}  // namespace dadavid::cypher::testing
