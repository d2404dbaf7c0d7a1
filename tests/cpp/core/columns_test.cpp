// Property columns: kind choice and conversions, building and updating from
// the records, the cache's noted ids, the refresh protocol, the direct-read
// thresholds and the property reads and gathers.
#include <atomic>
#include <future>
#include <thread>

#include "core/columns/column_build.h"
#include "core/columns/column_reads.h"
#include "core/columns/property_columns.h"
#include "core/columns/property_columns_cache.h"
#include "core/columns/text_match.h"
#include "core/store/keys.h"
#include "core/store/props_update.h"
#include "core/store/writes.h"
#include "json/writer.h"
#include "temp_db.h"

namespace dadavid::core {
namespace {

using json::Value;
using Cells = std::vector<std::optional<Value>>;

// The order must match the alternatives of PropertyColumn, because kind_of casts the variant's
// index straight to this enum. Reordering either one makes the kind checks below compare the wrong
// kinds.
enum class K { Int, Float, Bool, Str, Mixed };

K kind_of(const PropertyColumn& c) {
  return static_cast<K>(c.index());
}

// Reads the cells through column_value_at, so an empty optional here means an absent cell, which
// is not the same as a cell that reads as JSON null.
Cells read_all(const PropertyColumn& c) {
  Cells out;
  for (uint32_t r = 0; r < column_rows(c); ++r) out.push_back(column_value_at(c, r));
  return out;
}

// Cell equality that tells integers from floats, as the columns must.
void expect_cells(const Cells& got, const Cells& want) {
  // The sizes are checked before the loop indexes both vectors. A failed ASSERT returns from this
  // helper alone, so the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].has_value(), want[i].has_value()) << "row " << i;
    if (got[i]) {
      EXPECT_EQ(got[i]->kind(), want[i]->kind()) << "row " << i;
      EXPECT_TRUE(*got[i] == *want[i]) << "row " << i;
    }
  }
}

// The largest unsigned 64-bit integer, well above the int64_t range, used as an integer that an
// Int column cannot hold.
constexpr uint64_t kU64Max = 18446744073709551615ULL;

TEST(ColumnKind, ChosenFromTheValuesWithoutWidening) {
  struct Case {
    const char* what;
    Cells values;
    K kind;
  };
  // Nulls and gaps have no say in the kind, and one value that does not fit makes the whole column
  // Mixed: {1, 2.5} is not widened to floats. With no real value at all the result is Mixed too.
  const std::vector<Case> cases = {
      {"integers", {Value(1), std::nullopt, Value(-5)}, K::Int},
      {"floats", {Value(1.5), Value()}, K::Float},
      {"booleans", {Value(true), Value(false)}, K::Bool},
      {"texts", {Value("a"), Value("b"), Value("a")}, K::Str},
      {"integer then float", {Value(1), Value(2.5)}, K::Mixed},
      {"an integer above i64", {Value(1), Value(kU64Max)}, K::Mixed},
      {"i64 max still fits", {Value(uint64_t{9223372036854775807ULL})}, K::Int},
      {"null everywhere", {Value(), std::nullopt}, K::Mixed},
      {"an array", {Value::array({1})}, K::Mixed},
  };
  for (const Case& c : cases) {
    PropertyColumn col = build_column_from_values(c.values);
    EXPECT_EQ(kind_of(col), c.kind) << c.what;
    Cells want = c.values;
    // A column does not keep an explicit null apart from a missing value: {1.5, null} reads back
    // as {1.5, absent}. The expected cells are adjusted to match.
    for (auto& v : want)
      if (v && v->is_null()) v.reset();
    expect_cells(read_all(col), want);
  }
}

TEST(ColumnKind, StrColumnCodesFollowFirstAppearance) {
  PropertyColumn col = build_column_from_values({Value("b"), std::nullopt, Value("a"), Value("b")});
  const auto& s = std::get<StrColumn>(col);
  // "b" is met first and takes code 0, "a" takes 1, and the second "b" reuses 0. The gap is marked
  // by kAbsent in the codes and adds nothing to the dictionary.
  EXPECT_EQ(s.dictionary, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(s.codes, (std::vector<uint32_t>{0, StrColumn::kAbsent, 1, 0}));
}

TEST(ColumnSet, ValuesThatDoNotFitConvertTheColumnToMixed) {
  struct Case {
    const char* what;
    Cells initial;
    uint32_t row;
    Value value;
    K kind;
    Cells after;
  };
  // A conversion to Mixed must carry the other cells over unchanged, so 1 and 2 stay integers when
  // 3.5 arrives. Writing null empties the cell and leaves the kind alone.
  const std::vector<Case> cases = {
      {"float into ints",
       {Value(1), Value(2), std::nullopt},
       2,
       Value(3.5),
       K::Mixed,
       {Value(1), Value(2), Value(3.5)}},
      {"int into floats", {Value(0.5)}, 0, Value(7), K::Mixed, {Value(7)}},
      {"text into bools",
       {Value(true), Value(false)},
       1,
       Value("x"),
       K::Mixed,
       {Value(true), Value("x")}},
      {"bool into texts",
       {Value("a"), Value("b")},
       0,
       Value(false),
       K::Mixed,
       {Value(false), Value("b")}},
      {"large u64 into ints", {Value(1)}, 0, Value(kU64Max), K::Mixed, {Value(kU64Max)}},
      {"fitting int stays", {Value(1), Value(2)}, 0, Value(-9), K::Int, {Value(-9), Value(2)}},
      {"null clears, kind kept",
       {Value(1), Value(2)},
       1,
       Value(),
       K::Int,
       {Value(1), std::nullopt}},
      {"null clears a text", {Value("a")}, 0, Value(), K::Str, {std::nullopt}},
      {"mixed takes anything",
       {Value(1), Value("a")},
       0,
       Value::array({1}),
       K::Mixed,
       {Value::array({1}), Value("a")}},
  };
  for (const Case& c : cases) {
    PropertyColumn col = build_column_from_values(c.initial);
    column_set(col, c.row, c.value);
    EXPECT_EQ(kind_of(col), c.kind) << c.what;
    expect_cells(read_all(col), c.after);
  }
}

TEST(ColumnSet, OverwrittenTextKeepsItsCode) {
  PropertyColumn col = build_column_from_values({Value("old")});
  column_set(col, 0, Value("new"));
  auto& s = std::get<StrColumn>(col);
  // Overwriting a text does not remove it from the dictionary. "old" keeps code 0 with no row
  // using it, so a dictionary may hold texts that no cell has, and existing codes are not
  // renumbered.
  EXPECT_EQ(s.dictionary, (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(s.codes[0], 1u);
  // Interning a known text returns its existing code, here 0, and a new one is appended at the
  // dictionary's size, here 2. The dictionary and code_of are passed together because they must
  // stay in step.
  EXPECT_EQ(intern_dict_string(s.dictionary, s.code_of, "old"), 0u);
  EXPECT_EQ(intern_dict_string(s.dictionary, s.code_of, "third"), 2u);
}

TEST(ColumnRead, NonFiniteFloatsReadAsNull) {
  PropertyColumn col = build_column_from_values({Value(1.0)});
  // Infinity is a float, so the column keeps its kind and the cell counts as present. JSON has no
  // such number, so reading the cell gives a null value, not an empty optional.
  column_set(col, 0, Value(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(kind_of(col), K::Float);
  auto v = column_value_at(col, 0);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is_null());
}

TEST(ColumnResize, GrowsWithAbsentCellsAndKeepsTheKind) {
  // One starting cell for each kind; the array stands for Mixed.
  for (Cells init : {Cells{Value(1)}, Cells{Value(1.5)}, Cells{Value(true)}, Cells{Value("a")},
                     Cells{Value::array({})}}) {
    PropertyColumn col = build_column_from_values(init);
    K before = kind_of(col);
    resize_column(col, 3);
    EXPECT_EQ(kind_of(col), before);
    EXPECT_EQ(column_rows(col), 3u);
    EXPECT_FALSE(column_value_at(col, 2));
    // Shrinking back to one row must drop the added rows from the end and leave the first cell as
    // it was.
    resize_column(col, 1);
    EXPECT_TRUE(column_value_at(col, 0));
  }
}

TEST(BuildColumns, RowsAndColumnsFromRecords) {
  EXPECT_TRUE(build_property_columns({}).row_ids.empty());
  EXPECT_TRUE(build_property_columns({}).columns.empty());

  std::vector<PropsRecord> records = {
      {7, Value::object({{"a", 1}, {"b", "x"}})},
      {3, Value("not an object")},
      {9, Value::object({{"a", 2.5}, {"c", Value()}})},
  };
  PropertyColumns set = build_property_columns(records);
  // Rows follow the order of the records, not of the ids: 7, 3 and 9 become rows 0, 1 and 2.
  // Record 3 gets a row although its properties are not an object; its cells stay absent.
  EXPECT_EQ(set.row_ids, (std::vector<uint64_t>{7, 3, 9}));
  EXPECT_EQ(set.find_row(3), 1u);
  // "c" occurs with a null alone and still gets a column, which is Mixed because no value decides
  // its kind.
  ASSERT_EQ(set.columns.size(), 3u);
  expect_cells(read_all(*set.find_column("a")), {Value(1), std::nullopt, Value(2.5)});
  EXPECT_EQ(kind_of(*set.find_column("b")), K::Str);
  EXPECT_EQ(kind_of(*set.find_column("c")), K::Mixed);

  PropertyColumns filtered = build_property_columns(records, std::string("b"));
  // The filter limits the columns, not the rows. Records without "b" keep their rows, so an id
  // that exists can still be told from a missing one.
  EXPECT_EQ(filtered.row_ids.size(), 3u);
  ASSERT_EQ(filtered.columns.size(), 1u);
  EXPECT_TRUE(filtered.find_column("b"));
}

// The noted-id bookkeeping, without storage.
TEST(ColumnsCache, IdsNotedBeforeAnyBuildAreNotCollected) {
  PropertyColumnsCache cache(PropertyColumnsCache::Space::Edges);
  // A new cache already owes a full build, which reads all records anyway, so noting ids here
  // would only use memory.
  for (uint64_t i = 0; i < 10000; ++i) cache.note_changed_id(i);
  cache.note_changed_ids({1, 2, 3});
  EXPECT_EQ(cache.pending_count(), 0u);

  // Once a build has taken the pending state, ids are kept for the next pass.
  {
    // Takes the pending state under the exclusive lock, as a build would, but builds nothing. From
    // here on the cache behaves as if a build had picked up everything so far.
    std::unique_lock lock(cache.current_lock());
    cache.take_pending();
  }
  cache.note_changed_ids({4, 5, 4});
  // Ids are appended as they come: the repeated 4 counts twice, giving 3.
  EXPECT_EQ(cache.pending_count(), 3u);

  // Asking for a rebuild also drops the three ids already noted, since the rebuild covers them.
  cache.invalidate_all();
  EXPECT_EQ(cache.pending_count(), 0u);
  cache.note_changed_id(6);
  EXPECT_EQ(cache.pending_count(), 0u);  // a rebuild makes the id moot
}

TEST(ColumnsCache, NotingNeverWaitsForTheColumnsLock) {
  PropertyColumnsCache cache(PropertyColumnsCache::Space::Nodes);
  std::unique_lock held(cache.current_lock());  // a build in progress
  // Without this the cache would still owe its first build and discard the ids, and the calls
  // below would not exercise the path that stores them.
  cache.take_pending();
  auto noted = std::async(std::launch::async, [&] {
    cache.note_changed_ids({1, 2});
    cache.note_changed_id(3);
    cache.invalidate_all();
  });
  // If noting needed the lock held above, the task could not finish and this wait would time out
  // after five seconds.
  EXPECT_EQ(noted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

class ColumnsDbTest : public testing::TempDb {
 protected:
  // The insertion is not noted in the cache. Once the columns are built, a test must call
  // note_changed_id itself or the new row stays unseen.
  NodeId node(Value props, std::vector<std::string> labels = {"N"}) {
    return write([&](lmdb::Txn& t) { return insert_node(s(), t, labels, props); }).value();
  }
  // As with node(), the caller has to note the new edge if the edge columns are already built.
  EdgeId edge(NodeId a, NodeId b, Value props) {
    return write([&](lmdb::Txn& t) { return insert_edge(s(), t, a, b, "R", props); }).value();
  }
  // The commit comes before the note. In the other order a refresh in between could take the id,
  // read the old record and leave the columns stale.
  void set_props(NodeId n, Value props) {
    must_write([&](lmdb::Txn& t) { return replace_node_props(s(), t, n, props); });
    nodes.note_changed_id(n);
  }
  // Deletion asks for a rebuild instead of noting the id, because an update keeps the row of a
  // deleted node and a rebuild drops it.
  void delete_node(NodeId n) {
    must_write([&](lmdb::Txn& t) { return remove_node(s(), t, n); });
    nodes.invalidate_all();
    edges.invalidate_all();
  }
  // Tells whether a version exists, not whether it is up to date: changes may still be pending.
  // The shared lock guards the look at current().
  bool built(PropertyColumnsCache& c) {
    std::shared_lock lock(c.current_lock());
    return c.current() != nullptr;
  }
  // Builds the node columns by a reader that reads nothing.
  void materialize() {
    // The work happens before the reader is called: with_current_columns builds the columns if
    // needed, or applies what is pending, and then passes them on.
    ASSERT_TRUE(with_current_columns(s(), nodes, [](const PropertyColumns&) -> CoreResult<void> {
                  return {};
                }).ok());
  }
  // Needs built columns, and takes no lock, so it suits tests that use the cache from one thread.
  // Fetch it again after a rebuild rather than keep the reference.
  const PropertyColumns& node_set() { return *nodes.current(); }
  // An empty optional means the node does not exist; a node without the property gives a JSON
  // null. Storage errors are not expected here, as value() unwraps the result.
  std::optional<Value> prop(NodeId n, const char* name) {
    return get_node_property(s(), nodes, n, name).value();
  }

  // Nodes and edges have separate caches, each with its own pending changes. Googletest makes a
  // new fixture object for each test, so both start unbuilt.
  PropertyColumnsCache nodes{PropertyColumnsCache::Space::Nodes};
  PropertyColumnsCache edges{PropertyColumnsCache::Space::Edges};
};

TEST_F(ColumnsDbTest, UpdatesReReadOnlyTheNotedIds) {
  NodeId a = node(Value::object({{"x", 1}, {"y", "keep"}}));
  NodeId b = node(Value::object({{"x", 2}}));
  materialize();
  EXPECT_EQ(kind_of(*node_set().find_column("x")), K::Int);

  set_props(a, Value::object({{"x", 3}, {"z", 10}}));  // drops y, adds z
  NodeId c = node(Value::object({{"x", 4}}));
  nodes.note_changed_id(c);
  materialize();
  const PropertyColumns& set = node_set();
  // The known ids keep their rows and the new one is appended, so c becomes row 2.
  EXPECT_EQ(set.row_ids, (std::vector<uint64_t>{a, b, c}));
  expect_cells(read_all(*set.find_column("x")), {Value(3), Value(2), Value(4)});
  // The update has to clear the cell of a property that the new record lacks. The column itself
  // stays, with no value left in it.
  expect_cells(read_all(*set.find_column("y")), {std::nullopt, std::nullopt, std::nullopt});
  // First met in an update: Mixed, whatever its values...
  EXPECT_EQ(kind_of(*set.find_column("z")), K::Mixed);
  expect_cells(read_all(*set.find_column("z")), {Value(10), std::nullopt, std::nullopt});
  // ...until the next full build.
  nodes.invalidate_all();
  materialize();
  // The set is fetched anew because the rebuild may have replaced the one that the reference above
  // points to.
  EXPECT_EQ(kind_of(*node_set().find_column("z")), K::Int);
}

TEST_F(ColumnsDbTest, UpdatingADeletedNodeKeepsItsRow) {
  NodeId a = node(Value::object({{"x", 1}}));
  materialize();
  must_write([&](lmdb::Txn& t) { return remove_node(s(), t, a); });
  nodes.note_changed_id(a);  // no invalidation: the update alone must cope
  materialize();
  // The update finds no record for the id and leaves the row with its last value. Code that
  // deletes must therefore ask for a rebuild.
  expect_cells(read_all(*node_set().find_column("x")), {Value(1)});
}

TEST_F(ColumnsDbTest, ChunkedUpdateOverManyIds) {
  std::vector<NodeId> ids;
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    for (int i = 0; i < 5000; ++i)
      ids.push_back(DADAVID_TRY(insert_node(s(), t, {"N"}, Value::object({{"i", i}}))));
    return {};
  });
  PropertyColumns set;
  // Starting from an empty set, each id is new and appends a row, so rows follow the order of
  // `ids` and row 4999 holds 4999.
  ASSERT_TRUE(apply_column_updates(set, s(), ids).ok());
  ASSERT_EQ(set.row_ids.size(), 5000u);
  EXPECT_TRUE(*column_value_at(*set.find_column("i"), 4999) == Value(4999));
  // Plants an entry to show that updating a single id empties the histograms, which would
  // otherwise describe the cells as they were before.
  set.histograms["i"] = std::nullopt;
  ASSERT_TRUE(apply_column_updates(set, s(), {ids[0]}).ok());
  EXPECT_TRUE(set.histograms.empty());
}

TEST_F(ColumnsDbTest, SingleReadsBeforeAndAfterTheBuild) {
  NodeId a = node(Value::object({{"x", 1}, {"n", Value()}}));
  const NodeId missing = 999;
  // The same answers are expected from the records and from the columns, so callers cannot tell
  // which path served them.
  for (bool after_build : {false, true}) {
    if (after_build) materialize();
    EXPECT_EQ(built(nodes), after_build);
    EXPECT_FALSE(prop(missing, "x"));
    // A property that is missing and one stored as null read the same, as JSON null. The empty
    // optional is kept for a missing node.
    EXPECT_TRUE(prop(a, "nope")->is_null());
    EXPECT_TRUE(prop(a, "n")->is_null());
    EXPECT_TRUE(*prop(a, "x") == Value(1));
  }
}

TEST_F(ColumnsDbTest, The4096thSingleReadBuildsTheColumns) {
  NodeId a = node(Value::object({{"x", 1}}));
  // Repeated reads of one node each count, so 4095 of them stay one short of the threshold.
  for (int i = 0; i < 4095; ++i) ASSERT_TRUE(*prop(a, "x") == Value(1));
  EXPECT_FALSE(built(nodes));
  EXPECT_EQ(nodes.direct_read_count(), 4095u);
  // The build happens within this read, which then answers from the new columns.
  EXPECT_TRUE(*prop(a, "x") == Value(1));
  EXPECT_TRUE(built(nodes));
  EXPECT_EQ(nodes.direct_read_count(), 0u);  // reset by the build
}

TEST_F(ColumnsDbTest, GathersOf1024AreDirectAnd1025Builds) {
  std::vector<NodeId> ids;
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    for (int i = 0; i < 1025; ++i)
      ids.push_back(DADAVID_TRY(insert_node(s(), t, {"N"}, Value::object({{"i", i}}))));
    return {};
  });
  std::vector<NodeId> first(ids.begin(), ids.begin() + 1024);
  auto direct = gather_node_property(s(), nodes, first, "i").value();
  EXPECT_FALSE(built(nodes));
  // A gather counts once per id, so this one adds 1024 to the counter that single reads use too.
  EXPECT_EQ(nodes.direct_read_count(), 1024u);
  ASSERT_EQ(direct.size(), 1024u);
  EXPECT_TRUE(direct[1023] == Value(1023));

  // The size of this one request forces the build: 1024 + 1025 = 2049 is still below the 4096
  // direct reads that would trigger it otherwise.
  auto through = gather_node_property(s(), nodes, ids, "i").value();
  EXPECT_TRUE(built(nodes));
  EXPECT_TRUE(through[1024] == Value(1024));
}

TEST_F(ColumnsDbTest, FourGathersOf1000AreDirectAndTheFifthBuilds) {
  std::vector<NodeId> ids;
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    for (int i = 0; i < 1000; ++i)
      ids.push_back(DADAVID_TRY(insert_node(s(), t, {}, Value::object({{"i", i}}))));
    return {};
  });
  // Each gather is under the size limit, so the running total decides: four make 4000, and the
  // fifth would bring it to 5000, past 4096.
  for (int g = 0; g < 4; ++g) ASSERT_TRUE(gather_node_property(s(), nodes, ids, "i").ok());
  EXPECT_FALSE(built(nodes));
  ASSERT_TRUE(gather_node_property(s(), nodes, ids, "i").ok());
  EXPECT_TRUE(built(nodes));
}

TEST_F(ColumnsDbTest, GatherErrorsAndEmptyRequests) {
  NodeId a = node(Value::object({{"x", 1}}));
  for (bool after_build : {false, true}) {
    if (after_build) materialize();
    // The error names the first missing id in request order, not the smallest: {a, 77, 55} reports
    // 77 and {a, 55, 77} reports 55.
    auto r = gather_node_property(s(), nodes, {a, 77, 55}, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "node 77 not found");
    auto d = gather_node_property_dict(s(), nodes, {a, 55, 77}, "x");
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().message(), "node 55 not found");

    // An empty request counts as one direct read, so the two below raise the counter by 2. The
    // counter is checked only while the columns are unbuilt.
    uint64_t before = nodes.direct_read_count();
    EXPECT_TRUE(gather_node_property(s(), nodes, {}, "x").value().empty());
    auto empty = gather_node_property_dict(s(), nodes, {}, "x").value();
    EXPECT_TRUE(empty.codes.empty() && empty.values.empty());
    if (!after_build) {
      EXPECT_EQ(nodes.direct_read_count(), before + 2);
    }
  }
}

