// Node unique and required constraints: the check over existing nodes, the
// definition and its null back-fill, dropping, and the writes that follow.
#include "base/bytes.h"
#include "core/index/encoding.h"
#include "core/index/index_defs.h"
#include "core/index/node_constraints.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;

// Checks node unique and required constraints by running create and drop calls against a small
// graph in a temporary database. Each call's outcome is compared as text, "ok" or the full error
// message, with two helpers building the expected violation messages. The effect on storage is
// checked separately by reading raw catalog, definition and index keys, so a correct message with
// wrong side effects still fails. Catalog ids have to exist before the index-prefix helpers can be
// used, which is why tests create a constraint or insert a node first.
std::string unique_text(const std::string& label, const std::string& prop,
                        const std::string& value) {
  return "unique constraint violation: node/edge with label/type " + label +
         " already has property '" + prop + "' with value " + value;
}
std::string required_text(const std::string& label, const std::string& prop) {
  return "required constraint violation: node/edge with label/type " + label +
         " is missing required property '" + prop + "'";
}

class ConstraintsTest : public testing::TempDb {
 protected:
  // A failed insert is recorded against the test, which then goes on with id 0, so look at the
  // first reported failure before later ones.
  NodeId node(Value props, std::vector<std::string> labels = {"L"}) {
    auto r = write([&](lmdb::Txn& t) { return insert_node(s(), t, labels, props); });
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : 0;
  }
  // The caller passes the whole catalog key with its "label:" or "prop_key:" prefix. The id is
  // stored as four big-endian bytes.
  std::optional<uint32_t> id_of(const std::string& catalog_key) {
    auto v = raw(s().meta, catalog_key);
    if (!v) return std::nullopt;
    return get_be32(ubytes(*v));
  }
  // The stored kind byte of the (label, property) definition.
  std::optional<std::string> definition(const std::string& label, const std::string& prop) {
    auto l = id_of("label:" + label), p = id_of("prop_key:" + prop);
    // The definition key is built from both ids, so a name missing from the catalog means that no
    // definition can exist for the pair.
    if (!l || !p) return std::nullopt;
    return raw(s().meta, node_index_def_key(*l, *p));
  }
  // Both names must already be in the catalog: the optionals are dereferenced unchecked.
  std::string pair_prefix(const std::string& label, const std::string& prop) {
    return prop_index_prefix(*id_of("label:" + label), *id_of("prop_key:" + prop));
  }
  // An encoded null is the single byte 00, and the other encodable kinds start with 01 to 04, so
  // this prefix counts null entries and nothing else.
  size_t null_entries(const std::string& label, const std::string& prop) {
    return count_prefix(s().node_prop_idx, pair_prefix(label, prop) + std::string(1, '\0'));
  }
  std::string message(const CoreResult<void>& r) { return r.ok() ? "ok" : r.error().message(); }
  const GraphHandle& h() { return *handle_; }
};

TEST_F(ConstraintsTest, ALabelWithoutNodesGetsOnlyTheDefinition) {
  ASSERT_EQ(message(create_node_unique_constraint(h(), "Empty", "k")), "ok");
  // Kind byte 1 stands for unique; a required definition stores 2.
  EXPECT_EQ(definition("Empty", "k"), std::string(1, '\x01'));
  EXPECT_EQ(count_prefix(s().node_prop_idx, ""), 0u);
}

