// Node and edge creation and deletion, labels, and the stored structures they
// keep consistent: records, label/type keys, adjacency, counts.
#include "core/store/writes.h"

#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;

// Runs node, edge and label writes against a temporary LMDB store and reads the results back,
// through the read functions or, where stored entries matter, as raw keys and entry counts. The
// node and edge helpers make one insert per write call and return the new id, so a test can build
// its graph step by step. Both expect the insert to succeed; tests of failing inserts call write
// directly. State carries over between the calls of a test, and several checks rely on ids being
// handed out from 0 upwards.
class WritesTest : public testing::TempDb {
 protected:
  NodeId node(std::vector<std::string> labels, Value props = Value::empty_object()) {
    auto id = write([&](lmdb::Txn& t) { return insert_node(s(), t, labels, props); });
    EXPECT_TRUE(id.ok()) << id.error().message();
    return *id;
  }
  EdgeId edge(NodeId a, NodeId b, std::string type, Value props = Value::empty_object()) {
    auto id = write([&](lmdb::Txn& t) { return insert_edge(s(), t, a, b, type, props); });
    EXPECT_TRUE(id.ok()) << id.error().message();
    return *id;
  }
  uint64_t label_count(const std::string& name) { return label_node_count(s(), name).value(); }
  // Resolves the name to its id and reads the count in one read transaction. A name that was never
  // registered counts as 0 instead of failing.
  uint64_t type_count(const std::string& name) {
    lmdb::Txn r = begin_read(s()).value();
    auto id = get_type_id(s(), r, name).value();
    return id ? read_type_count(s(), r, *id).value() : 0;
  }
};

// The first occurrence fixes a label's position, so {A, B, A} is stored as {A, B}, and the repeat
// must not raise A's count to 2.
TEST_F(WritesTest, InsertNodeCollapsesDuplicateLabelsInOrder) {
  NodeId n = node({"A", "B", "A"});
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(node_label_names(s(), n).value(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(label_count("A"), 1u);
  EXPECT_EQ(label_count("B"), 1u);
  EXPECT_EQ(nodes_with_label(s(), "A").value(), std::vector<NodeId>{0});
  EXPECT_EQ(node({}), 1u);
}

TEST_F(WritesTest, UnlabelledNodeTouchesNoIndexOrCatalog) {
  NodeId n = node({}, Value::object({{"k", 1}}));
  // An empty prefix matches every key, so this counts the whole table.
  EXPECT_EQ(count_prefix(s().label_idx, ""), 0u);
  EXPECT_EQ(count_prefix(s().node_prop_idx, ""), 0u);
  // The node does have a property k, yet its name gets no catalog entry because the node has no
  // label.
  EXPECT_FALSE(raw(s().meta, "prop_key:k"));
  EXPECT_TRUE(load_node_record(s(), n).value().has_value());
  // The stored record of an unlabelled, empty node.
  NodeId e = node({});
  EXPECT_EQ(raw(s().nodes, node_key(e)), testing::bytes({0x92, 0x90, 0x91, 0xcc, 0x80}));
}

TEST_F(WritesTest, InsertEdgeReportsTheMissingSourceFirst) {
  // Neither 7 nor 8 exists, so the message shows which endpoint is checked first. Below, the
  // source exists and the target is the one reported.
  auto r =
      write([&](lmdb::Txn& t) { return insert_edge(s(), t, 7, 8, "T", Value::empty_object()); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "node 7 not found");
  NodeId a = node({});
  r = write([&](lmdb::Txn& t) { return insert_edge(s(), t, a, 9, "T", Value::empty_object()); });
  EXPECT_EQ(r.error().message(), "node 9 not found");
  EXPECT_FALSE(raw(s().meta, "next_edge_id"));  // aborted with the transaction
}

TEST_F(WritesTest, EdgeWritesBothAdjacencyEntriesAndRemovalReturnsEndpoints) {
  NodeId a = node({}), b = node({});
  EdgeId e = edge(a, b, "KNOWS");
  auto out = outgoing_adj_entries(s(), a).value();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].neighbour, b);
  EXPECT_EQ(out[0].edge_id, e);
  EXPECT_EQ(incoming_adj_entries(s(), b).value()[0].neighbour, a);
  EXPECT_EQ(type_count("KNOWS"), 1u);

  auto removed = write([&](lmdb::Txn& t) { return remove_edge(s(), t, e); });
  EXPECT_EQ(*removed, (std::pair<NodeId, NodeId>{a, b}));
  EXPECT_TRUE(outgoing_adj_entries(s(), a).value().empty());
  EXPECT_TRUE(incoming_adj_entries(s(), b).value().empty());
  EXPECT_EQ(type_count("KNOWS"), 0u);
  // Removing an edge a second time still succeeds but yields no endpoints, which is how a caller
  // can tell that nothing was there.
  auto again = write([&](lmdb::Txn& t) { return remove_edge(s(), t, e); });
  EXPECT_FALSE(again->has_value());
}

TEST_F(WritesTest, DuplicatesSortBytewiseSoType256PrecedesType1) {
  // Make type ids 0..256 exist so that one edge can carry type 256.
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    // Ids follow the order of creation from 0, so the number in each name equals its type id.
    for (int i = 0; i <= 256; ++i)
      DADAVID_TRY(get_or_create_type_id(s(), t, "T" + std::to_string(i)));
    return {};
  });
  NodeId a = node({}), b = node({});
  edge(a, b, "T1");
  edge(a, b, "T256");
  auto out = outgoing_adj_entries(s(), a).value();
  ASSERT_EQ(out.size(), 2u);
  // Type ids are compared low byte first: 256 begins with 00 01 and 1 with 01 00, so 256 leads
  // although its edge was inserted second.
  EXPECT_EQ(out[0].edge_type, 256u);
  EXPECT_EQ(out[1].edge_type, 1u);
}