TEST_F(ColumnsDbTest, DictionaryGatherSharesCodesInFirstAppearanceOrder) {
  std::vector<NodeId> ids;
  // A nullptr makes a node that exists but lacks "t", so its gathered value is null rather than an
  // error.
  const char* pattern[] = {"b", nullptr, "a", "b", "b", nullptr, "a", "b", nullptr, "a"};
  for (const char* t : pattern)
    ids.push_back(node(t ? Value::object({{"t", t}}) : Value::object({{"other", 1}})));
  for (bool after_build : {false, true}) {
    if (after_build) materialize();
    DictGather g = gather_node_property_dict(s(), nodes, ids, "t").value();
    // Null takes a code like any other value: "b" gets 0, null 1 and "a" 2, in the order the
    // request meets them.
    ASSERT_EQ(g.values.size(), 3u);
    EXPECT_TRUE(g.values[0] == Value("b"));
    EXPECT_TRUE(g.values[1].is_null());
    EXPECT_TRUE(g.values[2] == Value("a"));
    EXPECT_EQ(g.codes, (std::vector<uint32_t>{0, 1, 2, 0, 0, 1, 2, 0, 1, 2}));

    // When no node has the property, all ten codes point to one shared null, so codes can index
    // values without a special case.
    DictGather none = gather_node_property_dict(s(), nodes, ids, "absent").value();
    ASSERT_EQ(none.values.size(), 1u);
    EXPECT_TRUE(none.values[0].is_null());
    EXPECT_EQ(none.codes, std::vector<uint32_t>(10, 0));
  }
}

