// The counting leaves against the rows of the patterns they count: a
// triangle or path count equals the number of rows the plain plan of the
// same pattern yields (relationship uniqueness included), on a graph with
// self-loops and parallel relationships; the parallel two-hop count equals
// the serial one; grouped degrees on a small graph worked out by hand.
#include <gtest/gtest.h>

#include <random>

#include "core/index/node_constraints.h"
#include "core/snapshot/rebuild.h"
#include "cypher/exec/row/count_support.h"
#include "cypher/exec/row/count_window.h"
#include "cypher/exec/row/leaf.h"
#include "named_graph.h"

namespace dadavid::cypher::testing {
namespace {

// The tests set two independent results side by side: counted() runs a counting leaf, and
// plain_rows() runs the pattern as an ordinary query and counts its rows. A failure on either side
// becomes an error text or SIZE_MAX, which cannot match a real count, so it never passes as
// agreement.
class Counting : public NamedGraph {
 protected:
  void index(std::string label, std::string property) {
    must_write([&](core::lmdb::Txn& t) {
      return core::create_node_prop_index(s(), t, label, property, core::IndexKind::Plain);
    });
  }

  // Eight nodes (0-3 carry L, 2-5 carry M, k = the node's number), 60
  // relationships of types R and S between random ends, self-loops and
  // parallel relationships among them.
  void random_graph() {
    index("L", "k");
    // The fixed seed repeats the same draws in each run, so a failing count can be reproduced.
    std::mt19937 rng(7);
    write_graph([&](GraphWriter& w) {
      std::vector<NodeId> ids;
      for (int i = 0; i < 8; ++i) {
        std::vector<std::string> labels;
        if (i < 4) labels.push_back("L");
        // The ranges overlap on purpose: nodes 2 and 3 carry both labels, 6 and 7 carry none.
        if (i >= 2 && i < 6) labels.push_back("M");
        ids.push_back(w.node(labels, R"({"k": )" + std::to_string(i) + "}"));
      }
      // C++ leaves open in which order the arguments of one call draw their numbers. That does no
      // harm, because no expected count is written down: both sides count the same graph.
      for (int i = 0; i < 60; ++i)
        w.edge(ids[rng() % 8], ids[rng() % 8], rng() % 3 ? "R" : "S", "{}");
      // Random ends do not guarantee the special shapes, so these two loops add them: a self-loop
      // on nodes 0 to 3 and three parallel relationships from 1 to 2, which makes 67 relationships
      // in all. They matter because a count that walks the graph without checking relationship
      // uniqueness would use one self-loop twice in a path.
      for (int i = 0; i < 4; ++i) w.edge(ids[i], ids[i], "R", "{}");
      for (int i = 0; i < 3; ++i) w.edge(ids[1], ids[2], "R", "{}");
    });
  }

  // The rows of a query's plain row-pipeline plan.
  size_t plain_rows(const std::string& text) {
    PlanPtr plan = plan_of(text);
    if (!plan) return SIZE_MAX;
    auto rows = run_plan(*plan, context(schema_of(*plan)));
    EXPECT_TRUE(rows.ok()) << text << ": " << rows.error();
    return rows.ok() ? rows->size() : SIZE_MAX;
  }

  // The count of a counting leaf, or "error: ...".
  std::string counted(LogicalPlan leaf, const std::string& output = "n") {
    auto schema = std::make_shared<RowSchema>();
    EntityCachesScope caches;
    auto rows = eval_leaf(leaf, context(schema));
    if (!rows.ok()) return "error: " + rows.error();
    // A count is one row even when it is zero, so no rows or several rows are reported as a
    // mismatch.
    if (rows->size() != 1) return "rows: " + std::to_string(rows->size());
    return slot_text(row_get((*rows)[0], output));
  }

