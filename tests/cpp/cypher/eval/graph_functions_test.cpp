// The functions of nodes, relationships and paths over a small stored graph:
// the id fast paths, labels and type read by id, the statement's own writes
// seen through the overlay, and storage failures reported as errors.
#include <gtest/gtest.h>

#include "core/overlay/write_overlay.h"
#include "core/store/keys.h"
#include "core/store/writes.h"
#include "core/temp_db.h"
#include "cypher/eval/eval_context.h"
#include "eval_helpers.h"

namespace dadavid::cypher::testing {
namespace {

using core::testing::TempDb;

// Calls the entity functions over a small stored graph and over entity values written as map
// literals, which may be malformed or refer to nothing stored. Ids are known only after SetUp has
// inserted the graph, so the tables hold placeholders such as {ann}, and the fixture's
// expect_cases fills them in through ids() before ev() evaluates the text. Later tests open an
// overlay scope, damage a stored record or leave out the database handle, to show where each
// answer comes from and which failures must surface.
class GraphFunctions : public TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    must_write([&](core::lmdb::Txn& t) -> core::CoreResult<void> {
      // The two labels are not in alphabetical order, so the tests can see that labels() keeps the
      // order given here.
      ann_ = DADAVID_TRY(core::insert_node(s(), t, {"Person", "Employee"},
                                           json::read_json(R"({"name":"Ann","age":30})").value()));
      bob_ = DADAVID_TRY(core::insert_node(s(), t, {}, Value::empty_object()));
      knows_ = DADAVID_TRY(core::insert_edge(s(), t, ann_, bob_, "KNOWS",
                                             json::read_json(R"({"since":2020})").value()));
      return {};
    });
    // The slots are set after the write because they copy the ids it produced. Those for 999 point
    // at nothing stored.
    row_set(row_, "n", Slot::node(ann_));
    row_set(row_, "b", Slot::node(bob_));
    row_set(row_, "r", Slot::edge(knows_));
    row_set(row_, "gone", Slot::node(999));
    row_set(row_, "gone_r", Slot::edge(999));
    // The keys are given out of order on purpose; properties() and keys() must return them sorted.
    row_set(row_, "m", Slot(json::read_json(R"({"b":1,"a":2})").value()));
  }

  std::string ev(std::string_view text) {
    return eval_over(text, row_, EvalEnv{handle_.get(), {}});
  }

  // `text` with {ann}, {bob} and {knows} replaced by the ids.
  std::string ids(std::string text) {
    // The inner loop searches again from the start after each replacement. It ends because the
    // inserted digits contain no brace and so cannot form a new placeholder. The three pairs must
    // have one type for this list to compile, so NodeId and EdgeId have to be the same type.
    for (auto [key, id] : {std::pair{"{ann}", ann_}, {"{bob}", bob_}, {"{knows}", knows_}})
      for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, std::string_view(key).size(), std::to_string(id));
    return text;
  }

  void expect_cases(const std::vector<EvalCase>& cases) {
    // Placeholders are filled in on both sides of the comparison, while a failure prints the
    // expression with its placeholders still in place.
    for (const auto& c : cases)
      EXPECT_EQ(ev(ids(std::string(c.expr))), ids(std::string(c.expected))) << c.expr;
  }

  core::NodeId ann_ = 0, bob_ = 0;
  core::EdgeId knows_ = 0;
  Row row_;
};

// This is a template, not finished JSON: {ann} must pass through ids() before it is compared.
constexpr std::string_view kAnnValue =
    R"({"__type__":"__Node__","id":{ann},"properties":{"age":30,"name":"Ann"}})";

TEST_F(GraphFunctions, Id) {
  // The id is taken from the argument itself, so an entity value answers 5 whether or not such an
  // entity is stored. Only a non-negative integer counts: 5.0 and -1 give null. Arguments that are
  // no entity, a path included, also give null and not a TypeError.
  expect_cases({
      {"id(n)", "{ann}"},
      {"id(r)", "{knows}"},
      // A bound id answers without any read, even for a node that is gone.
      {"id(gone)", "999"},
      {"id(`__path__`(n, r, b))", "null"},
      {"id(5)", "null"},
      {"id('x')", "null"},
      {"id(null)", "null"},
      {"id({__type__: '__Node__', id: 5})", "5"},
      {"id({__type__: '__Edge__', id: 5, x: 1})", "5"},
      {"id({__type__: '__Node__', id: 5.0})", "null"},
      {"id({__type__: '__Node__', id: -1})", "null"},
      {"id()", "error: id() requires exactly 1 argument"},
  });
}

