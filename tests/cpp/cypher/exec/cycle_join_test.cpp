// The cycle-closing joins against the plain expansions they replace: a
// MultiwayJoin gives exactly the rows (and order) of a single hop onto an
// already bound node, an ExpandIntersect the rows of two hops whose second
// ends on the bound cycle end; on a graph with parallel relationships,
// self-loops and rows whose two ends are one node.
#include <gtest/gtest.h>

#include <functional>

#include "named_graph.h"

namespace dadavid::cypher::testing {
namespace {

// Each join is checked in two ways. Through logical plans, a table of cases drives the join and a
// chain of hops spelled out over the same graph, and the rendered rows of both must match. Through
// operator states built by hand, input rows are set slot by slot, which gives control over
// unusable ends and over how output falls into batches. Plans and states are moved into their
// makers, so each side of a comparison gets an input built for it alone. The last test runs four
// operators, a filtered hop and a hash join among them, over failing and empty inputs.
class CycleJoins : public NamedGraph {
 protected:
  void SetUp() override {
    NamedGraph::SetUp();
    a = add("a", {"P"});
    b = add("b", {"P"});
    c = add("c");
    d = add("d", {"Q"});
    link(a, b, "ab1");
    link(a, b, "ab2");  // parallel
    link(b, c, "bc");
    link(c, a, "ca");
    link(a, a, "aa");  // self-loop
    link(c, a, "ca_s", "S");
    link(b, a, "ba");
    // d has no other relationship and this one is an S, so two_hops, which follows R only, yields
    // no row that starts at d.
    link(d, d, "dd", "S");
    link(c, b, "cb_s", "S");
  }

  // Gives the open part of the cycle, such as a-ab1->b-bc->c, which ca then closes. Listing x
  // keeps y from walking the same relationship again, so a-aa->a cannot go on through aa. Each
  // call builds a new plan, as the join and the plain hop both take ownership of theirs.
  static PlanPtr two_hops() {
    return hop(hop(scan("a"), "a", "x", "b", "R"), "b", "y", "c", "R", false, false, {"x"});
  }

