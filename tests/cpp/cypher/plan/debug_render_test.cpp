// The one-line debug rendering: its forms on expressions, literals, texts,
// clauses and plans, and the message that quotes it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cypher/parser/expr_parser.h"
#include "cypher/plan/explain/debug_render.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Parses one expression and renders the resulting tree. A parse failure comes back as text
// starting with "error: ", so a table row that does not parse fails its comparison and shows the
// parser's message instead of reading a value that is not there.
std::string rendered(std::string_view expression) {
  auto e = parse_expression(expression);
  if (!e.ok()) return "error: " + e.error();
  return debug_rendering(*e.value());
}

// Wraps the value in a literal node directly, without the parser, so NaN, infinities, control
// bytes and whole lists reach the renderer exactly as given.
std::string literal(json::Value v) {
  return debug_rendering(*make_expr(Expr::Literal{std::move(v)}));
}

TEST(DebugRender, LeafMessage) {
  PlanPtr limit = make_plan(LP::Limit{make_plan(LP::SingleRow{}), 0, 10});
  // The message quotes the whole operator with its input nested inside, so the 0 and 10 given to
  // Limit must reappear as skip and count. An operator without fields, SingleRow, is its bare name
  // with no braces.
  EXPECT_EQ(
      eval_leaf_message(*limit),
      "eval_leaf called on non-leaf operator: Limit { input: SingleRow, skip: 0, count: 10 }");
  EXPECT_EQ(debug_rendering(BinaryOperator::And), "And");
  EXPECT_EQ(debug_rendering(*make_plan(LP::LabelScan{"n", std::nullopt})),
            "LabelScan { variable: \"n\", label: None }");
}

TEST(DebugRender, Expressions) {
  // A bare variable is a property read with an empty key, hence Prop("n", ""). The parser folds -5
  // into a single negative literal. In the last row `*` gives a range with min 1 and no max, and
  // the empty map `{}` on b stays distinct from no map at all: Some({}) against None.
  const testing::TextCase cases[] = {
      {"n.age", "Prop(\"n\", \"age\")"},
      {"n", "Prop(\"n\", \"\")"},
      {"-5", "Literal(Int(-5))"},
      {"$p", "Param(\"p\")"},
      {"count(*)", "CountStar"},
      {"count(n)", "Agg(Count { distinct: false }, Prop(\"n\", \"\"))"},
      {"percentileCont(n.x, 0.5)",
       "Agg(PercentileCont { percentile: Literal(Float(0.5)) }, Prop(\"n\", \"x\"))"},
      {"a AND NOT b",
       "BinaryOp { op: And, left: Prop(\"a\", \"\"), right: Not(Prop(\"b\", \"\")) }"},
      {"x IS NULL", "IsNull(Prop(\"x\", \"\"))"},
      {"f(1, 'a')", "FunctionCall { name: \"f\", args: [Literal(Int(1)), Literal(Str(\"a\"))] }"},
      {"CASE WHEN a THEN 1 END",
       "Case { subject: None, arms: [CaseArm { when: Prop(\"a\", \"\"), then: "
       "Literal(Int(1)) }], else_expr: None }"},
      {"l[1..]", "Slice { expr: Prop(\"l\", \"\"), start: Some(Literal(Int(1))), end: None }"},
      {"all(x IN l WHERE x)",
       "Quantifier { kind: All, variable: \"x\", list: Prop(\"l\", \"\"), predicate: "
       "Prop(\"x\", \"\") }"},
      {"[x IN l | x]",
       "ListComprehension { variable: \"x\", list: Prop(\"l\", \"\"), predicate: None, "
       "transform: Some(Prop(\"x\", \"\")) }"},
      {"reduce(s = 0, x IN l | s)",
       "Reduce { accumulator: \"s\", initial: Literal(Int(0)), variable: \"x\", list: "
       "Prop(\"l\", \"\"), expression: Prop(\"s\", \"\") }"},
      {"n:A", "HasLabel { variable: \"n\", label: \"A\" }"},
      {"m['k']", "Subscript { expr: Prop(\"m\", \"\"), index: Literal(Str(\"k\")) }"},
      {"[(a)-[:T*]->(b {}) | b]",
       "PatternComprehension { pattern: Pattern { node: NodePattern { variable: Some(\"a\"), "
       "labels: [], properties: None }, rels: [(RelationshipPattern { variable: None, "
       "rel_type: Some(\"T\"), is_incoming: false, is_undirected: false, range: Some(RelRange "
       "{ min: Some(1), max: None }), properties: None }, NodePattern { variable: Some(\"b\"), "
       "labels: [], properties: Some({}) })], path_variable: None }, predicate: None, "
       "transform: Prop(\"b\", \"\") }"},
  };
  // The source expression is the failure message, since the rendered text alone does not say which
  // row broke.
  for (const auto& c : cases) EXPECT_EQ(rendered(c.input), c.expected) << c.input;
}

