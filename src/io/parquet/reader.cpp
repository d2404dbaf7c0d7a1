// The Parquet file reader (see reader.h): footer and schema checks, then
// per row group the leaf columns read and assembled into arrays by their
// repetition and definition levels.
#include "io/parquet/reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"
#include "base/utf8.h"
#include "io/parquet/arrow_schema.h"
#include "io/parquet/metadata.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/codecs.h"

namespace dadavid::parquet {

namespace {

constexpr std::string_view kEncryptedMagic = "PARE";

// Maps the whole file for reading; an empty file maps to nothing. Only
// regular files: a FIFO or a device would block or never end (the open
// does not wait for a FIFO's writer).
bool map_file(const std::string& path, void*& map, size_t& size, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = os_error_text(errno);
    return false;
  }
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0) {
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return false;
  } else if (st.st_size > 0) {
    size = static_cast<size_t>(st.st_size);
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      e = errno;
      map = nullptr;
      size = 0;
    }
  }
  ::close(fd);
  if (e) error = os_error_text(e);
  return e == 0;
}

// Turns one leaf's levels and values into the nested arrays of a field.
class Assembler {
 public:
  Assembler(const FieldPlan& plan, const LeafColumn& leaf, LeafData& data, std::string& error)
      : p_(plan), leaf_(leaf), d_(data), err_(error) {}

  bool run(int64_t num_rows, Array& top) {
    build_arrays(top);
    size_t k = p_.lists.size();
    if (k == 0 && d_.rep.empty()) {
      if (!flat(top)) return false;
      return rows_match(top, num_rows);
    }
    bool skip_deeper = p_.leaf_type == ArrowType::Other && k > 0;
    for (size_t e = 0; e < d_.levels; ++e) {
      uint16_t r = d_.rep.empty() ? 0 : d_.rep[e];
      uint16_t dl = d_.def.empty() ? leaf_.max_def : d_.def[e];
      if (e == 0 && r != 0) return fail("the first level of a column chunk does not start a row");
      if (r > k) {
        // Repetition inside a struct element, whose cells are null anyway.
        if (skip_deeper) continue;
        return fail("repetition level deeper than the field's lists");
      }
      if (!entry(r, dl)) return false;
    }
    for (size_t j = 0; j < k; ++j) arrs_[j]->offsets.push_back(arrs_[j + 1]->length);
    return rows_match(top, num_rows);
  }

 private:
  bool fail(std::string m) {
    err_ = std::move(m);
    return false;
  }

  bool rows_match(const Array& top, int64_t num_rows) {
    if (top.length == num_rows) return true;
    return fail("column '" + p_.field.name + "' has " + std::to_string(top.length) +
                " rows, its row group " + std::to_string(num_rows));
  }

  // A field without lists: one slot per level. Without nulls the decoded
  // values become the array as they are.
  bool flat(Array& v) {
    size_t n = d_.levels;
    v.length = static_cast<int64_t>(n);
    size_t present = n;
    if (!d_.def.empty()) {
      v.validity.resize(n);
      present = 0;
      for (size_t e = 0; e < n; ++e) present += v.validity[e] = d_.def[e] == leaf_.max_def;
      if (present == n) v.validity.clear();
    }
    bool dense = present == n;
    if (holds_ints(v.type.id)) {
      if (d_.ints.size() != present) return fail("value count differs from the levels");
      if (is_narrow_unsigned(v.type.id))
        for (auto& x : d_.ints) x = static_cast<uint32_t>(x);
      if (dense)
        v.ints = std::move(d_.ints);
      else
        scatter(v.ints, d_.ints, v.validity);
      return true;
    }
    if (holds_doubles(v.type.id)) {
      if (d_.doubles.size() != present) return fail("value count differs from the levels");
      if (dense)
        v.doubles = std::move(d_.doubles);
      else
        scatter(v.doubles, d_.doubles, v.validity);
      return true;
    }
    switch (v.type.id) {
      case ArrowType::Utf8: {
        if (d_.bytes.size() != present) return fail("value count differs from the levels");
        if (!valid_utf8(d_.bytes)) return fail("invalid UTF-8 in column '" + p_.field.name + "'");
        if (dense) {
          v.offsets = std::move(d_.bytes.offsets);
          v.bytes = std::move(d_.bytes.bytes);
          return true;
        }
        v.offsets.resize(n + 1);
        size_t next = 0;
        for (size_t e = 0; e < n; ++e) {
          if (v.validity[e]) ++next;
          v.offsets[e + 1] = d_.bytes.offsets[next];
        }
        v.bytes = std::move(d_.bytes.bytes);
        return true;
      }
      default:
        v.validity.assign(n, 0);
        return true;
    }
  }