  NodeId a = 0, b = 0, c = 0, d = 0;
};

// One way to close the cycle. Direction is seen from c: outgoing means c to a, incoming means a to
// c. No type means any type, and a bar separates alternatives.
struct Closing {
  std::string_view name;
  OptionalText type;
  bool incoming = false;
  bool undirected = false;
  // Variables whose relationships z must not repeat; an empty list lets z be one already walked.
  std::vector<std::string> unique;
};

TEST_F(CycleJoins, MultiwayJoinEqualsAHopOntoTheBoundNode) {
  const Closing cases[] = {
      {"typed", "R", false, false, {"x", "y"}},
      {"any type", std::nullopt, false, false, {"x", "y"}},
      {"incoming", "R", true, false, {"x", "y"}},
      {"undirected", std::nullopt, false, true, {"x", "y"}},
      {"alternatives", "S|R", false, false, {"x", "y"}},
      {"unknown type", "Nope", false, false, {}},
      {"no uniqueness", "R", false, true, {}},
  };
  for (const Closing& k : cases) {
    LP::MultiwayJoin m;
    m.input = two_hops();
    m.closing_src_var = "c";
    m.closing_dst_var = "a";
    m.closing_rel_var = "z";
    m.closing_rel_type = k.type;
    m.closing_is_incoming = k.incoming;
    m.closing_is_undirected = k.undirected;
    m.closing_unique_rels = k.unique;
    // The plan takes m over here, so the plain side below is built from k.
    const std::string joined = rows_of(*make_plan(std::move(m)), {"a", "x", "b", "y", "c", "z"});
    const std::string plain =
        rows_of(*hop(two_hops(), "c", "z", "a", k.type, k.incoming, k.undirected, k.unique),
                {"a", "x", "b", "y", "c", "z"});
    EXPECT_EQ(joined, plain) << k.name;
    // Two empty results would also compare equal, so this makes sure that every case except the
    // unknown type really produces rows.
    EXPECT_EQ(joined.empty(), k.name == "unknown type") << k.name;
  }
  // The two ends of the closing relationship may be one node: a walked
  // a-aa->a closes back onto itself through its self-loop only when the
  // loop may be used twice.
  for (bool unique : {true, false}) {
    LP::MultiwayJoin m;
    m.input = hop(scan("a", "P"), "a", "x", "b", "R");
    m.closing_src_var = "b";
    m.closing_dst_var = "a";
    m.closing_rel_var = "z";
    m.closing_is_undirected = true;
    // aa is the only relationship from a to itself. With x listed, the walk a-aa->a finds no z;
    // without it, the row a aa a aa comes out.
    if (unique) m.closing_unique_rels = {"x"};
    // Reads the uniqueness list out of m, so it has to run before m is moved into its plan below.
    const std::string plain = rows_of(*hop(hop(scan("a", "P"), "a", "x", "b", "R"), "b", "z", "a",
                                           std::nullopt, false, true, m.closing_unique_rels),
                                      {"a", "x", "b", "z"});
    EXPECT_EQ(rows_of(*make_plan(std::move(m)), {"a", "x", "b", "z"}), plain) << unique;
  }
}

// Rows with an unusable end must vanish without an error and without ending the stream: the one
// good row comes after three bad ones and before another.
TEST_F(CycleJoins, MultiwayJoinDropsRowsWithoutTwoNodeEnds) {
  auto row = [&](Slot end) {
    Row r = new_row(std::make_shared<RowSchema>());
    row_set(r, "s", Slot::node(a));
    row_set(r, "t", std::move(end));
    return r;
  };
  RowBatch rows;
  rows.push_back(row(Slot(Value())));   // null
  rows.push_back(row(Slot::edge(1)));   // not a node
  rows.push_back(row(Slot(Value(2))));  // a value
  rows.push_back(row(Slot::node(b)));
  // Here t is never set at all, unlike the first row, where it is set to null.
  Row unbound = new_row(std::make_shared<RowSchema>());
  row_set(unbound, "s", Slot::node(a));
  rows.push_back(std::move(unbound));
  MultiwayJoinState s;
  s.closing_src_var = "s";
  s.closing_dst_var = "t";
  s.closing_rel_var = "z";
  s.input = make_row_source(std::move(rows));
  StatePtr state = make_state(std::move(s));
  RowBatch out;
  ASSERT_TRUE(pull_to_end(*state, context(std::make_shared<RowSchema>()), out).ok());
  // The good row gives two rows, one for each parallel relationship from a to b; ba runs the other
  // way and stays out.
  EXPECT_EQ(joined(row_texts(out, {"s", "t", "z"})), "a b ab1|a b ab2");
}

// The type and direction of y are seen from b, those of z from c, so an incoming closing is a
// relationship from a to c.
struct Intersect {
  std::string_view name;
  OptionalText type, closing_type;
  bool incoming = false, closing_incoming = false;
  // Applies to z only; y is always kept apart from x by the test itself. Leaving y out of this
  // list permits z to equal y.
  std::vector<std::string> closing_unique;
};

TEST_F(CycleJoins, ExpandIntersectEqualsTwoHopsEndingOnTheBoundNode) {
  const Intersect cases[] = {
      {"triangle", "R", "R", false, false, {"x", "y"}},
      {"any types", std::nullopt, std::nullopt, false, false, {"x", "y"}},
      {"incoming first hop", "R", std::nullopt, true, false, {"x", "y"}},
      {"incoming closing", std::nullopt, "R", false, true, {"x", "y"}},
      {"closing may reuse the first hop", std::nullopt, std::nullopt, false, false, {"x"}},
      {"alternatives", "R|S", "S|R", false, false, {"x", "y"}},
      {"unknown type", "Nope", "R", false, false, {"x", "y"}},
  };
  for (const Intersect& k : cases) {
    LP::ExpandIntersect e;
    e.input = hop(scan("a"), "a", "x", "b");
    e.src_var = "b";
    e.rel_var = "y";
    e.dst_var = "c";
    e.rel_type = k.type;
    e.is_incoming = k.incoming;
    e.unique_rels = {"x"};
    e.closing_dst_var = "a";
    e.closing_rel_var = "z";
    e.closing_rel_type = k.closing_type;
    e.closing_is_incoming = k.closing_incoming;
    e.closing_unique_rels = k.closing_unique;
    const std::vector<std::string> vars = {"a", "x", "b", "y", "c", "z"};
    // Both sides are sorted, so only the rows and how often each occurs are compared, not their
    // order.
    const std::string intersected = sorted_rows_of(*make_plan(std::move(e)), vars);
    PlanPtr plain =
        hop(hop(hop(scan("a"), "a", "x", "b"), "b", "y", "c", k.type, k.incoming, false, {"x"}),
            "c", "z", "a", k.closing_type, k.closing_incoming, false, k.closing_unique);
    EXPECT_EQ(intersected, sorted_rows_of(*plain, vars)) << k.name;
    EXPECT_EQ(intersected.empty(), k.name == "unknown type") << k.name;
  }
}

TEST_F(CycleJoins, ParallelRelationshipsMultiplyTheRows) {
  NodeId p = add("p"), q = add("q"), m = add("m");
  write_graph([&](GraphWriter& w) {
    // The ids are named as they are created, so that the expected text can refer to them.
    for (int i = 0; i < 2; ++i) edge_names[w.edge(p, m, "T", "{}")] = "pm" + std::to_string(i);
    for (int i = 0; i < 2; ++i) edge_names[w.edge(m, q, "T", "{}")] = "mq" + std::to_string(i);
  });
  // p and q bound; m is the common neighbour of p (outgoing) and q (incoming).
  ExpandIntersectState s;
  s.src_var = "p";
  s.rel_var = "y";
  s.dst_var = "m";
  s.closing_dst_var = "q";
  s.closing_rel_var = "z";
  s.closing_unique_rels = {"y"};
  RowBatch rows;
  rows.push_back(new_row(std::make_shared<RowSchema>()));
  row_set(rows[0], "p", Slot::node(p));
  row_set(rows[0], "q", Slot::node(q));
  s.input = make_row_source(std::move(rows));
  StatePtr state = make_state(std::move(s));
  RowBatch out;
  ASSERT_TRUE(pull_to_end(*state, context(std::make_shared<RowSchema>()), out).ok());
  // Two ways into m times two ways out give four rows, not one for the shared neighbour. The text
  // also fixes their order: y changes slowest.
  EXPECT_EQ(joined(row_texts(out, {"m", "y", "z"})), "m pm0 mq0|m pm0 mq1|m pm1 mq0|m pm1 mq1");
}

// A single input row matches 300 relationships, so the join must keep its place within that row
// between pulls.
TEST_F(CycleJoins, ALargeBatchIsHandedOutOverSeveralPulls) {
  NodeId p = add("p"), q = add("q");
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 300; ++i) w.edge(p, q, "T", "{}");
  });
  RowBatch rows;
  rows.push_back(new_row(std::make_shared<RowSchema>()));
  row_set(rows[0], "p", Slot::node(p));
  row_set(rows[0], "q", Slot::node(q));
  MultiwayJoinState s;
  s.closing_src_var = "p";
  s.closing_dst_var = "q";
  s.closing_rel_var = "z";
  s.input = make_row_source(std::move(rows));
  StatePtr state = make_state(std::move(s));
  PullContext ctx = context(std::make_shared<RowSchema>());
  std::vector<size_t> sizes;
  // Kept outside the loop so that the comparison also spans the cut between batches. As it is
  // strict, a relationship repeated or out of order after a pull fails the test.
  uint64_t last_edge = 0;
  bool ascending = true;
  for (;;) {
    auto batch = next_batch(*state, ctx);
    ASSERT_TRUE(batch.ok());
    sizes.push_back(batch->size());
    for (const Row& r : *batch) {
      const uint64_t e = row_get(r, "z")->edge_id();
      ascending = ascending && e > last_edge;
      // The size is recorded before the loop ends, so the closing empty batch shows up as the
      // final 0.
      last_edge = e;
    }
    if (batch->empty()) break;
  }
  // 256 + 44 = 300 rows, then the empty batch that marks the end.
  EXPECT_EQ(sizes, (std::vector<size_t>{256, 44, 0}));
  EXPECT_TRUE(ascending);
}

