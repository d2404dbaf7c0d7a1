// Reading JSON Lines files: rows, blank lines and the messages of bad lines.
#include "io/jsonl_file.h"

#include "io/input_file.h"
#include "json/writer.h"
#include "parquet/raw_temporal.h"
#include "temp_file.h"

namespace dadavid::io {
namespace {

class JsonlFileTest : public testing::TempFiles {
 protected:
  std::string read(const std::string& bytes, const JsonlOptions& options = {}) {
    auto rows = read_jsonl_file(file("in.jsonl", bytes), options);
    if (!rows.ok()) return "error: " + rows.error();
    std::string out;
    for (const json::Value& r : *rows) out += json::to_json(r) + ";";
    return out;
  }
};

TEST_F(JsonlFileTest, RowsAndMessages) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string bytes, expected;
  } cases[] = {
      {"{\"a\":1}\r\n\n  \n{\"b\":[1.5]}", "{\"a\":1};{\"b\":[1.5]};"},
      // A key given twice would keep one of its values only, at any depth.
      {"{}\n{\"a\":1,\"a\":2}\n",
       "error: JSON parse error on line 2: key 'a' given twice at line 1 column 13"},
      {"{\"m\":{\"b\":1,\"c\":[{\"z\":1,\"y\":2,\"z\":3}]}}\n",
       "error: JSON parse error on line 1: key 'z' given twice at line 1 column 36"},
      {"{\"_id\":1,\"a\":2,\"_id\":3}\n",
       "error: JSON parse error on line 1: key '_id' given twice"},
      // Keys that differ are kept, in any order.
      {"{\"b\":1,\"a\":{\"y\":1,\"x\":2}}\n", "{\"a\":{\"x\":2,\"y\":1},\"b\":1};"},
      {"", ""},
      {"{}\n[1]\n", "error: line 2: JSONL row must be a JSON object"},
      {"{}\n{\"a\":\n", "error: JSON parse error on line 2: "},
      // A byte-order mark is no part of the first line.
      {"\xEF\xBB\xBF{\"a\":1}\n{}\n", "{\"a\":1};{};"},
      {"\xEF\xBB\xBF", ""},
      {"{}\n\xEF\xBB\xBF{}\n", "error: JSON parse error on line 2: "},
      // The row is a property map: its values may nest 1022 levels more.
      {"{\"a\":" + nested(1022) + "}\n", "{\"a\":" + nested(1022) + "};"},
      {"{\"a\":" + nested(1023) + "}\n",
       "error: JSON parse error on line 1: recursion limit exceeded: more than 1023 nested "
       "arrays and objects at line 1 column 1028"},
      {"{}\n{\"s\":\"\xFF\"}\n", "error: error reading line 2: invalid utf-8 sequence"},
      {std::string("{\"s\":\"\0\"}\n", 9), "error: JSON parse error on line 1: "},
  };
  for (const Case& c : cases) {
    std::string got = read(c.bytes);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.bytes.substr(0, 40);
    if (c.expected.rfind("error: ", 0) != 0) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST_F(JsonlFileTest, LinesAreBounded) {
  JsonlOptions small{.max_line_bytes = 4096};
  std::string at_limit = "{\"s\":\"" + std::string(small.max_line_bytes - 8, 'x') + "\"}";
  EXPECT_EQ(read(at_limit + "\n", small), at_limit + ";");
  EXPECT_EQ(read("{}\n" + at_limit + " \n", small),
            "error: error reading line 2: " + line_too_long_text(small.max_line_bytes));
}

// The short forms of temporal values become whole at any depth; a map with
// more members, or a text that shows no value, stays as it is, as does a
// row that has the short form itself.
TEST_F(JsonlFileTest, ShortFormsOfTemporalValuesBecomeWhole) {
  JsonlOptions options{.temporal = &parquet::testing::raw_temporal()};
  std::string d = R"({"__str__":"2016-08-10","__type__":"Date"})";
  std::string rows =
      "{\"a\":" + d + ",\"l\":[1,{\"m\":" + d + "}]}\n" +
      R"({"b":{"__str__":"bad","__type__":"Date"},"c":{"__str__":"x","__type__":"Date","y":1},"e":{"__str__":"x","__type__":"Node"}})" +
      "\n" + d + "\n";
  std::string whole = R"({"text":["Date","2016-08-10"]})";
  EXPECT_EQ(
      read(rows, options),
      "{\"a\":" + whole + ",\"l\":[1,{\"m\":" + whole + "}]};" +
          R"({"b":{"__str__":"bad","__type__":"Date"},"c":{"__str__":"x","__type__":"Date","y":1},"e":{"__str__":"x","__type__":"Node"}};)" +
          d + ";");
}

}  // namespace
}  // namespace dadavid::io
