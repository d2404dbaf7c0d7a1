// Relationship expansion: single hops, chains, variable-length walks and
// their order, directions and type alternatives, uniqueness, target checks,
// path values, errors while building paths, and the same rows whether the
// adjacency comes from the snapshot or from storage.
#include <gtest/gtest.h>

#include <map>

#include "core/store/keys.h"
#include "cypher/exec/row/expand/expand_candidate.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/value/runtime_value.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

using LP = LogicalPlan;

class Expansion : public PipelineTest {
 protected:
  // Named nodes and relationships, so expected rows read as letters.
  NodeId add(const std::string& name, std::vector<std::string> labels = {}) {
    NodeId id = node(labels, R"({"name": ")" + name + R"("})");
    node_names[id] = name;
    return id;
  }
  EdgeId link(NodeId a, NodeId b, const std::string& name, std::string_view type = "R") {
    EdgeId id = edge(a, b, type, R"({"name": ")" + name + R"("})");
    edge_names[id] = name;
    return id;
  }

  std::string slot_text(const Slot* s) {
    if (!s) return "-";
    switch (s->kind()) {
      case SlotKind::NodeId:
        return node_names.count(s->node_id()) ? node_names[s->node_id()] : "?";
      case SlotKind::EdgeId:
        return edge_names[s->edge_id()];
      case SlotKind::EdgeIdList: {
        std::string out = "[";
        for (uint64_t e : s->edge_ids()) {
          if (out.size() > 1) out += ",";
          out += edge_names[e];
        }
        return out + "]";
      }
      case SlotKind::Value:
        return value_json_text(s->value());
      case SlotKind::Unbound:
        break;
    }
    return "-";
  }
  // "a r b|a s c": one row per element, the slots of `vars`.
  std::string rows_text(const RowBatch& rows, const std::vector<std::string>& vars) {
    std::string out;
    for (const Row& row : rows) {
      if (!out.empty()) out += "|";
      for (size_t i = 0; i < vars.size(); ++i) {
        if (i) out += " ";
        out += slot_text(row_get(row, vars[i]));
      }
    }
    return out;
  }
  // A query's rows as letters, by the variables named.
  std::string matched(std::string_view text, const std::vector<std::string>& vars) {
    PlanPtr plan = plan_of(text);
    if (!plan) return "unplanned";
    auto rows = run_plan(*plan, context(schema_of(*plan)));
    if (!rows.ok()) return "error: " + rows.error();
    return rows_text(*rows, vars);
  }
  // The path values of a query's first column, as "a-r->b-s->c" (the
  // relationship's stored direction is not shown).
  std::string paths(std::string_view text) {
    std::string out = query(text);
    return out;
  }

  std::map<uint64_t, std::string> node_names, edge_names;
};

