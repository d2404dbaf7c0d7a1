// The views a query reads (the adjacency snapshot, the node and edge
// property columns) are built once and then serve every query until a
// commit changes the graph, in the process that wrote the data as in one
// that reopened it. After each kind of write, the queries that follow build
// each view at most once, and not at all after a write that changes nothing
// a view holds (an embedding, a text index, an index or constraint
// definition, a statement that matched nothing); the handle's own commits
// never pass for another process's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/columns/column_reads.h"
#include "core/commit_sync.h"
#include "core/fts/fts_index.h"
#include "core/snapshot/published_write.h"
#include "core/store/edge_batch.h"
#include "core/store/node_batch.h"
#include "core/store/props_update.h"
#include "core/vector/vector_index.h"
#include "cypher/exec/statement/execute_statement.h"
#include "exec/pipeline_fixture.h"
#include "exec/statement/statement_rows.h"

namespace dadavid::cypher::testing {
namespace {

using core::WriteRecord;
using core::lmdb::Txn;

constexpr int kPersons = 40;

// The shapes of a program that loads a graph and queries it: anchored
// counts over one, two and up to three hops with a label on the far node,
// a degree top-k, and property filters over nodes and relationships.
const char* const kQueries[] = {
    "MATCH (a:Person {id: 3})-[:KNOWS]->(b:Person) RETURN count(b)",
    "MATCH (a:Person {id: 3})-[:KNOWS]->(:Person)-[:KNOWS]->(c:Person) RETURN count(DISTINCT c)",
    "MATCH (a:Person {id: 3})-[:KNOWS*1..3]->(b:Person) RETURN count(DISTINCT b)",
    "MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a.id, count(b) AS deg "
    "ORDER BY deg DESC, a.id LIMIT 3",
    "MATCH (a:Person) WHERE a.age > 20 RETURN count(a)",
    "MATCH (:Person)-[r:KNOWS]->(:Person) WHERE r.w > 1 RETURN count(r)",
};

// How many times each view was built so far.
struct Builds {
  uint64_t snapshot = 0, node_columns = 0, edge_columns = 0;
};

class ViewReuseTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    write_graph([&](GraphWriter& w) {
      for (int i = 0; i < kPersons; ++i)
        persons_.push_back(w.node({"Person"}, person(i, 20 + i % 30)));
      for (int i = 0; i < kPersons; ++i)
        for (int step : {1, 3, 7})
          w.edge(persons_[i], persons_[(i + step) % kPersons], "KNOWS",
                 "{\"w\": " + std::to_string(step) + "}");
    });
    dir_ = core::testing::make_temp_dir();
    // Every view built once, as a program's first queries build them.
    for (auto* cache : {graph().node_columns.get(), graph().edge_columns.get()})
      ASSERT_TRUE(core::with_current_columns(s(), *cache, [](const core::PropertyColumns&) {
                    return core::CoreResult<void>{};
                  }).ok());
    run_queries();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    PipelineTest::TearDown();
  }

 public:
  // The cases below reach these through the fixture.

  static std::string person(int id, int age) {
    return "{\"id\": " + std::to_string(id) + ", \"age\": " + std::to_string(age) +
           ", \"name\": \"p" + std::to_string(id) + " likes graphs\"}";
  }

  // A statement through the query entry; it must succeed.
  void run(const std::string& text) {
    auto r = execute_query(graph(), text, Value::object({}), {});
    ASSERT_TRUE(r.ok()) << text << ": " << to_string(r.error());
  }
  void run_queries() {
    for (const char* q : kQueries) run(q);
  }

  Builds builds() const {
    return {graph().snapshot->csr_builds.load(), graph().node_columns->full_build_count(),
            graph().edge_columns->full_build_count()};
  }

