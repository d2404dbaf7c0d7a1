// A batch of node inserts (memoised lookups, appended records, sorted index
// puts, counters written once) must store exactly what the same inserts
// store one by one, fail where they fail, and leave nothing behind when its
// transaction is aborted.
#include "core/store/edge_batch.h"
#include "core/store/node_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fts/fts_store.h"
#include "core/graph_handle.h"
#include "core/index/edge_index.h"
#include "core/index/index_defs.h"
#include "core/store/catalog.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;

struct Insert {
  std::vector<std::string> labels;
  Value props;
};

struct EdgeInsert {
  NodeId src, dst;
  std::string type;
  Value props;
};

// One database with index and full-text definitions on some labels only.
class Db {
 public:
  // Runs `f` in one write transaction, committed only when it succeeds.
  template <class F>
  auto write(F&& f) {
    lmdb::Txn txn = lmdb::Txn::begin_write(s().env).value();
    auto r = f(txn);
    if (r.ok()) EXPECT_TRUE(txn.commit().ok());
    return r;
  }

  Db() : dir_(testing::make_temp_dir()), handle_(open_graph(dir_).value()) {
    // Doc has a full-text index on body and a unique definition on key;
    // Tag has a required one on name; Plain has none.
    write([&](lmdb::Txn& t) -> CoreResult<void> {
      LabelId doc = DADAVID_TRY(get_or_create_label_id(s(), t, "Doc"));
      LabelId tag = DADAVID_TRY(get_or_create_label_id(s(), t, "Tag"));
      PropKeyId body = DADAVID_TRY(get_or_create_prop_key_id(s(), t, "body"));
      PropKeyId key = DADAVID_TRY(get_or_create_prop_key_id(s(), t, "key"));
      PropKeyId name = DADAVID_TRY(get_or_create_prop_key_id(s(), t, "name"));
      DADAVID_TRY(t.put(s().meta, fts_meta_key(doc, body), std::string(1, '\1')));
      DADAVID_TRY(t.put(s().meta, node_index_def_key(doc, key),
                        std::string(1, static_cast<char>(IndexKind::Unique))));
      DADAVID_TRY(t.put(s().meta, node_index_def_key(tag, name),
                        std::string(1, static_cast<char>(IndexKind::Required))));
      // Edges of type U have a unique key.
      DADAVID_TRY(create_edge_prop_index(s(), t, "U", "key", IndexKind::Unique));
      return {};
    }).value();
  }
  ~Db() {
    handle_.reset();
    std::filesystem::remove_all(dir_);
  }

  const GraphStorage& s() const { return *handle_->storage; }

  // The batch as `add_nodes` writes it, or each insert by itself.
  CoreResult<std::vector<NodeId>> insert_all(const std::vector<Insert>& batch, bool as_batch) {
    return write([&](lmdb::Txn& t) -> CoreResult<std::vector<NodeId>> {
      std::vector<NodeId> ids;
      if (!as_batch) {
        for (const Insert& i : batch)
          ids.push_back(DADAVID_TRY(insert_node(s(), t, i.labels, i.props)));
        return ids;
      }
      NodeBatch nodes = DADAVID_TRY(NodeBatch::open(s(), t));
      for (const Insert& i : batch) ids.push_back(DADAVID_TRY(nodes.insert(i.labels, i.props)));
      DADAVID_TRY(nodes.finish());
      return ids;
    });
  }

  // The edge batch as `add_edges` writes it, or each insert by itself.
  CoreResult<std::vector<EdgeId>> insert_edges(const std::vector<EdgeInsert>& batch,
                                               bool as_batch) {
    return write([&](lmdb::Txn& t) -> CoreResult<std::vector<EdgeId>> {
      std::vector<EdgeId> ids;
      if (!as_batch) {
        for (const EdgeInsert& e : batch)
          ids.push_back(DADAVID_TRY(insert_edge(s(), t, e.src, e.dst, e.type, e.props)));
        return ids;
      }
      EdgeBatch edges = DADAVID_TRY(EdgeBatch::open(s(), t));
      std::vector<NodeId> ends;
      for (const EdgeInsert& e : batch) ends.insert(ends.end(), {e.src, e.dst});
      DADAVID_TRY(edges.look_up_nodes(ends));
      for (const EdgeInsert& e : batch)
        ids.push_back(DADAVID_TRY(edges.insert(e.src, e.dst, e.type, e.props)));
      DADAVID_TRY(edges.finish());
      return ids;
    });
  }

  // Every key and duplicate of every database, in order.
  std::vector<std::string> dump() const {
    std::vector<std::string> out;
    const GraphStorage& g = s();
    lmdb::Txn txn = lmdb::Txn::begin_read(g.env).value();
    for (lmdb::Dbi db :
         {g.nodes, g.edges, g.out_adj, g.in_adj, g.label_idx, g.type_idx, g.node_prop_idx,
          g.edge_prop_idx, g.fts_postings, g.fts_docs, g.vectors, g.meta}) {
      out.push_back("--");
      auto cur = lmdb::PrefixCursor::open(txn, db, "").value();
      std::string_view k, v;
      while (cur.next(k, v).value()) out.push_back(std::string(k) + " = " + std::string(v));
    }
    return out;
  }

