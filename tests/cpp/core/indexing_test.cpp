// Index upkeep on writes: the automatic node property index, node and edge
// constraints, full-text documents, and property map replacement.
#include "core/fts/fts_store.h"
#include "core/index/edge_index.h"
#include "core/index/encoding.h"
#include "core/index/index_defs.h"
#include "core/store/catalog.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;

// Definitions are written straight into the metadata table, nodes or edges are then inserted or
// changed, and the raw index tables are inspected for what the write left behind. Each fixture
// write runs in a transaction of its own, and checks read committed data except where a test holds
// a write transaction open. Definitions come before the data they should affect, because a raw
// definition does not touch existing nodes. The edge fixture builds on the node fixture and mostly
// goes through the functions that create and drop constraints, which do look at existing edges.
class IndexingTest : public testing::TempDb {
 protected:
  CoreResult<NodeId> try_node(std::vector<std::string> labels, Value props) {
    return write([&](lmdb::Txn& t) { return insert_node(s(), t, labels, props); });
  }
  // The 0 returned on failure is also the id of the first node, so the failed expectation is what
  // signals the error, not the value.
  NodeId node(std::vector<std::string> labels, Value props) {
    auto r = try_node(labels, props);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : 0;
  }
  // The lookup creates the name if it is missing and runs a write transaction. LMDB allows one
  // writer at a time, so it must not be called while a test holds its own write transaction.
  uint32_t label_id(const std::string& name) {
    return write([&](lmdb::Txn& t) { return get_or_create_label_id(s(), t, name); }).value();
  }
  uint32_t prop_id(const std::string& name) {
    return write([&](lmdb::Txn& t) { return get_or_create_prop_key_id(s(), t, name); }).value();
  }
  // The key joins label and property ids, and the value is one byte with the kind. No existing
  // node is checked or indexed by this write.
  void define_node(const std::string& label, const std::string& prop, IndexKind kind) {
    put_raw(s().meta, node_index_def_key(label_id(label), prop_id(prop)),
            std::string(1, static_cast<char>(kind)));
  }
  void define_fts(const std::string& label, const std::string& prop, char lang = 1) {
    put_raw(s().meta, fts_meta_key(label_id(label), prop_id(prop)), std::string(1, lang));
  }
  // This is the number of documents with at least one indexed term for the label and property.
  uint64_t fts_n(const std::string& label, const std::string& prop) {
    lmdb::Txn r = begin_read(s()).value();
    return read_u64_meta(s(), r, fts_stats_key(label_id(label), prop_id(prop)), "x").value();
  }
  // This is the summed length of those documents in terms, repeats included: "hello Hello world"
  // adds 3.
  uint64_t fts_sum(const std::string& label, const std::string& prop) {
    lmdb::Txn r = begin_read(s()).value();
    return read_u64_meta(s(), r, fts_stats_sum_dl_key(label_id(label), prop_id(prop)), "x").value();
  }
  // The value must have an index encoding, since the result is dereferenced unchecked. Arrays have
  // none and can't be passed.
  bool has_index_entry(const std::string& label, const std::string& prop, const Value& v,
                       NodeId n) {
    return raw(s().node_prop_idx,
               node_prop_index_key(label_id(label), prop_id(prop), *encode_index_value(v), n))
        .has_value();
  }
  // With an empty term the key is a common prefix of the postings for that label and property, so
  // it can be used to count them.
  std::string posting_prefix(const std::string& label, const std::string& prop,
                             const std::string& term) {
    return fts_postings_key(label_id(label), prop_id(prop), term);
  }
};

TEST_F(IndexingTest, EveryEncodableNonNullPropertyIsIndexedUnderEachLabel) {
  NodeId n =
      node({"L", "M"}, Value::object({{"a", 1}, {"b", Value()}, {"c", Value::array({1, 2})}}));
  EXPECT_EQ(count_prefix(s().node_prop_idx, ""), 2u);  // a under L and under M
  EXPECT_TRUE(has_index_entry("L", "a", Value(1), n));
  EXPECT_TRUE(has_index_entry("M", "a", Value(1.0), n));  // 1 and 1.0 are one index value
  // The raw lookup matters here: prop_id would create the missing name. A null or an array is not
  // indexed, so its property gets no name record either.
  EXPECT_FALSE(raw(s().meta, "prop_key:c"));
  EXPECT_FALSE(raw(s().meta, "prop_key:b"));
}

