// The cells and lines of the CSV files an export writes, in the form the
// CSV reader of COPY types back to the same values:
//
//   value        cell
//   null         empty, as a missing property: a null property is no
//                property, and every reader of CSV takes the empty cell
//                for null (files of earlier versions wrote the unquoted
//                word nan, which the reader still takes for null)
//   boolean      true / false, unquoted
//   number       its JSON text, unquoted (integers in decimal, floats in the
//                shortest form that reads back, 1.0 keeping its ".0")
//   string       always quoted, a double quote doubled; line breaks, commas
//                and every other byte stay as they are inside the quotes
//   list, map    the compact JSON text, quoted, temporal values inside in
//                their short form (io/parquet/temporal_json.h)
//   temporal     in a column typed by its header (csv_types.h): the
//                display text, unquoted (2016-08-10); in any other column
//                its short form, quoted, as a map
//
// A quoted cell whose text is a bracketed JSON value reads back as that
// value, so a string that looks like a list or map would come back as one.
// Such a string (see `csv_string_needs_escape`) is written as its JSON
// string literal instead, quotes included, which the reader decodes back.
//
// Header names are quoted only when they must be: empty, holding the
// delimiter, a quote or a line break, or with white space or a non-ASCII
// byte at either end (the reader trims unquoted names).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "io/parquet/temporal_values.h"
#include "json/value.h"

namespace dadavid::io {

// A property column: its key, and the temporal kind of every value under
// it when its header types it (csv_types.h), else empty.
struct CsvColumn {
  std::string key;
  std::string_view kind;
};

// `"` + text with every `"` doubled + `"`.
void append_csv_quoted(std::string& out, std::string_view text);

// Whether the CSV reader takes this quoted text for something other than
// itself: '[' ... ']' or '{' ... '}' around one whole JSON value, or around
// one nested too deep to be read at all (csv_values.h).
bool csv_text_reads_as_json(std::string_view text);

// Whether a string must be written as its JSON string literal: it reads as
// JSON, or it is itself such a literal of a string that needs escaping (so
// the reader's decoding of literals never changes a string written plainly).
bool csv_string_needs_escape(std::string_view text);

// A string cell, escaped when `csv_string_needs_escape` says so.
void append_csv_string(std::string& out, std::string_view text);

// The cell of a property value in an untyped column, by the table above.
// Fails for a value JSON text cannot carry back (temporal_json.h), with
// what the value holds.
Result<void, std::string> append_csv_cell(std::string& out, const json::Value& v,
                                          const parquet::TemporalValues& temporal);

// A header name, quoted when it must be.
void append_csv_header_name(std::string& out, std::string_view name, char delimiter);
// The header name of a column: its key, then its type when it has one.
void append_csv_column_name(std::string& out, const CsvColumn& column, char delimiter);

// The label cell: the names joined with ':' as one string cell, or, when a
// name is empty or holds ':' or ';' (which the reader splits at), the JSON
// list of the names.
void append_csv_labels(std::string& out, std::span<const std::string> labels);

// One cell per column (ascending byte order of keys), each preceded by
// `delimiter`: the property's cell, or nothing when `props` has no such
// member (or is not a map). Fails as `append_csv_cell`, with "its property
// '<key>' " before the message.
Result<void, std::string> append_csv_property_cells(std::string& out, const json::Value& props,
                                                    std::span<const CsvColumn> columns,
                                                    char delimiter,
                                                    const parquet::TemporalValues& temporal);

}  // namespace dadavid::io