TEST_F(GraphFunctions, LabelsAndType) {
  // Three failures are kept apart: an argument of the wrong kind is a TypeError, an entity value
  // without a usable id is malformed, and a well-formed id with no record is not found.
  // labels(gone) is therefore an error, although the label test gone:Person is merely false for
  // such a node.
  expect_cases({
      {"labels(n)", R"(["Person","Employee"])"},
      {"labels(b)", "[]"},
      {"labels(null)", "null"},
      {"labels(r)", "error: TypeError: labels() requires a node argument"},
      {"labels(m)", "error: TypeError: labels() requires a node argument"},
      {"labels({__type__: '__Node__'})", "error: labels(): malformed node value"},
      {"labels({__type__: '__Node__', id: 1.0})", "error: labels(): malformed node value"},
      {"labels({__type__: '__Node__', id: {ann}})", R"(["Person","Employee"])"},
      {"labels({__type__: '__Node__', id: 999})", "error: node not found: 999"},
      {"labels(gone)", "error: node not found: 999"},
      {"labels()", "error: labels() requires exactly 1 argument"},
      {"type(r)", R"("KNOWS")"},
      {"type(null)", "null"},
      {"type(n)", "error: TypeError: type() requires a relationship argument"},
      {"type({__type__: '__Edge__', id: 'x'})", "error: type(): malformed relationship value"},
      {"type({__type__: '__Edge__', id: 999})", "error: edge not found: 999"},
      {"type(r, r)", "error: type() requires exactly 1 argument"},
  });
}

TEST_F(GraphFunctions, PropertiesAndKeys) {
  // A node or relationship value without a properties map counts as having none, and its id and
  // tag are not listed as keys. A map tagged Date is no entity, so its "__type__" does appear. The
  // two functions differ on scalars: keys(42) is an empty list, while properties(5) is a
  // TypeError.
  expect_cases({
      {"properties(n)", R"({"age":30,"name":"Ann"})"},
      {"properties(b)", "{}"},
      {"properties(r)", R"({"since":2020})"},
      {"properties(m)", R"({"a":2,"b":1})"},
      {"properties({__type__: '__Node__', id: 1})", "{}"},
      {"properties({__type__: 'Date', __str__: 'x'})", R"({"__str__":"x","__type__":"Date"})"},
      {"properties(null)", "null"},
      {"properties(gone)", "error: node not found: 999"},
      {"properties(gone_r)", "error: edge not found: 999"},
      {"properties(`__path__`(n, r, b))",
       "error: TypeError: properties() requires a node, relationship, or map"},
      {"properties(5)", "error: TypeError: properties() requires a node, relationship, or map"},
      {"properties([1])", "error: TypeError: properties() requires a node, relationship, or map"},
      {"keys(n)", R"(["age","name"])"},
      {"keys(r)", R"(["since"])"},
      {"keys(b)", "[]"},
      {"keys(m)", R"(["a","b"])"},
      {"keys({b: 1, a: 2, B: 3})", R"(["B","a","b"])"},
      {"keys({__type__: '__Edge__', id: 1})", "[]"},
      {"keys({__type__: 'Date', __str__: 'x'})", R"(["__str__","__type__"])"},
      {"keys(42)", "[]"},
      {"keys('x')", "[]"},
      {"keys(null)", "null"},
      {"keys(gone)", "error: node not found: 999"},
      {"keys()", "error: keys() requires exactly 1 argument"},
  });
}

TEST_F(GraphFunctions, RelationshipEnds) {
  // An edge value supplies the end's id from its own startNode or endNode field, and the node is
  // then loaded by that id; an edge value without the field is a TypeError. The messages write the
  // function name in lower case, whatever the spelling of the call.
  expect_cases({
      {"startNode(r)", std::string(kAnnValue)},
      {"STARTNODE(r)", std::string(kAnnValue)},
      {"endNode(r)", R"({"__type__":"__Node__","id":{bob},"properties":{}})"},
      {"startNode({__type__: '__Edge__', id: 1, startNode: {ann}, endNode: 7})",
       std::string(kAnnValue)},
      {"endNode({__type__: '__Edge__', id: 1, startNode: 1, endNode: 999})",
       "error: node not found: 999"},
      {"startNode(gone_r)", "error: edge not found: 999"},
      {"startNode(null)", "null"},
      {"startNode(n)", "error: TypeError: startnode() requires a relationship argument"},
      {"endNode({__type__: '__Edge__', id: 1})",
       "error: TypeError: endnode() requires a relationship argument"},
      {"startNode(r, r)", "error: startnode() requires exactly 1 argument"},
  });
}