TEST(DictGatherColumns, DistinctnessFollowsTheColumnKind) {
  PropertyColumns set = build_property_columns({
      {1, Value::object({{"f", 0.0}, {"m", 1}})},
      {2, Value::object({{"f", -0.0}, {"m", 1.0}})},
      {3, Value::object({{"f", 0.0}, {"m", Value::array({1})}})},
      {4, Value::object({{"f", 0.0}, {"m", 1}})},
  });
  // Plain == would merge the two zeros, so a user of the codes must expect numerically equal
  // values under different codes.
  DictGather f = gather_dict_from_columns(set, {1, 2, 3, 4}, "f").value();
  EXPECT_EQ(f.values.size(), 2u);  // 0.0 and -0.0 differ by bit pattern
  EXPECT_EQ(f.codes, (std::vector<uint32_t>{0, 1, 0, 0}));
  // Walking the ids gives 1 code 0, 1.0 code 1 and [1] code 2; the last integer 1 finds code 0
  // again.
  DictGather m = gather_dict_from_columns(set, {1, 2, 3, 4}, "m").value();
  EXPECT_EQ(m.values.size(), 3u);  // 1 and 1.0 differ in a mixed column
  EXPECT_TRUE(m.values[1].is_f64());
  EXPECT_EQ(m.codes, (std::vector<uint32_t>{0, 1, 2, 0}));
}

