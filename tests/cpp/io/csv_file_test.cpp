// Reading whole CSV files: records over several lines, line ends, the
// header, and the messages of bad files.
#include "io/csv_file.h"

#include <sys/stat.h>

#include "io/input_file.h"
#include "io/jsonl_file.h"
#include "json/writer.h"
#include "parquet/raw_temporal.h"
#include "temp_file.h"

namespace dadavid::io {
namespace {

class CsvFileTest : public testing::TempFiles {
 protected:
  // The table as "names | row | row ...", or "error: <message>".
  std::string read(const std::string& bytes, CsvOptions options = {}) {
    auto t = read_csv_file(file("in.csv", bytes), options);
    if (!t.ok()) return "error: " + t.error();
    std::string out;
    for (const std::string& n : t->names) out += n + ",";
    for (size_t r = 0; r < t->row_count(); ++r) {
      out += " |";
      for (size_t c = 0; c < t->names.size(); ++c) out += " " + json::to_json(t->row(r)[c]);
    }
    return out;
  }
};

TEST_F(CsvFileTest, RecordsLineEndsAndHeaders) {
  struct Case {
    std::string bytes;
    bool header;
    std::string expected;
  } cases[] = {
      {"a,b\n1,x\n", true, "a,b, | 1 \"x\""},
      // CRLF and LF mixed, no line end at the end of the file.
      {"a,b\r\n1,2\n3,4\r\n5,6", true, "a,b, | 1 2 | 3 4 | 5 6"},
      // A quoted field over lines keeps its line breaks as written.
      {"a,b\n\"one\ntwo\",1\n\"x\r\ny\",2\n", true, "a,b, | \"one\\ntwo\" 1 | \"x\\r\\ny\" 2"},
      {"\"a\nb\",c\n1,2\n", true, "a\nb,c, | 1 2"},
      // A quote inside an unquoted field is text: it opens nothing, so the
      // next line is a record of its own.
      {"a,b,c\n1,ab\"c,2\n3,4,5\n", true, "a,b,c, | 1 \"ab\\\"c\" 2 | 3 4 5"},
      {"a\n5\" screen\n\"x\"\"\ny\"\n", true, "a, | \"5\\\" screen\" | \"x\\\"\\ny\""},
      // Blank records are skipped; a short one pads with null.
      {"a,b\n\n  \t\n1\n", true, "a,b, | 1 null"},
      {"", false, ""},
      {"\n\n", false, ""},
      {"1,2\n3\n", false, "col0,col1, | 1 2 | 3 null"},
      {"a,b\n", true, "a,b,"},
      // Header names: quoted ones whole, unquoted ones trimmed; a name given
      // twice (after trimming) would keep one of its columns only.
      {"\" a \", b ,c\n1,2,3\n", true, " a ,b,c, | 1 2 3"},
      {"\" a \", b ,b\n1,2,3\n", true, "error: CSV file '*' names the column 'b' twice; "},
      {"_id,a,\"_id\"\n1,2,3\n", true, "error: CSV file '*' names the column '_id' twice; "},
      {"a, a\n", true, "error: CSV file '*' names the column 'a' twice; "},
      // Without a header the names are made, one per column.
      {"a,a\n1,2\n", false, "col0,col1, | \"a\" \"a\" | 1 2"},
      // A byte-order mark is no part of the first name or cell, quoted or
      // not; later in the file it is text.
      {"\xEF\xBB\xBFid\n1\n", true, "id, | 1"},
      {"\xEF\xBB\xBF\"_from\",_to\n1,2\n", true, "_from,_to, | 1 2"},
      {"\xEF\xBB\xBF"
       "7\n\xEF\xBB\xBF\n",
       false, "col0, | 7 | \"\xEF\xBB\xBF\""},
      {"\xEF\xBB", false,
       "error: error reading CSV line 1: incomplete utf-8 byte sequence from index 0"},
      // A NUL byte is text like any other.
      {std::string("a\n\"x\0y\"\n", 8), true, "a, | \"x\\u0000y\""},
  };
  for (const Case& c : cases) {
    CsvOptions o;
    o.header = c.header;
    std::string got = read(c.bytes, o);
    // '*' stands for the file's path, which the message names.
    const size_t star = c.expected.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(got, c.expected) << c.bytes;
      continue;
    }
    EXPECT_EQ(got.substr(0, star), c.expected.substr(0, star)) << c.bytes;
    EXPECT_NE(got.find("in.csv" + c.expected.substr(star + 1)), std::string::npos) << got;
  }
}

TEST_F(CsvFileTest, BadFilesGiveTheLineOfTheFault) {
  std::string many(4998, '\n');
  struct Case {
    std::string bytes, expected;
  } cases[] = {
      {"", "error: CSV file is empty"},
      {"a\xFF\n1\n",
       "error: failed to read CSV header: invalid utf-8 sequence of 1 bytes from index 1"},
      {"a\n" + many + "\xC3(\n",
       "error: error reading CSV line 5000: invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\n1\n\"open\n\n",
       "error: error reading CSV line 3: quoted field not closed before the end of the file"},
      {"a\n\"x\n\xE2\x82\n\"\n",
       "error: error reading CSV line 3: incomplete utf-8 byte sequence from index 0"},
      // More fields than columns: the extra cells would be lost.
      {"a,b\n1,2\n1,2,3\n",
       "error: CSV line 3 has 3 fields, more than the 2 columns of the header"},
      {"a,b\n\"x\ny\",2,\n",
       "error: CSV line 2 has 3 fields, more than the 2 columns of the header"},
      {"a\n[" + std::string(1022, '[') + std::string(1023, ']') + "\n",
       "error: error reading CSV line 2: column 'a': value nested too deep: lists and maps nest "
       "at most 1023 levels deep, a property map counting as one"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.bytes), c.expected);
  CsvOptions no_header;
  no_header.header = false;
  EXPECT_EQ(read("1,2\n3,4,5\n", no_header),
            "error: CSV line 2 has 3 fields, more than the 2 fields of the first line");
}

TEST_F(CsvFileTest, LongRecordsEndWithAnErrorNotWithAllMemory) {
  CsvOptions small;
  small.max_record_bytes = 4096;
  std::string at_limit(small.max_record_bytes, 'x');
  EXPECT_EQ(read("a\n" + at_limit + "\n", small), "a, | \"" + at_limit + "\"");
  EXPECT_EQ(read("a\n" + at_limit + "x\n", small),
            "error: error reading CSV line 2: " + line_too_long_text(small.max_record_bytes));
  // Also when the record is made of many short lines inside one quote.
  std::string lines = "a\n\"";
  for (size_t i = 0; i * 64 <= small.max_record_bytes; ++i) lines += std::string(63, 'y') + "\n";
  EXPECT_EQ(read(lines + "\"\n", small).rfind("error: error reading CSV line ", 0), 0u);
}

// Typed columns take the cells as display texts of their kind, and JSON
// cells make the short forms of temporal values whole.
TEST_F(CsvFileTest, TypedColumnsAndShortFormsGiveTemporalValues) {
  CsvOptions options;
  options.temporal = &parquet::testing::raw_temporal();
  std::string file =
      "born:date,\"at:datetime\",n:date:localtime,x:dates,list\n"
      "2016-08-10,\"2020-01-01T00:00Z\",12:00,a,\"[{\"\"__str__\"\":\"\"1\"\",\"\"__type__\"\":"
      "\"\"Date\"\"}]\"\n"
      ",\"\",,,\n";
  EXPECT_EQ(read(file, options),
            "born,at,n:date,x:dates,list, | {\"text\":[\"Date\",\"2016-08-10\"]} "
            "{\"text\":[\"DateTime\",\"2020-01-01T00:00Z\"]} "
            "{\"text\":[\"LocalTime\",\"12:00\"]} \"a\" [{\"text\":[\"Date\",\"1\"]}] | "
            "null null null null null");
  EXPECT_EQ(read("born:date\n2016-08-10\nbad day\n", options),
            "error: error reading CSV line 3: column 'born': no Date text: bad day");
  // Without the engine's values the texts stay texts.
  EXPECT_EQ(read("born:date\n2016-08-10\n"), "born, | \"2016-08-10\"");
}

TEST_F(CsvFileTest, WideFilesKeepEveryColumn) {
  std::string header, row;
  for (int i = 0; i < 10000; ++i) {
    header += (i ? "," : "") + ("c" + std::to_string(i));
    row += (i ? "," : "") + std::to_string(i);
  }
  auto t = read_csv_file(file("wide.csv", header + "\n" + row + "\n"), {});
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_EQ(t->names.size(), 10000u);
  EXPECT_EQ(t->names[9999], "c9999");
  EXPECT_EQ(t->row(0)[9999].as_u64(), 9999u);
}

TEST_F(CsvFileTest, OnlyRegularFilesOpen) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, expected;
  } cases[] = {
      {dir_, "failed to open file '" + dir_ + "': Is a directory (os error 21)"},
      {fifo, "failed to open file '" + fifo + "': not a regular file"},
      {"/dev/zero", "failed to open file '/dev/zero': not a regular file"},
      {dir_ + "/none.csv",
       "failed to open file '" + dir_ + "/none.csv': No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto t = read_csv_file(c.path, {});
    ASSERT_FALSE(t.ok()) << c.path;
    EXPECT_EQ(t.error(), c.expected);
  }
}