TEST_F(Expansion, SingleHopsDirectionsAndTypes) {
  NodeId a = add("a", {"S"}), b = add("b"), c = add("c");
  link(a, b, "ab", "A");
  link(a, c, "ac", "B");
  link(c, a, "ca", "A");
  link(a, a, "aa", "A");
  struct Case {
    std::string_view query;
    std::string rows;
  };
  // Adjacency order is ascending relationship id.
  const Case cases[] = {
      {"MATCH (x:S)-[r]->(y) RETURN y", "ab b|ac c|aa a"},
      {"MATCH (x:S)<-[r]-(y) RETURN y", "ca c|aa a"},
      // Undirected: outgoing before incoming, the self-loop once.
      {"MATCH (x:S)-[r]-(y) RETURN y", "ab b|ac c|aa a|ca c"},
      {"MATCH (x:S)-[r:A]->(y) RETURN y", "ab b|aa a"},
      // Alternatives in written order for every source.
      {"MATCH (x:S)-[r:B|A]->(y) RETURN y", "ac c|ab b|aa a"},
      {"MATCH (x:S)-[r:Missing]->(y) RETURN y", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(matched(c.query, {"r", "y"}), c.rows) << c.query;

  auto hop = [&](std::string type) -> std::string {
    auto triples = expand_neighbors_batched(graph(), {a}, type, false);
    if (!triples.ok()) return "error";
    std::string out;
    for (const HopEdge& h : *triples) {
      if (!out.empty()) out += " ";
      out += edge_names[h.edge];
    }
    return out;
  };
  // Alternatives are trimmed, empty and repeated ones dropped.
  EXPECT_EQ(hop(" B | A "), "ac ab aa");
  EXPECT_EQ(hop("A||B"), "ab aa ac");
  EXPECT_EQ(hop("A|A"), "ab aa");
  // Without a bar the name is looked up as written.
  EXPECT_EQ(hop(" A"), "");
  EXPECT_EQ(hop("||"), "");
}

TEST_F(Expansion, RowsThatCannotExpand) {
  NodeId a = add("a"), b = add("b"), c = add("c");
  EdgeId ab = link(a, b, "ab");
  link(a, c, "ac");
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"x", "r", "y"}) register_row_variable(*schema, n);
  RowBatch rows;
  auto add_row = [&](Slot x, std::optional<Slot> y = std::nullopt) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "x", std::move(x));
    if (y) row_set(rows.back(), "y", std::move(*y));
  };
  add_row(Slot::node(a));
  add_row(Slot(Value()));                               // null source
  add_row(Slot(node_value(a, Value::empty_object())));  // a node value, not an id
  add_row(Slot::edge(ab));                              // a relationship
  add_row(Slot::node(a), Slot::node(c));                // target already c
  add_row(Slot::node(a), Slot(Value()));                // target null
  add_row(Slot::node(a));                               // the same source again
  ExpandHop hop;
  hop.src_var = "x";
  hop.rel_var = "r";
  hop.dst_var = "y";
  auto out = expand_pattern(EvalEnv{&graph(), Value()}, std::move(rows), hop);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(rows_text(*out, {"x", "r", "y"}), "a ab b|a ac c|a ac c|a ab b|a ac c");
}

TEST_F(Expansion, ChainsAndUniqueness) {
  NodeId a = add("a", {"S"}), b = add("b"), c = add("c");
  NodeId l = add("l", {"L"});
  link(a, b, "ab", "R");
  link(b, c, "bc", "S");
  link(a, c, "ac", "R");
  link(l, l, "ll", "R");
  // Chained: the a-to-b hop first, c has no S onwards, so only a-b-c.
  EXPECT_EQ(matched("MATCH (x:S)-[r:R]->(y)-[s:S]->(z) RETURN z", {"x", "r", "y", "s", "z"}),
            "a ab b bc c");
  // Two hops never reuse one relationship, even a self-loop walked twice.
  EXPECT_EQ(matched("MATCH (x:L)-[r]->(y)-[s]->(z) RETURN z", {"r", "s"}), "");
  EXPECT_EQ(matched("MATCH (x:L)-[r]-(y)-[s]-(z) RETURN z", {"r", "s"}), "");
  // Without the chain's fusion (a variable-length hop in between) the same holds.
  EXPECT_EQ(matched("MATCH (x:L)-[r]->(y)-[s*1..2]->(z) RETURN z", {"r", "s"}), "");
}

TEST_F(Expansion, ChainTargetsAlreadyBound) {
  NodeId a = add("a"), b = add("b"), c = add("c"), d = add("d");
  link(a, b, "ab");
  link(b, c, "bc");
  link(b, d, "bd");
  ExpandChainState chain;
  chain.steps = {ExpandStep{"x", "r", "y", {}, std::nullopt, false},
                 ExpandStep{"y", "s", "z", {"r"}, std::nullopt, false}};
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"x", "r", "y", "s", "z"}) register_row_variable(*schema, n);
  RowBatch rows;
  for (auto [src, dst] : {std::pair<Slot, Slot>{Slot::node(a), Slot::node(d)},
                          {Slot::node(a), Slot(Value(1))},
                          {Slot(Value()), Slot()},
                          {Slot::node(a), Slot()}}) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "x", src);
    if (dst.bound()) row_set(rows.back(), "z", dst);
  }
  chain.input = make_row_source(std::move(rows));
  StatePtr s = make_state(std::move(chain));
  RowBatch out;
  ASSERT_TRUE(pull_to_end(*s, context(schema), out).ok());
  // A bound target keeps only walks ending there; a non-node target none; a
  // null source nothing.
  EXPECT_EQ(rows_text(out, {"x", "r", "y", "s", "z"}), "a ab b bd d|a ab b bc c|a ab b bd d");
}