TEST_F(WritesTest, RemoveNodeTakesItsEdgesAndSelfLoopOnce) {
  NodeId a = node({"P"}), b = node({"P"}), c = node({});
  edge(a, a, "SELF");
  edge(a, b, "R");
  edge(c, a, "R");
  edge(b, c, "R");  // not incident to a
  // Three of the four edges touch a. The self-loop is both outgoing and incoming for a, so it must
  // be taken off the SELF count only once.
  must_write([&](lmdb::Txn& t) { return remove_node(s(), t, a); });

  EXPECT_FALSE(load_node_record(s(), a).value());
  EXPECT_EQ(type_count("SELF"), 0u);
  // R had three edges; a to b and c to a go, and b to c stays.
  EXPECT_EQ(type_count("R"), 1u);
  EXPECT_EQ(label_count("P"), 1u);
  EXPECT_EQ(nodes_with_label(s(), "P").value(), std::vector<NodeId>{b});
  // No entry of a's edges remains under any neighbour.
  EXPECT_TRUE(incoming_adj_entries(s(), b).value().empty());
  auto c_out = outgoing_adj_entries(s(), c).value();
  EXPECT_TRUE(c_out.empty());
  EXPECT_EQ(outgoing_adj_entries(s(), b).value().size(), 1u);
  EXPECT_EQ(count_prefix(s().edges, ""), 1u);
  // The type index loses its entries along with the edge records, leaving one for b to c.
  EXPECT_EQ(count_prefix(s().type_idx, ""), 1u);
  // Removing it again is no error.
  EXPECT_TRUE(write([&](lmdb::Txn& t) { return remove_node(s(), t, a); }).ok());
}