// A path holding a NUL byte would name the file before it: nothing opens.
TEST_F(CsvFileTest, APathWithANulByteOpensNothing) {
  file("victim", "v\n1\n");
  const std::string path = dir_ + std::string("/victim\0.csv", 12);
  auto t = read_csv_file(path, {});
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().find("Invalid argument (os error 22)"), std::string::npos) << t.error();
}

// The formats are told by their first bytes, whatever follows them.
TEST(CompressedFormat, ByTheFirstBytesOfAnyLength) {
  EXPECT_STREQ(compressed_format("BZh91AY&SY"), "bzip2");
  EXPECT_STREQ(compressed_format("BZh91AY&SY and whatever follows"), "bzip2");
  EXPECT_STREQ(compressed_format(std::string("\x1F\x8B\x08", 3) + std::string(100, 'x')), "gzip");
  EXPECT_STREQ(compressed_format(std::string("\xFD\x37\x7A\x58\x5A\x00", 6)), "xz");
  EXPECT_EQ(compressed_format("BZh91AY&S"), nullptr);
  EXPECT_EQ(compressed_format("BZh0"
                              "1AY&SY"),
            nullptr);
  EXPECT_EQ(compressed_format(""), nullptr);
}

// Compressed files are refused at the open, by the bytes their formats
// begin with, in both text formats; text that only looks alike loads.
TEST_F(CsvFileTest, CompressedFilesAreRefusedSayingSo) {
  struct Case {
    std::string bytes, format;
  } cases[] = {
      {std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10), "gzip"},
      {std::string("\x28\xB5\x2F\xFD\x24\x04\x21\x00", 8), "zstd"},
      {std::string("\xFD\x37\x7A\x58\x5A\x00\x00\x04", 8), "xz"},
      {"BZh91AY&SY\x01\x02", "bzip2"},
      {std::string("BZh9\x17\x72\x45\x38\x50\x90\x00\x00\x00\x00", 14), "bzip2"},
      // Shorter than the magic that starts it: text, and then not UTF-8.
      {"\x1F\x8B", ""},
      {"BZh91AY&S", ""},
      {"BZh9,name\n1,x\n", ""},
  };
  for (const Case& c : cases) {
    const std::string path = file("in.csv", c.bytes);
    auto csv = read_csv_file(path, {});
    auto jsonl = read_jsonl_file(path);
    if (c.format.empty()) {
      for (const std::string* e :
           {csv.ok() ? nullptr : &csv.error(), jsonl.ok() ? nullptr : &jsonl.error()})
        if (e) EXPECT_EQ(e->find("compressed"), std::string::npos) << *e;
      continue;
    }
    const std::string expected = "failed to open file '" + path + "': it is compressed with " +
                                 c.format +
                                 ", and CSV and JSON Lines files are read uncompressed only; "
                                 "decompress it first";
    ASSERT_FALSE(csv.ok()) << c.format;
    EXPECT_EQ(csv.error(), expected);
    ASSERT_FALSE(jsonl.ok()) << c.format;
    EXPECT_EQ(jsonl.error(), expected);
  }
}

}  // namespace
}  // namespace dadavid::io