TEST_F(IndexingTest, RequiredConstraint) {
  define_node("User", "email", IndexKind::Required);
  EXPECT_EQ(try_node({"User"}, Value::object({{"name", "x"}})).error().message(),
            "required constraint violation: node/edge with label/type User is missing required "
            "property 'email'");
  // A null value counts as missing, while the empty string below satisfies the constraint and is
  // indexed.
  EXPECT_FALSE(try_node({"User"}, Value::object({{"email", Value()}})).ok());
  NodeId n = node({"User"}, Value::object({{"email", ""}}));
  EXPECT_TRUE(has_index_entry("User", "email", Value(""), n));
  EXPECT_EQ(label_node_count(s(), "User").value(), 1u);  // failed writes left nothing
}

TEST_F(IndexingTest, UniqueConstraint) {
  define_node("P", "k", IndexKind::Unique);
  node({"P"}, Value::object({{"k", 1}}));
  // 1 and 1.0 share one encoding and therefore collide. The message quotes the rejected value,
  // 1.0, not the stored 1.
  auto dup = try_node({"P"}, Value::object({{"k", 1.0}}));
  EXPECT_EQ(dup.error().message(),
            "unique constraint violation: node/edge with label/type P already has property 'k' "
            "with value 1.0");
  // Strings sharing a prefix through an embedded NUL do not collide.
  node({"P"}, Value::object({{"k", "a"}}));
  // The explicit length keeps the NUL and the b. Built from the plain literal, the string would
  // end at "a" and be a real duplicate.
  node({"P"}, Value::object({{"k", std::string("a\0b", 3)}}));
  EXPECT_EQ(try_node({"P"}, Value::object({{"k", "a"}})).error().value, "\"a\"");
  // Unencodable values are compared by scanning the label, strictly.
  node({"P"}, Value::object({{"k", Value::array({"x"})}}));
  EXPECT_EQ(try_node({"P"}, Value::object({{"k", Value::array({"x"})}})).error().value, "[\"x\"]");
  node({"P"}, Value::object({{"k", Value::array({1})}}));
  // The scan tells [1] from [1.0], unlike the encoded scalars above, so both are accepted.
  node({"P"}, Value::object({{"k", Value::array({1.0})}}));
  // Nulls are never checked for uniqueness.
  node({"P"}, Value::object({{"k", Value()}}));
  node({"P"}, Value::object({{"k", Value()}}));
  lmdb::Txn r = begin_read(s()).value();
  // Eight inserts succeeded and took ids 0 to 7. The three refused ones did not advance the
  // counter.
  EXPECT_EQ(read_u64_meta(s(), r, "next_node_id", "").value(), 8u);  // failures took no id
}

TEST_F(IndexingTest, ReindexingTheSameNodeIsNoViolation) {
  define_node("P", "k", IndexKind::Unique);
  NodeId n = node({"P", "Q"}, Value::object({{"k", 5}}));
  auto r = write([&](lmdb::Txn& t) {
    // k stays at 5, so the node meets its own index entry. The uniqueness check must recognise it
    // as the same node and not as a duplicate.
    return replace_node_props(s(), t, n, Value::object({{"k", 5}, {"z", true}}));
  });
  EXPECT_TRUE(r.ok()) << r.error().message();
}

TEST_F(IndexingTest, DefinitionWhosePropertyHasNoNameIsSkipped) {
  // Nothing registers property id 77, so the definition has no name to look up in a node's
  // properties. The insert must go through without it.
  put_raw(s().meta, node_index_def_key(label_id("P"), 77), std::string(1, '\x02'));
  EXPECT_TRUE(try_node({"P"}, Value::empty_object()).ok());
}