TEST(DebugRender, LiteralsAndFloats) {
  // Doubles between 2^53 and 2^54 lie 2 apart, so the neighbour just below 1e16 is
  // 9999999999999998. It pins the upper switch: this value still prints all its digits with ".0",
  // while 1e16 itself takes an exponent.
  const double largest_below = std::nextafter(1e16, 0.0);
  // Here the input column already holds rendered text, because the helper runs while the table is
  // built. The small end is bracketed as well: 0.0001 stays decimal and 0.00005 becomes 5e-5.
  // Negative zero keeps its sign.
  const struct {
    std::string input;
    std::string_view expected;
  } cases[] = {
      {literal(1.0), "Literal(Float(1.0))"},
      {literal(100.0), "Literal(Float(100.0))"},
      {literal(1e16), "Literal(Float(1e16))"},
      {literal(largest_below), "Literal(Float(9999999999999998.0))"},
      {literal(0.0001), "Literal(Float(0.0001))"},
      {literal(0.00005), "Literal(Float(5e-5))"},
      {literal(1.5e-7), "Literal(Float(1.5e-7))"},
      {literal(-2.5e20), "Literal(Float(-2.5e20))"},
      {literal(-0.0), "Literal(Float(-0.0))"},
      {literal(std::numeric_limits<double>::quiet_NaN()), "Literal(Float(NaN))"},
      {literal(-std::numeric_limits<double>::infinity()), "Literal(Float(-inf))"},
      {literal(json::Value(true)), "Literal(Bool(true))"},
      {literal(json::Value(nullptr)), "Literal(Null)"},
      {literal(json::Value::array({json::Value(1), json::Value("x")})),
       "Literal(List([Int(1), Str(\"x\")]))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.input, c.expected);
}

TEST(DebugRender, TextEscapes) {
  // The NUL is appended as a one-character std::string because a plain C string would end at that
  // byte. The double quote, backslash, tab, newline, carriage return and NUL are escaped; the
  // single quote passes through unchanged.
  EXPECT_EQ(literal("q\"b\\t\tn\nr\rz" + std::string(1, '\0') + "'"),
            "Literal(Str(\"q\\\"b\\\\t\\tn\\nr\\rz\\0'\"))");
  // Bytes CC 81 decode to U+0301, a combining accent: 0x0C shifted left by 6 is 0x300, plus 1. It
  // is written as an escape although the letter before it stays plain, whereas the precomposed
  // letter C3 A9 in the last check is kept as it is.
  EXPECT_EQ(literal("e\xCC\x81"), "Literal(Str(\"e\\u{301}\"))");
  // The hex digits of an escape are lowercase and not padded: 7f, not 007f.
  EXPECT_EQ(literal("\x7F"), "Literal(Str(\"\\u{7f}\"))");
  EXPECT_EQ(literal("caf\xC3\xA9"), "Literal(Str(\"caf\xC3\xA9\"))");
}

// Covers operators whose fields hold other kinds of data: a clause inside WritePart, and rows of
// JSON values inside ProcedureCall.
TEST(DebugRender, WritePartHashJoinAndProcedureRows) {
  // The second member is the detach flag, which the expected text shows as `detach: true`.
  Clause del{Clause::Delete{{}, true}};
  std::get<Clause::Delete>(del.node).targets.push_back(make_expr(Expr::Prop{"n", ""}));
  // Row values use other names than literals do: 2 prints as Number(2) here but as Int(2) inside a
  // Literal, and a text is String instead of Str.
  std::vector<ValueRow> rows;
  rows.push_back({json::Value(nullptr), json::Value(2), json::Value(2.5), json::Value("s")});
  // The object is given b first and a second, yet a is expected first, so the rendering does not
  // depend on the order in which the keys were written.
  rows.push_back({json::Value::array({json::Value(false)}),
                  json::Value::object({{"b", json::Value(1)}, {"a", json::Value::array({})}})});
  // The rows are moved into a shared const vector, so the local vector must not be read after
  // this. The rendering prints the rows themselves and nothing of the pointer around them.
  LP::ProcedureCall call{make_plan(LP::SingleRow{}),
                         {"v"},
                         std::make_shared<const std::vector<ValueRow>>(std::move(rows))};
  PlanPtr plan = make_plan(LP::HashJoin{
      make_plan(LP::WritePart{make_plan(LP::LabelScan{"n", std::nullopt}), std::move(del)}),
      make_plan(std::move(call))});
  EXPECT_EQ(debug_rendering(*plan),
            "HashJoin { left: WritePart { input: LabelScan { variable: \"n\", label: None }, part: "
            "Delete { targets: [Prop(\"n\", \"\")], detach: true } }, right: ProcedureCall { "
            "input: SingleRow, output_vars: [\"v\"], rows: [[Null, Number(2), Number(2.5), "
            "String(\"s\")], [Array [Bool(false)], Object {\"a\": Array [], \"b\": Number(1)}]] "
            "} }");
}

TEST(DebugRender, FiltersExpandsAndOptimizerRecords) {
  // Input and the three variable names are set, and the other fields keep their defaults. The
  // expected text therefore pins those too: one hop at least and at most, no type, outgoing, not
  // variable-length. A changed default breaks this test.
  LP::Expand e;
  e.input = make_plan(LP::SingleRow{});
  e.src_var = "a";
  e.rel_var = "r";
  e.dst_var = "b";
  // A label test in a filter renders by position, HasLabel("b", "L"), while the same test as an
  // expression names its fields, as the n:A row of the expression table shows.
  PlanPtr filter = make_plan(LP::Filter{make_plan(std::move(e)), FilterExpr::has_label("b", "L")});
  EXPECT_EQ(debug_rendering(*filter),
            "Filter { input: Expand { input: SingleRow, src_var: \"a\", rel_var: \"r\", dst_var: "
            "\"b\", rel_type: None, is_incoming: false, is_undirected: false, min_hops: 1, "
            "max_hops: 1, unique_rels: [], needs_path: false, is_var_length: false }, expression: "
            "HasLabel(\"b\", \"L\") }");
  // A comparison is the name of its kind with the left and right operand in order, without field
  // names.
  EXPECT_EQ(debug_rendering(FilterExpr::comparison(FilterKind::Ge, make_expr(Expr::Prop{"a", "x"}),
                                                   make_expr(Expr::Param{"p"}))),
            "Ge(Prop(\"a\", \"x\"), Param(\"p\"))");
  // Sets one filter, the group and the window, leaving the optional fields unset to show None. The
  // group_by item prints as a pair whose second half is its missing alias.
  LP::GroupedDegree g;
  g.counted_filters.push_back(VertexPred{"age", VertexCmp::Le, make_expr(Expr::Literal{3})});
  g.group_var = "g";
  g.group_by.push_back(ProjectionItem{make_expr(Expr::Prop{"g", ""}), std::nullopt});
  g.output = "c";
  g.count_window = CountWindow{3, true};
  EXPECT_EQ(debug_rendering(*make_plan(std::move(g))),
            "GroupedDegree { rel_type: None, group_is_dst: false, group_label: None, "
            "counted_label: None, counted_nonnull_prop: None, counted_filters: [VertexPred { "
            "property: \"age\", cmp: Le, value: Literal(Int(3)) }], counted_leaf: None, "
            "group_var: \"g\", group_by: [(Prop(\"g\", \"\"), None)], output: \"c\", "
            "count_window: Some(CountWindow { bound: 3, descending: true }), "
            "counted_distinct: false }");
  // The first braces are the three relationship types and the empty second ones the labels, which
  // still print as three None entries because the array has a fixed size.
  LP::TriangleCount t{{std::string("T"), std::nullopt, std::nullopt}, {}, "n"};
  EXPECT_EQ(debug_rendering(*make_plan(std::move(t))),
            "TriangleCount { rel_types: [Some(\"T\"), None, None], labels: [None, None, None], "
            "output: \"n\", anchor_leaf: None }");
  // The 5 is k and the trailing empty braces are the property filters, filled on the next line.
  // Such a filter prints as a (name, value) pair, unlike VertexPred above, which prints as a
  // record with named fields.
  LP::VectorTopK v{"n", std::string("Doc"), make_expr(Expr::Param{"q"}), 5, {}};
  v.prop_filters.push_back(PropertyFilter{"lang", make_expr(Expr::Literal{"en"})});
  EXPECT_EQ(debug_rendering(*make_plan(std::move(v))),
            "VectorTopK { variable: \"n\", label: Some(\"Doc\"), query: Param(\"q\"), k: 5, "
            "prop_filters: [(\"lang\", Literal(Str(\"en\")))] }");
}

TEST(DebugRender, ClausesOfWriteParts) {
  PlanPtr plan = testing::logical_plan_of(
      "MATCH (a) MERGE (a)-[:R]->(b:B {k: 1}) ON CREATE SET b.x = 2, b:C RETURN a");
  // Stops the test on a query that did not plan; the next line dereferences the pointer.
  ASSERT_TRUE(plan);
  // The write part is expected directly below the final Project, and std::get throws if either
  // operator is of another kind. The reference points into the plan, so the plan has to outlive
  // it.
  const auto& write = std::get<LP::WritePart>(std::get<LP::Project>(plan->node).input->node);
  EXPECT_EQ(debug_rendering(write.part),
            "Merge { merges: [MergeStatement { pattern: Pattern { node: NodePattern { variable: "
            "Some(\"a\"), labels: [], properties: None }, rels: [(RelationshipPattern { variable: "
            "None, rel_type: Some(\"R\"), is_incoming: false, is_undirected: false, range: None, "
            "properties: None }, NodePattern { variable: Some(\"b\"), labels: [\"B\"], "
            "properties: Some({\"k\": Literal(Int(1))}) })], path_variable: None }, "
            "on_create_set: [Property { variable: \"b\", property: \"x\", expr: Literal(Int(2)) "
            "}, Labels { variable: \"b\", labels: [\"C\"] }], on_match_set: [] }] }");
  // Removing a property and removing a label are separate item kinds. The label item holds a
  // single name, where the SET items above keep a list: labels: ["C"].
  PlanPtr removal = testing::logical_plan_of("MATCH (a) WITH a REMOVE a.x, a:L RETURN a");
  ASSERT_TRUE(removal);
  EXPECT_EQ(
      debug_rendering(
          std::get<LP::WritePart>(std::get<LP::Project>(removal->node).input->node).part),
      "Remove { items: [Property { variable: \"a\", property: \"x\" }, Label { variable: \"a\", "
      "label: \"L\" }] }");
}

}  // namespace
}  // namespace dadavid::cypher
