// The Parquet file writer (see writer.h): every column chunk is one or more
// data pages (v1, PLAIN values, RLE levels), never compressed.
#include "io/parquet/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/cancel.h"
#include "base/os_error.h"
#include "io/parquet/arrow_schema.h"
#include "io/parquet/encodings.h"
#include "io/parquet/metadata.h"

namespace dadavid::parquet {

namespace {

// A page is closed once its values reach this size or row count.
constexpr size_t kPageBytes = 1 << 20;
// Nulls add levels but no value bytes, so a long run of them is cut into pages by this row limit,
// not by the byte limit.
constexpr int64_t kPageRows = 1 << 16;

// One leaf column's shape: its physical type and maximum levels.
struct ColumnShape {
  PhysicalType type = PhysicalType::Int64;
  // The highest level of each kind; 0 means that the pages hold no levels of that kind. A value is
  // present where its definition level equals `max_def`.
  int16_t max_def = 0, max_rep = 0;
  bool is_list = false;
};

bool shape_of(const Field& f, ColumnShape& s, std::string& error) {
  int16_t self = f.nullable ? 1 : 0;
  switch (f.type.id) {
    case ArrowType::Int64:
    case ArrowType::Timestamp:
    case ArrowType::Time:
    case ArrowType::Duration:
      s.type = PhysicalType::Int64;
      break;
    case ArrowType::Date32:
      s.type = PhysicalType::Int32;
      break;
    case ArrowType::Float64:
      s.type = PhysicalType::Double;
      break;
    case ArrowType::Boolean:
      s.type = PhysicalType::Boolean;
      break;
    case ArrowType::Utf8:
      s.type = PhysicalType::ByteArray;
      break;
    case ArrowType::List:
      // Text is the one item type supported, which lets the list code below treat every item as a
      // byte array.
      if (!f.type.item || f.type.item->type.id != ArrowType::Utf8) {
        error = "unsupported list item type of field " + f.name;
        return false;
      }
      s.type = PhysicalType::ByteArray;
      s.is_list = true;
      s.max_rep = 1;
      // One level each for a nullable list, for having an entry at all and for a nullable item.
      // With both nullable the maximum is 3: 0 is a null list, 1 an empty one, 2 a null item, 3 a
      // text. With neither it is 1.
      s.max_def = static_cast<int16_t>(self + 1 + (f.type.item->nullable ? 1 : 0));
      return true;
    default:
      error = "unsupported data type of field " + f.name;
      return false;
  }
  s.max_def = self;
  return true;
}

ParquetTimeUnit parquet_unit(TimeUnit u) {
  switch (u) {
    case TimeUnit::Milli:
      return ParquetTimeUnit::Millis;
    case TimeUnit::Micro:
      return ParquetTimeUnit::Micros;
    default:
      return ParquetTimeUnit::Nanos;
  }
}

// The logical (and, where the format has one, converted) type of a leaf.
// The converted timestamp and time types mean values adjusted to UTC, so a
// wall clock gets the logical type alone. Durations have none: the Arrow
// schema tells them.
void annotate(const DataType& t, SchemaElement& e) {
  switch (t.id) {
    case ArrowType::Utf8:
      e.converted_type = kConvertedUtf8;
      e.logical = LogicalKind::String;
      return;
    case ArrowType::Date32:
      e.converted_type = kConvertedDate;
      e.logical = LogicalKind::Date;
      return;
    case ArrowType::Timestamp:
    case ArrowType::Time: {
      bool stamp = t.id == ArrowType::Timestamp;
      e.logical = stamp ? LogicalKind::Timestamp : LogicalKind::Time;
      e.adjusted_to_utc = t.utc;
      e.time_unit = parquet_unit(t.unit);
      // Only microseconds at UTC get a converted type here; other units are told by the logical
      // type alone.
      if (t.utc && t.unit == TimeUnit::Micro)
        e.converted_type = stamp ? kConvertedTimestampMicros : kConvertedTimeMicros;
      return;
    }
    default:
      return;
  }
}

// The schema is a flat list in which a parent stands before its children and `num_children`
// rebuilds the tree, so the order of the pushes matters.
void add_schema(const Field& f, const ColumnShape& s, std::vector<SchemaElement>& out) {
  SchemaElement e;
  e.name = f.name;
  e.repetition = f.nullable ? Repetition::Optional : Repetition::Required;
  if (!s.is_list) {
    e.type = s.type;
    annotate(f.type, e);
    out.push_back(std::move(e));
    return;
  }
  // A list takes three elements: the list itself, which carries the nullability, a repeated group
  // and the item. ChunkWriter::run names the same three in `path_in_schema`, so a change of names
  // has to be made in both places.
  e.num_children = 1;
  e.converted_type = kConvertedList;
  e.logical = LogicalKind::List;
  out.push_back(std::move(e));
  SchemaElement list;
  list.name = "list";
  list.repetition = Repetition::Repeated;
  list.num_children = 1;
  out.push_back(std::move(list));
  SchemaElement item;
  item.name = f.type.item->name;
  item.repetition = f.type.item->nullable ? Repetition::Optional : Repetition::Required;
  item.type = PhysicalType::ByteArray;
  item.converted_type = kConvertedUtf8;
  item.logical = LogicalKind::String;
  out.push_back(std::move(item));
}

// Levels and PLAIN values of one page, gathered row by row.
struct PageBuilder {
  // Nulls and empty lists leave an entry here and nothing in `values`.
  std::vector<uint16_t> def, rep;
  std::string values;
  size_t bool_count = 0;
  int64_t rows = 0;

