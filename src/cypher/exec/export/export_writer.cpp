// The JSON Lines and CSV data-file writers of an export.
#include "cypher/exec/export/export_writer.h"

#include "cypher/exec/statement/schema_statements.h"
#include "io/csv_writer.h"
#include "io/jsonl_writer.h"
#include "io/output_file.h"

namespace dadavid::cypher {
namespace {

// What both text formats share: the file, a row built in its buffer and
// handed over when the buffer is full.
class TextWriter : public ExportDataWriter {
 public:
  Result<void, std::string> open(const std::string& path, ExportKind kind,
                                 std::vector<std::string> keys) override {
    auto f = io::OutputFile::create(path);
    if (!f.ok()) return err(std::move(f).error());
    file_ = std::move(f).value();
    keys_ = std::move(keys);
    return start(kind);
  }
  Result<void, std::string> close() override { return file_.close(); }

 protected:
  virtual Result<void, std::string> start(ExportKind) { return {}; }
  std::string& out() { return file_.buffer(); }
  Result<void, std::string> row_done() { return file_.flush_if_full(); }

  io::OutputFile file_;
  std::vector<std::string> keys_;
};

class JsonlWriter final : public TextWriter {
 public:
  bool needs_key_set() const override { return false; }

  Result<void, std::string> write_node(const ExportNode& n) override {
    Value id(n.id);
    Value labels = Value::array(json::Items(n.labels.begin(), n.labels.end()));
    const io::FixedMember fixed[] = {{"_id", &id}, {"_labels", &labels}};
    io::append_jsonl_row(out(), fixed, n.props);
    return row_done();
  }

  Result<void, std::string> write_edge(const ExportEdge& e) override {
    Value from(e.from), to(e.to), type(e.type);
    const io::FixedMember fixed[] = {{"_from", &from}, {"_to", &to}, {"_type", &type}};
    io::append_jsonl_row(out(), fixed, e.props);
    return row_done();
  }
};

class CsvWriter final : public TextWriter {
 public:
  bool needs_key_set() const override { return true; }

  Result<void, std::string> write_node(const ExportNode& n) override {
    std::string& o = out();
    o.append(std::to_string(n.id));
    o.push_back(kDelimiter);
    io::append_csv_labels(o, n.labels);
    io::append_csv_property_cells(o, n.props, keys_, kDelimiter);
    o.push_back('\n');
    return row_done();
  }

  Result<void, std::string> write_edge(const ExportEdge& e) override {
    std::string& o = out();
    o.append(std::to_string(e.from));
    o.push_back(kDelimiter);
    o.append(std::to_string(e.to));
    o.push_back(kDelimiter);
    io::append_csv_string(o, e.type);
    io::append_csv_property_cells(o, e.props, keys_, kDelimiter);
    o.push_back('\n');
    return row_done();
  }

 private:
  static constexpr char kDelimiter = ',';

  Result<void, std::string> start(ExportKind kind) override {
    std::string& o = out();
    o.append(kind == ExportKind::Nodes ? "_id,_labels" : "_from,_to,_type");
    for (const std::string& k : keys_) {
      o.push_back(kDelimiter);
      io::append_csv_header_name(o, k, kDelimiter);
    }
    o.push_back('\n');
    return row_done();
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
