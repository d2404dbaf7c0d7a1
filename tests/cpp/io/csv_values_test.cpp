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
  return json::to_json(csv_cell_value(CsvField{std::string(text), quoted}));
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
      // A quote anywhere in a field switches quoting; an open one runs on.
      {R"(ab"c,d"e,f)", ",", R"(q<abc,de><f>)"},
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
  // Nesting past the reader's bound stays text instead of recursing on.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_EQ(csv_cell_value(CsvField{deep, true}).as_string(), deep);
}

TEST(CsvRow, NamesDecideTheKeys) {
  std::vector<std::string> names{"a", "b", "a"};
  EXPECT_EQ(json::to_json(csv_row(csv_split_line("1,2,3,4", ","), names)), R"({"a":3,"b":2})");
  EXPECT_EQ(json::to_json(csv_row(csv_split_line("1", ","), names)), R"({"a":null,"b":null})");
}

}  // namespace
}  // namespace dadavid::io