TEST_F(IndexingTest, FullTextDocumentsAndStatistics) {
  define_fts("Doc", "body");
  node({"Doc"}, Value::object({{"body", 42}}));            // not text
  node({"Doc"}, Value::object({{"body", "the and of"}}));  // only stop words
  NodeId n = node({"Doc"}, Value::object({{"body", "hello Hello world"}}));
  EXPECT_EQ(fts_n("Doc", "body"), 1u);
  // All three words count towards the length, though they are just two different terms. The two
  // earlier bodies added nothing.
  EXPECT_EQ(fts_sum("Doc", "body"), 3u);
  EXPECT_EQ(count_prefix(s().fts_docs, ""), 1u);
  auto posting = raw(s().fts_postings, posting_prefix("Doc", "body", "hello"));
  ASSERT_TRUE(posting);
  // A posting is the node id in eight big-endian bytes, followed by the term's count in four. Here
  // "hello" occurs twice because case is ignored.
  EXPECT_EQ(*posting, testing::bytes({0, 0, 0, 0, 0, 0, 0, static_cast<int>(n), 0, 0, 0, 2}));
  EXPECT_EQ(count_prefix(s().fts_postings, posting_prefix("Doc", "body", "")), 2u);

  // Deleting the node removes its document and lowers the statistics.
  must_write([&](lmdb::Txn& t) { return remove_node(s(), t, n); });
  // The counters must fall by exactly what the insert added, 1 document and 3 terms, so both
  // return to zero.
  EXPECT_EQ(fts_n("Doc", "body"), 0u);
  EXPECT_EQ(fts_sum("Doc", "body"), 0u);
  EXPECT_EQ(count_prefix(s().fts_postings, ""), 0u);
  EXPECT_EQ(count_prefix(s().node_prop_idx, ""), 2u);  // the two other nodes' entries
}

TEST_F(IndexingTest, ReplacingAMapMovesIndexAndTextEntries) {
  define_fts("Book", "title");
  // Two labels but one text definition: property entries are kept under Book and Item, text
  // entries under Book alone.
  NodeId n = node({"Book", "Item"}, Value::object({{"title", "red apples"}}));
  EXPECT_TRUE(write([&](lmdb::Txn& t) {
                return replace_node_props(s(), t, n, Value::object({{"title", "green apples"}}));
              }).ok());
  EXPECT_FALSE(has_index_entry("Book", "title", Value("red apples"), n));
  EXPECT_FALSE(has_index_entry("Item", "title", Value("red apples"), n));
  EXPECT_TRUE(has_index_entry("Item", "title", Value("green apples"), n));
  // Replacement removes the old document and adds the new one, so the count stays at 1. Without
  // the removal it would be 2.
  EXPECT_EQ(fts_n("Book", "title"), 1u);
  EXPECT_EQ(fts_sum("Book", "title"), 2u);
  EXPECT_FALSE(raw(s().fts_postings, posting_prefix("Book", "title", "red")));
  EXPECT_TRUE(raw(s().fts_postings, posting_prefix("Book", "title", "green")));
  // Terms are stored as stems, so "apples" is found under "appl".
  EXPECT_TRUE(raw(s().fts_postings, posting_prefix("Book", "title", "appl")));

  // A second removal under the same label finds no document: no change.
  uint32_t book = label_id("Book");
  // The label id is fetched before this block because label_id opens a write transaction, which
  // can't start while this one is open.
  auto removed = write([&](lmdb::Txn& t) -> CoreResult<void> {
    Value now = Value::object({{"title", "green apples"}});
    // An error here returns at once, so the second removal runs just after a successful first one,
    // within the same transaction.
    DADAVID_TRY(remove_fts_document(s(), t, book, n, now));
    return remove_fts_document(s(), t, book, n, now);
  });
  EXPECT_TRUE(removed.ok());
  EXPECT_EQ(fts_n("Book", "title"), 0u);
}

TEST_F(IndexingTest, DamagedZeroCountStaysZero) {
  define_fts("Doc", "body");
  NodeId n = node({"Doc"}, Value::object({{"body", "word"}}));
  // The stored count is overwritten with zero although one document exists. Removing that document
  // must not subtract further, since an unsigned counter would wrap to its largest value.
  put_raw(s().meta, fts_stats_key(label_id("Doc"), prop_id("body")), std::string(8, '\0'));
  must_write([&](lmdb::Txn& t) { return remove_label_from_node(s(), t, n, "Doc"); });
  EXPECT_EQ(fts_n("Doc", "body"), 0u);
}

