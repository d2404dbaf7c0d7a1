// The adjacency of an expansion comes from the snapshot for large batches
// (or when the snapshot is current) and from storage otherwise. Both must
// give the same rows, also while writes wait in the snapshot's pending
// delta. Also: how expansion output is cut into batches, and that an
// unbounded walk over a dense graph streams instead of piling up.
#include <gtest/gtest.h>

#include <random>

#include "cypher/exec/row/expand/expansion.h"
#include "cypher/exec/row/row_names.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

class ExpandSources : public PipelineTest {
 protected:
  RowSchemaPtr schema = [] {
    auto s = std::make_shared<RowSchema>();
    for (auto n : {"x", "r", "y"}) register_row_variable(*s, n);
    return RowSchemaPtr(s);
  }();

  bool snapshot_lags() const {
    const auto& st = *handle_->snapshot;
    return st.write_generation.load() != st.csr_generation.load();
  }

  RowBatch source_rows(const std::vector<NodeId>& ids) {
    RowBatch rows;
    for (NodeId id : ids) {
      rows.push_back(new_row(schema));
      row_set(rows.back(), "x", Slot::node(id));
    }
    return rows;
  }

  // The expansion of every node, as slot keys; `per_source` expands each
  // source in a pull of its own (one source at a time reads storage while the
  // snapshot lags), else all in one batch (read from the snapshot).
  std::string expand_all(const ExpandHop& hop, bool per_source) {
    auto run = [&](const std::vector<NodeId>& ids) {
      ExpandState s;
      s.hop = hop;
      s.input = make_row_source(source_rows(ids));
      StatePtr st = make_state(std::move(s));
      RowBatch rows;
      auto r = pull_to_end(*st, context(schema), rows);
      EXPECT_TRUE(r.ok()) << r.error();
      return rows;
    };
    std::string out;
    if (per_source) {
      for (NodeId id : nodes) out += render_slots(run({id}), {"x", "r", "y"}) + "\n";
      return out;
    }
    // One batch of more than 64 sources, split per source to compare.
    RowBatch rows = run(nodes);
    NameSlot x("x");
    size_t i = 0;
    for (NodeId id : nodes) {
      RowBatch part;
      while (i < rows.size() && x.get(rows[i])->node_id() == id) part.push_back(rows[i++]);
      out += render_slots(part, {"x", "r", "y"}) + "\n";
    }
    return out;
  }

  std::vector<NodeId> nodes;
};

TEST_F(ExpandSources, SnapshotAndStorageGiveTheSameRows) {
  std::mt19937 rng(7);
  const char* types[] = {"T1", "T2", "T3"};
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 80; ++i) nodes.push_back(w.node());
    for (int i = 0; i < 300; ++i) w.edge(nodes[rng() % 80], nodes[rng() % 80], types[rng() % 3]);
    w.edge(nodes[3], nodes[3], "T1");
  });
  rebuild_snapshot();
  // Writes the snapshot has not taken in yet.
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 5; ++i) nodes.push_back(w.node());
    for (int i = 0; i < 40; ++i)
      w.edge(nodes[rng() % nodes.size()], nodes[rng() % nodes.size()], types[rng() % 3]);
    w.edge(nodes[81], nodes[81], "T2");
  });
  ASSERT_TRUE(snapshot_lags());

  std::vector<ExpandHop> hops;
  auto hop = [&](OptionalText type, bool incoming, bool undirected, uint64_t min = 1,
                 uint64_t max = 1) {
    ExpandHop h;
    h.src_var = "x";
    h.rel_var = "r";
    h.dst_var = "y";
    h.rel_type = std::move(type);
    h.is_incoming = incoming;
    h.is_undirected = undirected;
    h.min_hops = min;
    h.max_hops = max;
    h.is_var_length = min != 1 || max != 1;
    hops.push_back(std::move(h));
  };
  hop(std::nullopt, false, false);
  hop(std::nullopt, true, false);
  hop(std::nullopt, false, true);
  hop(std::string("T2"), false, false);
  hop(std::string("T3|T1"), true, false);
  hop(std::string("T1|T2"), false, true);

  std::vector<std::string> from_storage;
  for (const ExpandHop& h : hops) from_storage.push_back(expand_all(h, true));
  ASSERT_TRUE(snapshot_lags()) << "the per-source runs must not have read the snapshot";
  for (size_t i = 0; i < hops.size(); ++i)
    EXPECT_EQ(expand_all(hops[i], false), from_storage[i]) << "hop " << i;
  EXPECT_FALSE(snapshot_lags());
}