TEST_F(ColumnsDbTest, WritesSeenThroughTheColumns) {
  NodeId a = node(Value::object({{"x", 1}}));
  NodeId b = node(Value::object({{"x", 2}}));
  materialize();
  // No refresh is asked for here; the noted id is applied by the property read that follows.
  set_props(a, Value::object({{"x", 1}, {"added", "yes"}}));
  EXPECT_TRUE(*prop(a, "added") == Value("yes"));
  delete_node(b);
  EXPECT_FALSE(prop(b, "x"));  // the rebuild dropped its row
  // This looks at the current version without refreshing it, so it relies on the read above having
  // done the rebuild.
  EXPECT_FALSE(node_set().find_row(b));
}

// A pin scope reads one version throughout: writes committed while it is
// open are seen by the next scope, an update while a version is pinned
// leaves that version alone, and a deletion's rebuild too.
TEST_F(ColumnsDbTest, APinScopeReadsOneVersion) {
  NodeId a = node(Value::object({{"x", 1}}));
  NodeId b = node(Value::object({{"x", 2}}));
  materialize();
  {
    ColumnPinScope scope;
    EXPECT_TRUE(*prop(a, "x") == Value(1));
    // The read above went through built columns, which gave the scope a version to hold. The
    // pointer is kept to compare against later.
    const PropertyColumns* pinned = pinned_columns(nodes);
    ASSERT_NE(pinned, nullptr);
    // The write is committed and noted, yet reads in this scope keep answering 1 from the pinned
    // version.
    set_props(a, Value::object({{"x", 10}}));
    EXPECT_TRUE(*prop(a, "x") == Value(1));
    {
      ColumnPinScope nested;  // nesting keeps the outer pin
      EXPECT_TRUE(*prop(a, "x") == Value(1));
    }
    EXPECT_EQ(pinned_columns(nodes), pinned);
    // Another thread, outside any scope, refreshes the columns meanwhile;
    // the pinned version keeps its cells.
    std::thread([&] { EXPECT_TRUE(*prop(a, "x") == Value(10)); }).join();
    EXPECT_TRUE(*column_value_at(*pinned->find_column("x"), *pinned->find_row(a)) == Value(1));
    // The other thread's update had to go into a new version, since changing the pinned one in
    // place would alter cells under this scope.
    EXPECT_NE(nodes.current().get(), pinned);
    // Gathers use the pin as single reads do, so both agree within a scope.
    auto gathered = gather_node_property(s(), nodes, {a, b}, "x");
    ASSERT_TRUE(gathered.ok());
    EXPECT_TRUE((*gathered)[0] == Value(1));
    // The deletion demands a rebuild, but the pinned version still has b's row and the next read
    // finds 2.
    delete_node(b);
    EXPECT_TRUE(*prop(b, "x") == Value(2));
  }
  EXPECT_EQ(pinned_columns(nodes), nullptr);
  // With the pin gone, this read carries out the pending rebuild, so it sees both the new value
  // and the deletion.
  EXPECT_TRUE(*prop(a, "x") == Value(10));
  EXPECT_FALSE(prop(b, "x"));
  // Without another pin, an update changes the version in place.
  const PropertyColumns* before = nodes.current().get();
  set_props(a, Value::object({{"x", 11}}));
  EXPECT_TRUE(*prop(a, "x") == Value(11));
  // Nobody else holds the version, so no copy is needed. A pointer into the columns kept outside a
  // scope can therefore see its cells change.
  EXPECT_EQ(nodes.current().get(), before);
}

