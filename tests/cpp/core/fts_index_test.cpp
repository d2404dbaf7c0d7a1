// Full-text index catalogue: create with back-fill, drop, listing order, the
// postings and length readers, and the document invariants after writes.
#include "core/fts/fts_index.h"
#include "core/fts/fts_store.h"
#include "core/store/catalog.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;
using text::Language;

// Builds full-text indexes over small graphs and compares what the readers return with what the
// stores hold. The central check recounts documents, lengths and term frequencies from the raw
// entries and requires them to agree with the two stored totals. Tests insert nodes either before
// creating an index, which exercises the back-fill, or afterwards, which exercises the upkeep by
// normal writes. Each recount opens a new read transaction, so a change must be committed before
// it can be seen.
class FtsIndexTest : public testing::TempDb {
 protected:
  NodeId node(std::vector<std::string> labels, Value props) {
    auto r = write([&](lmdb::Txn& t) { return insert_node(s(), t, labels, props); });
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : 0;
  }
  // ASSERT_TRUE returns from this helper only, so a failed creation marks the test as failed but
  // does not stop it.
  void create(const std::string& label, const std::string& prop,
              Language lang = Language::English) {
    auto r = create_fts_index(*handle_, label, prop, lang);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  // A pure read that adds no name to the catalog, so it can also prove that a name is absent. A
  // prefix other than "label:" is taken to mean a property key.
  std::optional<uint32_t> id_of(std::string_view prefix, const std::string& name) {
    lmdb::Txn r = begin_read(s()).value();
    if (prefix == "label:") return get_label_id(s(), r, name).value();
    return get_prop_key_id(s(), r, name).value();
  }
  // N and sum_dl as stored, and the same two counted from the stored
  // documents; the invariants say they agree.
  struct Stats {
    uint64_t n, sum_dl, docs, doc_len_sum, posting_tf_sum;
  };
  Stats stats(const std::string& label, const std::string& prop) {
    // Both names must exist, as the optionals are dereferenced unchecked.
    LabelId l = *id_of("label:", label);
    PropKeyId p = *id_of("prop_key:", prop);
    // The totals and both scans use one transaction and therefore describe the same state.
    lmdb::Txn r = begin_read(s()).value();
    Stats st{};
    st.n = read_u64_meta(s(), r, fts_stats_key(l, p), "x").value();
    st.sum_dl = read_u64_meta(s(), r, fts_stats_sum_dl_key(l, p), "x").value();
    // With an empty term the postings key is just the part that identifies the index. Document
    // keys begin with the same bytes, so one prefix serves both scans.
    std::string prefix = fts_postings_key(l, p, "");
    auto docs = lmdb::PrefixCursor::open(r, s().fts_docs, prefix).value();
    std::string_view k, v;
    while (docs.next(k, v).value()) {
      st.docs += 1;
      // A document entry starts with its length as four big-endian bytes.
      st.doc_len_sum += get_be32(ubytes(v));
    }
    // In a posting value the term frequency follows the first 8 bytes.
    auto posts = lmdb::PrefixCursor::open(r, s().fts_postings, prefix).value();
    while (posts.next(k, v).value()) st.posting_tf_sum += get_be32(ubytes(v) + 8);
    return st;
  }
  void expect_consistent(const std::string& label, const std::string& prop, uint64_t n) {
    Stats st = stats(label, prop);
    EXPECT_EQ(st.n, n);
    EXPECT_EQ(st.docs, st.n);
    EXPECT_EQ(st.doc_len_sum, st.sum_dl);
    // Each indexed word adds one to its document's length and one to the frequency of its term, so
    // both sums must come to the same total.
    EXPECT_EQ(st.posting_tf_sum, st.sum_dl);
  }
};

TEST_F(FtsIndexTest, CreateBackFillsOnlyTextDocumentsOfTheLabel) {
  NodeId a = node({"Doc"}, Value::object({{"body", "red red apples"}}));
  node({"Doc"}, Value::object({{"body", 5}}));
  // An array is not a text document, even when its elements are strings.
  node({"Doc"}, Value::object({{"body", Value::array({"red", "wine"})}}));
  node({"Doc"}, Value::object({{"body", "the and of"}}));  // stop words only
  node({"Other"}, Value::object({{"body", "red wine"}}));
  create("Doc", "body");
  expect_consistent("Doc", "body", 1);
  // "red" twice and "apples" once give length 3; repeated words count each time.
  EXPECT_EQ(stats("Doc", "body").sum_dl, 3u);
  auto red = read_fts_postings(s(), "Doc", "body", "red").value();
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0], (Posting{a, 2}));
  EXPECT_EQ(read_fts_doc_len(s(), "Doc", "body", a).value(), 3u);
}

