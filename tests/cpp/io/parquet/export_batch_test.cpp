// Column types inferred from export rows, and the cells of the batch built
// from them.
#include "io/parquet/export_batch.h"

#include <gtest/gtest.h>

#include "io/parquet/cell_value.h"
#include "json/reader.h"
#include "json/writer.h"
#include "test_util.h"

namespace dadavid::parquet {
namespace {

TEST(ExportColumnTypes, FollowTheKindsOfEveryValue) {
  // A key may be null or absent in some rows without changing its type: age is 30, 41 and null and
  // stays Int64. Mixed kinds do change it, so 1 and 2.5 in score become JSON text, as do a string
  // and a number in name.
  auto rows = testing::rows_of({
      R"({"_id":0,"age":30,"score":1,"name":"red","tags":["a","b"],"note":null,"ok":true,"w":0.5,"big":18446744073709551615,"neg":-4})",
      R"({"_id":1,"age":41,"score":2.5,"name":7,"tags":["a","b"],"ok":false,"w":1.5,"big":null,"neg":5})",
      R"({"_id":2,"age":null})",
  });
  // The keys leave out _id, since build_export_batch adds _id and _labels itself and places them
  // first.
  std::vector<std::string> keys = {"age", "big", "name", "neg", "note", "ok", "score", "tags", "w"};
  auto types = infer_column_types(rows, keys, testing::raw_temporal());
  struct Case {
    const char* key;
    ArrowType type;
    bool json;
  } cases[] = {
      {"age", ArrowType::Int64, false},
      {"score", ArrowType::Utf8, true},
      {"name", ArrowType::Utf8, true},
      {"tags", ArrowType::Utf8, true},
      {"note", ArrowType::Utf8, false},
      {"ok", ArrowType::Boolean, false},
      {"w", ArrowType::Float64, false},
      {"neg", ArrowType::Int64, false},
      // An unsigned value no signed cell holds keeps its digits as JSON text.
      {"big", ArrowType::Utf8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // This has to come before the lookups, because operator[] would insert a default entry for a
    // key that is absent.
    ASSERT_TRUE(types.count(c.key));
    EXPECT_EQ(types[c.key].data_type, c.type);
    EXPECT_EQ(types[c.key].json_encoded, c.json);
  }

  auto batch = build_export_batch(rows, keys, types, false, testing::raw_temporal());
  ASSERT_TRUE(batch.ok()) << batch.error();
  std::vector<std::string> names;
  for (const auto& f : batch->fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_id", "_labels", "age", "big", "name", "neg", "note",
                                             "ok", "score", "tags", "w"}));
  // Looks a column up by name. The fallback is not valid JSON, so an absent column cannot pass for
  // a null cell.
  auto cell = [&](const char* key, int64_t row) {
    for (size_t c = 0; c < batch->fields.size(); ++c)
      if (batch->fields[c].name == key)
        return json::to_json(testing::cell_value(batch->columns[c], row));
    return std::string("missing");
  };
  EXPECT_EQ(cell("age", 0), "30");
  EXPECT_EQ(cell("age", 2), "null");
  // Once a column is JSON text its integers are text too, so this cell holds the character 1 and
  // to_json adds the quotes.
  EXPECT_EQ(cell("score", 0), "\"1\"");
  EXPECT_EQ(cell("score", 1), "\"2.5\"");
  // A string keeps its own quotes inside the cell, which tells the string "7" from the number 7 in
  // the same column.
  EXPECT_EQ(cell("name", 0), json::to_json(json::Value("\"red\"")));
  EXPECT_EQ(cell("name", 1), "\"7\"");
  EXPECT_EQ(cell("tags", 0), json::to_json(json::Value(R"(["a","b"])")));
  EXPECT_EQ(cell("big", 0), "\"18446744073709551615\"");
  // A null stays a null cell in a JSON column and does not become the text null.
  EXPECT_EQ(cell("big", 1), "null");
  EXPECT_EQ(cell("neg", 0), "-4");
  EXPECT_EQ(cell("ok", 1), "false");
  EXPECT_EQ(cell("w", 1), "1.5");
  EXPECT_EQ(cell("note", 0), "null");
  // The marker must agree with json_encoded: note is Utf8 as well but holds plain text, so it has
  // none.
  for (const auto& f : batch->fields)
    EXPECT_EQ(has_json_marker(f),
              f.name == "score" || f.name == "name" || f.name == "tags" || f.name == "big")
        << f.name;
}

TEST(ExportBatch, FixedColumnsTakeOnlyWellFormedValues) {
  // The ids -3, 2.0 and a missing one all become 0. Label strings are split at ; and : with empty
  // pieces dropped, so ";A;;B:" gives A and B. A list keeps its length, with an empty string in
  // place of the number 1, and a bare 5 gives null.
  auto nodes =
      testing::rows_of({R"({"_id":7,"_labels":";A;;B:"})", R"({"_id":-3,"_labels":5})",
                        R"({"_id":2.0,"_labels":[1,"x"]})", R"({"_labels":":Person:Admin"})"});
  auto batch = build_export_batch(nodes, {}, {}, false, testing::raw_temporal());
  ASSERT_TRUE(batch.ok());
  const char* want[][2] = {
      {"7", R"(["A","B"])"}, {"0", "null"}, {"0", R"(["","x"])"}, {"0", R"(["Person","Admin"])"}};
  for (int64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(json::to_json(testing::cell_value(batch->columns[0], i)), want[i][0]) << i;
    EXPECT_EQ(json::to_json(testing::cell_value(batch->columns[1], i)), want[i][1]) << i;
  }
  // The id column admits no nulls, which is why a bad id has to become a number.
  EXPECT_FALSE(batch->fields[0].nullable);

  auto edges = testing::rows_of(
      {R"({"_from":1,"_to":2,"_type":"KNOWS"})", R"({"_from":-3,"_to":2,"_type":5})"});
  // The flag true selects the edge layout of _from, _to and _type in place of _id and _labels.
  auto eb = build_export_batch(edges, {}, {}, true, testing::raw_temporal());
  ASSERT_TRUE(eb.ok());
  ASSERT_EQ(eb->fields.size(), 3u);
  EXPECT_EQ(json::to_json(testing::cell_value(eb->columns[0], 1)), "0");
  EXPECT_EQ(json::to_json(testing::cell_value(eb->columns[2], 0)), "\"KNOWS\"");
  // An edge type that is not a string becomes empty text, unlike bad labels, which become null.
  EXPECT_EQ(json::to_json(testing::cell_value(eb->columns[2], 1)), "\"\"");
}

TEST(ExportBatch, KeyWithoutTypeFails) {
  auto rows = testing::rows_of({R"({"_id":1,"x":1})"});
  auto batch = build_export_batch(rows, {"x"}, {}, false, testing::raw_temporal());
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(batch.error(), "missing type for column x");
  // With a type present the first check passes, and the next one refuses Int32, which is none of
  // the four types inferred in the test above.
  auto odd = build_export_batch(rows, {"x"}, {{"x", {.data_type = ArrowType::Int32}}}, false,
                                testing::raw_temporal());
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "unsupported data type for column x");
}

}  // namespace
}  // namespace dadavid::parquet