TEST_F(GraphFunctions, Paths) {
  // The path is built by the evaluator and bound as an ordinary row value. The arguments alternate
  // between node and relationship, beginning with a node.
  row_set(row_, "p",
          Slot(*eval_expr_row(EvalEnv{handle_.get(), {}}, row_,
                              *parse_expression("`__path__`(n, r, b)").value())));
  // A single node is the shortest path built here: it has no relationship, so its length is 0.
  row_set(row_, "single",
          Slot(*eval_expr_row(EvalEnv{handle_.get(), {}}, row_,
                              *parse_expression("`__path__`(n)").value())));
  // length() counts relationships, not nodes. The path builder sorts its arguments by position and
  // does not check their kinds: in (1, null, 'x') the first and third become nodes and the null
  // stays as the relationship. Only when there is no non-null argument is the whole path null.
  // length() accepts neither text nor lists.
  expect_cases({
      {"length(p)", "1"},
      {"length(single)", "0"},
      {"[x IN nodes(p) | id(x)]", "[{ann},{bob}]"},
      {"[x IN relationships(p) | type(x)]", R"(["KNOWS"])"},
      {"size(rels(p))", "1"},
      {"nodes(single)", "[" + std::string(kAnnValue) + "]"},
      {"`__path__`(null, null, null)", "null"},
      {"`__path__`()", "null"},
      {"`__path__`(1, null, 'x')",
       R"({"__type__":"__Path__","nodes":[1,"x"],"relationships":[null]})"},
      {"nodes(null)", "null"},
      {"length(null)", "null"},
      {"nodes(5)", "error: TypeError: nodes() requires a path argument"},
      {"rels(5)", "error: TypeError: rels() requires a path argument"},
      {"RELATIONSHIPS(n)", "error: TypeError: relationships() requires a path argument"},
      {"length('abc')", "error: TypeError: length() requires a path argument"},
      {"length([1, 2])", "error: TypeError: length() requires a path argument"},
      {"rels()", "error: rels() requires exactly 1 argument"},
  });
}

TEST_F(GraphFunctions, StatementSeesItsOwnWrites) {
  // The overlay lasts as long as this object, so it has to stay open until the table below has
  // been evaluated.
  core::WriteOverlayScope scope;
  // Ids 500 and 600 exist only in the overlay; a read that went straight to storage would report
  // them as not found.
  core::cache_node_labels(500, {"New", "Fresh"}, json::read_json(R"({"z":1,"a":2})").value());
  core::cache_edge_type(600, 500, ann_, "MADE", json::read_json(R"({"w":1})").value());
  // This node is also stored, with the extra label Employee and the property age. The entry
  // replaces both labels and properties, so neither may appear in the results.
  core::cache_node_labels(ann_, {"Person"}, json::read_json(R"({"name":"Ann2"})").value());
  row_set(row_, "fresh", Slot::node(500));
  row_set(row_, "made", Slot::edge(600));
  expect_cases({
      {"labels(fresh)", R"(["New","Fresh"])"},
      {"labels({__type__: '__Node__', id: 500})", R"(["New","Fresh"])"},
      {"keys(fresh)", R"(["a","z"])"},
      {"properties(fresh)", R"({"a":2,"z":1})"},
      {"type(made)", R"("MADE")"},
      {"properties(made)", R"({"w":1})"},
      {"id(startNode(made))", "500"},
      {"endNode(made)", R"({"__type__":"__Node__","id":{ann},"properties":{"name":"Ann2"}})"},
      {"labels(n)", R"(["Person"])"},
      {"keys(n)", R"(["name"])"},
  });
}

TEST_F(GraphFunctions, StorageFailuresAreErrors) {
  // A node record that does not decode: every read of it fails, none
  // answers null or an empty list.
  put_raw(s().nodes, core::node_key(ann_), std::string("\xc1", 1));
  // startNode(r) belongs here although the relationship's own record is intact, because building
  // its result loads the damaged node.
  for (std::string_view e : {"labels({__type__: '__Node__', id: {ann}})", "properties(n)",
                             "keys(n)", "startNode(r)", "n:Person"}) {
    std::string got = ev(ids(std::string(e)));
    EXPECT_TRUE(got.starts_with("error: decode")) << e << " gave " << got;
  }
}

TEST_F(GraphFunctions, NoDatabaseIsAnError) {
  Row row;
  // The slot holds a bare id, so whatever needs more than that id has to go to the database.
  row_set(row, "n", Slot::node(1));
  // Without a handle the evaluator returns an error text and does not dereference an absent
  // database.
  EXPECT_EQ(eval_over("labels({__type__: '__Node__', id: 1})", row, EvalEnv{}),
            "error: storage: no database handle for this evaluation");
  EXPECT_EQ(eval_over("keys(n)", row, EvalEnv{}),
            "error: storage: no database handle for this evaluation");
  // The id is already in the slot, so this call succeeds without a handle, which shows that it
  // performs no read.
  EXPECT_EQ(eval_over("id(n)", row, EvalEnv{}), "1");
}

}  // namespace
}  // namespace dadavid::cypher::testing
