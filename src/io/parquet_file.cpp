// The Parquet file reader of bulk loading (see parquet_file.h).
#include "io/parquet_file.h"

#include <optional>

#include "base/grow.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/reader.h"

namespace dadavid::io {
namespace {

// The first name given twice among the fields or among the children of one
// struct below them (as "outer.inner"); a struct becomes a map, which keeps
// one value per key as a row does.
std::optional<std::string> repeated_field_name(const std::vector<parquet::Field>& top) {
  // An explicit work list stands in for recursion. Each entry pairs a dotted prefix with a field
  // list inside `top`, so the pointers stay valid for the whole walk. Names are compared only
  // within one list: "a.x" and "b.x" do not clash, while two "x" under "a" are reported as "a.x".
  std::vector<std::pair<std::string, const std::vector<parquet::Field>*>> work{{"", &top}};
  while (!work.empty()) {
    auto [prefix, fields] = work.back();
    work.pop_back();
    std::vector<std::string> names;
    for (const parquet::Field& f : *fields) {
      names.push_back(f.name);
      // Through lists to the structs they hold.
      const parquet::DataType* t = &f.type;
      while (t->item && t->id != parquet::ArrowType::Map) t = &t->item->type;
      if (!t->children.empty()) work.emplace_back(prefix + f.name + ".", &t->children);
    }
    if (auto twice = name_given_twice(names)) return prefix + *twice;
  }
  return std::nullopt;
}

}  // namespace

// The read position is kept between calls: `batch` is the decoded row group, `next_row` the first
// row in it not yet given out, and `next_group` the group to decode after it.
struct ParquetRowReader::State {
  explicit State(const parquet::TemporalValues& temporal) : cells(temporal) {}
  std::unique_ptr<parquet::FileReader> file;
  parquet::CellValues cells;
  std::vector<std::string> names;  // of the columns that are properties
  // Indexed by file column, so it can be longer than `names`, which leaves out the kZoneField
  // columns.
  std::vector<int> zones;          // parquet::zone_columns of the file's fields
  size_t next_group = 0;
  std::optional<parquet::RecordBatch> batch;
  int64_t next_row = 0;
};

ParquetRowReader::ParquetRowReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
// Defaulted here because the unique_ptr needs the complete State, which the header only declares.
ParquetRowReader::ParquetRowReader(ParquetRowReader&&) noexcept = default;
ParquetRowReader::~ParquetRowReader() = default;

Result<ParquetRowReader, std::string> ParquetRowReader::open(
    const std::string& path, const parquet::TemporalValues& temporal, int opened) {
  auto file = parquet::FileReader::open(path, {}, opened);
  if (!file.ok()) return err(std::move(file).error());
  auto s = std::make_unique<State>(temporal);
  s->file = std::move(file).value();
  s->zones = parquet::zone_columns(s->file->fields());
  for (size_t c = 0; c < s->zones.size(); ++c)
    if (s->zones[c] != parquet::kZoneField) s->names.push_back(s->file->fields()[c].name);
  if (auto twice = repeated_field_name(s->file->fields()))
    return err(column_given_twice_text("Parquet", path, *twice));
  return ParquetRowReader(std::move(s));
}

Result<void, std::string> ParquetRowReader::next_rows(RowTable& out, size_t max_rows) {
  State& s = *s_;
  out.names = s.names;
  out.cells.clear();
  // Without columns a row has no cells to count it by, so such a file reads as having no rows.
  if (s.names.empty()) return {};
  size_t rows = 0;
  while (rows < max_rows) {
    // True on the first call, after a used-up group and for a group of no rows, which is passed
    // over.
    if (!s.batch || s.next_row >= s.batch->num_rows) {
      // Released before the next group is decoded, so two are never held together.
      s.batch.reset();
      if (s.next_group >= s.file->num_row_groups()) break;
      auto batch = s.file->read_row_group(s.next_group++);
      if (!batch.ok()) return err(std::move(batch).error());
      s.batch = std::move(batch).value();
      s.next_row = 0;
      continue;
    }
    const parquet::RecordBatch& batch = *s.batch;
    // With max_rows 65536 and groups of 100000 rows, the first call takes 65536; the second takes
    // the remaining 34464, then 31072 from the next group.
    int64_t take =
        std::min<int64_t>(batch.num_rows - s.next_row, static_cast<int64_t>(max_rows - rows));
    reserve_more(out.cells, static_cast<size_t>(take) * s.names.size());
    for (int64_t i = s.next_row; i < s.next_row + take; ++i) {
      for (size_t c = 0; c < batch.columns.size(); ++c) {
        // Must skip the same columns as `names` does, or the cells would shift against their
        // names.
        if (s.zones[c] == parquet::kZoneField) continue;
        out.cells.push_back(parquet::batch_cell(batch, s.zones, c, i, s.cells));
        if (s.cells.failed())
          return err(std::string(parquet::kReadBatchStage) + "column '" + batch.fields[c].name +
                     "': " + s.cells.error());
      }
    }
    s.next_row += take;
    rows += static_cast<size_t>(take);
  }
  return {};
}

Result<RowTable, std::string> read_parquet_file(const std::string& path,
                                                const parquet::TemporalValues& temporal) {
  auto reader = ParquetRowReader::open(path, temporal);
  if (!reader.ok()) return err(std::move(reader).error());
  RowTable table, chunk;
  for (;;) {
    auto got = reader->next_rows(chunk, size_t{1} << 16);
    if (!got.ok()) return err(std::move(got).error());
    // Taken before the end test, so a file without rows still returns its column names.
    if (table.names.empty()) table.names = chunk.names;
    // next_rows crosses group borders until it has rows or the groups run out, so an empty chunk
    // means the end.
    if (chunk.cells.empty()) return table;
    table.cells.insert(table.cells.end(), std::make_move_iterator(chunk.cells.begin()),
                       std::make_move_iterator(chunk.cells.end()));
  }
}

}  // namespace dadavid::io
