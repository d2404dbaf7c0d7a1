// The streaming and one-shot operators over a small graph: scans and their
// restrictions, label tests, DISTINCT, OPTIONAL MATCH, UNWIND, procedure
// rows, correlated seeks and the write part's hand-over.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Drives single operator states by hand: a test fills a state, gives it rows from make_row_source
// or lets it scan the store, and run pulls it to the end and renders the chosen slots as text.
// UNWIND is the exception and goes through whole queries. In the rendered text rows are split by
// "|" and slots by a blank; "N1" is a number, "@n1" a node, "Jnull" a null value and "@_" an
// unbound slot. Hand-made rows and the pull context share the one schema, so the names mean the
// same slots on both sides.
class Operators : public PipelineTest {
 protected:
  // The names are registered while the schema is still privately held; after that it is handed out
  // only as a RowSchemaPtr, and rows in these tests are built from it.
  RowSchemaPtr schema = [] {
    auto s = std::make_shared<RowSchema>();
    for (auto n : {"n", "m", "x", "r"}) register_row_variable(*s, n);
    return RowSchemaPtr(s);
  }();

  std::string run(StatePtr root, std::vector<std::string> names) {
    PullContext ctx = context(schema);
    RowBatch rows;
    auto r = pull_to_end(*root, ctx, rows);
    // A failure replaces the whole result: rows pulled before the error are not rendered.
    if (!r.ok()) return "error: " + r.error();
    return render_slots(rows, names);
  }
  static StatePtr scan(std::string var, OptionalText label = std::nullopt) {
    LabelScanState s;
    s.variable = std::move(var);
    s.label = std::move(label);
    return make_state(std::move(s));
  }
};

TEST_F(Operators, LabelScans) {
  std::vector<NodeId> ids;
  write_graph([&](GraphWriter& w) {
    // Odd positions get the label, so ids[1], ids[3], ids[5] and ids[7] are the labelled nodes and
    // the even ones have none.
    for (int i = 0; i < 8; ++i)
      ids.push_back(w.node(i % 2 ? std::vector<std::string>{"Odd"} : std::vector<std::string>{}));
  });
  auto restricted = [&](std::optional<std::string> label, NodeIdSet set) {
    LabelScanState s;
    s.variable = "n";
    s.label = std::move(label);
    s.restriction = std::move(set);
    return make_state(std::move(s));
  };
  auto key = [&](int i) { return "@n" + std::to_string(ids[i]); };
  // A label that no node carries gives no rows, not an error.
  EXPECT_EQ(run(scan("n", "Missing"), {"n"}), "");
  EXPECT_EQ(run(scan("n", "Odd"), {"n"}), key(1) + "|" + key(3) + "|" + key(5) + "|" + key(7));
  // A restriction alone is sorted; with a label it also keeps only the label's nodes.
  EXPECT_EQ(run(restricted(std::nullopt, {ids[7], ids[3], ids[5]}), {"n"}),
            key(3) + "|" + key(5) + "|" + key(7));
  // ids[2] sits at an even position and lacks the label, so it falls out; 5 comes before 7
  // although it was listed last.
  EXPECT_EQ(run(restricted("Odd", {ids[7], ids[2], ids[5]}), {"n"}), key(5) + "|" + key(7));
  // An empty restriction is still a restriction: it yields nothing, where an absent one would
  // yield all four labelled nodes.
  EXPECT_EQ(run(restricted("Odd", {}), {"n"}), "");
}

TEST_F(Operators, ALabelTestKeepsOnlyLabelledNodes) {
  NodeId a = node({"L"}), b = node({"M"});
  EdgeId e = edge(a, b);
  RowBatch rows;
  auto add = [&](Slot s) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "n", std::move(s));
  };
  // Six rows go in and two come out. Node b has another label, and the null, the relationship and
  // the unbound row are dropped without an error; the second row of node a stays because a filter
  // does not remove duplicates.
  add(Slot::node(a));
  add(Slot::node(b));
  add(Slot(Value()));
  add(Slot::edge(e));
  add(Slot::node(a));
  rows.push_back(new_row(schema));  // n unbound
  FilterState f;
  f.expression = FilterExpr::has_label("n", "L");
  f.input = make_row_source(std::move(rows));
  EXPECT_EQ(run(make_state(std::move(f)), {"n"}),
            "@n" + std::to_string(a) + "|@n" + std::to_string(a));
}