// Unbuilt columns inside a scope keep the direct-read policy: a few reads
// build nothing.
TEST_F(ColumnsDbTest, APinScopeOverUnbuiltColumnsReadsDirectly) {
  NodeId a = node(Value::object({{"x", 1}}));
  ColumnPinScope scope;
  EXPECT_TRUE(*prop(a, "x") == Value(1));
  EXPECT_FALSE(built(nodes));
  // A direct read goes to the record, so there is no version to pin and later reads in this scope
  // are not tied to one.
  EXPECT_EQ(pinned_columns(nodes), nullptr);
  EXPECT_FALSE(get_edge_property(s(), edges, 0, "w").value());
  // The first edge read builds its columns, unlike a node read, so the scope has a version to pin
  // even though the edge was not found.
  EXPECT_NE(pinned_columns(edges), nullptr);
}

TEST_F(ColumnsDbTest, EdgeColumnsBuildOnTheFirstRead) {
  EXPECT_FALSE(get_edge_property(s(), edges, 0, "w").value());
  EXPECT_TRUE(built(edges));
  // Built columns with no rows are still a version: current() is set, which is how an empty store
  // differs from an unbuilt cache.
  EXPECT_TRUE(edges.current()->row_ids.empty());

  NodeId a = node(Value::object({})), b = node(Value::object({}));
  EdgeId e = edge(a, b, Value::object({{"w", 0.5}}));
  edges.note_changed_id(e);
  EXPECT_TRUE(*get_edge_property(s(), edges, e, "w").value() == Value(0.5));
  // As with nodes, an edge that exists but lacks the property gives null, while an unknown edge
  // gives an empty optional.
  EXPECT_TRUE(get_edge_property(s(), edges, e, "other").value()->is_null());

  edges.invalidate_all();
  EXPECT_TRUE(*get_edge_property(s(), edges, e, "w").value() == Value(0.5));
  // The rebuild chooses the kind from all values, so "w" is Float here; a column first met in an
  // update would be Mixed.
  EXPECT_EQ(kind_of(*edges.current()->find_column("w")), K::Float);
}

