// Expressions that read the graph: property access on id slots and on
// entity values, whole entities, label tests, the write overlay and the
// entity caches of a read-only query.
#include <gtest/gtest.h>

#include "core/store/keys.h"
#include "core/store/props_update.h"
#include "core/store/records.h"
#include "core/store/writes.h"
#include "core/temp_db.h"
#include "cypher/eval/display.h"
#include "cypher/eval/eval_context.h"
#include "eval_helpers.h"

namespace dadavid::cypher::testing {
namespace {

using core::testing::TempDb;

// Stores two nodes and one relationship for each test, binds their ids in a row, and evaluates
// expressions that must fetch labels and properties through those ids. A read may be answered by
// the write overlay, by the query's entity caches or by storage, and the tests tell these apart by
// giving each source different contents. WriteOverlayScope and EntityCachesScope are not passed to
// the evaluator: they take effect for as long as the object lives, so the braces around them are
// part of the test.
class EntityAccess : public TempDb {
 protected:
  // The base set-up comes first because the write below needs the open store. The row is filled
  // after the write, since its slots hold the ids that the write produces.
  void SetUp() override {
    TempDb::SetUp();
    // The nodes go in before the edge, which takes both of their ids. DADAVID_TRY leaves the
    // lambda with the error if an insert fails, so later inserts do not run on an id that was
    // never set.
    must_write([&](core::lmdb::Txn& t) -> core::CoreResult<void> {
      ann_ = DADAVID_TRY(core::insert_node(s(), t, {"Person"},
                                           json::read_json(R"({"name":"Ann","age":30})").value()));
      // Bob has no labels and no properties, which gives the tests their empty case.
      bob_ = DADAVID_TRY(core::insert_node(s(), t, {}, Value::empty_object()));
      knows_ = DADAVID_TRY(core::insert_edge(s(), t, ann_, bob_, "KNOWS",
                                             json::read_json(R"({"since":2020})").value()));
      return {};
    });
    row_set(row_, "n", Slot::node(ann_));
    row_set(row_, "b", Slot::node(bob_));
    row_set(row_, "r", Slot::edge(knows_));
    // The same edge appears twice, so a list that dropped duplicates would be noticed.
    row_set(row_, "rl", Slot(EdgeIdList{knows_, knows_}));
    // No record has id 999. Binding it is accepted; the missing entity shows only when an
    // expression reads it.
    row_set(row_, "gone", Slot::node(999));
    row_set(row_, "gone_r", Slot::edge(999));
  }

  std::string ev(std::string_view text) {
    return eval_over(text, row_, EvalEnv{handle_.get(), {}});
  }

  // Replaces the stored property map of a node behind the evaluator's back.
  void store_props(core::NodeId id, std::string_view json_text) {
    // This writes to storage alone and leaves overlay and caches as they are, so a later read
    // reveals which source answered it.
    must_write([&](core::lmdb::Txn& t) -> core::CoreResult<void> {
      return core::replace_node_props(s(), t, id, json::read_json(json_text).value());
    });
  }

