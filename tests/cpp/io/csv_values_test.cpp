// Splitting CSV records into fields and typing the cells.
#include "io/csv_values.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace dadavid::io {
namespace {

// Each field as its text in angle brackets, with q for a quoted one.
std::string fields(std::string_view record, std::string_view delimiter = ",") {
  std::string out;
  for (const CsvField& f : csv_split_line(record, delimiter))
    out += (f.quoted ? "q<" : "<") + f.text + ">";
  return out;
}

std::string cell(std::string_view text, bool quoted = false) {
  auto v = csv_cell_value(CsvField{std::string(text), quoted});
  return v.ok() ? json::to_json(*v) : "error: " + v.error();
}

std::string nested_lists(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(CsvSplit, QuotesDelimitersAndTrimming) {
  struct Case {
    std::string_view record, delimiter, expected;
  } cases[] = {
      {R"(a,"b,c",,"x""y")", ",", R"(<a>q<b,c><>q<x"y>)"},
      // A quoted field keeps what stands outside its quotes.
      {R"( 42 , "42" )", ",", R"(<42>q< 42 >)"},
      {"", ",", "<>"},
      {",,", ",", "<><><>"},
      {"a;b,c", ";", "<a><b,c>"},
      // Only a quote where the field begins opens quotes; elsewhere it is
      // text, doubled or not, and after the closing quote as well.
      {R"(1,ab"c,2)", ",", R"(<1><ab"c><2>)"},
      {R"(ab"c,d"e,f)", ",", R"(<ab"c><d"e><f>)"},
      {R"(x""y,"a"b"c",  "q")", ",", R"(<x""y>q<ab"c">q<  q>)"},
      {R"(5" screen,"6"" wide")", ",", R"(<5" screen>q<6" wide>)"},
      {R"("open,field)", ",", R"(q<open,field>)"},
      // Line breaks inside quotes are text.
      {"\"two\nlines\",x", ",", "q<two\nlines><x>"},
      // A delimiter of several bytes, and Unicode white space trimmed.
      {"a\xC2\xA7"
       "b\xC2\xA7\xE2\x80\x83"
       "c\xE3\x80\x80",
       "\xC2\xA7", "<a><b><c>"},
      {"\t x \t", ",", "<x>"},
  };
  for (const Case& c : cases) EXPECT_EQ(fields(c.record, c.delimiter), c.expected) << c.record;
}

TEST(CsvSplit, DelimiterInsideASingleByteFieldRunIsFound) {
  EXPECT_EQ(fields("a;b", ";"), "<a><b>");
  EXPECT_EQ(fields("a;b", ","), "<a;b>");
}

TEST(CsvCell, UnquotedTextsTakeTheFirstTypeThatFits) {
  struct Case {
    std::string_view text, json;
  } cases[] = {
      {"", "null"},
      {"-0", "0"},
      {"007", "7"},
      {"+5", "5"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"1e3", "1000.0"},
      {".5", "0.5"},
      {"5.", "5.0"},
      {"-2.5E-1", "-0.25"},
      {"1e-999", "0.0"},
      {"1e999", "null"},
      {"NaN", "null"},
      {"inf", "null"},
      {"-Infinity", "null"},
      {"+", "\"+\""},
      {".", "\".\""},
      {"1e", "\"1e\""},
      {"0x10", "\"0x10\""},
      {"TRUE", "true"},
      {"False", "false"},
      {"yes", "\"yes\""},
      {"null", "\"null\""},
      {"[1,2]", "[1,2]"},
      {"[1,2", "\"[1,2\""},
      {"{\"a\":[true]}", "{\"a\":[true]}"},
      {"{not json}", "\"{not json}\""},
  };
  for (const Case& c : cases) EXPECT_EQ(cell(c.text), c.json) << c.text;
}

TEST(CsvCell, QuotedTextsAreStringsOrJsonContainers) {
  EXPECT_EQ(cell("", true), "\"\"");
  EXPECT_EQ(cell("42", true), "\"42\"");
  EXPECT_EQ(cell("true", true), "\"true\"");
  EXPECT_EQ(cell("NaN", true), "\"NaN\"");
  EXPECT_EQ(cell(R"({"k": 1})", true), R"({"k":1})");
  EXPECT_EQ(cell(" [1] ", true), "\" [1] \"");
}

// A cell's value sits inside the row's property map, so it may nest one
// level less than the limit; deeper is refused, never kept as a string.
TEST(CsvCell, NestingDeeperThanAPropertyMayIsRefused) {
  const std::string refused =
      "error: value nested too deep: lists and maps nest at most 1023 levels deep, a property "
      "map counting as one";
  for (bool quoted : {false, true}) {
    EXPECT_EQ(cell(nested_lists(1022), quoted), nested_lists(1022)) << quoted;
    EXPECT_EQ(cell(nested_lists(1023), quoted), refused) << quoted;
    EXPECT_EQ(cell(nested_lists(100000), quoted), refused) << quoted;
  }
  // Text that is not JSON stays a string; bracketed text too deep to tell
  // is refused all the same.
  EXPECT_EQ(cell("[" + nested_lists(20), true), "\"[" + nested_lists(20) + "\"");
  EXPECT_EQ(cell("[" + nested_lists(2000), true), refused);
}

}  // namespace
}  // namespace dadavid::io