TEST_F(CycleJoins, InputErrorsPassThroughAndEmptyInputsEnd) {
  // Each operator over a given input: a failing one, then an empty one.
  auto multiway = [](PlanPtr in) {
    LP::MultiwayJoin m;
    m.input = std::move(in);
    m.closing_src_var = "x";
    m.closing_dst_var = "x";
    m.closing_rel_var = "z";
    return make_plan(std::move(m));
  };
  auto intersect = [](PlanPtr in) {
    LP::ExpandIntersect e;
    e.input = std::move(in);
    e.src_var = "x";
    e.rel_var = "y";
    e.dst_var = "c";
    e.closing_dst_var = "x";
    e.closing_rel_var = "z";
    return make_plan(std::move(e));
  };
  // A filter directly over a hop is lowered to the fused expand-filter, so this covers that
  // operator rather than a separate filter.
  auto fused = [](PlanPtr in) {
    return make_plan(
        LP::Filter{hop(std::move(in), "x", "r", "y"), FilterExpr::expression(expr("y.k = 1"))});
  };
  // The input under test is the join's first side; the second always yields one row, so an empty
  // result can only come from the first.
  auto probe = [](PlanPtr in) {
    return make_plan(LP::HashJoin{std::move(in), unwind(single(), "[1]", "x")});
  };
  const std::function<PlanPtr(PlanPtr)> ops[] = {multiway, intersect, fused, probe};
  for (size_t i = 0; i < std::size(ops); ++i) {
    // The division fails while the input produces its rows, and its message must arrive unchanged
    // through the operator above.
    EXPECT_EQ(rows_of(*ops[i](unwind(single(), "[1 / 0]", "x")), {"x"}),
              "error: ArithmeticError: division by zero in 1 / 0")
        << i;
    EXPECT_EQ(rows_of(*ops[i](unwind(single(), "[]", "x")), {"x"}), "") << i;
  }
}

}  // namespace
}  // namespace dadavid::cypher::testing