  void add_bool(bool b) {
    // Eight booleans share a byte, lowest bit first, and a new byte starts at every eighth: true,
    // false, true gives 0x05. `bool_count` leaves out nulls, as these take no bit.
    if (bool_count % 8 == 0) values.push_back(0);
    if (b) values.back() = static_cast<char>(values.back() | (1 << (bool_count % 8)));
    ++bool_count;
  }
  void add_i32(int32_t v) { values.append(reinterpret_cast<const char*>(&v), 4); }
  void add_i64(int64_t v) { values.append(reinterpret_cast<const char*>(&v), 8); }
  void add_double(double d) { values.append(reinterpret_cast<const char*>(&d), 8); }
  void add_bytes(std::string_view s) {
    // PLAIN puts a four-byte length before each text.
    uint32_t n = static_cast<uint32_t>(s.size());
    values.append(reinterpret_cast<const char*>(&n), 4);
    values.append(s);
  }
};

std::string_view text_at(const Array& a, int64_t i) {
  // Row `i` lies between two neighbouring offsets, so the array needs one offset more than it has
  // rows. The view points into the array's own bytes.
  return std::string_view(a.bytes).substr(a.offsets[i], a.offsets[i + 1] - a.offsets[i]);
}

// Writes the column chunk of rows [begin, end) of `a` to `out`.
class ChunkWriter {
 public:
  // Everything is held by reference, `chunk` included, so the writer has to finish before the
  // vector that holds the chunk grows again; write_parquet_bytes runs it at once for this reason.
  ChunkWriter(const Field& f, const ColumnShape& s, const Array& a, std::string& out,
              ColumnChunk& chunk)
      : f_(f), s_(s), a_(a), out_(out), chunk_(chunk) {}

  void run(int64_t begin, int64_t end) {
    ColumnMetaData& m = chunk_.meta_data;
    chunk_.has_meta_data = true;
    m.type = s_.type;
    m.encodings = {Encoding::Plain, Encoding::Rle};
    m.path_in_schema = {f_.name};
    if (s_.is_list) {
      m.path_in_schema.push_back("list");
      m.path_in_schema.push_back(f_.type.item->name);
    }
    m.codec = Codec::Uncompressed;
    // `out_` holds the file from its first byte, so its size now is the position of the chunk's
    // first page in the file.
    m.data_page_offset = static_cast<int64_t>(out_.size());
    chunk_.file_offset = m.data_page_offset;
    size_t start = out_.size();
    PageBuilder page;
    for (int64_t i = begin; i < end; ++i) {
      // A page counts its bytes in 32 bits: a large text goes into a page
      // of its own rather than past that count.
      if (page.rows > 0 && page.values.size() + text_bytes(i) > kPageBytes) flush(page);
      add_row(page, i);
      // Checked again after the row, because the check above covers texts only and lets the first
      // row of a page in at any size. With 700,000 bytes gathered, a text of 400,000 would pass
      // 1,048,576, so the page is closed first and the text opens the next.
      if (page.values.size() >= kPageBytes || page.rows >= kPageRows) flush(page);
    }
    // Writes the last, partly filled page. An empty range still gets one page without values, so
    // that `data_page_offset` points at a page.
    if (page.rows > 0 || begin == end) flush(page);
    // Both sizes are the same as nothing is compressed, and they include the page headers.
    m.total_compressed_size = m.total_uncompressed_size = static_cast<int64_t>(out_.size() - start);
    // add_row counts nulls for flat columns only, so a list column states no count rather than a
    // wrong 0.
    if (!s_.is_list) m.statistics.null_count = nulls_;
    // A chunk of nothing but nulls has no bounds to state. Timestamps, times and durations get
    // bounds too, being stored as Int64.
    if (s_.type == PhysicalType::Int64 && has_minmax_) {
      m.statistics.min_value = std::string(reinterpret_cast<const char*>(&min_), 8);
      m.statistics.max_value = std::string(reinterpret_cast<const char*>(&max_), 8);
    }
  }