TEST_F(FtsIndexTest, CreateOnEmptyLabelAndAgainWithAnotherLanguage) {
  // Creating the index before any node exists must still store both totals, as zeros, or the
  // recount could not read them.
  create("Doc", "body", Language::French);
  expect_consistent("Doc", "body", 0);
  node({"Doc"}, Value::object({{"body", "les pommes rouges"}}));
  create("Doc", "body", Language::German);  // exists: nothing changes
  auto defs = list_fts_indexes(s()).value();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].language, Language::French);
  // The node was indexed by its own insert. The second creation neither clears the index nor adds
  // the document again.
  expect_consistent("Doc", "body", 1);
}

TEST_F(FtsIndexTest, DropRemovesEverythingAndKeepsTheNames) {
  // Dropping an index that never existed succeeds and still adds both names to the catalog.
  EXPECT_TRUE(drop_fts_index(*handle_, "Never", "made").ok());
  EXPECT_TRUE(id_of("label:", "Never").has_value());
  node({"Doc"}, Value::object({{"body", "red apples"}}));
  node({"Doc"}, Value::object({{"body", "red wine"}}));
  create("Doc", "body");
  LabelId l = *id_of("label:", "Doc");
  PropKeyId p = *id_of("prop_key:", "body");
  ASSERT_TRUE(drop_fts_index(*handle_, "Doc", "body").ok());
  // The entries are looked up by id and not through the readers, so leftovers would show even
  // after the definition is gone.
  std::string prefix = fts_postings_key(l, p, "");
  EXPECT_EQ(count_prefix(s().fts_postings, prefix), 0u);
  EXPECT_EQ(count_prefix(s().fts_docs, prefix), 0u);
  EXPECT_FALSE(raw(s().meta, fts_meta_key(l, p)));
  EXPECT_FALSE(raw(s().meta, fts_stats_key(l, p)));
  EXPECT_FALSE(raw(s().meta, fts_stats_sum_dl_key(l, p)));
  EXPECT_FALSE(has_fts_index(s(), "Doc", "body").value());
}

TEST_F(FtsIndexTest, LookupsOfUnknownNamesCreateNothing) {
  // Unknown names are not an error for the readers: they answer false, an empty list or no length.
  EXPECT_FALSE(has_fts_index(s(), "Ghost", "p").value());
  EXPECT_TRUE(read_fts_postings(s(), "Ghost", "p", "t").value().empty());
  EXPECT_FALSE(read_fts_doc_len(s(), "Ghost", "p", 0).value().has_value());
  // Unlike a drop, a lookup must not assign ids as a side effect.
  EXPECT_FALSE(id_of("label:", "Ghost").has_value());
  EXPECT_FALSE(id_of("prop_key:", "p").has_value());
}

TEST_F(FtsIndexTest, ListingFollowsTheDecimalTextOfTheIds) {
  // Label ids 0..10: the index of label 10 sorts before that of label 2.
  for (int i = 0; i <= 10; ++i)
    ASSERT_TRUE(write([&](lmdb::Txn& t) {
                  return get_or_create_label_id(s(), t, "L" + std::to_string(i));
                }).ok());
  // L2 is created first, so a listing in creation order would give the opposite result. As text
  // "10" sorts before "2", because '1' is less than '2'.
  create("L2", "p");
  create("L10", "p");
  auto defs = list_fts_indexes(s()).value();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].label, "L10");
  EXPECT_EQ(defs[1].label, "L2");
}

