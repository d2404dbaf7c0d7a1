// The EXPLAIN text: the tree layout, and the line of each operator shape
// whose rendering has a rule of its own.
#include "cypher/plan/explain/explain_text.h"

#include <gtest/gtest.h>

#include "cypher/parser/expr_parser.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// A text that does not parse is recorded as a failure with the text as its message, and null is
// returned so that value() is not called on a failed result.
ExprPtr expr(std::string_view text) {
  auto e = parse_expression(text);
  EXPECT_TRUE(e.ok()) << text;
  return e.ok() ? std::move(e).value() : nullptr;
}

using testing::scan;

TEST(PlanTree, ChildrenAreIndentedOneLevelBelowTheirParent) {
  EXPECT_EQ(fmt_plan_tree(*scan("n")), "LabelScan n:*\n");
  // The left side is two nodes deep and the right side one. Filter and the scan of b are both
  // children of the join, so they share an indent, while the scan of a goes one level further.
  PlanPtr join = make_plan(LP::HashJoin{
      make_plan(LP::Filter{scan("a", "A"), FilterExpr::has_label("a", "B")}), scan("b", "B")});
  std::vector<ProjectionItem> items;
  items.push_back(ProjectionItem{expr("a"), "x"});
  items.push_back(ProjectionItem{expr("b.age"), std::nullopt});
  // The last argument is what prints as [barrier]. An item shows AS only when it has an alias, so
  // b.age stands alone.
  PlanPtr root = make_plan(LP::Project{std::move(join), std::move(items), true});
  EXPECT_EQ(fmt_plan_tree(*root),
            "Project [a AS x, b.age] [barrier]\n"
            "  HashJoin\n"
            "    Filter a:B\n"
            "      LabelScan a:A\n"
            "    LabelScan b:B\n");
  // The second argument is the starting level: 2 levels of two spaces each put four spaces before
  // the line.
  EXPECT_EQ(fmt_plan_tree(*scan("n"), 2), "    LabelScan n:*\n");
}

// Keeps only the root operator's line and cuts off its inputs, so each check below can use any
// scan as filler.
std::string line(PlanPtr p) {
  std::string text = fmt_plan_tree(*p);
  return text.substr(0, text.find('\n'));
}

// The hop bounds are always stored, but they reach the text only when var_length is set, as the
// cases below show.
LP::Expand hop(bool incoming, uint64_t lo, uint64_t hi, bool var_length) {
  LP::Expand e{scan("a")};
  e.src_var = "a";
  e.rel_var = "r";
  e.dst_var = "b";
  e.rel_type = "KNOWS";
  e.is_incoming = incoming;
  e.min_hops = lo;
  e.max_hops = hi;
  e.is_var_length = var_length;
  return e;
}

Clause remove_clause() {
  return Clause{Clause::Remove{{RemoveItem{RemoveItem::Property{"n", "p"}}}}};
}

Clause set_clause() {
  std::vector<SetItem> items;
  items.push_back(SetItem{SetItem::Property{"n", "p", expr("1")}});
  return Clause{Clause::Set{std::move(items)}};
}

