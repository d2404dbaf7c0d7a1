// The JSON Lines, CSV and Parquet data-file writers of an export.
#include "cypher/exec/export/export_writer.h"

#include "io/csv_writer.h"
#include "io/jsonl_writer.h"
#include "io/output_file.h"
#include "io/parquet/export_batch.h"
#include "io/parquet/writer.h"
#include "json/reader.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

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
  Result<void, std::string> open(const std::string& path, ExportKind kind,
                                 std::vector<std::string> keys) override {
    auto f = io::OutputFile::create(path);
    if (!f.ok()) return err(std::move(f).error());
    file_ = std::move(f).value();
    keys_ = std::move(keys);
    return file_.write(header(kind));
  }
  Result<void, std::string> write(std::string_view rows) override { return file_.write(rows); }
  Result<void, std::string> close() override { return file_.close(); }

 protected:
  virtual std::string header(ExportKind) const { return {}; }

  io::OutputFile file_;
  std::vector<std::string> keys_;
};

// The JSON Lines row of a node or a relationship.
void format_jsonl_node(std::string& out, const ExportNode& n) {
  std::string id = "\"_id\":", labels = "\"_labels\":[";
  append_decimal(id, n.id);
  for (size_t i = 0; i < n.labels.size(); ++i) {
    if (i) labels.push_back(',');
    json::write_json_string(labels, n.labels[i]);
  }
  labels.push_back(']');
  const io::FixedMember fixed[] = {{"_id", id}, {"_labels", labels}};
  io::append_jsonl_row(out, fixed, n.props);
}

void format_jsonl_edge(std::string& out, const ExportEdge& e) {
  std::string from = "\"_from\":", to = "\"_to\":", type = "\"_type\":";
  append_decimal(from, e.from);
  append_decimal(to, e.to);
  json::write_json_string(type, e.type);
  const io::FixedMember fixed[] = {{"_from", from}, {"_to", to}, {"_type", type}};
  io::append_jsonl_row(out, fixed, e.props);
}

class JsonlWriter final : public TextWriter {
 public:
  bool needs_key_set() const override { return false; }
  void format_node(std::string& out, const ExportNode& n) const override {
    format_jsonl_node(out, n);
  }
  void format_edge(std::string& out, const ExportEdge& e) const override {
    format_jsonl_edge(out, e);
  }
};

// Parquet holds the whole file as one batch: rows travel from the
// formatting threads as JSON Lines text (exact for every value), are read
// back in order, and become typed columns when the file closes. The file
// is created only then, by the Parquet writer, with its own messages.
class ParquetWriter final : public ExportDataWriter {
 public:
  bool needs_key_set() const override { return true; }

  Result<void, std::string> open(const std::string& path, ExportKind kind,
                                 std::vector<std::string> keys) override {
    path_ = path;
    is_edges_ = kind == ExportKind::Edges;
    keys_ = std::move(keys);
    rows_.clear();
    return {};
  }
  void format_node(std::string& out, const ExportNode& n) const override {
    format_jsonl_node(out, n);
  }
  void format_edge(std::string& out, const ExportEdge& e) const override {
    format_jsonl_edge(out, e);
  }
  Result<void, std::string> write(std::string_view rows) override {
    while (!rows.empty()) {
      size_t end = rows.find('\n');
      std::string_view line = rows.substr(0, end);
      rows.remove_prefix(end == std::string_view::npos ? rows.size() : end + 1);
      // The export's own JSON text: no depth limit beyond what it wrote.
      auto row = json::read_json(line, {.max_depth = SIZE_MAX});
      if (!row.ok()) return err(row.error().text());
      rows_.push_back(std::move(row).value());
    }
    return {};
  }
  Result<void, std::string> close() override {
    auto types = parquet::infer_column_types(rows_, keys_);
    auto batch = parquet::build_export_batch(rows_, keys_, types, is_edges_);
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

  void format_node(std::string& out, const ExportNode& n) const override {
    append_decimal(out, n.id);
    out.push_back(kDelimiter);
    io::append_csv_labels(out, n.labels);
    io::append_csv_property_cells(out, n.props, keys_, kDelimiter);
    out.push_back('\n');
  }

  void format_edge(std::string& out, const ExportEdge& e) const override {
    append_decimal(out, e.from);
    out.push_back(kDelimiter);
    append_decimal(out, e.to);
    out.push_back(kDelimiter);
    io::append_csv_string(out, e.type);
    io::append_csv_property_cells(out, e.props, keys_, kDelimiter);
    out.push_back('\n');
  }

 private:
  static constexpr char kDelimiter = ',';

  std::string header(ExportKind kind) const override {
    std::string o = kind == ExportKind::Nodes ? "_id,_labels" : "_from,_to,_type";
    for (const std::string& k : keys_) {
      o.push_back(kDelimiter);
      io::append_csv_header_name(o, k, kDelimiter);
    }
    o.push_back('\n');
    return o;
  }
};

}  // namespace

Result<std::unique_ptr<ExportDataWriter>, std::string> make_export_writer(ExportFormat format) {
  switch (format) {
    case ExportFormat::Jsonl:
      return std::unique_ptr<ExportDataWriter>(std::make_unique<JsonlWriter>());
    case ExportFormat::Csv:
      return std::unique_ptr<ExportDataWriter>(std::make_unique<CsvWriter>());
    case ExportFormat::Parquet:
      return std::unique_ptr<ExportDataWriter>(std::make_unique<ParquetWriter>());
  }
  return err(std::string("unknown export format"));
}

}  // namespace dadavid::cypher
