// Leaves and index seeks: the rows each seek finds, the values that cannot
// match, and the storage failures a seek must report rather than hide.
#include <gtest/gtest.h>

#include "core/index/node_constraints.h"
#include "core/store/keys.h"
#include "cypher/exec/row/index_values.h"
#include "cypher/exec/row/leaf.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

using LP = LogicalPlan;

class Leaves : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    must_write([&](core::lmdb::Txn& t) {
      return core::create_node_prop_index(s(), t, "Person", "age", core::IndexKind::Plain);
    });
    write_graph([&](GraphWriter& w) {
      ids = {w.node({"Person"}, R"({"age": 30})"),   w.node({"Person"}, R"({"age": 30.0})"),
             w.node({"Person"}, R"({"age": "30"})"), w.node({"Person"}, R"({"age": 18})"),
             w.node({"Person"}, R"({"age": 65})"),   w.node({"Person", "X"}, R"({"age": 40})"),
             w.node({"Other"}, R"({"age": 30})"),    w.node({"Person"}, "{}")};
    });
  }

  // The node ids a leaf finds, "1 2", or "error: ...".
  std::string found(const LogicalPlan& leaf, std::string_view params = "{}") {
    auto schema = std::make_shared<RowSchema>();
    register_row_variable(*schema, "n");
    PullContext ctx = context(schema, params);
    EntityCachesScope caches;
    auto rows = eval_leaf(leaf, ctx);
    if (!rows.ok()) return "error: " + rows.error();
    std::string out;
    for (const Row& r : *rows) {
      if (!out.empty()) out += " ";
      const Slot* s = row_get(r, "n");
      out += s ? std::to_string(s->node_id()) : "-";
    }
    return out;
  }
  std::string ids_text(std::initializer_list<int> which) {
    std::string out;
    for (int i : which) {
      if (!out.empty()) out += " ";
      out += std::to_string(ids[i]);
    }
    return out;
  }

  PlanPtr by_id(std::string_view id_expr, OptionalText label = std::nullopt) {
    return make_plan(LP::NodeByIdSeek{"n", std::move(label), parse_expression(id_expr).value()});
  }
  PlanPtr index_eq(std::string_view value_expr) {
    return make_plan(LP::NodeIndexScan{"n", "Person", "age", parse_expression(value_expr).value()});
  }
  PlanPtr range(std::optional<std::string_view> lo, bool lo_inc, std::optional<std::string_view> hi,
                bool hi_inc) {
    LP::NodeRangeScan r;
    r.variable = "n";
    r.label = "Person";
    r.property = "age";
    if (lo) r.lo = parse_expression(*lo).value();
    r.lo_inclusive = lo_inc;
    if (hi) r.hi = parse_expression(*hi).value();
    r.hi_inclusive = hi_inc;
    return make_plan(std::move(r));
  }

  std::vector<NodeId> ids;
};

TEST_F(Leaves, SingleRowIsOneUnboundRow) {
  EXPECT_EQ(found(*make_plan(LP::SingleRow{})), "-");
}

TEST_F(Leaves, SeekById) {
  const std::string first = std::to_string(ids[0]);
  EXPECT_EQ(found(*by_id(first)), first);
  EXPECT_EQ(found(*by_id("$id"), R"({"id": )" + first + "}"), first);
  // Values that cannot be ids find nothing, without an error.
  for (std::string_view e : {"999", "-1", "1.5", "-0.5", "1e30", "'1'", "null", "[1]", "true"})
    EXPECT_EQ(found(*by_id(e)), "") << e;
  // A float without a fraction equals the integer id, as `id(n) = 1.0` does
  // without the seek.
  EXPECT_EQ(found(*by_id(first + ".0")), first);
  EXPECT_EQ(found(*by_id(first, std::string("Person"))), first);
  EXPECT_EQ(found(*by_id(first, std::string("Other"))), "");
  EXPECT_EQ(found(*by_id(std::to_string(ids[5]), std::string("X"))), std::to_string(ids[5]));
  EXPECT_EQ(found(*by_id(first, std::string("Nowhere"))), "");
  // A seek expression cannot read variables.
  EXPECT_EQ(found(*by_id("m")), "error: unbound variable: m");
}

TEST_F(Leaves, IndexEquality) {
  // 30 finds 30 and 30.0, never the text "30" or another label's node.
  EXPECT_EQ(found(*index_eq("30")), ids_text({0, 1}));
  EXPECT_EQ(found(*index_eq("30.0")), ids_text({0, 1}));
  EXPECT_EQ(found(*index_eq("'30'")), ids_text({2}));
  EXPECT_EQ(found(*index_eq("null")), "");
  // A list or map has no index key: the label is read instead, and no node
  // here holds one, as the filter would find.
  EXPECT_EQ(found(*index_eq("[1, 2]")), "");
  EXPECT_EQ(found(*index_eq("{a: 1}")), "");
}

