// Files of our writer, read by pyarrow and DuckDB (schema, types, field
// metadata, every value) and by our own reader.
#include "io/parquet/writer.h"

#include <gtest/gtest.h>

#include <set>

#include "io/parquet/cell_value.h"
#include "io/parquet/export_batch.h"
#include "io/parquet/reader.h"
#include "json/reader.h"
#include "json/writer.h"
#include "test_util.h"

namespace dadavid::parquet {
namespace {

using testing::run_oracle;
using testing::ScratchDir;

// Turns JSON rows into an export batch, writes it as Parquet, and checks the result with an
// outside oracle and with our own reader. property_keys and export_batch build the batch,
// oracle_spec describes it as JSON, and write_and_check writes the file and the description and
// runs the oracle on both. Exit status 77 drops only the oracle's verdict, so the read-back still
// runs. Other tests build or alter a batch directly to reach the row group limit and null lists.
std::vector<std::string> property_keys(const std::vector<json::Value>& rows, bool is_edges) {
  // The set drops repeats and sorts the keys, so the property columns do not depend on the order
  // of the rows. The fixed columns are left out, but they differ by kind: _id is fixed for a node
  // and an ordinary property for an edge.
  std::set<std::string> keys;
  for (const auto& r : rows)
    for (const auto& m : r.as_object())
      if (is_edges ? m.key != "_from" && m.key != "_to" && m.key != "_type"
                   : m.key != "_id" && m.key != "_labels")
        keys.insert(m.key);
  return {keys.begin(), keys.end()};
}

// The same key list goes to the type inference and to the build, and the types are inferred over
// the whole set of rows, not from the first one.
RecordBatch export_batch(const std::vector<json::Value>& rows, bool is_edges) {
  auto keys = property_keys(rows, is_edges);
  auto batch =
      build_export_batch(rows, keys, infer_column_types(rows, keys, testing::raw_temporal()),
                         is_edges, testing::raw_temporal());
  EXPECT_TRUE(batch.ok());
  return std::move(batch).value();
}

// Gives the type names that go into the oracle's description. A list names its item by recursion,
// so a list of Utf8 becomes list<string>; a type without a case here becomes "other".
std::string type_name(const DataType& t) {
  switch (t.id) {
    case ArrowType::Int64:
      return "int64";
    case ArrowType::Float64:
      return "double";
    case ArrowType::Boolean:
      return "bool";
    case ArrowType::Utf8:
      return "string";
    case ArrowType::List:
      return "list<" + type_name(t.item->type) + ">";
    default:
      return "other";
  }
}

// What a reader that keeps the Arrow types must see: the batch's fields and
// its cells as stored (JSON columns as their text).
json::Value oracle_spec(const RecordBatch& batch, size_t row_groups) {
  json::Items fields, rows;
  // The JSON marker is stated beside the type, since the type name alone would not tell a column
  // of JSON text from one of plain strings.
  for (const auto& f : batch.fields)
    fields.push_back(json::Value::object({{"name", f.name},
                                          {"type", type_name(f.type)},
                                          {"nullable", f.nullable},
                                          {"json", has_json_marker(f)}}));
  for (int64_t i = 0; i < batch.num_rows; ++i) {
    // Cells are taken from the batch and not from the input rows, so the oracle compares values in
    // the form in which they were stored.
    json::Members row;
    for (size_t c = 0; c < batch.fields.size(); ++c)
      row.push_back({batch.fields[c].name, testing::cell_value(batch.columns[c], i)});
    rows.push_back(json::Value::object(std::move(row)));
  }
  return json::Value::object({{"fields", json::Value::array(std::move(fields))},
                              {"rows", json::Value::array(std::move(rows))},
                              {"row_groups", static_cast<unsigned long long>(row_groups)}});
}

// Writes the batch, lets the oracle compare, and returns the file's path.
std::string write_and_check(const ScratchDir& dir, const std::string& name,
                            const RecordBatch& batch, size_t row_groups) {
  std::string path = (dir.path() / (name + ".parquet")).string();
  auto written = write_export_file(path, batch);
  EXPECT_TRUE(written.ok()) << written.error();
  std::string spec = (dir.path() / (name + ".spec.json")).string();
  testing::write_file(spec, json::to_json(oracle_spec(batch, row_groups)));
  std::string out;
  int rc = run_oracle("check '" + path + "' '" + spec + "'", out);
  // Status 77 means that the oracle could not run, which is no fault of the file. The path is
  // returned in either case, so that the caller can go on to read the file back.
  if (rc != 77) EXPECT_EQ(rc, 0) << name << ":\n" << out;
  return path;
}

// The export row as the bulk loader reads it back: every column present.
json::Value as_loaded(const json::Value& row, const std::vector<std::string>& columns) {
  // A column that the row lacks becomes null, as tags does for node 18. The columns come from the
  // batch, since a file has one set of them for all its rows.
  json::Members m;
  for (const auto& c : columns) {
    const json::Value* v = row.find(c);
    m.push_back({c, v ? *v : json::Value()});
  }
  return json::Value::object(std::move(m));
}

TEST(ParquetWriter, NodesAndEdgesReadBackEverywhere) {
  ScratchDir dir;
  // The values test the edges of type inference: score has 1 beside 2.5 and must come back as 1,
  // not 1.0; name has the number 7 and the string "7", which must stay apart; big is above the
  // int64 range and age reaches its lower end.
  auto nodes = testing::rows_of({
      R"({"_id":0,"_labels":["Person","Admin"],"age":30,"score":1,"name":"red","tags":["a","b"],"note":null,"ok":true,"w":0.5,"big":18446744073709551615,"m":{"k":[1,2.0]},"t":"ü€ \"q\""})",
      R"({"_id":1,"_labels":[],"age":41,"score":2.5,"name":7,"tags":["a","b"],"ok":false,"w":3.0,"big":null,"t":""})",
      R"({"_id":18,"_labels":["City"],"age":-9223372036854775808,"score":null,"name":"7"})",
  });
  RecordBatch nb = export_batch(nodes, false);
  std::string npath = write_and_check(dir, "nodes", nb, 1);
  auto back = read_parquet_rows(npath, testing::raw_temporal());
  ASSERT_TRUE(back.ok()) << back.error();
  std::vector<std::string> columns;
  for (const auto& f : nb.fields) columns.push_back(f.name);
  ASSERT_EQ(back->size(), nodes.size());
  // The rows are compared as text, where 1 and 1.0 differ, so a number that changed its kind shows
  // up.
  for (size_t i = 0; i < nodes.size(); ++i)
    EXPECT_EQ(json::to_json((*back)[i]), json::to_json(as_loaded(nodes[i], columns))) << i;