TEST_F(ExpandSources, VariableLengthFromBothSources) {
  std::mt19937 rng(11);
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 12; ++i) nodes.push_back(w.node());
    for (int i = 0; i < 20; ++i) w.edge(nodes[rng() % 12], nodes[rng() % 12], "T");
  });
  rebuild_snapshot();
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 6; ++i) w.edge(nodes[rng() % 12], nodes[rng() % 12], "T");
  });
  ASSERT_TRUE(snapshot_lags());
  ExpandHop h;
  h.src_var = "x";
  h.rel_var = "r";
  h.dst_var = "y";
  h.min_hops = 0;
  h.max_hops = 3;
  h.is_var_length = true;
  h.is_undirected = true;
  // Twelve sources and frontiers of at most twelve nodes read storage.
  const std::string from_storage = expand_all(h, true);
  ASSERT_TRUE(snapshot_lags());
  rebuild_snapshot();
  EXPECT_EQ(expand_all(h, true), from_storage);
}

TEST_F(ExpandSources, OutputIsCutIntoBatchesOfOneInputBatchAtATime) {
  NodeId hub = 0;
  write_graph([&](GraphWriter& w) {
    hub = w.node();
    for (int i = 0; i < 300; ++i) w.edge(hub, w.node());
  });
  // One input batch of two rows, both from the hub: 300 rows each.
  ExpandHop h;
  h.src_var = "x";
  h.rel_var = "r";
  h.dst_var = "y";
  RowBatch two = source_rows({hub, hub});
  ExpandState s;
  s.hop = h;
  s.input = make_row_source(std::move(two));
  OperatorState* input = s.input.get();
  StatePtr st = make_state(std::move(s));
  std::string sizes;
  for (;;) {
    auto b = next_batch(*st, context(schema));
    ASSERT_TRUE(b.ok()) << b.error();
    sizes += std::to_string(b->size()) + "/" + std::to_string(input->pulls) + " ";
    if (b->empty()) break;
  }
  // 600 rows of one input batch, then the input's end.
  EXPECT_EQ(sizes, "256/1 256/1 88/1 0/2 ");
}

TEST_F(ExpandSources, AnUnboundedWalkOverADenseGraphStreams) {
  // Every ordered pair of 9 nodes linked: more relationship-distinct walks
  // than any memory holds.
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 9; ++i)
      nodes.push_back(w.node(i == 0 ? std::vector<std::string>{"S"} : std::vector<std::string>{}));
    for (NodeId a : nodes)
      for (NodeId b : nodes)
        if (a != b) w.edge(a, b, "T");
  });
  // The walk hands out paths batch by batch; a limit stops it after a few.
  EXPECT_EQ(query("MATCH (a:S)-[r*]->(b) WITH r LIMIT 3 RETURN 1").substr(0, 12), "[[1],[1],[1]");
  ExpandHop h;
  h.src_var = "x";
  h.rel_var = "r";
  h.dst_var = "y";
  h.max_hops = kUnbounded;
  h.is_var_length = true;
  ExpandState s;
  s.hop = h;
  s.input = make_row_source(source_rows({nodes[0]}));
  StatePtr st = make_state(std::move(s));
  size_t total = 0;
  size_t longest = 0;
  for (int pull = 0; pull < 400; ++pull) {
    auto b = next_batch(*st, context(schema));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b->size(), kBatchRows);
    total += b->size();
    for (const Row& r : *b) longest = std::max(longest, row_get(r, "r")->edge_ids().size());
  }
  // 100 000 paths so far, the walk has gone on to long ones, and it still
  // holds one input batch and one path per row.
  EXPECT_EQ(total, 400u * kBatchRows);
  EXPECT_GE(longest, 5u);
  const ExpandCursor& c = *st->get_if<ExpandState>()->cursor;
  EXPECT_EQ(c.rows.size(), 1u);
  EXPECT_LE(c.walk.stack.size(), 72u + 1);
}

TEST_F(ExpandSources, RowsHoldIdsNotPropertyMaps) {
  NodeId a = node({"S"}, R"({"big": "a long text that a row must never carry"})");
  NodeId b = node({}, R"({"big": "another"})");
  edge(a, b, "T", R"({"w": 1})");
  PlanPtr plan = plan_of("MATCH (x:S)-[r]->(y) RETURN x, r, y");
  auto rows = run_plan(*plan, context(schema_of(*plan)));
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const Row& row = (*rows)[0];
  for (const Slot& s : row.slots) EXPECT_NE(s.kind(), SlotKind::Value);
  EXPECT_EQ(row_get(row, "x")->kind(), SlotKind::NodeId);
  EXPECT_EQ(row_get(row, "r")->kind(), SlotKind::EdgeId);
  // A copy of such a row copies numbers: it owns no value at all.
  Row copy = clone_row(row);
  EXPECT_EQ(copy.slots, row.slots);
  EXPECT_EQ(copy.schema.get(), row.schema.get());
}

}  // namespace
}  // namespace dadavid::cypher::testing