 private:
  std::string dir_;
  std::shared_ptr<GraphHandle> handle_;
};

Value doc(const char* key, const char* body) {
  return Value::object({{"key", key}, {"body", body}, {"n", 1}});
}

TEST(InsertCacheTest, BatchStoresWhatSingleInsertsStore) {
  // New labels and property keys appear midway, labels repeat and mix with
  // and without definitions, and a full-text text without terms is skipped.
  std::vector<Insert> batch = {
      {{"Doc"}, doc("a", "hello Hello world")},
      {{"Plain"}, Value::object({{"x", 1}, {"y", Value::array({1})}})},
      {{"Tag", "Doc", "Tag"}, Value::object({{"name", "t"}, {"key", "b"}, {"body", "the"}})},
      {{"New"}, Value::object({{"fresh", "v"}, {"body", "not indexed here"}})},
      {{"Doc", "Newer"}, Value::object({{"key", "c"}, {"body", "world again"}, {"late", 2.5}})},
      {{}, Value::object({{"unlabelled", true}})},
      {{"Doc"}, doc("d", "fresh words")},
  };
  Db cached, single;
  auto a = cached.insert_all(batch, true);
  ASSERT_TRUE(a.ok()) << a.error().message();
  for (const Insert& i : batch) ASSERT_TRUE(single.insert_all({i}, false).ok());
  EXPECT_EQ(cached.dump(), single.dump());
}

TEST(InsertCacheTest, BatchesOverStoredDataStoreWhatSingleInsertsStore) {
  // Batches that meet what is already stored: counts and counters to carry
  // on from, index keys above and below the new ones, records and label
  // keys that cannot simply go to the end.
  auto person = [](int i) {
    return Insert{{i % 3 ? "Tag" : "Plain"},
                  Value::object({{"name", "n" + std::to_string(i % 7)},
                                 {"age", i % 5},
                                 {"w", i * 0.5},
                                 {"zzz", "last"}})};
  };
  std::vector<std::vector<Insert>> batches(3);
  for (int i = 0; i < 30; ++i) batches[i % 3].push_back(person(i));
  batches[1].push_back({{"Doc", "Plain"}, doc("k", "words of a doc")});
  batches[2].push_back({{"Aaa"}, Value::object({{"a", -1}, {"b", false}})});

  Db batched, single;
  for (const auto& b : batches) {
    ASSERT_TRUE(batched.insert_all({b.front()}, false).ok());  // one by itself first
    auto r = batched.insert_all(std::vector<Insert>(b.begin() + 1, b.end()), true);
    ASSERT_TRUE(r.ok()) << r.error().message();
    for (const Insert& i : b) ASSERT_TRUE(single.insert_all({i}, false).ok());
  }
  EXPECT_EQ(batched.dump(), single.dump());
}

TEST(InsertCacheTest, ViolationsAreTheSameAndAbortLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<Insert> batch;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unique key repeated within the batch",
       {{{"Doc"}, doc("a", "x")}, {{"New"}, Value::object({{"p", 1}})}, {{"Doc"}, doc("a", "y")}},
       "unique constraint violation: node/edge with label/type Doc already has property 'key' "
       "with value \"a\""},
      {"a property key too long for the catalog after other nodes",
       {{{"Doc"}, doc("a", "x")}, {{}, Value::object({{std::string(503, 'k'), 1}})}},
       "invalid argument: property key \"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk...\" is 503 bytes long; "
       "a property key may have at most 502 bytes"},
      {"required property missing after new names",
       {{{"Tag"}, Value::object({{"name", "n"}})}, {{"Fresh", "Tag"}, Value::object({{"q", 1}})}},
       "required constraint violation: node/edge with label/type Tag is missing required "
       "property 'name'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Db cached, single;
    auto before = cached.dump();
    auto a = cached.insert_all(c.batch, true);
    auto b = single.insert_all(c.batch, false);
    ASSERT_FALSE(a.ok());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(a.error().message(), c.message);
    EXPECT_EQ(a.error().message(), b.error().message());
    EXPECT_EQ(cached.dump(), before);  // counters, names and entries all rolled back
  }
}

TEST(InsertCacheTest, NamesCreatedByAnAbortedBatchAreCreatedAgainLater) {
  Db db;
  std::vector<Insert> failing = {{{"Gone"}, Value::object({{"gone_key", 1}})},
                                 {{"Tag"}, Value::object({})}};
  ASSERT_FALSE(db.insert_all(failing, true).ok());
  std::vector<Insert> ok = {{{"Gone"}, Value::object({{"gone_key", 1}})}};
  ASSERT_TRUE(db.insert_all(ok, true).ok());
  Db reference;
  ASSERT_TRUE(reference.insert_all(ok, false).ok());
  EXPECT_EQ(db.dump(), reference.dump());
}