TEST_F(IndexingTest, ConstraintViolationOnReplaceAbortsEverything) {
  define_node("B", "k", IndexKind::Unique);
  node({"B"}, Value::object({{"k", 1}}));
  NodeId n = node({"A", "B"}, Value::object({{"k", 2}}));
  // The transaction starts with an empty delta and no counted changes, so the checks below see
  // just what this one call records.
  GraphWriteTxn w{begin_write(s()).value(), {}, handle_.get(), 0};
  // The new value collides with the first node under B. Label A has no constraint, so its entry
  // may already have been replaced when B refuses.
  auto r = set_node_props(w, n, Value::object({{"k", 1}}));
  EXPECT_EQ(r.error().kind, CoreErrorKind::UniqueViolation);
  // The delta and the counter are updated for successful changes alone, so a refused one leaves no
  // record.
  EXPECT_TRUE(w.delta.changed_nodes.empty());
  EXPECT_EQ(w.change_count, 0u);
  // Aborting undoes any entries moved before the violation was found. It also frees LMDB's single
  // writer, which the label lookups below need.
  w.txn.abort();
  EXPECT_TRUE(has_index_entry("A", "k", Value(2), n));
  EXPECT_EQ(*read_node_props(s(), begin_read(s()).value(), n).value()->find("k"), Value(2));
}

TEST_F(IndexingTest, SetPropsRecordsTheChangeAndReportsMissingItems) {
  NodeId n = node({"A"}, Value::object({{"k", 1}}));
  GraphWriteTxn w{begin_write(s()).value(), {}, handle_.get(), 0};
  EXPECT_TRUE(set_node_props(w, n, Value::object({{"k", 3}})).ok());
  EXPECT_EQ(w.delta.changed_nodes, std::vector<NodeId>{n});
  EXPECT_EQ(w.change_count, 1u);
  // Reading through the open transaction shows the new value before any commit.
  EXPECT_EQ(*get_node_props_json(w, n).find("k"), Value(3));
  // An unknown node gives a JSON null when read, but an error when written.
  EXPECT_TRUE(get_node_props_json(w, 99).is_null());
  EXPECT_EQ(set_node_props(w, 99, Value::empty_object()).error().message(), "node 99 not found");
  EXPECT_EQ(set_edge_props(w, 5, Value::empty_object()).error().message(), "edge 5 not found");
}

TEST_F(IndexingTest, EdgeWithoutTypeNameCannotBeUpdated) {
  NodeId a = node({}, Value::empty_object());
  EdgeId e = write([&](lmdb::Txn& t) {
               return insert_edge(s(), t, a, a, "T", Value::empty_object());
             }).value();
  // Drop the catalog entry of the type.
  lmdb::Txn t = begin_write(s()).value();
  ASSERT_TRUE(t.del(s().meta, "type:T").ok());
  // The deletion must be committed first, because the write below opens another write transaction.
  ASSERT_TRUE(t.commit().ok());
  auto r =
      write([&](lmdb::Txn& t) { return replace_edge_props(s(), t, e, Value::empty_object()); });
  // The edge record is still there, but its type can't be turned into a name. The update reports
  // corruption and not a missing edge.
  EXPECT_EQ(r.error().message(), "corrupt storage: edge type name missing");
}

class EdgeIndexTest : public IndexingTest {
 protected:
  // The base setup must come first, because creating nodes needs the open database.
  void SetUp() override {
    IndexingTest::SetUp();
    a_ = node({}, Value::empty_object());
    b_ = node({}, Value::empty_object());
  }
  // Each edge is a parallel edge of type R between the same two nodes, so the property map is all
  // that distinguishes them.
  CoreResult<EdgeId> try_edge(Value props) {
    return write([&](lmdb::Txn& t) { return insert_edge(s(), t, a_, b_, "R", props); });
  }
  NodeId a_ = 0, b_ = 0;
};