  // An absent label or type leaves its part of the pattern out: L gives (a:L) and none gives (a),
  // just as R gives -[:R]-> and none gives a bare arrow.
  static std::string node_text(const OptionalText& label, std::string_view var) {
    return "(" + std::string(var) + (label ? ":" + *label : "") + ")";
  }
  static std::string rel_text(const OptionalText& type) {
    return type ? "-[:" + *type + "]->" : "-->";
  }
};

// The pattern ends in (a) again, which closes the cycle. Without labels or types, a triangle of
// three different nodes matches once from each of its corners, so it adds three rows, and the leaf
// has to count it three times as well.
TEST_F(Counting, TriangleCountEqualsTheRowsOfTheCycle) {
  random_graph();
  struct Case {
    std::array<OptionalText, 3> types, labels;
  };
  // An empty entry means any type or label. The type Nope occurs on no relationship, so that case
  // checks an unknown name.
  const Case cases[] = {
      {},
      {{"R", "R", "R"}, {}},
      {{"R", std::nullopt, "S"}, {"L", std::nullopt, "M"}},
      {{}, {"L", "L", "L"}},
      {{"Nope", std::nullopt, std::nullopt}, {}},
  };
  for (const Case& k : cases) {
    const std::string text = "MATCH " + node_text(k.labels[0], "a") + rel_text(k.types[0]) +
                             node_text(k.labels[1], "b") + rel_text(k.types[1]) +
                             node_text(k.labels[2], "c") + rel_text(k.types[2]) + "(a) RETURN a";
    const std::string count = counted(LogicalPlan(LP::TriangleCount{k.types, k.labels, "n"}));
    EXPECT_EQ(count, std::to_string(plain_rows(text))) << text;
  }
}

// The number of types is the number of hops, one or two here. The labels may stop early or be
// empty; a position without an entry accepts any node.
TEST_F(Counting, PathCountEqualsTheRowsOfTheChain) {
  random_graph();
  struct Case {
    std::vector<OptionalText> types, labels;
    // The outer index is the position in the path, and the predicates of one position must all
    // hold. The where text has to state the same condition by hand: an empty first list and then k
    // >= 1, k < 3 leaves a free and, among the L nodes 0 to 3, lets b be 1 or 2.
    std::vector<std::vector<std::pair<VertexCmp, std::string>>> filters;  // on k
    std::string where;
  };
  const Case cases[] = {
      {{"R"}, {}, {}, ""},
      {{std::nullopt}, {"L", "M"}, {}, ""},
      {{"R", "R"}, {}, {}, ""},
      {{"R", "S"}, {"L", std::nullopt, "M"}, {}, ""},
      {{std::nullopt, std::nullopt}, {"L", "L", "L"}, {}, ""},
      {{std::nullopt, std::nullopt},
       {"L", "L"},
       {{}, {{VertexCmp::Ge, "1"}, {VertexCmp::Lt, "3"}}},
       "WHERE b.k >= 1 AND b.k < 3"},
      {{"R"}, {"L"}, {{{VertexCmp::Eq, "2.0"}}}, "WHERE a.k = 2"},
      {{"Nope", "R"}, {}, {}, ""},
  };
  for (const Case& k : cases) {
    std::string text = "MATCH " + node_text(k.labels.size() > 0 ? k.labels[0] : std::nullopt, "a");
    const char* vars[] = {"b", "c"};
    // Relationship h leads to the node at position h + 1, so the labels are read one place ahead
    // of the types.
    for (size_t h = 0; h < k.types.size(); ++h)
      text += rel_text(k.types[h]) +
              node_text(k.labels.size() > h + 1 ? k.labels[h + 1] : std::nullopt, vars[h]);
    text += " " + k.where + " RETURN a";
    LP::PathCount p{k.types, k.labels, {}, "n"};
    for (const auto& position : k.filters) {
      // A position without predicates still gets its empty list; skipping it would move later
      // filters onto the wrong node.
      p.vertex_filters.emplace_back();
      for (const auto& [cmp, value] : position)
        p.vertex_filters.back().push_back(VertexPred{"k", cmp, expr(value)});
    }
    EXPECT_EQ(counted(LogicalPlan(std::move(p))), std::to_string(plain_rows(text))) << text;
  }
}

// A null value equals nothing, so the count is 0 and not an error. A map cannot be compared this
// way and is refused, as is a parameter that was not given.
TEST_F(Counting, PathCountFiltersNeedALabelAndAScalarValue) {
  random_graph();
  auto filtered = [&](std::vector<OptionalText> labels, std::string value) {
    LP::PathCount p{{std::nullopt}, std::move(labels), {}, "n"};
    p.vertex_filters.emplace_back();
    p.vertex_filters.back().push_back(VertexPred{"k", VertexCmp::Eq, expr(value)});
    return counted(LogicalPlan(std::move(p)));
  };
  EXPECT_EQ(filtered({std::nullopt}, "1"), "error: path-count vertex filter requires a label");
  EXPECT_EQ(filtered({"L"}, "null"), "0");
  EXPECT_EQ(filtered({"L"}, "{a: 1}"),
            R"(error: unsupported property value type for path-count filter: {"a":1})");
  EXPECT_EQ(filtered({"L"}, "$missing"), "error: missing parameter: missing");
}

// Nothing is written first, so the leaves must cope with a graph that has no nodes and still
// answer one row.
TEST_F(Counting, AnEmptyGraphCountsZero) {
  EXPECT_EQ(counted(LogicalPlan(LP::PathCount{{std::nullopt, std::nullopt}, {}, {}, "n"})), "0");
  EXPECT_EQ(counted(LogicalPlan(LP::TriangleCount{{}, {}, "n"})), "0");
}

TEST_F(Counting, ParallelTwoHopCountsEqualTheSerialCount) {
  // Few rows, many relationships, self-loops on every node.
  std::mt19937 rng(11);
  // Five nodes share 405 relationships, so each row holds many and the self-loops bring the
  // uniqueness rule into play.
  write_graph([&](GraphWriter& w) {
    std::vector<NodeId> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(w.node({i % 2 ? "L" : "M"}, "{}"));
    for (int i = 0; i < 400; ++i)
      w.edge(ids[rng() % 5], ids[rng() % 5], rng() % 2 ? "R" : "S", "{}");
    for (NodeId id : ids) w.edge(id, id, "R", "{}");
  });
  // This comes after the write, so that the snapshot loaded next holds the relationships just
  // made.
  ASSERT_TRUE(core::ensure_csr(graph()).ok());
  const core::SnapshotPtr snap = core::load_snapshot(graph());
  // Even when four workers are asked for, a graph of this size gets one. The operator would
  // therefore not split the work, which is why the loop below calls count_two_hop_paths with a
  // worker count of its own.
  EXPECT_EQ(path_count_workers(*snap, 4), 1u);  // far below the serial limit
  // The mask has one entry per snapshot row; of the five rows only 1 and 3 are let through.
  core::NodeMask odd(snap->node_count(), 0);
  for (size_t r = 1; r < odd.size(); r += 2) odd[r] = 1;
  struct Spec {
    core::TypeFilter first, second;
    // One mask for each of the three nodes of a two-hop path; a null pointer sets no restriction.
    std::array<const core::NodeMask*, 3> masks;
  };
  const Spec specs[] = {
      {{}, {}, {nullptr, nullptr, nullptr}},
      {{true, 0}, {true, 0}, {nullptr, nullptr, nullptr}},
      {{}, {true, 1}, {&odd, nullptr, &odd}},
      {{}, {}, {nullptr, &odd, nullptr}},
  };
  for (const Spec& s : specs) {
    core::PathCountSpec spec{s.first, s.second, snap.get(), s.masks};
    const uint64_t serial = core::count_paths_in_rows(spec, 0, snap->node_count());
    // Without this check, a specification that matches nothing would let every worker count agree
    // on zero.
    EXPECT_GT(serial, 0u);
    // The list goes past the five rows on purpose: with seven workers some have no row to count.
    for (size_t workers : {1, 2, 3, 4, 5, 7}) {
      auto parallel = count_two_hop_paths(spec, workers);
      ASSERT_TRUE(parallel.ok());
      EXPECT_EQ(*parallel, serial) << workers << " workers";
    }
  }
  // And the operator agrees with the rows of the pattern.
  LP::PathCount p{{std::nullopt, std::nullopt}, {}, {}, "n"};
  EXPECT_EQ(counted(LogicalPlan(std::move(p))),
            std::to_string(plain_rows("MATCH (a)-->(b)-->(c) RETURN a")));
}

// The answer lists the positions to keep, in input order and not sorted by count. The bound picks
// a limiting count and all groups level with it stay, since the count alone cannot say which of
// them shows first; more groups than the bound may therefore remain. For 5, 3, 5, 1 and the two
// highest, the limit is 5 and positions 0 and 2 stay. No value means that nothing is cut, which is
// also the answer for a bound of 0, a bound that covers all groups, and no groups.
TEST_F(Counting, CountWindowsKeepTheGroupsThatCanStillShow) {
  struct Case {
    std::vector<uint64_t> counts;
    uint64_t bound;
    bool descending;
    std::optional<std::vector<size_t>> kept;
  };
  const Case cases[] = {
      {{5, 3, 5, 1}, 2, true, std::vector<size_t>{0, 2}},
      {{5, 3, 5, 1}, 3, true, std::vector<size_t>{0, 1, 2}},
      {{5, 3, 5, 1}, 1, false, std::vector<size_t>{3}},
      {{4, 4, 4}, 1, true, std::nullopt},  // ties keep every row
      {{4, 2}, 0, true, std::nullopt},
      {{4, 2}, 2, true, std::nullopt},
      {{}, 1, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(top_k_by_count(c.counts, CountWindow{c.bound, c.descending}), c.kept) << c.bound;
}

// All expected counts below are worked out by hand from this one small graph, so a relationship
// added or removed in SetUp() changes many of them. Each node is there for an edge case: c2 has no
// p, c3 lacks the label C, and g2 and g3 hold equal numbers of different kinds.
class GroupedDegrees : public Counting {
 protected:
  void SetUp() override {
    Counting::SetUp();
    index("C", "p");
    NodeId g1 = add("g1", {"G"}, R"("city": "x")"), g2 = add("g2", {"G"}, R"("city": 2)");
    NodeId g3 = add("g3", {"G"}, R"("city": 2.0)");
    // Groups arise from relationships, so neither g4 nor its city "y" appears in an expected
    // result.
    add("g4", {"G"}, R"("city": "y")");  // no relationship
    NodeId c1 = add("c1", {"C"}, R"("p": 1)"), c2 = add("c2", {"C"}), c3 = add("c3");
    for (auto [from, to] :
         {std::pair{g1, c1}, {g1, c1}, {g1, c2}, {g2, c1}, {g3, c2}, {g3, c3}, {g1, g1}})
      link(from, to, "e", "T");
  }

  // Gives the common case, nodes of G grouped by their outgoing T relationships to nodes of C;
  // each test then changes the fields it is about. The keys get no alias, so their columns go by
  // the text of the expression, such as g.city, and groups() is called with those texts.
  static LP::GroupedDegree by(std::vector<std::string> keys) {
    LP::GroupedDegree g;
    g.rel_type = "T";
    g.group_label = "G";
    g.counted_label = "C";
    g.group_var = "g";
    for (const std::string& k : keys) g.group_by.push_back(ProjectionItem{expr(k), std::nullopt});
    g.output = "n";
    return g;
  }

  // "key n|key n", the keys of `columns` then the count.
  std::string groups(LP::GroupedDegree g, std::vector<std::string> columns) {
    EntityCachesScope caches;
    auto rows = eval_leaf(LogicalPlan(std::move(g)), context(std::make_shared<RowSchema>()));
    if (!rows.ok()) return "error: " + rows.error();
    columns.push_back("n");
    return joined(row_texts(*rows, columns));
  }
};

TEST_F(GroupedDegrees, CountsPerGroupOfKeyValues) {
  // g1 meets c1 twice and c2; g2 meets c1; g3 meets c2 (c3 is no C). 2 and
  // 2.0 are one group, named by its first node's value; keys in byte order.
  EXPECT_EQ(groups(by({"g.city"}), {"g.city"}), R"("x" 3|2 2)");
  EXPECT_EQ(groups(by({"g.name"}), {"g.name"}), R"("g1" 3|"g2" 1|"g3" 1)");
  // Without keys all matches fall into one group: 3 + 1 + 1 = 5.
  EXPECT_EQ(groups(by({}), {}), "5");

  // count(c.p): c2 has no p, so g3's group counts 0 but is reported.
  LP::GroupedDegree nonnull = by({"g.name"});
  nonnull.counted_nonnull_prop = "p";
  EXPECT_EQ(groups(std::move(nonnull), {"g.name"}), R"("g1" 2|"g2" 1|"g3" 0)");

  // Grouped by the target: c1 is met three times, c2 twice.
  LP::GroupedDegree by_target = by({"c.p"});
  // Grouping by the target swaps the roles, so the two labels have to be swapped with it. The
  // group of c2 shows null because it has no p.
  by_target.group_is_dst = true;
  by_target.group_label = "C";
  by_target.counted_label = "G";
  EXPECT_EQ(groups(std::move(by_target), {"c.p"}), "null 2|1 3");

  // Any neighbour: g1's self-loop counts once.
  LP::GroupedDegree any = by({"g.name"});
  any.counted_label = std::nullopt;
  EXPECT_EQ(groups(std::move(any), {"g.name"}), R"("g1" 4|"g2" 1|"g3" 2)");

  LP::GroupedDegree unknown = by({"g.city"});
  // A type that no relationship has gives no groups at all, and no error.
  unknown.rel_type = "Nope";
  EXPECT_EQ(groups(std::move(unknown), {"g.city"}), "");
}

TEST_F(GroupedDegrees, WindowsFiltersLeavesAndTheirErrors) {
  LP::GroupedDegree top = by({"g.name"});
  // The bound is one group and true asks for the highest counts, so g1 with 3 is left alone.
  top.count_window = CountWindow{1, true};
  EXPECT_EQ(groups(std::move(top), {"g.name"}), R"("g1" 3)");
  LP::GroupedDegree ties = by({"g.name"});
  ties.count_window = CountWindow{1, false};  // g2 and g3 tie at 1
  EXPECT_EQ(groups(std::move(ties), {"g.name"}), R"("g2" 1|"g3" 1)");

  // Counted nodes with p = 1 only: by filter and by an index-scan leaf.
  LP::GroupedDegree filtered = by({"g.name"});
  // Only c1 has p = 1. A filter removes the other targets before grouping, so g3 disappears,
  // whereas counted_nonnull_prop above keeps it with a count of 0.
  filtered.counted_filters.push_back(VertexPred{"p", VertexCmp::Eq, expr("1")});
  EXPECT_EQ(groups(std::move(filtered), {"g.name"}), R"("g1" 2|"g2" 1)");
  LP::GroupedDegree leaf = by({"g.name"});
  // The scan looks for 1.0 and must find the stored integer 1; it relies on the index on C and p
  // made in SetUp().
  leaf.counted_leaf = make_plan(LP::NodeIndexScan{"c", "C", "p", expr("1.0")});
  EXPECT_EQ(groups(std::move(leaf), {"g.name"}), R"("g1" 2|"g2" 1)");

  LP::GroupedDegree unlabelled = by({"g.name"});
  unlabelled.counted_label = std::nullopt;
  unlabelled.counted_filters.push_back(VertexPred{"p", VertexCmp::Eq, expr("1")});
  EXPECT_EQ(groups(std::move(unlabelled), {"g.name"}),
            "error: grouped-degree counted filter requires a label");
  LP::GroupedDegree other_leaf = by({"g.name"});
  // Only an index scan can name the counted nodes; another plan is refused with an error and not
  // ignored.
  other_leaf.counted_leaf = single();
  EXPECT_EQ(groups(std::move(other_leaf), {"g.name"}),
            "error: grouped-degree counted leaf must be an index scan");
  // The key is the node itself here, while the leaf accepts only reads of a property such as
  // g.name.
  EXPECT_EQ(groups(by({"g"}), {"g"}), "error: grouped-degree group key must be a property read");
}

}  // namespace
}  // namespace dadavid::cypher::testing