  core::NodeId ann_ = 0, bob_ = 0;
  core::EdgeId knows_ = 0;
  Row row_;
};

TEST_F(EntityAccess, PropertiesAndWholeEntities) {
  const std::string ann = std::to_string(ann_), bob = std::to_string(bob_),
                    knows = std::to_string(knows_);
  // Map keys render in sorted order, so endNode comes before id and startNode comes last. The ids
  // are spliced in because the store assigns them.
  const std::string edge_json = R"({"__type__":"__Edge__","endNode":)" + bob + R"(,"id":)" + knows +
                                R"(,"properties":{"since":2020},"startNode":)" + ann + "}";
  EXPECT_EQ(ev("n.name"), "\"Ann\"");
  EXPECT_EQ(ev("n.missing"), "null");
  EXPECT_EQ(ev("n.age + 1"), "31");
  EXPECT_EQ(ev("n"),
            R"({"__type__":"__Node__","id":)" + ann + R"(,"properties":{"age":30,"name":"Ann"}})");
  EXPECT_EQ(ev("r.since"), "2020");
  EXPECT_EQ(ev("r"), edge_json);
  EXPECT_EQ(ev("rl"), "[" + edge_json + "," + edge_json + "]");
  // Property access is not spread over the elements of a relationship list; it is an error.
  EXPECT_EQ(ev("rl.since"), "error: TypeError: property access 'since' on a list of relationships");
  // A missing entity is an error, while a missing property of an existing one is null.
  EXPECT_EQ(ev("gone.name"), "error: node not found: 999");
  EXPECT_EQ(ev("gone"), "error: node not found: 999");
  EXPECT_EQ(ev("gone_r.x"), "error: edge not found: 999");
  EXPECT_EQ(ev("gone_r"), "error: edge not found: 999");
}

TEST_F(EntityAccess, EntityValuesReadCurrentPropertiesById) {
  // The value carries an outdated copy of the properties, "old", while the stored name is "Ann".
  row_set(row_, "v",
          Slot(json::read_json(R"({"__type__":"__Node__","id":)" + std::to_string(ann_) +
                               R"(,"properties":{"name":"old"}})")
                   .value()));
  // The id is the float 1.0, which does not count as an entity id, so reads through f never reach
  // the store.
  row_set(row_, "f", Slot(json::read_json(R"({"__type__":"__Node__","id":1.0})").value()));
  row_set(row_, "x", Slot(json::read_json(R"({"__type__":"__Node__","id":999})").value()));
  row_set(row_, "e",
          Slot(json::read_json(R"({"__type__":"__Edge__","id":)" + std::to_string(knows_) + "}")
                   .value()));
  EXPECT_EQ(ev("v.name"), "\"Ann\"");
  // The subscript reads the copy inside the value, whereas the dot form above goes to the store by
  // id.
  EXPECT_EQ(ev("v['name']"), "\"old\"");
  EXPECT_EQ(ev("f.name"), "null");
  EXPECT_EQ(ev("x.name"), "error: node not found: 999");
  EXPECT_EQ(ev("e.since"), "2020");
  EXPECT_EQ(ev("v:Person"), "true");
  EXPECT_EQ(ev("f:Person"), "false");
}

TEST_F(EntityAccess, LabelTests) {
  EXPECT_EQ(ev("n:Person"), "true");
  EXPECT_EQ(ev("n:person"), "false");
  EXPECT_EQ(ev("b:Person"), "false");
  EXPECT_EQ(ev("r:Person"), "false");
  EXPECT_EQ(ev("rl:Person"), "false");
  // A node that does not exist has no labels, so the test is false, although gone.name is an
  // error.
  EXPECT_EQ(ev("gone:Person"), "false");
  // An unbound name gives null here, not the unbound variable error.
  EXPECT_EQ(ev("nobody:Person"), "null");
}

TEST_F(EntityAccess, LabelReadFailureIsAnErrorNotFalse) {
  // A record that no longer decodes: the label test must fail the
  // evaluation, not drop the row as a false would.
  put_raw(s().nodes, core::node_key(ann_), "\xc1");
  std::string out = ev("n:Person");
  // Only the prefix is compared, as the rest of the message belongs to the decoder.
  EXPECT_TRUE(out.starts_with("error: decode: ")) << out;
}

TEST_F(EntityAccess, OverlayIsSeenFirst) {
  // The scope must be open before the cache_ calls below, which record their entries in it.
  core::WriteOverlayScope statement;
  core::cache_node_labels(ann_, {"Admin"}, json::read_json(R"({"name":"Anna"})").value());
  // Ids 500 and 600 are never stored, so a correct answer for them can only come from the overlay.
  core::cache_node_labels(500, {"New"}, json::read_json(R"({"k":1})").value());
  core::cache_edge_type(600, ann_, 500, "LIKES", json::read_json(R"({"w":3})").value());
  row_set(row_, "fresh", Slot::node(500));
  row_set(row_, "fr", Slot::edge(600));
  EXPECT_EQ(ev("n.name"), "\"Anna\"");
  EXPECT_EQ(ev("n:Admin"), "true");
  // An overlay entry replaces the stored labels and is not merged with them: Person is hidden once
  // the entry says Admin.
  EXPECT_EQ(ev("n:Person"), "false");
  EXPECT_EQ(ev("fresh.k"), "1");
  EXPECT_EQ(ev("fresh"), R"({"__type__":"__Node__","id":500,"properties":{"k":1}})");
  EXPECT_EQ(ev("fresh:New"), "true");
  EXPECT_EQ(ev("fr.w"), "3");
  EXPECT_EQ(ev("fr"),
            R"({"__type__":"__Edge__","endNode":500,"id":600,"properties":{"w":3},"startNode":)" +
                std::to_string(ann_) + "}");
  auto labels = current_node_labels(s(), 500);
  ASSERT_TRUE(labels.ok());
  EXPECT_EQ(*labels, std::vector<std::string>{"New"});
}

TEST_F(EntityAccess, ReadOnlyQueryCachesDecodeOnce) {
  EXPECT_FALSE(take_entity_caches().has_value());  // none at top level
  {
    EntityCachesScope query;
    auto first = load_node_properties(s(), ann_);
    // The result has two levels: ok() says the read succeeded, and the inner pointer is empty when
    // the node does not exist.
    ASSERT_TRUE(first.ok() && *first);
    // Storage now disagrees with the first read, so an answer taken from storage would show
    // "Changed".
    store_props(ann_, R"({"name":"Changed"})");
    // The cache answers: the record is not read again within the query.
    auto second = load_node_properties(s(), ann_);
    ASSERT_TRUE(second.ok() && *second);
    EXPECT_EQ(**second, **first);
  }
  EXPECT_FALSE(take_entity_caches().has_value());  // restored
  // Without caches every read goes to storage.
  auto now = load_node_properties(s(), ann_);
  ASSERT_TRUE(now.ok() && *now);
  EXPECT_EQ(value_json_text(**now), R"({"name":"Changed"})");
  auto none = load_node_properties(s(), 999);
  // An absent node is a successful read with an empty pointer, not an error; callers must check
  // both levels.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
}

// Reads through an entity value keep the last entity found at hand; every
// change of the overlay or of the caches must show in the next read.
TEST_F(EntityAccess, EntityFoundAtHandFollowsOverlayAndCaches) {
  row_set(
      row_, "v",
      Slot(
          json::read_json(R"({"__type__":"__Node__","id":)" + std::to_string(ann_) + "}").value()));
  EntityCachesScope query;
  EXPECT_EQ(ev("v.name"), "\"Ann\"");  // decoded into the cache
  EXPECT_EQ(ev("v.name + v.age"), "\"Ann30\"");
  {
    core::WriteOverlayScope statement;
    EXPECT_EQ(ev("v.name"), "\"Ann\"");  // an empty overlay: still the cache
    // The entry is added while the scope is already open and after v was read, so an entity kept
    // from that read would wrongly answer "Ann".
    core::cache_node_labels(ann_, {}, json::read_json(R"({"name":"Anna"})").value());
    EXPECT_EQ(ev("v.name"), "\"Anna\"");
    core::cache_node_labels(ann_, {}, json::read_json(R"({"name":"Annie"})").value());
    // The overlay map has no age, and the stored 30 must not show through: v.age is null, which
    // makes the whole sum null.
    EXPECT_EQ(ev("v.name + v.age"), "null");
  }
  EXPECT_EQ(ev("v.name"), "\"Ann\"");  // the overlay is gone
  // Storage, the outer cache and the overlay entry have each held a different name by now, so the
  // reads below identify their source.
  store_props(ann_, R"({"name":"Stored"})");
  {
    EntityCachesScope inner;  // fresh caches decode the record again
    EXPECT_EQ(ev("v.name"), "\"Stored\"");
  }
  EXPECT_EQ(ev("v.name"), "\"Ann\"");  // the outer query's cache again
}

TEST_F(EntityAccess, UndecodableRecordsAreNotCached) {
  EntityCachesScope query;
  // The intact bytes are saved so that the same record can be put back after the failed read.
  std::string good = raw(s().nodes, core::node_key(bob_)).value();
  // The outer record is encoded properly and only its second member is undecodable, so the failure
  // arises while decoding the properties.
  std::string bad = core::encode_node_record(core::NodeRecord{{}, "\xc1"}).value();
  put_raw(s().nodes, core::node_key(bob_), bad);
  auto failed = load_node_properties(s(), bob_);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("decode: ")) << failed.error();
  put_raw(s().nodes, core::node_key(bob_), good);
  // The same cache scope is still open. Had the failure been remembered, this read would fail
  // although the record is whole again.
  auto again = load_node_properties(s(), bob_);
  ASSERT_TRUE(again.ok() && *again);
  EXPECT_EQ(**again, Value::empty_object());
}

TEST_F(EntityAccess, EdgeValuesAndLabels) {
  auto missing = make_edge_value(s(), 999);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "edge not found: 999");
  auto labels = current_node_labels(s(), 999);
  // Labels of an absent node are an empty list and not an error, while building the value of an
  // absent edge fails.
  ASSERT_TRUE(labels.ok());
  EXPECT_TRUE(labels->empty());
  auto ann_labels = current_node_labels(s(), ann_);
  ASSERT_TRUE(ann_labels.ok());
  EXPECT_EQ(*ann_labels, std::vector<std::string>{"Person"});
}