TEST_F(ColumnsDbTest, AFailedRefreshDemandsARebuild) {
  NodeId a = node(Value::object({{"x", 1}}));
  materialize();
  // A record whose blob does not decode makes the update fail.
  const std::string good = *raw(s().nodes, node_key(a));
  put_raw(s().nodes, node_key(a), std::string("\x92\x90\x91\xc1", 4));
  nodes.note_changed_id(a);
  auto r = get_node_property(s(), nodes, a, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CoreErrorKind::Decode);
  EXPECT_TRUE(nodes.has_pending());  // the rebuild demand
  // The failed pass had already taken the id, and its update may be half done. The cache therefore
  // asks for a full rebuild, which shows as pending work with a count of 0.
  EXPECT_EQ(nodes.pending_count(), 0u);
  put_raw(s().nodes, node_key(a), good);
  EXPECT_TRUE(*prop(a, "x") == Value(1));  // rebuilt from scratch
  // A rebuild that succeeds clears the demand, so later reads do not repeat it.
  EXPECT_FALSE(nodes.has_pending());
}

// Readers refreshing and reading while a writer commits and notes changes:
// every read sees a whole value of some committed state, and once the
// writer is done the next read sees its last write.
TEST_F(ColumnsDbTest, ReadersAndAWriterRunSideBySide) {
  std::vector<NodeId> ids;
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    for (int i = 0; i < 200; ++i)
      ids.push_back(DADAVID_TRY(insert_node(s(), t, {"N"}, Value::object({{"v", 0}}))));
    return {};
  });
  // Built up front so that the readers go through the columns from the start; gathers of 200 ids
  // would otherwise begin as direct reads.
  materialize();
  std::atomic<bool> done{false};
  // Readers count failures here instead of asserting, and the main thread checks the total once
  // they have stopped.
  std::atomic<int> bad{0};
  auto reader = [&] {
    while (!done.load()) {
      auto values = gather_node_property(s(), nodes, ids, "v");
      if (!values.ok()) {
        ++bad;
        continue;
      }
      for (const Value& v : *values)
        if (!v.is_integer()) ++bad;
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) readers.emplace_back(reader);
  for (int round = 1; round <= 30; ++round) {
    // Each round changes all the nodes in one transaction and tells the cache after the commit.
    must_write([&](lmdb::Txn& t) -> CoreResult<void> {
      for (NodeId n : ids)
        DADAVID_TRY(replace_node_props(s(), t, n, Value::object({{"v", round}})));
      return {};
    });
    // Rounds 10, 20 and 30 force a rebuild and the other 27 go through updates, so readers meet
    // both kinds of refresh. The last write is covered by a rebuild.
    if (round % 10 == 0) {
      nodes.invalidate_all();
    } else {
      nodes.note_changed_ids(ids);
    }
  }
  done = true;
  // The readers use this test's locals by reference, so they must be joined before those go away
  // and before the failures are counted.
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  const std::vector<Value> last = gather_node_property(s(), nodes, ids, "v").value();
  for (const Value& v : last) EXPECT_TRUE(v == Value(30)) << json::to_json(v);
}