TEST_F(WritesTest, LabelChanges) {
  NodeId n = node({"A"});
  EXPECT_TRUE(write([&](lmdb::Txn& t) { return add_label_to_node(s(), t, n, "B"); }).ok());
  // The node already has A, so this succeeds without changing the label order or counting the node
  // twice.
  EXPECT_TRUE(write([&](lmdb::Txn& t) { return add_label_to_node(s(), t, n, "A"); }).ok());
  EXPECT_EQ(node_label_names(s(), n).value(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(label_count("A"), 1u);

  auto missing = write([&](lmdb::Txn& t) { return add_label_to_node(s(), t, 99, "A"); });
  EXPECT_EQ(missing.error().message(), "node 99 not found");

  // Removing an unknown label, one the node lacks, or from a missing node:
  // success, nothing written, nothing created.
  for (auto [id, label] : {std::pair<NodeId, std::string>{n, "Nope"}, {99, "A"}}) {
    EXPECT_TRUE(
        write([&](lmdb::Txn& t) { return remove_label_from_node(s(), t, id, label); }).ok());
  }
  EXPECT_FALSE(raw(s().meta, "label:Nope"));
  // Removing a label the node does have must update three places together: the node's record, the
  // label's count and the label index.
  EXPECT_TRUE(write([&](lmdb::Txn& t) { return remove_label_from_node(s(), t, n, "A"); }).ok());
  EXPECT_EQ(node_label_names(s(), n).value(), std::vector<std::string>{"B"});
  EXPECT_EQ(label_count("A"), 0u);
  EXPECT_TRUE(nodes_with_label(s(), "A").value().empty());
}

TEST_F(WritesTest, ReadsOfAbsentThingsAreEmpty) {
  // Absence is a successful but empty result in these reads, not an error.
  EXPECT_FALSE(load_node_record(s(), 42).value());
  EXPECT_FALSE(load_edge_record(s(), 42).value());
  EXPECT_TRUE(node_label_names(s(), 42).value().empty());
  EXPECT_TRUE(nodes_with_label(s(), "Nope").value().empty());
  EXPECT_EQ(label_node_count(s(), "Nope").value(), 0u);
  EXPECT_TRUE(outgoing_adj_entries(s(), 42).value().empty());
  EXPECT_TRUE(scan_node_props(s()).value().empty());
}

TEST_F(WritesTest, FilterKeepsInputOrderAndRepeats) {
  // The ids are 0 to 3; the two unlabelled nodes only take up the low ones.
  NodeId n0 = node({}), n1 = node({}), n2 = node({"L"}), n3 = node({"L"});
  (void)n0;
  (void)n1;
  // Each input id is tested on its own, not as a set: {3, 2, 3, 9} gives {3, 2, 3}, and 9, which
  // was never created, is dropped without an error.
  EXPECT_EQ(filter_nodes_by_label(s(), {n3, n2, n3, 9}, "L").value(),
            (std::vector<NodeId>{n3, n2, n3}));
  EXPECT_TRUE(filter_nodes_by_label(s(), {n2}, "Other").value().empty());
}

TEST_F(WritesTest, ScanNodePropsListsEveryNodeInIdOrder) {
  node({}, Value::object({{"x", 1}}));
  node({"A"});
  auto all = scan_node_props(s()).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, 0u);
  EXPECT_EQ(*all[0].second.find("x"), Value(1));
  // A node without properties is still listed, with an empty object, so the result has an entry
  // for each node.
  EXPECT_TRUE(all[1].second.is_object());
  EXPECT_EQ(all[1].second.size(), 0u);
}

TEST_F(WritesTest, CorruptStoredSizesFailWithFixedTexts) {
  NodeId n = node({"L"});
  // One byte short of the 20 that an adjacency value must have.
  put_raw(s().out_adj, node_key(n), std::string(19, 'x'));
  EXPECT_EQ(outgoing_adj_entries(s(), n).error().message(),
            "corrupt storage: AdjEntry value is not exactly 20 bytes");
  lmdb::Txn r = begin_read(s()).value();
  auto label = *get_label_id(s(), r, "L").value();
  // The label id is already copied out, so the read can end here; LMDB expects a thread to hold
  // one transaction at a time, and the calls below need their own.
  r.abort();
  // The key keeps L's prefix, so the lookup for L reaches it, but three bytes stand where the node
  // id belongs. The valid entry for n does not save the call: one bad key fails the whole read.
  put_raw(s().label_idx, label_prefix(label) + "abc", "");
  EXPECT_EQ(nodes_with_label(s(), "L").error().message(),
            "corrupt storage: label_idx key has wrong length");
}

}  // namespace
}  // namespace dadavid::core