  // The write bodies of the Python methods, published as they publish.
  template <class F>
  void method(F&& body) {
    auto r = core::run_published_write(graph(), std::forward<F>(body));
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  NodeId add_node() {
    NodeId id = 0;
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      id = DADAVID_TRY(core::insert_node(s(), t, {"Person"}, json_value(person(500, 33))));
      rec.delta.new_nodes.push_back(id);
      rec.changes = 1;
      return {};
    });
    return id;
  }
  void add_nodes() {
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      core::NodeBatch batch = DADAVID_TRY(core::NodeBatch::open(s(), t));
      for (int i = 0; i < 3; ++i)
        rec.delta.new_nodes.push_back(
            DADAVID_TRY(batch.insert({"Person"}, json_value(person(600 + i, 40)))));
      DADAVID_TRY(batch.finish());
      rec.changes = rec.delta.new_nodes.size();
      return {};
    });
  }
  void add_edges() {
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      core::EdgeBatch batch = DADAVID_TRY(core::EdgeBatch::open(s(), t));
      for (int i = 0; i < 3; ++i) {
        NodeId a = persons_[i], b = persons_[i + 10];
        rec.delta.new_edges.push_back(
            DADAVID_TRY(batch.insert(a, b, "KNOWS", json_value("{\"w\": 2}"))));
        rec.delta.added_edges.emplace_back(a, b);
      }
      DADAVID_TRY(batch.finish());
      rec.changes = rec.delta.new_edges.size();
      return {};
    });
  }
  EdgeId add_edge(NodeId a, NodeId b) {
    EdgeId id = 0;
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      id = DADAVID_TRY(core::insert_edge(s(), t, a, b, "KNOWS", json_value("{\"w\": 5}")));
      rec.delta.new_edges.push_back(id);
      rec.delta.added_edges.emplace_back(a, b);
      rec.changes = 1;
      return {};
    });
    return id;
  }
  void update_node(NodeId n) {
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      DADAVID_TRY(core::replace_node_props(s(), t, n, json_value(person(1, 70))));
      rec.delta.changed_nodes.push_back(n);
      rec.changes = 1;
      return {};
    });
  }
  void update_edge(EdgeId e) {
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      DADAVID_TRY(core::replace_edge_props(s(), t, e, json_value("{\"w\": 9}")));
      rec.delta.changed_edges.push_back(e);
      rec.changes = 1;
      return {};
    });
  }
  void delete_edge(EdgeId e) {
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      auto removed = DADAVID_TRY(core::remove_edge(s(), t, e));
      if (removed) rec.delta.removed_edges.push_back(*removed);
      rec.changes = 1;
      return {};
    });
  }
  void delete_node(NodeId n) {
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      DADAVID_TRY(core::remove_node(s(), t, n));
      rec.delta.needs_full_rebuild = true;
      rec.changes = 1;
      return {};
    });
  }
  template <class F>
  void label_change(F&& change, NodeId n, const char* label) {
    method([&](Txn& t, WriteRecord& rec) -> core::CoreResult<void> {
      DADAVID_TRY(change(s(), t, n, label));
      rec.changes = 1;
      return {};
    });
  }
  void upsert_vector(NodeId n, float x) {
    const std::vector<float> v{x, 1.0f, 2.0f, 3.0f};
    auto r = core::store_embedding(graph(), n, v);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  void remove_vector(NodeId n) { ASSERT_TRUE(core::delete_embedding(graph(), n).ok()); }
  void configure_vectors(core::VectorMetric metric, bool reindex) {
    const core::VectorIndexOptions opts{metric, core::VectorQuantization::Float32};
    auto r = reindex ? core::reindex_vector_index(graph(), opts)
                     : core::configure_vector_options(graph(), opts);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  void text_index(bool create) {
    auto r = create ? core::create_fts_index(graph(), "Person", "name", text::Language::English)
                    : core::drop_fts_index(graph(), "Person", "name");
    ASSERT_TRUE(r.ok()) << r.error().message();
  }

  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  std::vector<NodeId> persons_;
  std::string dir_;
};

struct WriteCase {
  const char* name;
  std::function<void(ViewReuseTest&)> write;
  // Whether it changes what the views hold, so that one build of each
  // after it is due.
  bool changes;
};

TEST_F(ViewReuseTest, EveryKindOfWriteLeavesTheViewsServingUntilTheNextChange) {
  using T = ViewReuseTest;
  EdgeId edge = 0;
  NodeId added = 0;
  const WriteCase cases[] = {
      // The Python methods that write.
      {"add_node", [&](T& t) { added = t.add_node(); }, true},
      {"add_nodes", [](T& t) { t.add_nodes(); }, true},
      {"add_edge", [&](T& t) { edge = t.add_edge(t.persons_[5], added); }, true},
      {"add_edges", [](T& t) { t.add_edges(); }, true},
      {"update_node", [](T& t) { t.update_node(t.persons_[1]); }, true},
      {"update_edge", [&](T& t) { t.update_edge(edge); }, true},
      {"add_label", [](T& t) { t.label_change(core::add_label_to_node, t.persons_[2], "VIP"); },
       true},
      {"remove_label",
       [](T& t) { t.label_change(core::remove_label_from_node, t.persons_[2], "VIP"); }, true},
      {"delete_edge", [&](T& t) { t.delete_edge(edge); }, true},
      {"delete_node", [&](T& t) { t.delete_node(added); }, true},
      {"configure_vector_index", [](T& t) { t.configure_vectors(core::VectorMetric::L2, false); },
       false},
      {"upsert_vector", [](T& t) { t.upsert_vector(t.persons_[3], 1.0f); }, false},
      {"upsert_vector again", [](T& t) { t.upsert_vector(t.persons_[3], 2.0f); }, false},
      {"configure_vector_index, reindexing",
       [](T& t) { t.configure_vectors(core::VectorMetric::Cosine, true); }, false},
      {"remove_vector", [](T& t) { t.remove_vector(t.persons_[3]); }, false},
      {"remove_vector of none", [](T& t) { t.remove_vector(t.persons_[3]); }, false},
      {"create_text_index", [](T& t) { t.text_index(true); }, false},
      {"create_text_index again", [](T& t) { t.text_index(true); }, false},
      {"drop_text_index", [](T& t) { t.text_index(false); }, false},
      {"drop_text_index of none", [](T& t) { t.text_index(false); }, false},
      // The statement kinds.
      {"CREATE", [](T& t) { t.run("CREATE (:Person {id: 100, age: 30})"); }, true},
      {"CREATE ... RETURN", [](T& t) { t.run("CREATE (p:Person {id: 101}) RETURN p.id"); }, true},
      {"MERGE", [](T& t) { t.run("MERGE (p:Person {id: 102}) ON CREATE SET p.age = 31"); }, true},
      {"MERGE of an existing node", [](T& t) { t.run("MERGE (p:Person {id: 102})"); }, false},
      {"SET", [](T& t) { t.run("MATCH (p:Person {id: 4}) SET p.age = 50"); }, true},
      {"SET of a relationship",
       [](T& t) { t.run("MATCH (:Person {id: 4})-[r:KNOWS]->() SET r.w = 8"); }, true},
      {"SET matching nothing", [](T& t) { t.run("MATCH (p:Nobody) SET p.age = 1"); }, false},
      {"REMOVE", [](T& t) { t.run("MATCH (p:Person {id: 5}) REMOVE p.age"); }, true},
      {"DELETE", [](T& t) { t.run("MATCH (p:Person {id: 100}) DELETE p"); }, true},
      {"DETACH DELETE", [](T& t) { t.run("MATCH (p:Person {id: 6}) DETACH DELETE p"); }, true},
      {"FOREACH",
       [](T& t) { t.run("FOREACH (x IN [1, 2] | CREATE (:Person {id: 200 + x, age: x}))"); }, true},
      {"a pipeline", [](T& t) { t.run("CREATE (:Person {id: 300}); CREATE (:Person {id: 301})"); },
       true},
      {"CREATE INDEX of a label (a text index)",
       [](T& t) { t.run("CREATE INDEX FOR (n:Person) ON (n.id)"); }, false},
      {"DROP INDEX of a label", [](T& t) { t.run("DROP INDEX FOR (n:Person) ON (n.id)"); }, false},
      {"CREATE INDEX of a type", [](T& t) { t.run("CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.w)"); },
       false},
      {"DROP INDEX of a type", [](T& t) { t.run("DROP INDEX FOR ()-[r:KNOWS]-() ON (r.w)"); },
       false},
      {"CREATE CONSTRAINT",
       [](T& t) { t.run("CREATE CONSTRAINT ON (n:Person) ASSERT n.id IS UNIQUE"); }, false},
      {"DROP CONSTRAINT",
       [](T& t) { t.run("DROP CONSTRAINT ON (n:Person) ASSERT n.id IS UNIQUE"); }, false},
      {"COPY",
       [](T& t) {
         t.run("COPY Person FROM '" + t.file("more.csv", "id,age\n400,22\n401,23\n") + "'");
       },
       true},
      {"EXPORT then IMPORT",
       [](T& t) {
         const std::string out = t.dir_ + "/export";
         t.run("EXPORT DATABASE '" + out + "'");
         t.run("IMPORT DATABASE '" + out + "'");
       },
       true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Builds before = builds();
    c.write(*this);
    // The handle's own commit is no stranger's: accounting for every commit
    // so far stales nothing.
    const uint64_t generation = graph().snapshot->write_generation.load();
    core::account_commits(graph());
    EXPECT_EQ(graph().snapshot->write_generation.load(), generation);
    for (int round = 0; round < 4; ++round) run_queries();
    const Builds after = builds();
    const uint64_t most = c.changes ? 1 : 0;
    EXPECT_LE(after.snapshot - before.snapshot, most);
    EXPECT_LE(after.node_columns - before.node_columns, most);
    EXPECT_LE(after.edge_columns - before.edge_columns, most);
  }
}

// A commit the handle never published (another process's) makes every view
// stale once, and the rebuilt views serve again from then on.
TEST_F(ViewReuseTest, AStrangersCommitIsRebuiltForOnce) {
  must_write([&](Txn& t) {
    return core::replace_node_props(s(), t, persons_[0], json_value(person(0, 80)));
  });
  const Builds before = builds();
  for (int round = 0; round < 4; ++round) run_queries();
  const Builds after = builds();
  EXPECT_EQ(after.snapshot - before.snapshot, 1u);
  EXPECT_EQ(after.node_columns - before.node_columns, 1u);
  EXPECT_EQ(after.edge_columns - before.edge_columns, 1u);
  EXPECT_EQ(statement_rows(graph(), "MATCH (a:Person {id: 0}) RETURN a.age"), "[[80]]");
}

// A write transaction that wrote nothing commits nothing: LMDB hands its id
// to the next commit, which another process may make, and which must then
// still be seen.
TEST_F(ViewReuseTest, AnEmptyCommitClaimsNoTransaction) {
  run("MATCH (p:Nobody) SET p.age = 1");
  remove_vector(persons_[0]);
  must_write([&](Txn& t) {
    return core::replace_node_props(s(), t, persons_[0], json_value(person(0, 81)));
  });
  EXPECT_EQ(statement_rows(graph(), "MATCH (a:Person {id: 0}) RETURN a.age"), "[[81]]");
  EXPECT_EQ(statement_rows(graph(), "MATCH (a:Person) WHERE a.age > 80 RETURN count(a)"), "[[1]]");
}

}  // namespace
}  // namespace dadavid::cypher::testing