TEST_F(Leaves, IndexRange) {
  EXPECT_EQ(found(*range("18", false, "65", true)), ids_text({0, 1, 5, 4}));
  EXPECT_EQ(found(*range("18", true, "30", false)), ids_text({3}));
  EXPECT_EQ(found(*range(std::nullopt, false, "30", true)), ids_text({3, 0, 1}));
  EXPECT_EQ(found(*range("null", true, "30", true)), "");
  // A list bound orders against nothing stored, without an error.
  EXPECT_EQ(found(*range("[1]", true, std::nullopt, false)), "");
  // A text never satisfies a numeric bound.
  EXPECT_EQ(found(*range("'2'", true, "'4'", true)), ids_text({2}));
}

TEST_F(Leaves, UnreadableCandidatesAreErrorsAndGoneOnesAreSkipped) {
  // A record the index still points at that no longer decodes.
  put_raw(s().nodes, core::node_key(ids[1]), "\xc1");
  std::string corrupt = found(*index_eq("30"));
  EXPECT_TRUE(corrupt.starts_with("error: decode: ")) << corrupt;
  corrupt = found(*range("18", false, "65", true));
  EXPECT_TRUE(corrupt.starts_with("error: decode: ")) << corrupt;
  // A record gone while its index entry stays: left out, the others found.
  {
    core::lmdb::Txn txn = core::lmdb::Txn::begin_write(handle_->storage->env).value();
    ASSERT_TRUE(txn.del(s().nodes, core::node_key(ids[1])).ok());
    ASSERT_TRUE(txn.commit().ok());
  }
  EXPECT_EQ(found(*index_eq("30")), ids_text({0}));
}

TEST_F(Leaves, CorrelatedIndexSeekPerRow) {
  auto schema = std::make_shared<RowSchema>();
  register_row_variable(*schema, "x");
  register_row_variable(*schema, "n");
  RowBatch rows;
  for (Value k : {Value(30.0), Value(), Value(Value::array({Value(30)})), Value(18), Value("30")}) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "x", Slot(std::move(k)));
  }
  CorrelatedIndexSeekState seek;
  seek.variable = "n";
  seek.label = std::string("Person");
  seek.property = std::string("age");
  seek.key = parse_expression("x").value();
  seek.input = make_row_source(std::move(rows));
  StatePtr state = make_state(std::move(seek));
  RowBatch out;
  ASSERT_TRUE(pull_to_end(*state, context(schema), out).ok());
  // 30.0 finds 30 and 30.0; null and a list drop their rows; "30" finds only the text.
  const std::string n = [&](std::initializer_list<int> which) {
    std::string o;
    for (int i : which) o += "@n" + std::to_string(ids[i]) + "|";
    return o;
  }({0, 1, 3, 2});
  EXPECT_EQ(render_slots(out, {"n"}) + "|", n);
}

TEST(IndexValues, KeysAndRechecks) {
  auto key = [](const Value& v) -> std::string {
    auto k = index_scalar_of_value(v);
    if (!k) return "none";
    return std::visit(
        [](const auto& x) -> std::string {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, bool>) return x ? "Bool(true)" : "Bool(false)";
          if constexpr (std::is_same_v<X, int64_t>) return "Int(" + std::to_string(x) + ")";
          if constexpr (std::is_same_v<X, double>) return "Float(" + std::to_string(x) + ")";
          if constexpr (std::is_same_v<X, std::string>) return "Str(" + x + ")";
        },
        *k);
  };
  EXPECT_EQ(key(Value(true)), "Bool(true)");
  EXPECT_EQ(key(Value(-3)), "Int(-3)");
  EXPECT_EQ(key(Value(uint64_t{9223372036854775807ull})), "Int(9223372036854775807)");
  EXPECT_EQ(key(Value(uint64_t{9223372036854775808ull})), "Float(9223372036854775808.000000)");
  EXPECT_EQ(key(Value(2.5)), "Float(2.500000)");
  EXPECT_EQ(key(Value("a")), "Str(a)");
  EXPECT_EQ(key(Value()), "none");
  EXPECT_EQ(key(Value::array({})), "none");

  EXPECT_TRUE(index_value_equals(Value(2), Value(2.0)));
  EXPECT_FALSE(index_value_equals(Value(2), Value("2")));
  EXPECT_FALSE(index_value_equals(Value::array({Value(1)}), Value::array({Value(1.0)})));
  EXPECT_TRUE(index_value_equals(Value(9007199254740993ull), Value(9007199254740993ull)));
  EXPECT_FALSE(index_value_equals(Value(9007199254740993ull), Value(9007199254740992ull)));
  EXPECT_EQ(index_value_compare(Value(1), Value(1.5)), Ordering::Less);
  EXPECT_EQ(index_value_compare(Value("b"), Value("a")), Ordering::Greater);
  EXPECT_EQ(index_value_compare(Value("b"), Value(1)), Ordering::Incomparable);
}

TEST_F(Leaves, ANonLeafKindIsReported) {
  LP::Filter f;
  f.input = make_plan(LP::SingleRow{});
  f.expression = FilterExpr::expression(parse_expression("true").value());
  EXPECT_EQ(found(*make_plan(std::move(f))),
            "error: eval_leaf called on non-leaf operator: Filter { input: SingleRow, expression: "
            "Expr(Literal(Bool(true))) }");
}

}  // namespace
}  // namespace dadavid::cypher::testing