TEST(TextMatchColumns, OnlyTextsTheTestAcceptsPassEachTestedOnce) {
  PropertyColumns set = build_property_columns({
      {1, Value::object({{"s", "alpha"}, {"m", "alpha"}, {"i", 1}})},
      {2, Value::object({{"s", "beta"}, {"m", 5}, {"i", 2}})},
      {3, Value::object({{"s", Value()}, {"m", Value::array({"alpha"})}})},
      {4, Value::object({{"s", "alpha"}, {"m", "gamma"}, {"i", 3}})},
  });
  // Counts how often the test function runs, to show when a text is tested once for several rows.
  int tests = 0;
  TextTest has_a = [&](std::string_view t) {
    ++tests;
    return t.find('a') != std::string_view::npos;
  };
  // Id 1 is asked for twice, and the mask has one entry per requested id, duplicates included.
  const std::vector<uint64_t> ids = {1, 2, 3, 4, 1};
  struct Case {
    const char* property;
    std::vector<uint8_t> mask;
    int tests;
  };
  // The dictionary of a text column lets equal texts share one test. The mixed column has none, so
  // ids 1, 4 and 1 again cost three tests.
  const std::vector<Case> cases = {
      {"s", {1, 1, 0, 1, 1}, 2},  // a text column: alpha and beta once each
      {"m", {1, 0, 0, 1, 1}, 3},  // mixed: the number and the list never pass
      {"i", {0, 0, 0, 0, 0}, 0},  // integers hold no text
      {"absent", {0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // The lambda counts into one shared variable, so it starts from zero for each case.
    tests = 0;
    EXPECT_EQ(match_texts_in_columns(set, ids, c.property, has_a).value(), c.mask) << c.property;
    EXPECT_EQ(tests, c.tests) << c.property;
  }
  // Both 9 and 8 are missing; the error names the one that comes first in the request.
  auto missing = match_texts_in_columns(set, {1, 9, 8}, "s", has_a);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "node 9 not found");

  // A few rows of a large dictionary are tested row by row, absent cells
  // still failing.
  std::vector<PropsRecord> many;
  // Node 7 has a row but no text, while the other 199 nodes each have a text of their own, far
  // more than the four ids asked for below.
  for (uint64_t id = 0; id < 200; ++id)
    many.push_back({id, id == 7 ? Value::object({}) : Value::object({{"s", std::to_string(id)}})});
  PropertyColumns large = build_property_columns(std::move(many));
  TextTest ends_7 = [](std::string_view t) { return t.ends_with("7"); };
  // 17 and 117 end in 7 and pass, and 18 does not. The text "7" would have passed, so the 0 for
  // node 7 comes from its absent cell.
  EXPECT_EQ(match_texts_in_columns(large, {17, 7, 18, 117}, "s", ends_7).value(),
            (std::vector<uint8_t>{1, 0, 0, 1}));
}

TEST(TextMatchColumns, IdsWithMatchingTextComeAscending) {
  PropertyColumns set = build_property_columns({
      {9, Value::object({{"s", "ab"}, {"m", "ab"}})},
      {2, Value::object({{"s", "ba"}, {"m", 3}})},
      {5, Value::object({{"m", "a"}})},
      {4, Value::object({{"s", "cc"}, {"m", Value::array({"a"})}})},
  });
  auto has_a = [](std::string_view t) { return t.find('a') != std::string_view::npos; };
  // The rows were built in the order 9, 2, 5, 4, so returning {2, 9} shows that the ids are sorted
  // and not in row order.
  EXPECT_EQ(ids_with_matching_text(set, "s", has_a), (std::vector<uint64_t>{2, 9}));
  // The number 3 and the list holding "a" are not texts and do not match, whatever they contain.
  EXPECT_EQ(ids_with_matching_text(set, "m", has_a), (std::vector<uint64_t>{5, 9}));
  EXPECT_TRUE(ids_with_matching_text(set, "absent", has_a).empty());
}

TEST_F(ColumnsDbTest, BuiltColumnsOnlyAreReadWithoutABuild) {
  node(Value::object({{"t", "x"}}));
  auto rows = [](const PropertyColumns& set) { return set.row_ids.size(); };
  // Without built columns the callback is not run: the call succeeds with an empty optional, and
  // the caller must find another way to read.
  EXPECT_FALSE(with_built_columns(s(), nodes, rows).value().has_value());
  EXPECT_FALSE(built(nodes));
  // Asking this way does not count as a direct read, so it brings a build no closer.
  EXPECT_EQ(nodes.direct_read_count(), 0u);
  materialize();
  nodes.note_changed_id(node(Value::object({{"t", "y"}})));  // applied before the read
  EXPECT_EQ(with_built_columns(s(), nodes, rows).value(), std::optional<size_t>(2));
}

TEST_F(ColumnsDbTest, TextMatchReadsTheRecordsUntilBuiltThenFollowsWrites) {
  NodeId a = node(Value::object({{"t", "x-1"}}));
  NodeId b = node(Value::object({{"t", "y"}}));
  NodeId c = node(Value::object({{"u", 1}}));
  TextTest starts_x = [](std::string_view t) { return t.starts_with("x"); };
  // Node c lacks "t" and fails the match with 0; having no text is not an error, unlike a missing
  // node.
  EXPECT_EQ(match_node_texts(s(), nodes, {a, b, c}, "t", starts_x).value(),
            (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_FALSE(built(nodes));
  // A match over unbuilt columns counts one direct read per id, like a gather, and so moves
  // towards the same build.
  EXPECT_EQ(nodes.direct_read_count(), 3u);
  auto direct_missing = match_node_texts(s(), nodes, {a, 77}, "t", starts_x);
  ASSERT_FALSE(direct_missing.ok());
  EXPECT_EQ(direct_missing.error().message(), "node 77 not found");

  materialize();
  set_props(b, Value::object({{"t", "x-2"}}));
  set_props(a, Value::object({{"t", 7}}));  // the column turns mixed
  // The noted writes are applied first: a now holds the number 7 and fails, while b's new text
  // "x-2" passes.
  EXPECT_EQ(match_node_texts(s(), nodes, {a, b, c}, "t", starts_x).value(),
            (std::vector<uint8_t>{0, 1, 0}));
  // A missing node fails with the same message as before the build, even when another id in the
  // request is present.
  auto missing = match_node_texts(s(), nodes, {c, 77}, "t", starts_x);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "node 77 not found");
}

}  // namespace
}  // namespace dadavid::core