TEST_F(Expansion, VariableLengthOrderAndBounds) {
  // A triangle a->b->c->a.
  NodeId a = add("a", {"S"}), b = add("b"), c = add("c");
  link(a, b, "ab");
  link(b, c, "bc");
  link(c, a, "ca");
  link(a, c, "ac");
  struct Case {
    std::string_view query;
    std::string rows;
  };
  const Case cases[] = {
      // Shortest first; one length in the order of parents, then adjacency.
      {"MATCH (x:S)-[r*1..3]->(y) RETURN y",
       "[ab] b|[ac] c|[ab,bc] c|[ac,ca] a|[ab,bc,ca] a|[ac,ca,ab] b"},
      // The zero-length path comes first and binds an empty list.
      {"MATCH (x:S)-[r*0..1]->(y) RETURN y", "[] a|[ab] b|[ac] c"},
      {"MATCH (x:S)-[r*2..1]->(y) RETURN y", ""},
      // *1..1 takes the single hop but binds a one-element list.
      {"MATCH (x:S)-[r*1..1]->(y) RETURN y", "[ab] b|[ac] c"},
      // Unbounded: ends when no relationship is left to use.
      {"MATCH (x:S)-[r*]->(y) RETURN y",
       "[ab] b|[ac] c|[ab,bc] c|[ac,ca] a|[ab,bc,ca] a|[ac,ca,ab] b|[ab,bc,ca,ac] c|[ac,ca,ab,bc] "
       "c"},
      {"MATCH (x:S)-[r*3..]->(y) RETURN y",
       "[ab,bc,ca] a|[ac,ca,ab] b|[ab,bc,ca,ac] c|[ac,ca,ab,bc] c"},
      // Undirected walks both ways at each step.
      {"MATCH (x:S)-[r*1..1]-(y) RETURN y", "[ab] b|[ac] c|[ca] c"},
  };
  for (const Case& c : cases) EXPECT_EQ(matched(c.query, {"r", "y"}), c.rows) << c.query;
}

TEST_F(Expansion, VariableLengthTargetBoundAndUniqueRels) {
  NodeId a = add("a"), b = add("b"), c = add("c");
  EdgeId ab = link(a, b, "ab");
  link(b, c, "bc");
  link(c, a, "ca");
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"x", "r", "y", "q"}) register_row_variable(*schema, n);
  RowBatch rows;
  rows.push_back(new_row(schema));
  row_set(rows.back(), "x", Slot::node(a));
  row_set(rows.back(), "y", Slot::node(a));  // a bound target ends walks, never prunes them
  rows.push_back(new_row(schema));
  row_set(rows.back(), "x", Slot::node(a));
  row_set(rows.back(), "q", Slot(EdgeIdList{ab}));  // an earlier relationship list
  ExpandHop hop;
  hop.src_var = "x";
  hop.rel_var = "r";
  hop.dst_var = "y";
  hop.min_hops = 1;
  hop.max_hops = kUnbounded;
  hop.is_var_length = true;
  hop.unique_rels = {"q"};
  auto out = expand_pattern(EvalEnv{&graph(), Value()}, std::move(rows), hop);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(rows_text(*out, {"r", "y"}), "[ab,bc,ca] a");
}

