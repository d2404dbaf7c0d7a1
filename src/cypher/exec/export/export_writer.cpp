// The JSON Lines, CSV and Parquet data-file writers of an export.
#include "cypher/exec/export/export_writer.h"

#include <cstring>

#include "cypher/exec/copy/parquet_temporal.h"
#include "io/csv_types.h"
#include "io/csv_writer.h"
#include "io/jsonl_writer.h"
#include "io/output_file.h"
#include "io/parquet/export_batch.h"
#include "io/parquet/writer.h"
#include "json/reader.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

// Fills the buffer from its end, lowest digit first: 407 puts down '7', '0', '4' and appends
// "407". Twenty characters are just enough for the largest 64-bit value, 18446744073709551615. The
// loop tests after the first digit, so 0 gives "0" and not an empty text.
void append_decimal(std::string& out, uint64_t v) {
  char buf[20];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  out.append(p, buf + sizeof buf);
}

// What both text formats share: the file, with the rows written as given.
class TextWriter : public ExportDataWriter {
 public:
  // The columns must be in place before the header is asked for, since the CSV header is built
  // from them. After this call columns_ no longer changes, which lets several threads format rows
  // from it at once.
  Result<void, std::string> open(const std::string& path, ExportKind kind,
                                 ExportKeys keys) override {
    auto f = io::OutputFile::create(path);
    if (!f.ok()) return err(std::move(f).error());
    file_ = std::move(f).value();
    columns_.clear();
    for (auto& [key, kinds] : keys) columns_.push_back({key, kinds.temporal_kind()});
    return file_.write(header(kind));
  }
  Result<void, std::string> write(std::string_view rows) override { return file_.write(rows); }
  Result<void, std::string> close() override { return file_.close(); }

 protected:
  // Empty unless a format overrides it, so a JSON Lines file begins with its first row.
  virtual std::string header(ExportKind) const { return {}; }

  io::OutputFile file_;
  std::vector<io::CsvColumn> columns_;
};

// The JSON Lines row of a node or a relationship.
Result<void, std::string> format_jsonl_node(std::string& out, const ExportNode& n) {
  // Each fixed member is built as finished JSON text, key included: id 7 with labels A and B gives
  // "_id":7 and "_labels":["A","B"]. A node without labels still gets an empty list.
  std::string id = "\"_id\":", labels = "\"_labels\":[";
  append_decimal(id, n.id);
  for (size_t i = 0; i < n.labels.size(); ++i) {
    if (i) labels.push_back(',');
    json::write_json_string(labels, n.labels[i]);
  }
  labels.push_back(']');
  const io::FixedMember fixed[] = {{"_id", id}, {"_labels", labels}};
  return io::append_jsonl_row(out, fixed, n.props, parquet_temporal_values());
}

Result<void, std::string> format_jsonl_edge(std::string& out, const ExportEdge& e) {
  std::string from = "\"_from\":", to = "\"_to\":", type = "\"_type\":";
  append_decimal(from, e.from);
  append_decimal(to, e.to);
  json::write_json_string(type, e.type);
  const io::FixedMember fixed[] = {{"_from", from}, {"_to", to}, {"_type", type}};
  return io::append_jsonl_row(out, fixed, e.props, parquet_temporal_values());
}

class JsonlWriter final : public TextWriter {
 public:
  // A JSON Lines row names its own keys, so nothing has to be known before the first row.
  bool needs_key_set() const override { return false; }
  Result<void, std::string> format_node(std::string& out, const ExportNode& n) const override {
    return format_jsonl_node(out, n);
  }
  Result<void, std::string> format_edge(std::string& out, const ExportEdge& e) const override {
    return format_jsonl_edge(out, e);
  }
};

// Rows travel from the formatting threads to the Parquet writer in a binary
// form of their values that reads back without any parsing: a kind byte,
// then eight bytes for a number, a length and the bytes for a string, a
// count and the items (members: key, then value) for a container. Values
// nested deeper than a walk should recurse go as JSON text instead.
constexpr int kMaxBinaryDepth = 64;
// Stands in the same byte as a json::Kind, so it must differ from every value of that enum.
constexpr char kJsonText = 'J';

// The bytes go out in the machine's own order, which is enough because BinaryRows reads them back
// in the same process; they never reach a file.
void put_u64(std::string& out, uint64_t v) {
  out.append(reinterpret_cast<const char*>(&v), 8);
}
void put_text(std::string& out, std::string_view s) {
  put_u64(out, s.size());
  out.append(s);
}