  auto edges = testing::rows_of({R"({"_from":0,"_to":1,"_type":"KNOWS","since":2001})",
                                 R"({"_from":1,"_to":18,"_type":"LIVES_IN","_id":5})"});
  RecordBatch eb = export_batch(edges, true);
  std::string epath = write_and_check(dir, "edges", eb, 1);
  auto eback = read_parquet_rows(epath, testing::raw_temporal());
  ASSERT_TRUE(eback.ok()) << eback.error();
  // The first edge has no _id and the second no since, yet both are columns; the second row shows
  // its own _id and a null since.
  EXPECT_EQ(json::to_json((*eback)[1]),
            R"({"_from":1,"_id":5,"_to":18,"_type":"LIVES_IN","since":null})");
}

TEST(ParquetWriter, EmptyBatchesKeepTheirSchema) {
  ScratchDir dir;
  // Without rows there are no property keys, so just the fixed columns remain: _id and _labels for
  // nodes, _from, _to and _type for edges. The file then has a schema but no row group.
  for (bool is_edges : {false, true}) {
    RecordBatch b = export_batch({}, is_edges);
    std::string path = write_and_check(dir, is_edges ? "edges" : "nodes", b, 0);
    auto reader = FileReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ((*reader)->num_rows(), 0);
    EXPECT_EQ((*reader)->num_row_groups(), 0u);
    EXPECT_EQ((*reader)->fields().size(), is_edges ? 3u : 2u);
  }
}

