// CSV cell and line text of the export writers.
#include "io/csv_writer.h"

#include "io/csv_types.h"
#include "io/csv_values.h"
#include "io/parquet/temporal_json.h"
#include "json/reader.h"
#include "json/writer.h"

namespace dadavid::io {
namespace {

// These functions build export text by appending to the caller's string: header names, labels,
// then one cell per property column. Strings and joined labels pass through a test that calls the
// reader's own JSON parsing, so text the reader would decode is written as a literal instead. When
// a property cell fails, the delimiters and cells appended before it stay in `out`.
bool is_plain_header_byte_at_end(unsigned char c) {
  return c > 0x20 && c < 0x7f;
}

}  // namespace

void append_csv_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t from = 0;
  for (size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', from)) {
    // Each pass copies up to and including a quote, then adds its double and searches on from the
    // byte after it, so `a"b` becomes `"a""b"`.
    out.append(text.substr(from, q + 1 - from));
    out.push_back('"');
    from = q + 1;
  }
  out.append(text.substr(from));
  out.push_back('"');
}

bool csv_text_reads_as_json(std::string_view text) {
  auto parsed = csv_json_text(text);
  // A parse failure counts as yes, since the reader would fail on such a cell and not keep its
  // text.
  return !parsed.ok() || parsed->has_value();
}

bool csv_string_needs_escape(std::string_view text) {
  if (csv_text_reads_as_json(text)) return true;
  // Each level of literal is at least twice as long as the one inside it,
  // so this descends at most log2(size) times.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  auto inner = json::read_json(text);
  if (!inner.ok() || !inner->is_string()) return false;
  // The text `"[1]"`, quotes included, decodes to `[1]`, which reads as a list, so it needs
  // escaping; `"abc"` decodes to `abc` and does not. The reader runs this same test before it
  // decodes a literal.
  return csv_string_needs_escape(inner->as_string());
}

void append_csv_string(std::string& out, std::string_view text) {
  if (!csv_string_needs_escape(text)) return append_csv_quoted(out, text);
  std::string literal;
  json::write_json_string(literal, text);
  // Two layers result: `[1]` becomes the literal `"[1]"`, then the cell `"""[1]"""`. The reader
  // removes them in the opposite order.
  append_csv_quoted(out, literal);
}

Result<void, std::string> append_csv_cell(std::string& out, const json::Value& v,
                                          const parquet::TemporalValues& temporal) {
  switch (v.kind()) {
    case json::Kind::Null:
      // Nothing is appended, which keeps null apart from the empty string, whose cell is `""`.
      return {};
    case json::Kind::Bool:
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::F64:
      json::write_json(out, v);
      return {};
    case json::Kind::String:
      append_csv_string(out, v.as_string());
      return {};
    case json::Kind::Array:
    case json::Kind::Object: {
      std::string text;
      // The JSON goes to a separate string because its quotes still have to be doubled, and a
      // failure here leaves `out` as it was.
      DADAVID_TRY(parquet::write_json_with_temporals(text, v, temporal));
      append_csv_quoted(out, text);
      return {};
    }
  }
  return {};
}

void append_csv_header_name(std::string& out, std::string_view name, char delimiter) {
  bool plain =
      !name.empty() && is_plain_header_byte_at_end(name.front()) &&
      is_plain_header_byte_at_end(name.back()) &&
      name.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string_view::npos;
  if (plain)
    out.append(name);
  else
    append_csv_quoted(out, name);
}

void append_csv_column_name(std::string& out, const CsvColumn& column, char delimiter) {
  if (column.kind.empty()) return append_csv_header_name(out, column.key, delimiter);
  std::string typed = column.key;
  typed.push_back(':');
  // The type joins the key before quoting, so key `a,b` of kind `Date` with a comma delimiter
  // gives `"a,b:date"`.
  typed.append(csv_type_suffix(column.kind));
  append_csv_header_name(out, typed, delimiter);
}

void append_csv_labels(std::string& out, std::span<const std::string> labels) {
  bool splittable = false;
  for (const std::string& l : labels)
    if (l.empty() || l.find_first_of(":;") != std::string::npos) splittable = true;
  if (splittable) {
    json::Items items(labels.begin(), labels.end());
    return append_csv_quoted(out, json::to_json(json::Value::array(std::move(items))));
  }
  std::string joined;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) joined.push_back(':');
    joined.append(labels[i]);
  }
  // A single label such as `[1]` would read back as a list, so the joined text needs the escaping
  // path too. No labels at all give `""`.
  append_csv_string(out, joined);
}

Result<void, std::string> append_csv_property_cells(std::string& out, const json::Value& props,
                                                    std::span<const CsvColumn> columns,
                                                    char delimiter,
                                                    const parquet::TemporalValues& temporal) {
  static const json::Members kNone;
  const json::Members& members = props.is_object() ? props.as_object() : kNone;
  auto m = members.begin();
  for (const CsvColumn& column : columns) {
    // The delimiter goes out before the lookup, so a missing or null property still holds its
    // place. Members and columns are walked together, which needs both in ascending key order:
    // with columns `a`, `c` and members `b`, `c`, column `a` stays empty, then `b` is passed over
    // and `c` matches.
    out.push_back(delimiter);
    while (m != members.end() && m->key < column.key) ++m;
    if (m == members.end() || m->key != column.key || m->value.is_null()) continue;
    auto what = [&](const std::string& text) {
      return "its property '" + column.key + "' " + text;
    };
    if (column.kind.empty()) {
      if (auto cell = append_csv_cell(out, m->value, temporal); !cell.ok())
        return err(what(cell.error()));
      continue;
    }
    // The first pass typed the column by this same snapshot's values.
    const json::Value* text = m->value.find("__str__");
    // The cell carries only the display text and the header supplies the kind, so a value of
    // another kind must fail here or it would be read back as the column's kind.
    if (parquet::temporal_kind(m->value) != column.kind || !text || !text->is_string())
      return err(what("is no " + std::string(column.kind) + ", as its column's other values are"));
    out.append(text->as_string());
  }
  return {};
}

}  // namespace dadavid::io