 private:
  // The bytes of the texts row `i` adds to a page of a text column.
  size_t text_bytes(int64_t i) const {
    if (s_.type != PhysicalType::ByteArray || !a_.is_valid(i)) return 0;
    const Array& texts = s_.is_list ? *a_.child : a_;
    // A list row covers a range of items in the child array, a text row just itself. One
    // subtraction then gives the sum: with text offsets 0, 3, 5, 9, items 1 and 2 take 9 - 3 = 6
    // bytes.
    int64_t b = s_.is_list ? a_.offsets[i] : i, e = s_.is_list ? a_.offsets[i + 1] : i + 1;
    return static_cast<size_t>(texts.offsets[e] - texts.offsets[b]);
  }

  void add_row(PageBuilder& p, int64_t i) {
    ++p.rows;
    bool valid = a_.is_valid(i);
    if (!s_.is_list) {
      // A column that is not nullable writes no definition levels, so none are gathered.
      if (s_.max_def > 0) p.def.push_back(valid ? 1 : 0);
      if (!valid) {
        ++nulls_;
        return;
      }
      add_value(p, a_, i);
      return;
    }
    int16_t list_def = f_.nullable ? 1 : 0;
    if (!valid) {
      // A null list still takes one entry, or the row would vanish from the column. Repetition 0
      // marks the start of a row.
      p.rep.push_back(0);
      p.def.push_back(0);
      return;
    }
    int64_t b = a_.offsets[i], e = a_.offsets[i + 1];
    if (b == e) {
      p.rep.push_back(0);
      // One above a null list when the list is nullable, else 0, the only level below an item that
      // is present.
      p.def.push_back(static_cast<uint16_t>(list_def));
      return;
    }
    const Array& items = *a_.child;
    for (int64_t k = b; k < e; ++k) {
      // Only the first item starts a row; the others repeat within it. A nullable list of "a" and
      // a null item gives repetition 0, 1 and definition 3, 2, with one text in the values.
      p.rep.push_back(k == b ? 0 : 1);
      bool item_valid = items.is_valid(k);
      p.def.push_back(static_cast<uint16_t>(item_valid ? s_.max_def : s_.max_def - 1));
      if (item_valid) p.add_bytes(text_at(items, k));
    }
  }

  void add_value(PageBuilder& p, const Array& a, int64_t i) {
    switch (s_.type) {
      case PhysicalType::Int64: {
        int64_t v = a.ints[i];
        // The first value sets both bounds whatever it is; without the flag, the initial 0 would
        // stay as the minimum of a column of positive numbers.
        if (!has_minmax_ || v < min_) min_ = v;
        if (!has_minmax_ || v > max_) max_ = v;
        has_minmax_ = true;
        p.add_i64(v);
        return;
      }
      case PhysicalType::Int32:
        // Days are held as 64-bit numbers in the batch but take four bytes in the file.
        p.add_i32(static_cast<int32_t>(a.ints[i]));
        return;
      case PhysicalType::Double:
        p.add_double(a.doubles[i]);
        return;
      case PhysicalType::Boolean:
        p.add_bool(a.ints[i] != 0);
        return;
      default:
        p.add_bytes(text_at(a, i));
        return;
    }
  }

  // The order is fixed by the format: repetition levels, definition levels, then values. The
  // header goes out before the body but states its size, so the body is built in a string of its
  // own first.
  void flush(PageBuilder& p) {
    std::string body;
    auto levels = [&](const std::vector<uint16_t>& lv, int16_t max) {
      // A kind of level that the column lacks is left out altogether, its length prefix too.
      if (max == 0) return;
      std::string enc;
      encode_rle_hybrid(lv, bit_width_of(static_cast<uint64_t>(max)), enc);
      uint32_t n = static_cast<uint32_t>(enc.size());
      body.append(reinterpret_cast<const char*>(&n), 4);
      body += enc;
    };
    levels(p.rep, s_.max_rep);
    levels(p.def, s_.max_def);
    body += p.values;
    PageHeader h;
    h.type = PageType::DataPage;
    h.uncompressed_page_size = h.compressed_page_size = static_cast<int32_t>(body.size());
    DataPageHeader& d = h.data_page.emplace();
    // Counts entries, not rows or stored values: a list column with the rows "a", "b", then null,
    // then an empty list has 4 entries for 3 rows and 2 texts. Without levels, each row is one
    // value.
    d.num_values = static_cast<int32_t>(s_.is_list || s_.max_def > 0 ? p.def.size() : p.rows);
    d.encoding = Encoding::Plain;
    write_page_header(out_, h);
    out_ += body;
    chunk_.meta_data.num_values += d.num_values;
    // A fresh builder also sets the bit count back, so the next page's booleans start on a new
    // byte.
    p = PageBuilder{};
  }