  template <class T>
  static void scatter(std::vector<T>& out, const std::vector<T>& values,
                      const std::vector<uint8_t>& validity) {
    out.resize(validity.size());
    size_t next = 0;
    for (size_t e = 0; e < validity.size(); ++e) out[e] = validity[e] ? values[next++] : T{};
  }

  // Every value valid UTF-8: the whole text is, and no value starts inside
  // a character of the one before.
  static bool valid_utf8(const ByteArrays& b) {
    if (!is_valid_utf8(b.bytes)) return false;
    for (size_t i = 0; i + 1 < b.offsets.size(); ++i) {
      size_t at = static_cast<size_t>(b.offsets[i]);
      if (at < b.bytes.size() && (static_cast<uint8_t>(b.bytes[at]) & 0xc0) == 0x80) return false;
    }
    return true;
  }

  void build_arrays(Array& top) {
    Array* a = &top;
    const DataType* t = &p_.field.type;
    for (size_t j = 0; j < p_.lists.size(); ++j) {
      a->type = *t;
      arrs_.push_back(a);
      a->child = std::make_unique<Array>();
      a = a->child.get();
      t = &t->item->type;
    }
    a->type = *t;
    arrs_.push_back(a);
    if (a->type.id == ArrowType::Utf8) a->offsets.push_back(0);
  }

  static void slot(Array& a, bool valid) {
    a.validity.push_back(valid ? 1 : 0);
    ++a.length;
  }

  bool entry(uint16_t r, uint16_t dl) {
    bool new_slot = r == 0;
    for (size_t j = 0; j < p_.lists.size(); ++j) {
      Array& list = *arrs_[j];
      if (new_slot) {
        list.offsets.push_back(arrs_[j + 1]->length);
        if (dl < p_.lists[j].null_def) {
          slot(list, false);
          return true;
        }
        slot(list, true);
        if (dl < p_.lists[j].elem_def) return true;  // an empty list
      } else if (dl < p_.lists[j].elem_def) {
        return fail("repetition into a list that is not there");
      }
      new_slot = r <= j + 1;
    }
    if (!new_slot) return fail("repetition level without a new element");
    return value(*arrs_.back(), dl == leaf_.max_def);
  }

  bool value(Array& v, bool present) {
    bool has = present && p_.needs_values;
    slot(v, has);
    if (holds_ints(v.type.id)) {
      if (has && next_ >= d_.ints.size()) return fail("fewer values than levels");
      int64_t x = has ? d_.ints[next_++] : 0;
      v.ints.push_back(is_narrow_unsigned(v.type.id) ? static_cast<uint32_t>(x) : x);
      return true;
    }
    if (holds_doubles(v.type.id)) {
      if (has && next_ >= d_.doubles.size()) return fail("fewer values than levels");
      v.doubles.push_back(has ? d_.doubles[next_++] : 0.0);
      return true;
    }
    switch (v.type.id) {
      case ArrowType::Utf8:
        if (has) {
          if (next_ >= d_.bytes.size()) return fail("fewer values than levels");
          std::string_view s = d_.bytes.at(next_++);
          if (!is_valid_utf8(s)) return fail("invalid UTF-8 in column '" + p_.field.name + "'");
          v.bytes.append(s);
        }
        v.offsets.push_back(static_cast<int64_t>(v.bytes.size()));
        return true;
      default:
        return true;
    }
  }

  const FieldPlan& p_;
  const LeafColumn& leaf_;
  LeafData& d_;
  std::string& err_;
  std::vector<Array*> arrs_;
  size_t next_ = 0;
};

Array null_array(const DataType& type, int64_t rows) {
  Array a;
  a.type = type;
  a.type.id = ArrowType::Other;
  a.length = rows;
  a.validity.assign(static_cast<size_t>(rows), 0);
  return a;
}

}  // namespace

FileReader::~FileReader() {
  if (map_) ::munmap(map_, map_size_);
}

Result<std::unique_ptr<FileReader>, std::string> FileReader::open(const std::string& path,
                                                                  ReadLimits limits) {
  std::unique_ptr<FileReader> r(new FileReader());
  std::string error;
  if (!map_file(path, r->map_, r->map_size_, error))
    return err("failed to open file " + path + ": " + error);
  if (r->map_) r->bytes_ = std::string_view(static_cast<const char*>(r->map_), r->map_size_);
  r->limits_ = limits;
  return parse(std::move(r));
}

Result<std::unique_ptr<FileReader>, std::string> FileReader::from_bytes(std::string bytes,
                                                                        ReadLimits limits) {
  std::unique_ptr<FileReader> r(new FileReader());
  r->owned_ = std::move(bytes);
  r->bytes_ = r->owned_;
  r->limits_ = limits;
  return parse(std::move(r));
}