// The outermost value has depth 0, so depths 0 to 64 are written in binary and a value at depth 65
// goes as JSON text with all it holds. This bounds the recursion here and, since it follows the
// same bytes, in BinaryRows::value.
void put_value(std::string& out, const Value& v, int depth = 0) {
  if (depth > kMaxBinaryDepth) {
    out.push_back(kJsonText);
    put_text(out, json::to_json(v));
    return;
  }
  out.push_back(static_cast<char>(v.kind()));
  switch (v.kind()) {
    case json::Kind::Null:
      return;
    case json::Kind::Bool:
      out.push_back(v.as_bool() ? 1 : 0);
      return;
    // Both integer kinds take the same eight bytes; the kind byte before them tells the reader
    // whether to take them as signed.
    case json::Kind::U64:
    case json::Kind::I64:
      put_u64(out, v.as_u64());
      return;
    case json::Kind::F64: {
      double d = v.as_f64();
      out.append(reinterpret_cast<const char*>(&d), 8);
      return;
    }
    case json::Kind::String:
      put_text(out, v.as_string());
      return;
    case json::Kind::Array:
      // The count goes first, so that the reader can size the container before it reads the items.
      put_u64(out, v.as_array().size());
      for (const Value& e : v.as_array()) put_value(out, e, depth + 1);
      return;
    case json::Kind::Object:
      put_u64(out, v.as_object().size());
      for (const auto& m : v.as_object()) {
        put_text(out, m.key);
        put_value(out, m.value, depth + 1);
      }
      return;
  }
}

// Reads back what `put_value` wrote (the writer's own bytes, so only the
// reading position is kept, not checked).
class BinaryRows {
 public:
  explicit BinaryRows(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}
  bool done() const { return p_ >= end_; }
  uint64_t u64() {
    // Copied rather than read through a pointer cast: after a text of odd length a number can
    // start at any address.
    uint64_t v;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    return v;
  }
  // The result is a view into the input and lives no longer than the input does.
  std::string_view text() {
    uint64_t n = u64();
    std::string_view s(p_, n);
    p_ += n;
    return s;
  }
  // Must take the bytes in exactly the order put_value appends them; one byte too many or too few
  // shifts everything after it, as nothing marks where a value starts.
  Value value() {
    char kind = *p_++;
    // Tested before the cast, because this mark is not a json::Kind.
    if (kind == kJsonText) return json::read_json(text()).value();
    switch (static_cast<json::Kind>(kind)) {
      case json::Kind::Null:
        return Value();
      case json::Kind::Bool:
        return Value(*p_++ != 0);
      case json::Kind::U64:
        return Value(static_cast<unsigned long long>(u64()));
      case json::Kind::I64:
        return Value(static_cast<long long>(u64()));
      case json::Kind::F64: {
        double d;
        std::memcpy(&d, p_, 8);
        p_ += 8;
        return Value(d);
      }
      case json::Kind::String:
        return Value(text());
      case json::Kind::Array: {
        json::Items items(u64());
        for (Value& e : items) e = value();
        return Value::array(std::move(items));
      }
      case json::Kind::Object: {
        json::Members members(u64());
        for (auto& m : members) {
          m.key = std::string(text());
          m.value = value();
        }
        // The members come back in the order the written object held them, so they are handed over
        // as already sorted.
        return Value::object_sorted(std::move(members));
      }
    }
    return Value();
  }
  // The row object: the fixed members and those of the property map.
  Value row(json::Members fixed) {
    // The caller has already read the fixed fields, so the position now stands at the property
    // map.
    Value props = value();
    for (const auto& m : props.as_object()) fixed.push_back(m);
    // Not object_sorted: the fixed members come first here, yet a key such as "Name" sorts before
    // "_id", as 'N' is below '_' in byte order.
    return Value::object(std::move(fixed));
  }

 private:
  const char* p_;
  const char* end_;
};

// Parquet holds the whole file as one batch: rows are gathered in order and
// become typed columns when the file closes. The file is created only then,
// by the Parquet writer, with its own messages.
class ParquetWriter final : public ExportDataWriter {
 public:
  bool needs_key_set() const override { return true; }
  bool writes_lines() const override { return false; }