  const Field& f_;
  const ColumnShape& s_;
  const Array& a_;
  std::string& out_;
  ColumnChunk& chunk_;
  // Totals of the whole chunk; they live here and not in PageBuilder because every flush clears
  // that.
  int64_t nulls_ = 0;
  bool has_minmax_ = false;
  int64_t min_ = 0, max_ = 0;
};

bool check_batch(const RecordBatch& batch, std::vector<ColumnShape>& shapes, std::string& error) {
  // Comes first, since the loop below takes the column at each field's index.
  if (batch.columns.size() != batch.fields.size()) {
    error = "the batch has " + std::to_string(batch.columns.size()) + " columns for " +
            std::to_string(batch.fields.size()) + " fields";
    return false;
  }
  for (size_t c = 0; c < batch.fields.size(); ++c) {
    ColumnShape s;
    if (!shape_of(batch.fields[c], s, error)) return false;
    // The row loops run to `num_rows` for every column, so a shorter column would be read past its
    // end.
    if (batch.columns[c].length != batch.num_rows) {
      error = "column " + batch.fields[c].name + " differs in length from the batch";
      return false;
    }
    shapes.push_back(s);
  }
  return true;
}

}  // namespace

// The file is put together in memory, in order: magic, row groups, footer, footer length, magic.
// `row_group_rows` must be above 0, because the loop over the rows moves forward by it.
Result<std::string, std::string> write_parquet_bytes(const RecordBatch& batch,
                                                     int64_t row_group_rows) {
  std::vector<ColumnShape> shapes;
  std::string error;
  if (!check_batch(batch, shapes, error)) return err("failed to create arrow writer: " + error);
  FileMetaData md;
  md.version = 2;
  md.created_by = std::string(kCreatedBy);
  SchemaElement root;
  root.name = "arrow_schema";
  // Counts the top-level fields only; the inner elements of a list are counted by their own
  // parents.
  root.num_children = static_cast<int32_t>(batch.fields.size());
  md.schema.push_back(root);
  for (size_t c = 0; c < batch.fields.size(); ++c)
    add_schema(batch.fields[c], shapes[c], md.schema);
  md.key_value_metadata.push_back(
      {std::string(kArrowSchemaKey), encode_arrow_schema(batch.fields)});
  // One order for each leaf column, which equals the number of fields because even a list has a
  // single leaf.
  md.column_orders = batch.fields.size();
  md.num_rows = batch.num_rows;

  std::string out(kParquetMagic);
  for (int64_t begin = 0; begin < batch.num_rows; begin += row_group_rows) {
    // The last group takes what is left: 250,000 rows in groups of 100,000 give 100,000, 100,000
    // and 50,000. A batch without rows has no groups, and its file is schema and footer alone.
    int64_t end = std::min(batch.num_rows, begin + row_group_rows);
    RowGroup& g = md.row_groups.emplace_back();
    g.num_rows = end - begin;
    size_t start = out.size();
    for (size_t c = 0; c < batch.fields.size(); ++c) {
      // Asked before each column chunk, so a cancelled export ends without encoding the columns
      // that remain.
      DADAVID_TRY(check_cancelled());
      ChunkWriter(batch.fields[c], shapes[c], batch.columns[c], out, g.columns.emplace_back())
          .run(begin, end);
    }
    g.total_byte_size = static_cast<int64_t>(out.size() - start);
  }
  std::string footer;
  write_file_metadata(footer, md);
  out += footer;
  // A reader starts from the end of the file: the last four bytes are the magic, and the four
  // before them tell how far back the footer begins.
  uint32_t len = static_cast<uint32_t>(footer.size());
  out.append(reinterpret_cast<const char*>(&len), 4);
  out += kParquetMagic;
  return out;
}

Result<void, std::string> write_export_file(const std::string& path, const RecordBatch& batch) {
  // Created new: whatever is at the path already, a link included, stays
  // as it is and fails the write.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return err("failed to create file " + path + ": " + os_error_text(errno));
  // Encoded only after the file could be created, so a path already taken fails before that work
  // is done.
  auto bytes = write_parquet_bytes(batch);
  if (!bytes.ok()) {
    ::close(fd);
    return err(std::move(bytes).error());
  }
  const std::string& data = bytes.value();
  size_t done = 0;
  while (done < data.size()) {
    // A write may take only part of the data, so the loop goes on from `done`; one interrupted by
    // a signal before it wrote anything is tried again.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before the close, which may set `errno` itself and hide the real cause.
      int e = errno;
      ::close(fd);
      return err("failed to write batch: " + os_error_text(e));
    }
    done += static_cast<size_t>(n);
  }
  // Waits until the data has reached the device, so that a late disk error fails the export
  // instead of passing unseen.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return err("failed to close writer: " + os_error_text(e));
  }
  if (::close(fd) != 0) return err("failed to close writer: " + os_error_text(errno));
  return {};
}

}  // namespace dadavid::parquet