TEST_F(ConstraintsTest, UniqueCheckComparesIndexEncodingsOrJsonText) {
  // 481 bytes is one more than the longest text that has an index encoding, so this value is
  // compared through its JSON text.
  const std::string long_text(481, 'x');
  struct Case {
    const char* what;
    Value first, second;
    std::string error;  // "ok" when the values do not collide
  };
  // The message quotes the second node's value, so swapping 1 and 1.0 changes the expected text
  // although both encode to the same bytes. Arrays have no index encoding and are compared as JSON
  // text, where "[1]" and "[1.0]" differ. The empty array and the string "[]" share their
  // characters but must not be mixed up, since one is JSON text and the other an encoded scalar.
  const std::vector<Case> cases = {
      {"1 and 1.0 collide", Value(1), Value(1.0), unique_text("L", "k", "1.0")},
      {"1.0 and 1 collide", Value(1.0), Value(1), unique_text("L", "k", "1")},
      {"equal arrays", Value::array({1, "a"}), Value::array({1, "a"}),
       unique_text("L", "k", "[1,\"a\"]")},
      {"equal long texts", Value(long_text), Value(long_text),
       unique_text("L", "k", "\"" + long_text + "\"")},
      {"[1] and [1.0] differ", Value::array({1}), Value::array({1.0}), "ok"},
      {"an array is no scalar", Value::array({}), Value("[]"), "ok"},
      {"\"a\" and \"a\\0b\" differ", Value("a"), Value(std::string_view("a\0b", 3)), "ok"},
      {"nulls are ignored", Value(), Value(), "ok"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A label of its own keeps each case's two nodes apart from those of the earlier cases.
    std::string label = "L" + std::to_string(i);
    node(Value::object({{"k", c.first}}), {label});
    node(Value::object({{"k", c.second}}), {label});
    std::string want = c.error == "ok" ? "ok" : c.error;
    // The first " L " in the message is the label, so for case 2 it becomes " L2 " and the quoted
    // value stays untouched.
    if (want != "ok") want.replace(want.find(" L "), 3, " " + label + " ");
    EXPECT_EQ(message(create_node_unique_constraint(h(), label, "k")), want) << c.what;
    // A definition may be stored only if the check passed.
    EXPECT_EQ(definition(label, "k").has_value(), want == "ok") << c.what;
  }
}

TEST_F(ConstraintsTest, TheFirstViolatingNodeInIdOrderDecides) {
  node(Value::object({{"k", 5}}));
  node(Value::object({{"k", 7}}));
  node(Value::object({{"k", 5.0}}));
  node(Value::object({{"k", 7}}));
  // The third node is the first to repeat an earlier value (5.0 against 5). The pair of sevens is
  // completed only by the fourth node, so it is not the one reported.
  EXPECT_EQ(message(create_node_unique_constraint(h(), "L", "k")), unique_text("L", "k", "5.0"));
}

TEST_F(ConstraintsTest, AFailedCreationLeavesTheDatabaseAsBefore) {
  node(Value::object({{"a", 1}}));
  node(Value::object({{"a", 1}}));
  // The inserts have already written index entries for "a" without any constraint, so the count is
  // compared with this one and not with zero.
  size_t entries = count_prefix(s().node_prop_idx, "");
  EXPECT_EQ(message(create_node_required_constraint(h(), "L", "never_stored")),
            required_text("L", "never_stored"));
  EXPECT_FALSE(raw(s().meta, "prop_key:never_stored"));  // the new catalog id went too
  EXPECT_EQ(message(create_node_unique_constraint(h(), "L", "a")), unique_text("L", "a", "1"));
  EXPECT_FALSE(definition("L", "a"));
  EXPECT_EQ(count_prefix(s().node_prop_idx, ""), entries);
}

TEST_F(ConstraintsTest, NullsBackFilledByUniqueAndRemovedByDrop) {
  NodeId a = node(Value::object({{"k", Value()}}));
  NodeId b = node(Value::object({{"k", Value()}}));
  node(Value::object({{"k", 3}}));
  node(Value::object({{"other", 1}}));
  // A property stored as null counts as missing for the required check.
  EXPECT_EQ(message(create_node_required_constraint(h(), "L", "k")), required_text("L", "k"));

  ASSERT_EQ(message(create_node_unique_constraint(h(), "L", "k")), "ok");
  // Two nodes hold an explicit null. The node that lacks "k" altogether gets no entry.
  EXPECT_EQ(null_entries("L", "k"), 2u);
  std::string null_key =
      node_prop_index_key(*id_of("label:L"), *id_of("prop_key:k"), std::string(1, '\0'), a);
  // 4 bytes of label id, 4 of property id, 1 for the encoded null and 8 of node id make 17.
  EXPECT_EQ(null_key.size(), 17u);
  EXPECT_TRUE(raw(s().node_prop_idx, null_key));
  // The two null entries plus the one written when the value 3 was inserted.
  EXPECT_EQ(count_prefix(s().node_prop_idx, pair_prefix("L", "k")), 3u);

  // Dropping the other kind changes nothing.
  ASSERT_EQ(message(drop_node_required_constraint(h(), "L", "k")), "ok");
  EXPECT_EQ(definition("L", "k"), std::string(1, '\x01'));

  ASSERT_EQ(message(drop_node_unique_constraint(h(), "L", "k")), "ok");
  EXPECT_FALSE(definition("L", "k"));
  EXPECT_EQ(null_entries("L", "k"), 0u);
  // The automatic entry of the value 3 stays.
  EXPECT_EQ(count_prefix(s().node_prop_idx, pair_prefix("L", "k")), 1u);
  (void)b;
}

TEST_F(ConstraintsTest, CreatingTheStoredKindAgainDoesNothing) {
  NodeId a = node(Value::object({{"k", Value()}}));
  ASSERT_EQ(message(create_node_unique_constraint(h(), "L", "k")), "ok");
  std::string null_key =
      node_prop_index_key(*id_of("label:L"), *id_of("prop_key:k"), std::string(1, '\0'), a);
  // Deleting the null entry by hand leaves a mark: a second back-fill would bring it back.
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    DADAVID_TRY(t.del(s().node_prop_idx, null_key));
    return {};
  });
  ASSERT_EQ(message(create_node_unique_constraint(h(), "L", "k")), "ok");
  EXPECT_FALSE(raw(s().node_prop_idx, null_key));  // no second back-fill
}