TEST_F(EntityAccess, DisplayTexts) {
  EXPECT_EQ(node_display_text(s(), ann_), "(:Person {age: 30, name: 'Ann'})");
  EXPECT_EQ(node_display_text(s(), bob_), "()");
  // An absent node and a stored node without labels or properties both display as "()", so the
  // text cannot tell them apart.
  EXPECT_EQ(node_display_text(s(), 999), "()");
  EXPECT_EQ(edge_display_text(s(), knows_), ":KNOWS {since: 2020}");
  EXPECT_EQ(edge_display_text(s(), 999), "");
  const std::string ann = std::to_string(ann_), knows = std::to_string(knows_);
  // Entities are placed at the top level, inside a map and inside a path, next to a node whose
  // float id keeps it from being resolved.
  Value v =
      json::read_json(R"([{"__type__":"__Node__","id":)" + ann +
                      R"(},{"a":{"__type__":"__Edge__","id":)" + knows +
                      R"(}},{"__type__":"__Path__","nodes":[{"__type__":"__Node__","id":999}],)" +
                      R"("relationships":[{"__type__":"__Edge__","id":999}]},)" +
                      R"({"__type__":"__Node__","id":1.0},1,"x"])")
          .value();
  // A relationship becomes a list holding its text, so the absent edge in the path turns into [""]
  // within the relationships list. The path keeps its own map, and the node with id 1.0 passes
  // through unchanged.
  EXPECT_EQ(value_json_text(display_value(s(), v)),
            R"x(["(:Person {age: 30, name: 'Ann'})",{"a":[":KNOWS {since: 2020}"]},)x"
            R"x({"__type__":"__Path__","nodes":["()"],"relationships":[[""]]},)x"
            R"x({"__type__":"__Node__","id":1.0},1,"x"])x");
  Value plain = json::read_json(R"([1,{"b":[2]}])").value();
  EXPECT_EQ(display_value(s(), plain), plain);
  {
    core::WriteOverlayScope statement;
    core::cache_edge_type(knows_, ann_, bob_, "LIKES", Value::empty_object());
    // The overlay entry has an empty property map, so the braces disappear and the stored since:
    // 2020 is not shown.
    EXPECT_EQ(edge_display_text(s(), knows_), ":LIKES");
  }
}

}  // namespace
}  // namespace dadavid::cypher::testing