TEST_F(Expansion, PathValues) {
  NodeId a = add("a", {"S"}), b = add("b"), c = add("c");
  EdgeId ab = link(a, b, "ab");
  EdgeId cb = link(c, b, "cb");
  auto n = [&](NodeId id) {
    return R"({"__type__":"__Node__","id":)" + std::to_string(id) + R"(,"properties":{"name":")" +
           node_names[id] + R"("}})";
  };
  auto e = [&](EdgeId id, NodeId from, NodeId to) {
    return R"({"__type__":"__Edge__","endNode":)" + std::to_string(to) + R"(,"id":)" +
           std::to_string(id) + R"(,"properties":{"name":")" + edge_names[id] +
           R"("},"startNode":)" + std::to_string(from) + "}";
  };
  auto path = [](std::string nodes, std::string rels) {
    return R"({"__type__":"__Path__","nodes":[)" + nodes + R"(],"relationships":[)" + rels + "]}";
  };
  // Node maps carry no labels; a relationship walked backwards keeps its
  // stored direction. A variable-length hop continues the path so far.
  const std::string full = path(n(a) + "," + n(b) + "," + n(c), e(ab, a, b) + "," + e(cb, c, b));
  EXPECT_EQ(matched("MATCH p = (x:S)-[r]->(y)<-[s]-(z) RETURN p", {"p"}), full);
  EXPECT_EQ(matched("MATCH p = (x:S)-[r]->(y)<-[s*1..2]-(z) RETURN p", {"p"}), full);
  // The zero-length path is the single node.
  EXPECT_EQ(matched("MATCH p = (x:S)-[r*0..0]->(y) RETURN p", {"p"}), path(n(a), ""));
  // As a result, the nodes and relationships inside show their display texts.
  EXPECT_EQ(query("MATCH p = (x:S)-[r*0..0]->(y) RETURN p"),
            R"x([[{"__type__":"__Path__","nodes":["(:S {name: 'a'})"],"relationships":[]}]])x");
}

TEST(ExpandCandidates, SkipsUsedRelationshipsAndDisagreeingTargets) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"r0", "r", "y"}) register_row_variable(*schema, n);
  const std::vector<HopPair> pairs{{10, 1}, {11, 2}, {12, 2}, {13, 3}};
  const std::vector<std::string> unique_rels{"r0", "q"};
  auto walk = [&](const Row& row) {
    std::string out;
    ExpandCandidates c(pairs, row, unique_rels, "y", "r");
    while (auto next = next_expand_candidate(c)) {
      EXPECT_EQ(next->rel_name, "r");
      EXPECT_EQ(next->dst_name, "y");
      out += std::to_string(next->rel.edge_id()) + ">" + std::to_string(next->dst.node_id()) + " ";
    }
    return out;
  };
  Row free = new_row(schema);
  EXPECT_EQ(walk(free), "10>1 11>2 12>2 13>3 ");
  // Relationships bound under a uniqueness name, singly or in a list, are skipped.
  Row used = new_row(schema);
  row_set(used, "r0", Slot::edge(11));
  row_set(used, "q", Slot(EdgeIdList{13, 99}));
  EXPECT_EQ(walk(used), "10>1 12>2 ");
  // A bound target keeps its node only, in the schema or among the extras.
  Row bound = new_row(schema);
  row_set(bound, "y", Slot::node(2));
  EXPECT_EQ(walk(bound), "11>2 12>2 ");
  Row other = new_row(std::make_shared<RowSchema>());
  row_set(other, "y", Slot(Value(2)));
  EXPECT_EQ(walk(other), "");
}

TEST_F(Expansion, ErrorsWhileBuildingPathsEndTheQuery) {
  NodeId a = add("a", {"S"}), b = add("b");
  link(a, b, "ab");
  // b's record disappears while the adjacency still names it.
  core::lmdb::Txn txn = core::lmdb::Txn::begin_write(handle_->storage->env).value();
  ASSERT_TRUE(txn.del(s().nodes, core::node_key(b)).ok());
  ASSERT_TRUE(txn.commit().ok());
  const std::string gone = "error: node not found: " + std::to_string(b);
  EXPECT_EQ(query("MATCH p = (x:S)-[r]->(y) RETURN p"), gone);
  EXPECT_EQ(query("MATCH p = (x:S)-[r*1..2]->(y) RETURN p"), gone);
  // Without a path nothing reads the record.
  EXPECT_EQ(matched("MATCH (x:S)-[r]->(y) RETURN y", {"r"}), "ab");
}

}  // namespace
}  // namespace dadavid::cypher::testing