TEST(ParquetWriter, RowGroupsHoldAtMostTheirLimit) {
  ScratchDir dir;
  // One row above the limit is the smallest count that needs a second group, which then holds that
  // single row.
  const int64_t n = kMaxRowGroupRows + 1;
  RecordBatch b;
  // The batch is filled by hand, so num_rows, the array's length and the number of ints must all
  // be n.
  b.num_rows = n;
  Field f;
  f.name = "_id";
  f.type.id = ArrowType::Int64;
  f.nullable = false;
  b.fields.push_back(f);
  Array a;
  a.type = f.type;
  a.length = n;
  for (int64_t i = 0; i < n; ++i) a.ints.push_back(i * 3);
  b.columns.push_back(std::move(a));
  std::string path = (dir.path() / "big.parquet").string();
  ASSERT_TRUE(write_export_file(path, b).ok());
  auto reader = FileReader::open(path);
  ASSERT_TRUE(reader.ok()) << reader.error();
  ASSERT_EQ((*reader)->num_row_groups(), 2u);
  EXPECT_EQ((*reader)->metadata().row_groups[0].num_rows, kMaxRowGroupRows);
  EXPECT_EQ((*reader)->metadata().row_groups[1].num_rows, 1);
  auto last = (*reader)->read_row_group(1);
  ASSERT_TRUE(last.ok()) << last.error();
  // Each value is three times its row number, so this one shows that the second group starts at
  // the row where the first ended.
  EXPECT_EQ(last->columns[0].ints[0], (n - 1) * 3);
}

TEST(ParquetWriter, ManyRowGroupsAndPagesOfNullableLists) {
  ScratchDir dir;
  std::vector<json::Value> nodes;
  for (int i = 0; i < 50; ++i) {
    // Labels cycle with i % 4 through empty, one item and three items, which makes list offsets
    // uneven across groups and pages.
    std::string labels = i % 4 == 0 ? "[]" : i % 4 == 1 ? R"(["A"])" : R"(["B","C","D"])";
    // Rows divisible by three have no v. std::to_string of a double writes six decimals, so row 4
    // gives 1.000000 and the column stays floating point throughout.
    nodes.push_back(json::read_json(R"({"_id":)" + std::to_string(i) + R"(,"_labels":)" + labels +
                                    (i % 3 ? R"(,"v":)" + std::to_string(i * 0.25) : "") + "}")
                        .value());
  }
  RecordBatch b = export_batch(nodes, false);
  // A null list whose slot still spans an item: the item is not written.
  b.columns[1].validity[5] = 0;
  // Seven rows per group split 50 rows into seven full groups and one of a single row, hence the 8
  // in the description.
  auto bytes = write_parquet_bytes(b, 7);
  ASSERT_TRUE(bytes.ok());
  std::string path = (dir.path() / "groups.parquet").string();
  testing::write_file(path, *bytes);
  std::string spec = (dir.path() / "groups.spec.json").string();
  // The description is made after the validity change above, so it expects null for the labels of
  // row 5 as well.
  testing::write_file(spec, json::to_json(oracle_spec(b, 8)));
  std::string out;
  int rc = run_oracle("check '" + path + "' '" + spec + "'", out);
  if (rc != 77) EXPECT_EQ(rc, 0) << out;
  auto back = read_parquet_rows(path, testing::raw_temporal());
  ASSERT_TRUE(back.ok()) << back.error();
  // Row 5 was built with ["A"] and must now read as null. If the column were missing, the fallback
  // value 1 would fail the comparison instead of a null pointer being followed.
  EXPECT_EQ(
      json::to_json((*back)[5].find("_labels") ? *(*back)[5].find("_labels") : json::Value(1)),
      "null");
  // Row 47 leaves remainder 3 and has three labels, row 48 leaves 0 and has none; both lie in the
  // seventh group, rows 42 to 48, well after the null list.
  EXPECT_EQ(json::to_json(*(*back)[47].find("_labels")), R"(["B","C","D"])");
  EXPECT_EQ(json::to_json(*(*back)[48].find("_labels")), "[]");
}

TEST(ParquetWriter, MissingDirectoryFailsWithThePath) {
  RecordBatch b = export_batch({}, false);
  auto r = write_export_file("/nonexistent-dir-for-test/nodes.parquet", b);
  ASSERT_FALSE(r.ok());
  // The message joins the path, the system's text and its error number, 2 being ENOENT.
  EXPECT_EQ(r.error(),
            "failed to create file /nonexistent-dir-for-test/nodes.parquet: "
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace dadavid::parquet