TEST_F(FtsIndexTest, PostingsComeInAscendingNodeOrder) {
  std::vector<NodeId> ids;
  // The nodes exist before the index, so the order tested is the one the back-fill leaves behind.
  for (int i = 0; i < 5; ++i) ids.push_back(node({"Doc"}, Value::object({{"body", "cat"}})));
  create("Doc", "body");
  auto cat = read_fts_postings(s(), "Doc", "body", "cat").value();
  ASSERT_EQ(cat.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(cat[i].first, ids[i]);
}

// The lengths of many nodes are read by one cursor that steps or seeks:
// asked for near and far neighbours, nodes without a document, nodes of
// another index that sorts after this one and ids past the last node, it
// must give exactly what the one-node reader gives.
TEST_F(FtsIndexTest, LengthsOfManyNodesAgreeWithTheOneNodeReader) {
  create("Doc", "body");
  // "title" is created second and gets the higher property id, so its entries follow those of
  // "body". A cursor that runs past the last body document lands on them and must not report them.
  create("Doc", "title");
  std::vector<NodeId> all;
  for (int i = 0; i < 120; ++i) {
    std::string body;
    // Body i has i % 5 + 1 words, so lengths run from 1 to 5 and a length taken from a
    // neighbouring node is likely to show.
    for (int w = 0; w <= i % 5; ++w) body += "word" + std::to_string(w) + " ";
    Value props = i % 3 == 0 ? Value::object({{"title", "only a title"}})
                             : Value::object({{"body", body}, {"title", "t"}});
    all.push_back(node({"Doc"}, props));
  }
  std::vector<std::vector<NodeId>> asks = {
      all,                                           // every node, near steps
      {all[0], all[1], all[40], all[41], all[119]},  // steps and seeks
      {all[3], all[6], all[9]},                      // none has a body
      {all[119], all[119] + 1, all[119] + 1000},     // past the last node
      {},
  };
  for (const auto& ask : asks) {
    auto got = read_fts_doc_lens(s(), "Doc", "body", ask).value();
    std::vector<std::pair<NodeId, uint32_t>> want;
    // Nodes without a document are left out of the result and are not reported with length 0, so
    // the expected list skips them as well.
    for (NodeId n : ask)
      if (auto len = read_fts_doc_len(s(), "Doc", "body", n).value()) want.emplace_back(n, *len);
    EXPECT_EQ(got, want);
  }
}

TEST_F(FtsIndexTest, DocumentsStayConsistentThroughUpdatesLabelRemovalAndDeletes) {
  create("Doc", "body");
  create("Doc", "title");
  create("Note", "body");
  // One node belongs to three indexes: Doc body, Doc title and Note body. Later steps take it out
  // of them at different times.
  NodeId a = node({"Doc", "Note"}, Value::object({{"body", "red apples"}, {"title", "fruit"}}));
  NodeId b = node({"Doc"}, Value::object({{"body", "green apples and pears"}}));
  expect_consistent("Doc", "body", 2);
  expect_consistent("Note", "body", 1);
  // Replaces the whole property set, so the index has to remove the old text's postings and length
  // before the new text counts.
  auto replace = [&](NodeId id, Value props) {
    auto r = write([&](lmdb::Txn& t) -> CoreResult<void> {
      DADAVID_TRY(replace_node_props(s(), t, id, props));
      return {};
    });
    ASSERT_TRUE(r.ok()) << r.error().message();
  };
  // "the" is a stop word, which leaves nothing to index. The node still exists, but the count must
  // fall from 2 to 1.
  replace(b, Value::object({{"body", "the"}}));  // no longer a document
  expect_consistent("Doc", "body", 1);
  replace(b, Value::object({{"body", "pears pears"}}));
  expect_consistent("Doc", "body", 2);
  // Removing one label must clear only that label's index; the same text stays indexed under Doc.
  ASSERT_TRUE(write([&](lmdb::Txn& t) { return remove_label_from_node(s(), t, a, "Note"); }).ok());
  expect_consistent("Note", "body", 0);
  expect_consistent("Doc", "body", 2);
  ASSERT_TRUE(write([&](lmdb::Txn& t) { return remove_node(s(), t, a); }).ok());
  expect_consistent("Doc", "body", 1);
  // Only the deleted node had a title, so this index ends empty with both totals back at zero.
  expect_consistent("Doc", "title", 0);
}

}  // namespace
}  // namespace dadavid::core