TEST_F(ConstraintsTest, UniqueReplacesRequiredAfterItsCheck) {
  node(Value::object({{"k", 1}}));
  node(Value::object({{"k", 1}}));
  ASSERT_EQ(message(create_node_required_constraint(h(), "L", "k")), "ok");
  EXPECT_EQ(message(create_node_unique_constraint(h(), "L", "k")), unique_text("L", "k", "1"));
  // The refused change leaves the required definition in force.
  EXPECT_EQ(definition("L", "k"), std::string(1, '\x02'));

  node(Value::object({{"k", 2}}), {"M"});
  ASSERT_EQ(message(create_node_required_constraint(h(), "M", "k")), "ok");
  ASSERT_EQ(message(create_node_unique_constraint(h(), "M", "k")), "ok");
  // A pair holds one definition, so unique overwrites the required byte once its check has passed.
  EXPECT_EQ(definition("M", "k"), std::string(1, '\x01'));
}

TEST_F(ConstraintsTest, DroppingOnAnUnknownLabelAddsItToTheCatalog) {
  // The drop has nothing to remove, yet it succeeds and commits the ids it assigned to both names.
  ASSERT_EQ(message(drop_node_unique_constraint(h(), "Nobody", "nothing")), "ok");
  EXPECT_TRUE(raw(s().meta, "label:Nobody"));
  EXPECT_TRUE(raw(s().meta, "prop_key:nothing"));
}

TEST_F(ConstraintsTest, LaterWritesAreCheckedAndAFailedBatchLeavesNoTrace) {
  node(Value::object({{"email", "a@x"}}));
  ASSERT_EQ(message(create_node_unique_constraint(h(), "L", "email")), "ok");
  ASSERT_EQ(message(create_node_required_constraint(h(), "M", "name")), "ok");
  const uint64_t count_before = label_node_count(s(), "L").value();
  const auto next_id_before = raw(s().meta, "next_node_id");

  // The first two inserts are valid by themselves. DADAVID_TRY leaves the lambda at the third, and
  // the returned error undoes the whole transaction, the first two included.
  auto batch = run_write(h(), [&](lmdb::Txn& t) -> CoreResult<void> {
    DADAVID_TRY(insert_node(s(), t, {"L"}, Value::object({{"email", "b@x"}})));
    DADAVID_TRY(insert_node(s(), t, {"L"}, Value::object({{"email", "c@x"}})));
    DADAVID_TRY(insert_node(s(), t, {"L"}, Value::object({{"email", "a@x"}})));
    return {};
  });
  EXPECT_EQ(message(batch), unique_text("L", "email", "\"a@x\""));
  EXPECT_EQ(label_node_count(s(), "L").value(), count_before);
  // The id counter is rolled back too, so the failed batch uses up no node ids.
  EXPECT_EQ(raw(s().meta, "next_node_id"), next_id_before);

  auto missing = run_write(h(), [&](lmdb::Txn& t) -> CoreResult<void> {
    DADAVID_TRY(insert_node(s(), t, {"M"}, Value::object({{"name", "ok"}})));
    // An explicit null violates the required constraint on a write just as it does at creation.
    DADAVID_TRY(insert_node(s(), t, {"M"}, Value::object({{"name", Value()}})));
    return {};
  });
  EXPECT_EQ(message(missing), required_text("M", "name"));
  EXPECT_EQ(label_node_count(s(), "M").value(), 0u);
}

TEST_F(ConstraintsTest, WrappersReenterTheWriterLock) {
  // The test's own thread keeps the lock until the end, so the calls below can finish only if the
  // lock may be taken again by its owner.
  std::lock_guard held(*h().write_lock);
  EXPECT_EQ(message(create_node_unique_constraint(h(), "L", "k")), "ok");
  EXPECT_EQ(message(drop_node_unique_constraint(h(), "L", "k")), "ok");
}

TEST_F(ConstraintsTest, AListedNodeWithoutARecordFailsCreation) {
  NodeId a = node(Value::object({{"k", 1}}));
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    // Only the node record goes; the label's listing still names the node. Creation must report
    // this and not skip the node.
    DADAVID_TRY(t.del(s().nodes, node_key(a)));
    return {};
  });
  EXPECT_EQ(message(create_node_unique_constraint(h(), "L", "k")),
            "node " + std::to_string(a) + " not found");
}

}  // namespace
}  // namespace dadavid::core