TEST(PlanTree, OperatorLines) {
  // The source stays on the left whatever the direction; an incoming hop only turns the arrow
  // round.
  EXPECT_EQ(line(make_plan(hop(true, 1, 1, false))), "Expand a<-[r:KNOWS]-b");
  EXPECT_EQ(line(make_plan(hop(false, 1, 3, true))), "Expand a-[r:KNOWS*1..3]->b");
  // An unbounded upper end is left blank after the dots instead of being printed as a number.
  EXPECT_EQ(line(make_plan(hop(false, 1, kUnbounded, true))), "Expand a-[r:KNOWS*1..]->b");
  // Equal bounds shrink to one number, so 1 to 1 prints *1. The same bounds without the
  // variable-length flag printed no star in the first case.
  EXPECT_EQ(line(make_plan(hop(false, 1, 1, true))), "Expand a-[r:KNOWS*1]->b");

  EXPECT_EQ(line(make_plan(LP::Distinct{scan("n"), std::nullopt})), "Distinct");
  EXPECT_EQ(line(make_plan(LP::Distinct{scan("n"), std::vector<std::string>{"a", "b"}})),
            "Distinct [a, b]");
  // The word in brackets depends on the clause: Set gives its own name, while Remove gets the
  // general word WritePart.
  EXPECT_EQ(line(make_plan(LP::WritePart{scan("n"), remove_clause()})), "WritePart(WritePart)");
  EXPECT_EQ(line(make_plan(LP::WritePart{scan("n"), set_clause()})), "WritePart(Set)");
  // Only some expressions are spelled out in a filter: the function call prints as the word expr,
  // and the literal 5 prints as itself.
  EXPECT_EQ(line(make_plan(LP::Filter{
                scan("n"), FilterExpr::comparison(FilterKind::Eq, expr("size(n.k)"), expr("5"))})),
            "Filter expr = 5");
  EXPECT_EQ(line(make_plan(LP::Filter{scan("n"), FilterExpr::expression(expr("n.s STARTS WITH 'a'"))})),
            "Filter expr");
  EXPECT_EQ(line(make_plan(LP::Limit{scan("n"), 2, 10})), "Limit skip=2 count=10");
  EXPECT_EQ(line(make_plan(LP::OptionalMatch{scan("n"), {"m", "r"}})),
            "OptionalMatch null_vars=[m, r]");

  // The lower bound stays unset and the upper one keeps its default, which is exclusive, hence <10
  // with no AND.
  LP::NodeRangeScan upper{"n", "P", "age"};
  upper.hi = expr("10");
  EXPECT_EQ(line(make_plan(std::move(upper))), "NodeRangeScan n:P.age <10");
  LP::NodeRangeScan both{"n", "P", "age"};
  both.lo = expr("18");
  both.lo_inclusive = true;
  both.hi = expr("65");
  EXPECT_EQ(line(make_plan(std::move(both))), "NodeRangeScan n:P.age >=18 AND <65");
  // With neither bound set, a star takes the place of the range.
  EXPECT_EQ(line(make_plan(LP::NodeRangeScan{"n", "P", "age"})), "NodeRangeScan n:P.age *");

  // A double quote inside the text is kept as it is, and the literal is still wrapped in single
  // quotes.
  EXPECT_EQ(line(make_plan(LP::NodeIndexScan{"n", "P", "name", expr("'O\"Neil'")})),
            "NodeIndexScan n:P.name = 'O\"Neil'");
  EXPECT_EQ(line(make_plan(LP::NodeByIdSeek{"n", std::nullopt, expr("$id")})),
            "NodeByIdSeek n:* id=$id");

  LP::Aggregate agg{scan("n")};
  // The alias city does not appear in the group list, which shows the expression alone.
  // Aggregations do show their output names.
  agg.group_by.push_back(ProjectionItem{expr("n.city"), "city"});
  agg.aggregations.push_back(AggregationItem{AggregateFunction{AggregateKind::Count, true, nullptr},
                                             expr("n.name"), "_agg0"});
  agg.aggregations.push_back(AggregationItem{
      AggregateFunction{AggregateKind::StDevP, false, nullptr}, expr("n.age"), "_agg1"});
  EXPECT_EQ(
      line(make_plan(std::move(agg))),
      "Aggregate group=[n.city] agg=[count(DISTINCT n.name) AS _agg0, stDevP(n.age) AS _agg1]");

  std::vector<SortItem> keys;
  // The flag means ascending: true prints ASC and false prints DESC.
  keys.push_back(SortItem{expr("n.a"), true});
  keys.push_back(SortItem{expr("n.b"), false});
  EXPECT_EQ(line(make_plan(LP::Sort{scan("n"), std::move(keys)})), "Sort [n.a ASC, n.b DESC]");
}

TEST(PlanTree, Literals) {
  // The inner quote is printed unchanged, with no escape.
  EXPECT_EQ(fmt_explain_literal(json::Value("it's")), "'it's'");
  // A whole floating-point number loses its fraction, so 2.0 reads the same as the integer 2,
  // while 0.5 below keeps its digits.
  EXPECT_EQ(fmt_explain_literal(json::Value(2.0)), "2");
  EXPECT_EQ(fmt_explain_literal(json::Value(-3)), "-3");
  EXPECT_EQ(fmt_explain_literal(json::Value(0.5)), "0.5");
  EXPECT_EQ(fmt_explain_literal(json::Value()), "null");
  // Elements follow the same rules as single values, so the string inside the array gets its
  // quotes.
  EXPECT_EQ(fmt_explain_literal(json::Value::array({json::Value(1), json::Value("a")})),
            "[1, 'a']");
}

}  // namespace
}  // namespace dadavid::cypher