  Result<void, std::string> open(const std::string& path, ExportKind kind,
                                 ExportKeys keys) override {
    path_ = path;
    // Decides how write takes rows apart, so it has to match the format function used for them:
    // the bytes do not say whether they hold a node or a relationship.
    is_edges_ = kind == ExportKind::Edges;
    keys_.clear();
    // Only the names are kept; column types are inferred from the rows themselves in close.
    for (auto& entry : keys) keys_.push_back(entry.first);
    rows_.clear();
    return {};
  }
  // The layout is id, label count, labels, property map, with no row length or separator. Id 7
  // with the one label "A" and an empty map takes 8 + 8 + 9 + 9 = 34 bytes. A change here needs
  // the same change in write.
  Result<void, std::string> format_node(std::string& out, const ExportNode& n) const override {
    put_u64(out, n.id);
    put_u64(out, n.labels.size());
    for (const std::string& l : n.labels) put_text(out, l);
    put_value(out, n.props);
    return {};
  }
  Result<void, std::string> format_edge(std::string& out, const ExportEdge& e) const override {
    put_u64(out, e.from);
    put_u64(out, e.to);
    put_text(out, e.type);
    put_value(out, e.props);
    return {};
  }
  // One call may carry many rows, but each must be whole, since a row's end is known only by
  // reading it through. Each field is read in a statement of its own, which keeps the reads in the
  // order of the bytes.
  Result<void, std::string> write(std::string_view bytes) override {
    BinaryRows in(bytes);
    while (!in.done()) {
      json::Members fixed;
      if (is_edges_) {
        fixed.push_back({"_from", Value(static_cast<unsigned long long>(in.u64()))});
        fixed.push_back({"_to", Value(static_cast<unsigned long long>(in.u64()))});
        fixed.push_back({"_type", Value(in.text())});
      } else {
        fixed.push_back({"_id", Value(static_cast<unsigned long long>(in.u64()))});
        json::Items labels(in.u64());
        for (Value& l : labels) l = Value(in.text());
        fixed.push_back({"_labels", Value::array(std::move(labels))});
      }
      rows_.push_back(in.row(std::move(fixed)));
    }
    return {};
  }
  // The column types depend on the values of all rows, so they are inferred only now, and the
  // batch is then built with them. The rows are dropped before the result is checked, on failure
  // as well as on success.
  Result<void, std::string> close() override {
    const parquet::TemporalValues& temporal = parquet_temporal_values();
    auto types = parquet::infer_column_types(rows_, keys_, temporal);
    auto batch = parquet::build_export_batch(rows_, keys_, types, is_edges_, temporal);
    rows_.clear();
    if (!batch.ok()) return err(std::move(batch).error());
    return parquet::write_export_file(path_, batch.value());
  }

 private:
  std::string path_;
  bool is_edges_ = false;
  std::vector<std::string> keys_;
  std::vector<json::Value> rows_;
};

class CsvWriter final : public TextWriter {
 public:
  bool needs_key_set() const override { return true; }
  bool needs_key_kinds() const override { return true; }

  // A column with a temporal kind passes whatever its name, because its header is typed anyway.
  // For any other column the name alone could be taken for a type. The message quotes the key from
  // its last colon on, so 'a:b:c' shows ':c'. The first such key ends the check.
  Result<void, std::string> check_keys(const ExportKeys& keys) const override {
    for (const auto& [key, kinds] : keys)
      if (kinds.temporal_kind().empty() && io::csv_name_reads_as_typed(key))
        return err("cannot export CSV: the property key '" + key + "' ends in '" +
                   key.substr(key.rfind(':')) +
                   "', which a CSV header reads as its column's type, while the values under it "
                   "are not all of that type; rename the property, or export JSON Lines or "
                   "Parquet");
    return {};
  }

  // Cells follow the order of the header: id, labels, then one cell for each entry of columns_. No
  // delimiter is pushed after the labels here; it is left to the property cells, which are given
  // it.
  Result<void, std::string> format_node(std::string& out, const ExportNode& n) const override {
    append_decimal(out, n.id);
    out.push_back(kDelimiter);
    io::append_csv_labels(out, n.labels);
    // On failure the row's first cells stay in the buffer without a line end, so the buffer is not
    // fit to be written.
    DADAVID_TRY(io::append_csv_property_cells(out, n.props, columns_, kDelimiter,
                                              parquet_temporal_values()));
    out.push_back('\n');
    return {};
  }

  // Source, target and type stand where the header names them, and the property cells follow as
  // for a node.
  Result<void, std::string> format_edge(std::string& out, const ExportEdge& e) const override {
    append_decimal(out, e.from);
    out.push_back(kDelimiter);
    append_decimal(out, e.to);
    out.push_back(kDelimiter);
    io::append_csv_string(out, e.type);
    DADAVID_TRY(io::append_csv_property_cells(out, e.props, columns_, kDelimiter,
                                              parquet_temporal_values()));
    out.push_back('\n');
    return {};
  }

 private:
  static constexpr char kDelimiter = ',';

  // Each property column brings its own leading delimiter, so with no property keys the node
  // header is just "_id,_labels" and a line end.
  std::string header(ExportKind kind) const override {
    std::string o = kind == ExportKind::Nodes ? "_id,_labels" : "_from,_to,_type";
    for (const io::CsvColumn& c : columns_) {
      o.push_back(kDelimiter);
      io::append_csv_column_name(o, c, kDelimiter);
    }
    o.push_back('\n');
    return o;
  }
};

}  // namespace

// Each case converts to the base pointer itself, so that the Result is given exactly the type it
// holds.
Result<std::unique_ptr<ExportDataWriter>, std::string> make_export_writer(ExportFormat format) {
  switch (format) {
    case ExportFormat::Jsonl:
      return std::unique_ptr<ExportDataWriter>(std::make_unique<JsonlWriter>());
    case ExportFormat::Csv:
      return std::unique_ptr<ExportDataWriter>(std::make_unique<CsvWriter>());
    case ExportFormat::Parquet:
      return std::unique_ptr<ExportDataWriter>(std::make_unique<ParquetWriter>());
  }
  // Reached only when the enum holds a number that is none of its named values.
  return err(std::string("unknown export format"));
}

}  // namespace dadavid::cypher