TEST_F(EdgeIndexTest, UniqueViolationLeavesNoTraceOfTheEdge) {
  ASSERT_TRUE(create_edge_unique_constraint(*handle_, "R", "k").ok());
  ASSERT_TRUE(try_edge(Value::object({{"k", "x"}})).ok());
  auto dup = try_edge(Value::object({{"k", "x"}}));
  EXPECT_EQ(dup.error().message(),
            "unique constraint violation: node/edge with label/type R already has property 'k' "
            "with value \"x\"");
  // The edge table, the type index, the adjacency list and the id counter must all show a single
  // edge. Anything more would be left over from the refused insert.
  EXPECT_EQ(count_prefix(s().edges, ""), 1u);
  EXPECT_EQ(count_prefix(s().type_idx, ""), 1u);
  EXPECT_EQ(outgoing_adj_entries(s(), a_).value().size(), 1u);
  lmdb::Txn r = begin_read(s()).value();
  EXPECT_EQ(read_u64_meta(s(), r, "next_edge_id", "").value(), 1u);
  // This ends the read snapshot before the writes that follow.
  r.abort();
  // [1] and [1.0] differ; equal arrays collide.
  EXPECT_TRUE(try_edge(Value::object({{"k", Value::array({1})}})).ok());
  EXPECT_TRUE(try_edge(Value::object({{"k", Value::array({1.0})}})).ok());
  EXPECT_FALSE(try_edge(Value::object({{"k", Value::array({1})}})).ok());
}

TEST_F(EdgeIndexTest, CreationChecksExistingEdgesAndBackFillsNulls) {
  EXPECT_TRUE(try_edge(Value::object({{"k", 1}})).ok());
  EXPECT_TRUE(try_edge(Value::object({{"k", Value()}})).ok());
  EXPECT_TRUE(try_edge(Value::object({{"k", 1.0}})).ok());
  // The first and third edges hold 1 and 1.0, which count as one value, so the constraint can't be
  // created over them.
  EXPECT_EQ(create_edge_unique_constraint(*handle_, "R", "k").error().kind,
            CoreErrorKind::UniqueViolation);
  // The second edge's null counts as missing. Both refused constraints must leave the property
  // open for the plain index created next.
  EXPECT_EQ(create_edge_required_constraint(*handle_, "R", "k").error().message(),
            "required constraint violation: node/edge with label/type R is missing required "
            "property 'k'");
  auto plain = run_write(*handle_, [&](lmdb::Txn& t) {
    return create_edge_prop_index(s(), t, "R", "k", IndexKind::Plain);
  });
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(count_prefix(s().edge_prop_idx, ""), 3u);  // 1, null and 1.0 all entered
  // Dropping another kind than the stored one changes nothing.
  EXPECT_TRUE(drop_edge_required_constraint(*handle_, "R", "k").ok());
  // The stored kind is Plain, so a request to drop the required constraint succeeds without
  // deleting the index or its three entries.
  EXPECT_EQ(count_prefix(s().edge_prop_idx, ""), 3u);
  // Deleting an edge removes its entries, null ones included.
  must_write([&](lmdb::Txn& t) { return remove_edge(s(), t, 1); });
  // Edge ids start at 0, so edge 1 is the one with the null value. Its entry has to go too,
  // leaving those for 1 and 1.0.
  EXPECT_EQ(count_prefix(s().edge_prop_idx, ""), 2u);
  auto drop = run_write(*handle_, [&](lmdb::Txn& t) {
    return drop_edge_prop_index(s(), t, "R", "k", IndexKind::Plain);
  });
  ASSERT_TRUE(drop.ok());
  // Dropping the matching kind also deletes the entries of edges that still exist.
  EXPECT_EQ(count_prefix(s().edge_prop_idx, ""), 0u);
}

TEST_F(EdgeIndexTest, TypesWithoutDefinitionsWriteNoEntries) {
  // Unlike node properties, which are indexed automatically, edge properties get entries only when
  // their type has a definition.
  EXPECT_TRUE(try_edge(Value::object({{"k", 1}})).ok());
  EXPECT_EQ(count_prefix(s().edge_prop_idx, ""), 0u);
}

}  // namespace
}  // namespace dadavid::core