TEST_F(Operators, DistinctKeys) {
  RowBatch rows;
  auto add = [&](Slot n, Slot m) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "n", std::move(n));
    row_set(rows.back(), "m", std::move(m));
  };
  add(Slot(Value(1)), Slot(Value(1)));
  add(Slot(Value(1.0)), Slot(Value(2)));  // 1 and 1.0 share a key
  add(Slot(Value()), Slot(Value(3)));     // null differs from unbound
  add(Slot(), Slot(Value(4)));
  add(Slot::node(1), Slot(Value(5)));
  add(Slot(Value(1)), Slot(Value(1)));
  auto distinct = [&](std::optional<std::vector<std::string>> keys) {
    DistinctState d;
    d.keys = std::move(keys);
    // The rows are copied, not moved, because this lambda runs twice and the second source needs
    // them all again.
    d.input = make_row_source(rows);
    return make_state(std::move(d));
  };
  // The first row of each key survives with its other slots untouched: rows two and six both share
  // the key of row one, so only m = 1 is left for it.
  EXPECT_EQ(run(distinct(std::vector<std::string>{"n"}), {"n", "m"}),
            "N1 N1|Jnull N3|@_ N4|@n1 N5");
  // Without keys every binding takes part, the hidden ones too.
  EXPECT_EQ(run(distinct(std::nullopt), {"n", "m"}), "N1 N1|N1 N2|Jnull N3|@_ N4|@n1 N5");
}

TEST_F(Operators, DistinctAcrossBatches) {
  RowBatch rows;
  // More rows than one batch holds, so the keys already seen must carry over from batch to batch;
  // forgetting them would repeat 0, 1 and 2 later in the output.
  for (int i = 0; i < 600; ++i) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "x", Slot(Value(i % 3)));
  }
  DistinctState d;
  d.keys = std::vector<std::string>{"x"};
  d.input = make_row_source(std::move(rows));
  EXPECT_EQ(run(make_state(std::move(d)), {"x"}), "N0|N1|N2");
}

TEST_F(Operators, OptionalMatchAddsANullRowOnlyForAnEmptyInput) {
  auto optional = [&](StatePtr input) {
    OptionalMatchState o;
    o.null_vars = {"m", "r"};
    o.input = std::move(input);
    return make_state(std::move(o));
  };
  // The added row sets only the listed variables to null; n is not listed and stays unbound.
  EXPECT_EQ(run(optional(make_row_source({})), {"n", "m", "r"}), "@_ Jnull Jnull");
  RowBatch one;
  // One input row is enough to switch the null row off, and it passes unchanged: r is in null_vars
  // but stays unbound rather than becoming null.
  one.push_back(new_row(schema));
  row_set(one.back(), "m", Slot::node(4));
  EXPECT_EQ(run(optional(make_row_source(std::move(one))), {"n", "m", "r"}), "@_ @n4 @_");
}

TEST_F(Operators, Unwind) {
  // Null gives no rows, just as an empty list does, while a null inside a list is an element and
  // gives a row. A value that is not a list counts as a list of one.
  EXPECT_EQ(query("UNWIND null AS x RETURN x"), "[]");
  EXPECT_EQ(query("UNWIND 5 AS x RETURN x"), "[[5]]");
  EXPECT_EQ(query("UNWIND [1, null] AS x RETURN x"), "[[1],[null]]");
  EXPECT_EQ(query("UNWIND [] AS x RETURN x"), "[]");
  EXPECT_EQ(query("UNWIND [[1, 2], [3]] AS xs UNWIND xs AS x RETURN x"), "[[1],[2],[3]]");
  EXPECT_EQ(query("UNWIND [1, 2] AS x UNWIND [x, x * 10] AS y RETURN x, y"),
            "[[1,1],[1,10],[2,2],[2,20]]");
  // The first x yields 10 and the second fails, and the query then reports only the error, without
  // the row already computed.
  EXPECT_EQ(query("UNWIND [1, 0] AS x UNWIND [10 / x] AS y RETURN y"),
            "error: ArithmeticError: division by zero in 10 / 0");
  EXPECT_EQ(query("UNWIND $xs AS x RETURN x", R"({"xs": [3, 4]})"), "[[3],[4]]");
}

TEST_F(Operators, ProcedureRowsAreJoinedInputMajor) {
  RowBatch rows;
  for (int i = 0; i < 2; ++i) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "n", Slot(Value(i)));
    row_set(rows.back(), "m", Slot(Value("kept")));
  }
  ProcedureCallState p;
  // The names match result columns by position, and m is also bound by the input, so a result that
  // has a second column overwrites "kept".
  p.output_vars = {"x", "m"};
  // The widths 2, 1 and 3 against two output variables cover a full, a short and a long row; the
  // 32 has no variable and is ignored. Two input rows times three results make six rows.
  p.rows = std::make_shared<const std::vector<ValueRow>>(std::vector<ValueRow>{
      {Value(10), Value(11)}, {Value(20)}, {Value(30), Value(31), Value(32)}});
  p.input = make_row_source(std::move(rows));
  // A short result row leaves the rest of the output variables as they were.
  EXPECT_EQ(run(make_state(std::move(p)), {"n", "x", "m"}),
            R"(N0 N10 N11|N0 N20 J"kept"|N0 N30 N31|N1 N10 N11|N1 N20 J"kept"|N1 N30 N31)");
}

