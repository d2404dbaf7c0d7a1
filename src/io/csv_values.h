// How one CSV record becomes fields, and the typing of each cell's text
// (integers, floats, Booleans, JSON lists and maps, strings; quoted text is
// never a number).
//
// Quoting follows RFC 4180: a double quote opens a quoted field only where
// the field begins (white space before it allowed); anywhere else it is a
// character of the text, so `1,ab"c,2` is three fields. Inside quotes a
// doubled quote stands for one and the next single quote closes them; what
// follows the closing quote up to the delimiter stays in the field's text,
// quotes included. Line breaks inside quotes are text, so a record is one
// line of the file, or several when a quoted field holds line breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace dadavid::io {

struct CsvField {
  std::string text;  // without the quotes of the syntax; "" inside quotes is one "
  bool quoted = false;
};

// Splits records into fields as their lines arrive, so that the reader
// knows at the end of each line whether a quoted field runs on past it.
class CsvSplitter {
 public:
  // `delimiter` is one UTF-8 character. The fields of each record go into
  // `fields`, whose storage is reused from record to record.
  CsvSplitter(std::string_view delimiter, std::vector<CsvField>& fields)
      : delimiter_(delimiter), fields_(&fields) {}

  // The next bytes of the record: a whole line, or the line break of a
  // record that goes on (a piece ends where its line ends, never inside a
  // character or a delimiter).
  void feed(std::string_view piece);
  // Whether a quoted field is open after what was fed.
  bool in_quotes() const { return state_ == State::InQuotes; }
  // Ends the record: `fields` holds its fields in order, never none (n
  // delimiters outside quotes give n + 1). Unquoted texts are trimmed of
  // White_Space, quoted ones stay whole. The next `feed` starts a record.
  void finish();

 private:
  enum class State { Start, Unquoted, InQuotes, AfterQuotes };
  void end_field(std::string_view tail = {});

  std::string_view delimiter_;
  std::vector<CsvField>* fields_;
  size_t count_ = 0;
  bool fresh_ = true;
  State state_ = State::Start;
  std::string text_;
};

// The fields of one record as a whole (a quote left open runs to its end).
std::vector<CsvField> csv_split_line(std::string_view record, std::string_view delimiter);
// The same into `out`, reusing its fields' storage.
void csv_split_line(std::string_view record, std::string_view delimiter,
                    std::vector<CsvField>& out);

// The value of one cell's text by the first rule that applies. Integers
// cover -2^63 to 2^64 - 1; a quoted text that is the JSON string literal of
// a string the export had to escape (csv_writer.h) is that string. Fails
// only for a bracketed JSON text nested deeper than a property value may
// be (json/value_depth.h), with the message of that limit: such a text is
// neither kept as a string nor cut short.
Result<json::Value, std::string> csv_cell_value(const CsvField& field);

// What the reader makes of a cell's text as JSON: for a bracketed text ('['
// ... ']' or '{' ... '}') the value it holds, or the failure of a value
// nested too deep; nothing for any other text (it stays a string). The
// writer asks it too, so that a string is written as its literal whenever
// the reader would not take its text back as that string.
Result<std::optional<json::Value>, std::string> csv_json_text(std::string_view text);

}  // namespace dadavid::io
