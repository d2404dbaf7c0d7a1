// The cells an export writes read back through the CSV reader as the values
// they were written from, and the JSON Lines line holds the row's members in
// key order.
#include "io/csv_writer.h"

#include <gtest/gtest.h>

#include "io/csv_values.h"
#include "io/jsonl_writer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "parquet/raw_temporal.h"

namespace dadavid::io {
namespace {

const parquet::TemporalValues& temporal() {
  return parquet::testing::raw_temporal();
}

// Splits the cell as a record of its own, so a comma or quote left unescaped shows up as a wrong
// field count or text. A cell the reader refuses comes back as the string "unreadable" after the
// failed expectation, so the caller still has a value to compare.
json::Value read_back(const std::string& cell) {
  auto fields = csv_split_line(cell, ",");
  EXPECT_EQ(fields.size(), 1u) << cell;
  auto v = csv_cell_value(fields[0]);
  EXPECT_TRUE(v.ok()) << cell;
  return v.ok() ? std::move(v).value() : json::Value("unreadable");
}

TEST(CsvWriter, EveryCellReadsBackAsItsValue) {
  const char* values[] = {"null",
                          "true",
                          "false",
                          "0",
                          "18446744073709551615",
                          "9223372036854775808",
                          "-9223372036854775808",
                          "1.0",
                          "-0.0",
                          "5e-324",
                          "1.7976931348623157e+308",
                          R"("")",
                          R"("42")",
                          R"("-1.5e3")",
                          R"("true")",
                          R"("FALSE")",
                          R"("null")",
                          R"("nan")",
                          R"("inf")",
                          R"("[1,2]")",
                          R"("{}")",
                          R"("{\"a\":1}")",
                          R"("[not json")",
                          R"("\"[1]\"")",
                          R"("\"\\\"[1]\\\"\"")",
                          R"("\"plain\"")",
                          R"("\"")",
                          R"("a,b\n\"c\"\r\n")",
                          R"("\u0000")",
                          R"(" [1] ")",
                          R"([1,[2.5,{"k":null}],"[3]"])",
                          R"({})",
                          R"([])",
                          R"({"a":{"b":["x\ny",""]}})"};
  // Comparing JSON texts instead of values keeps the number kinds apart: 1.0 must not come back as
  // 1, nor -0.0 as 0. The strings that look like numbers, booleans or null must come back as
  // strings, which the reader grants to quoted cells only.
  for (const char* text : values) {
    json::Value v = json::read_json(text).value();
    std::string cell;
    ASSERT_TRUE(append_csv_cell(cell, v, temporal()).ok());
    EXPECT_EQ(json::to_json(read_back(cell)), json::to_json(v)) << text << " as " << cell;
  }
}

