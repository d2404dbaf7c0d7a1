// The JSON Lines and CSV data-file writers of an export.
#include "cypher/exec/export/export_writer.h"

#include "cypher/exec/statement/schema_statements.h"
#include "io/csv_writer.h"
#include "io/jsonl_writer.h"
#include "io/output_file.h"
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

class JsonlWriter final : public TextWriter {
 public:
  bool needs_key_set() const override { return false; }

  void format_node(std::string& out, const ExportNode& n) const override {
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

  void format_edge(std::string& out, const ExportEdge& e) const override {
    std::string from = "\"_from\":", to = "\"_to\":", type = "\"_type\":";
    append_decimal(from, e.from);
    append_decimal(to, e.to);
    json::write_json_string(type, e.type);
    const io::FixedMember fixed[] = {{"_from", from}, {"_to", to}, {"_type", type}};
    io::append_jsonl_row(out, fixed, e.props);
  }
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
      break;
  }
  return err(not_supported_yet("EXPORT DATABASE with format 'parquet'"));
}

}  // namespace dadavid::cypher