TEST_F(Operators, CorrelatedSeekById) {
  NodeId a = node({"L"}), b = node({"M"});
  NodeId gone = node();
  // Removing the node in a later write leaves an id that was once valid, a different case from
  // 999, which was not created here.
  write_graph([&](GraphWriter& w) { w.remove_node(gone); });
  auto run_keys = [&](std::string_view key_expr, OptionalText label,
                      std::vector<Value> keys) -> std::string {
    RowBatch rows;
    for (Value& k : keys) {
      rows.push_back(new_row(schema));
      row_set(rows.back(), "x", Slot(std::move(k)));
    }
    // The property is left unset, which makes the key a node id instead of a value to look up in a
    // property index.
    CorrelatedIndexSeekState s;
    s.variable = "n";
    s.label = std::move(label);
    s.key = parse_expression(key_expr).value();
    s.input = make_row_source(std::move(rows));
    return run(make_state(std::move(s)), {"x", "n"});
  };
  auto k = [](uint64_t id) { return "N" + std::to_string(id); };
  // Ids of existing nodes seek, a float without a fraction as the equal
  // integer; everything else drops the row.
  EXPECT_EQ(run_keys("x", std::nullopt,
                     {Value(a), Value(-1), Value(double(b)), Value(0.5), Value("1"), Value(),
                      Value(b), Value(gone), Value(999)}),
            k(a) + " @n" + std::to_string(a) + "|" + k(b) + " @n" + std::to_string(b) + "|" + k(b) +
                " @n" + std::to_string(b));
  // Node a exists but lacks the label, so its row is dropped like one whose id is not found.
  EXPECT_EQ(run_keys("x", std::string("M"), {Value(a), Value(b)}),
            k(b) + " @n" + std::to_string(b));
  // A key that fails to evaluate ends the seek with the error; only keys that evaluate to
  // something unusable drop their row quietly.
  EXPECT_EQ(run_keys("x / 0", std::nullopt, {Value(a)}),
            "error: ArithmeticError: division by zero in " + std::to_string(a) + " / 0");
}

TEST_F(Operators, WritePartHandsItsRowsToTheWritePath) {
  struct Recorder : OpenWrite {
    size_t rows_seen = 0;
    BatchResult run_write_part(RowBatch rows, const Clause& part, const Value&) override {
      EXPECT_EQ(part.kind(), ClauseKind::Delete);
      rows_seen = rows.size();
      // Returning half the rows shows whose rows come out: 300 go in, and the 150 seen at the end
      // can only be what the write path returned.
      rows.resize(rows.size() / 2);
      return rows;
    }
  };
  auto write_part = [&]() {
    RowBatch rows;
    for (int i = 0; i < 300; ++i) {
      rows.push_back(new_row(schema));
      row_set(rows.back(), "x", Slot(Value(i)));
    }
    WritePartState w;
    w.part.node = Clause::Delete{};
    w.input = make_row_source(std::move(rows));
    return make_state(std::move(w));
  };
  Recorder rec;
  // The context refers to the recorder by pointer, so rec is declared first and outlives the
  // pulls.
  PullContext with_write = context(schema, "{}", &rec);
  StatePtr s = write_part();
  RowBatch out;
  ASSERT_TRUE(pull_to_end(*s, with_write, out).ok());
  EXPECT_EQ(rec.rows_seen, 300u);  // every row before the first write
  EXPECT_EQ(out.size(), 150u);
  // Without a write transaction the input is still read, then it fails.
  StatePtr alone = write_part();
  // Taken before the pull so its counter can be read afterwards; the input belongs to the state
  // tree, so the pointer is good only while alone lives.
  OperatorState* input = state_input(*alone);
  // A single call is enough to drain the whole input, since the operator gathers every row before
  // it needs the write path.
  auto failed = next_batch(*alone, context(schema));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "internal error: WritePart operator reached with no open write transaction");
  EXPECT_EQ(input->pulls, 3u);  // 256, 44, the end
}

}  // namespace
}  // namespace dadavid::cypher::testing