// Quoting alone does not protect such a string, because the reader parses quoted cells as JSON
// containers too. [1,2] is therefore first turned into its JSON literal "[1,2]", and CSV quoting
// then doubles those quotes, giving three on each side. [1,2 is no JSON and needs the plain quotes
// only.
TEST(CsvWriter, StringsThatReadAsJsonAreWrittenAsTheirLiteral) {
  std::string cell;
  append_csv_string(cell, "[1,2]");
  EXPECT_EQ(cell, R"("""[1,2]""")");
  cell.clear();
  append_csv_string(cell, "[1,2");
  EXPECT_EQ(cell, R"("[1,2")");
  // A literal of a string that needs no escape is itself left alone.
  EXPECT_FALSE(csv_string_needs_escape(R"("plain")"));
  // This text equals the escaped form of the string [1], so written as it is it would read back
  // without its own quotes. The next case is the same one level further down.
  EXPECT_TRUE(csv_string_needs_escape(R"("[1]")"));
  EXPECT_TRUE(csv_string_needs_escape(R"("\"[1]\"")"));
  // A string that would read as JSON too deep to take in is escaped too.
  std::string deep = std::string(1023, '[') + std::string(1023, ']');
  // At 1023 levels the reader answers with an error, not with a string, so an unescaped cell could
  // not be read back at all.
  cell.clear();
  ASSERT_TRUE(append_csv_cell(cell, json::Value(deep), temporal()).ok());
  EXPECT_EQ(read_back(cell), json::Value(deep));
}

TEST(CsvWriter, LabelsSplitByTheReaderGoAsAList) {
  auto labels = [](std::vector<std::string> names) {
    std::string out;
    append_csv_labels(out, names);
    return out;
  };
  EXPECT_EQ(labels({"Person", "Employee"}), R"("Person:Employee")");
  EXPECT_EQ(labels({}), R"("")");
  // Joined with colons, this one label would read as the two labels a and b; an empty name
  // likewise needs the list to keep its place.
  EXPECT_EQ(labels({"a:b"}), R"("[""a:b""]")");
  EXPECT_EQ(labels({"x", ""}), R"("[""x"",""""]")");
  // Here the joined text itself reads as a JSON list, so it is escaped as a string literal.
  EXPECT_EQ(labels({"[1]"}), R"("""[1]""")");
}

TEST(CsvWriter, HeaderNamesAreQuotedOnlyWhenTheyMustBe) {
  auto name = [](std::string_view n) {
    std::string out;
    append_csv_header_name(out, n, ',');
    return out;
  };
  EXPECT_EQ(name("age"), "age");
  EXPECT_EQ(name("two words"), "two words");
  // Padded names need quotes because the reader trims unquoted fields, and the empty name and the
  // non-ASCII one are quoted as well.
  for (std::string_view n : {"", "a,b", "q\"", "x\ny", " pad", "pad\t", "\xc3\xa9"}) {
    std::string quoted = name(n);
    auto fields = csv_split_line(quoted, ",");
    ASSERT_EQ(fields.size(), 1u) << quoted;
    EXPECT_TRUE(fields[0].quoted) << quoted;
    EXPECT_EQ(fields[0].text, n);
  }
}

TEST(CsvWriter, PropertyCellsFollowTheKeys) {
  json::Value props = json::read_json(R"({"a":1,"c":"x","z":null})").value();
  std::string out;
  const CsvColumn columns[] = {{"a", {}}, {"b", {}}, {"c", {}}, {"z", {}}};
  // Each cell is preceded by its delimiter, the first included, so the cells can follow others
  // already in the row. Column b has no property and gives the same empty cell as the null z.
  ASSERT_TRUE(append_csv_property_cells(out, props, columns, ',', temporal()).ok());
  // A null property is written as no property: an empty cell.
  EXPECT_EQ(out, R"(,1,,"x",)");
  out.clear();
  // Properties that are no map still fill every column with an empty cell, which keeps the row's
  // width.
  ASSERT_TRUE(
      append_csv_property_cells(out, json::Value(5), std::span(columns, 2), ',', temporal()).ok());
  EXPECT_EQ(out, ",,");
}

TEST(JsonlWriter, FixedMembersMergeWithThePropertiesInKeyOrder) {
  json::Value props = json::read_json(R"({"Zip":1,"_x":2,"z":"\n"})").value();
  // Each fixed member pairs its key, used for the merge, with its text already rendered as JSON.
  const FixedMember fixed[] = {{"_id", "\"_id\":7"}, {"_labels", "\"_labels\":[]"}};
  std::string out;
  ASSERT_TRUE(append_jsonl_row(out, fixed, props, temporal()).ok());
  // Keys sort by byte: Z (0x5A) comes before _ (0x5F), and z (0x7A) after it, so fixed members
  // land between properties. The line break inside z stays escaped, as a raw one would end the
  // row.
  EXPECT_EQ(out, "{\"Zip\":1,\"_id\":7,\"_labels\":[],\"_x\":2,\"z\":\"\\n\"}\n");
  out.clear();
  ASSERT_TRUE(append_jsonl_row(out, fixed, json::Value("not a map"), temporal()).ok());
  EXPECT_EQ(out, "{\"_id\":7,\"_labels\":[]}\n");
}

}  // namespace
}  // namespace dadavid::io