// Nodes 0 to 5 in both databases, some of them with edges already.
void add_endpoints(Db& db) {
  std::vector<Insert> nodes;
  for (int i = 0; i < 6; ++i) nodes.push_back({{"Plain"}, Value::object({{"i", i}})});
  ASSERT_TRUE(db.insert_all(nodes, false).ok());
  ASSERT_TRUE(db.insert_edges(
                    {{5, 0, "LIKES", Value::object({})}, {3, 3, "KNOWS", Value::object({})}}, false)
                  .ok());
}

TEST(EdgeBatchTest, BatchStoresWhatSingleInsertsStore) {
  // Several types (one with a unique definition, one new), self-loops,
  // repeated and reversed pairs, endpoints with and without stored edges,
  // and two batches with a single insert between them.
  auto p = [](int w) { return Value::object({{"w", w}, {"tags", Value::array({"a", w})}}); };
  std::vector<std::vector<EdgeInsert>> batches = {
      {{0, 1, "KNOWS", p(1)},
       {1, 0, "KNOWS", p(2)},
       {0, 1, "KNOWS", p(1)},
       {2, 2, "LIKES", Value::object({})},
       {4, 5, "U", Value::object({{"key", "a"}})},
       {5, 4, "U", Value::object({{"key", "b"}, {"w", 0.5}})},
       {3, 0, "NEW", p(3)}},
      {{5, 5, "KNOWS", p(4)}},
      {{0, 5, "LIKES", p(5)},
       {5, 0, "U", Value::object({{"key", "c"}})},
       {1, 2, "ANOTHER", Value::object({})},
       {0, 1, "KNOWS", p(6)}},
  };
  Db batched, single;
  add_endpoints(batched);
  add_endpoints(single);
  for (size_t i = 0; i < batches.size(); ++i) {
    auto a = batched.insert_edges(batches[i], i != 1);
    ASSERT_TRUE(a.ok()) << a.error().message();
    for (const EdgeInsert& e : batches[i]) ASSERT_TRUE(single.insert_edges({e}, false).ok());
  }
  EXPECT_EQ(batched.dump(), single.dump());
}

TEST(EdgeBatchTest, NodesTooSparseForABitPerIdStoreWhatSingleInsertsStore) {
  // 1,000 node ids handed out and 4 left: the batch keeps the nodes it
  // found in a hash set instead of a bit per id below the counter.
  Db batched, single;
  const std::vector<NodeId> kept = {3, 500, 998, 999};
  for (Db* db : {&batched, &single}) {
    ASSERT_TRUE(
        db->insert_all(std::vector<Insert>(1000, {{"Plain"}, Value::object({})}), true).ok());
    auto removed = db->write([&](lmdb::Txn& t) -> CoreResult<void> {
      for (NodeId id = 0; id < 1000; ++id)
        if (std::find(kept.begin(), kept.end(), id) == kept.end())
          DADAVID_TRY(remove_node(db->s(), t, id));
      return {};
    });
    ASSERT_TRUE(removed.ok()) << removed.error().message();
  }
  std::vector<EdgeInsert> batch;
  for (size_t i = 0; i < 12; ++i)
    batch.push_back({kept[i % 4], kept[(i * 3 + 1) % 4], "KNOWS", Value::object({{"i", i}})});
  auto a = batched.insert_edges(batch, true);
  ASSERT_TRUE(a.ok()) << a.error().message();
  for (const EdgeInsert& e : batch) ASSERT_TRUE(single.insert_edges({e}, false).ok());
  EXPECT_EQ(batched.dump(), single.dump());
  auto missing = batched.insert_edges({{3, 4, "KNOWS", Value::object({})}}, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "node 4 not found");
}

TEST(EdgeBatchTest, FailuresAreTheSameAndAbortLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<EdgeInsert> batch;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"both ends missing: the source is reported",
       {{0, 1, "KNOWS", Value::object({})}, {70, 80, "KNOWS", Value::object({})}},
       "node 70 not found"},
      {"ends too far apart for a bit per id: the hash sets serve",
       {{0, 1, "KNOWS", Value::object({})}, {1, uint64_t{1} << 40, "KNOWS", Value::object({})}},
       "node 1099511627776 not found"},
      {"target missing after checked nodes",
       {{0, 1, "NEW", Value::object({})},
        {1, 0, "KNOWS", Value::object({})},
        {0, 9, "KNOWS", Value::object({})}},
       "node 9 not found"},
      {"unique key repeated within the batch",
       {{0, 1, "U", Value::object({{"key", "x"}})},
        {2, 3, "KNOWS", Value::object({})},
        {1, 0, "U", Value::object({{"key", "x"}})}},
       "unique constraint violation: node/edge with label/type U already has property 'key' "
       "with value \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Db batched, single;
    add_endpoints(batched);
    add_endpoints(single);
    auto before = batched.dump();
    auto a = batched.insert_edges(c.batch, true);
    auto b = single.insert_edges(c.batch, false);
    ASSERT_FALSE(a.ok());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(a.error().message(), c.message);
    EXPECT_EQ(a.error().message(), b.error().message());
    EXPECT_EQ(batched.dump(), before);
  }
}

}  // namespace
}  // namespace dadavid::core