Result<std::unique_ptr<FileReader>, std::string> FileReader::parse(std::unique_ptr<FileReader> r) {
  const std::string builder = "failed to create reader builder: ";
  const std::string build = "failed to build reader: ";
  const ReadLimits& limits = r->limits_;
  std::string_view b = r->bytes_;
  if (b.size() >= 4 && b.substr(b.size() - 4) == kEncryptedMagic)
    return err(builder + "encrypted Parquet files are not supported");
  if (b.size() < 12)
    return err(builder + "file of " + std::to_string(b.size()) + " bytes is too short for Parquet");
  if (b.substr(0, 4) != kParquetMagic || b.substr(b.size() - 4) != kParquetMagic)
    return err(builder + "not a Parquet file: the magic bytes PAR1 are missing");
  uint32_t footer_len;
  std::memcpy(&footer_len, b.data() + b.size() - 8, 4);
  if (footer_len > b.size() - 12)
    return err(builder + "footer length " + std::to_string(footer_len) + " exceeds the file");
  r->data_end_ = b.size() - 8 - footer_len;
  std::string error;
  if (!read_file_metadata(b.substr(r->data_end_, footer_len), r->metadata_, error))
    return err(builder + error);
  FileMetaData& md = r->metadata_;
  if (md.encrypted) return err(builder + "encrypted Parquet files are not supported");
  if (md.num_rows < 0) return err(builder + "negative row count");

  if (!build_schema(md.schema, r->schema_, error)) return err(build + error);
  uint64_t rows = 0;
  for (const RowGroup& g : md.row_groups) {
    if (g.num_rows < 0) return err(build + "row group with a negative row count");
    rows += static_cast<uint64_t>(g.num_rows);
    if (rows > limits.max_values) return err(build + "the file claims too many rows");
    if (g.columns.size() != r->schema_.leaves.size())
      return err(build + "row group has " + std::to_string(g.columns.size()) +
                 " column chunks, the schema " + std::to_string(r->schema_.leaves.size()));
    for (const ColumnChunk& c : g.columns) {
      if (c.encrypted) return err(build + "encrypted Parquet columns are not supported");
      if (c.has_meta_data && !codec_supported(c.meta_data.codec))
        return err(build + "unsupported compression codec " + codec_name(c.meta_data.codec));
    }
  }
  for (const KeyValue& kv : md.key_value_metadata) {
    if (kv.key != kArrowSchemaKey) continue;
    if (auto arrow = decode_arrow_schema(kv.value)) apply_arrow_schema(*arrow, r->schema_);
  }
  for (const FieldPlan& p : r->schema_.fields) r->fields_.push_back(p.field);
  r->budget_ = limits.max_values;
  return r;
}

Result<RecordBatch, std::string> FileReader::read_row_group(size_t index) {
  const std::string prefix = "failed to read record batch: ";
  if (index >= metadata_.row_groups.size())
    return err(prefix + "no row group " + std::to_string(index));
  const RowGroup& g = metadata_.row_groups[index];
  RecordBatch batch;
  batch.num_rows = g.num_rows;
  batch.fields = fields_;
  for (const FieldPlan& plan : schema_.fields) {
    bool all_null = plan.leaf < 0 || (plan.lists.empty() && !plan.needs_values);
    if (all_null) {
      batch.columns.push_back(null_array(plan.field.type, g.num_rows));
      continue;
    }
    const LeafColumn& leaf = schema_.leaves[plan.leaf];
    LeafData data;
    std::string error;
    if (!read_column_chunk(bytes_, data_end_, g.columns[plan.leaf], leaf, plan.needs_values,
                           limits_, budget_, data, error))
      return err(prefix + "column '" + plan.field.name + "': " + error);
    Array top;
    if (!Assembler(plan, leaf, data, error).run(g.num_rows, top)) return err(prefix + error);
    batch.columns.push_back(std::move(top));
  }
  return batch;
}

Result<std::vector<json::Value>, std::string> read_parquet_rows(const std::string& path) {
  auto reader = FileReader::open(path);
  if (!reader.ok()) return err(std::move(reader).error());
  FileReader& r = *reader.value();
  std::vector<json::Value> rows;
  for (size_t g = 0; g < r.num_row_groups(); ++g) {
    auto batch = r.read_row_group(g);
    if (!batch.ok()) return err(std::move(batch).error());
    for (int64_t i = 0; i < batch->num_rows; ++i) {
      auto row = batch_row(*batch, i);
      if (!row.ok()) return err("failed to read record batch: " + std::move(row).error());
      rows.push_back(std::move(row).value());
    }
  }
  return rows;
}

}  // namespace dadavid::parquet
