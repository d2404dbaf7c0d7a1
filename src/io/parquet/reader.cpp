// The Parquet file reader (see reader.h): footer and schema checks, then
// per row group the leaf columns read and assembled into arrays by their
// repetition and definition levels.
#include "io/parquet/reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/open_input.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "io/parquet/arrow_schema.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/codecs.h"
#include "io/parquet/metadata.h"

namespace dadavid::parquet {

namespace {

// Opening a file, from a mapping or from owned bytes, ends in one parse step that checks the magic
// bytes, reads the footer, plans the schema and refuses what cannot be read before any column data
// is touched. Row groups are then read on demand: for each planned field, its leaf chunks are
// decoded one after another and handed to an assembler, which turns levels and values into one
// nested array. The assembler has to see every leaf of the field before its final length check,
// and its array moves into the batch only after that. The row reader at the end drives the same
// path group by group and converts each batch to JSON rows.
constexpr std::string_view kEncryptedMagic = "PARE";

// Maps the whole file for reading; an empty file maps to nothing. Only
// regular files: a FIFO or a device would block or never end (the open
// does not wait for a FIFO's writer).
bool map_file(const std::string& path, int opened, void*& map, size_t& size, std::string& error) {
  int fd = open_input_descriptor(path, opened);
  if (fd < 0) {
    error = os_error_text(errno);
    return false;
  }
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0) {
    // Saved at once, because the close below may overwrite errno.
    e = errno;
  } else if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    // This branch closes the descriptor itself because it returns early; the other branches share
    // the close further down. The mapping stays valid after its descriptor is closed.
    return false;
  } else if (st.st_size > 0) {
    // A zero-length mmap is an error, so an empty file skips this branch and succeeds with `map`
    // and `size` untouched.
    size = static_cast<size_t>(st.st_size);
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      e = errno;
      // MAP_FAILED is not a null pointer. Resetting it keeps the destructor, which unmaps whatever
      // is non-null, from unmapping an address that was never mapped.
      map = nullptr;
      size = 0;
    }
  }
  ::close(fd);
  if (e) error = os_error_text(e);
  return e == 0;
}

// A half-precision float's value.
double half_to_double(uint16_t h) {
  // Five exponent bits above ten fraction bits, with the sign on top. 0x3C00 has exponent 15 and
  // fraction 0, so 1024 * 2^-10 = 1. 0xC000 has exponent 16 and the sign bit, so -(1024 * 2^-9) =
  // -2. With exponent 0 there is no implicit leading 1024: 0x0001 is 2^-24.
  int exponent = (h >> 10) & 0x1f;
  int fraction = h & 0x3ff;
  double v;
  if (exponent == 0)
    v = std::ldexp(fraction, -24);
  else if (exponent == 31)
    v = fraction ? std::numeric_limits<double>::quiet_NaN()
                 : std::numeric_limits<double>::infinity();
  else
    v = std::ldexp(fraction + 1024, exponent - 25);
  return (h & 0x8000) ? -v : v;
}

bool is_text(ArrowType t) {
  return t == ArrowType::Utf8 || t == ArrowType::LargeUtf8;
}

// Every value valid UTF-8: the whole text is, and no value starts inside a
// character of the one before.
bool valid_utf8(const ByteArrays& b) {
  if (!is_valid_utf8(b.bytes)) return false;
  for (size_t i = 0; i + 1 < b.offsets.size(); ++i) {
    size_t at = static_cast<size_t>(b.offsets[i]);
    // Bytes of the form 10xxxxxx continue a character. If the two bytes C3 A9 are split into two
    // values, the joined text passes the check above, but the second value starts at A9 and fails
    // here. The size test covers empty values at the very end, whose offset equals the text's
    // length.
    if (at < b.bytes.size() && (static_cast<uint8_t>(b.bytes[at]) & 0xc0) == 0x80) return false;
  }
  return true;
}

// Builds the arrays of one field from its leaf columns, one leaf at a time.
// Each node's array is filled by the first leaf below it (the node's
// owner); the other leaves below walk the same levels into scratch arrays,
// which only place their values, and the lengths are checked at the end.
class FieldAssembler {
 public:
  FieldAssembler(const FieldPlan& plan, Array& top, std::string& error)
      : p_(plan), top_(top), err_(error) {
    // Holds pointers into the tree under `top`, so `top` must stay where it is until finish() has
    // run.
    arrays_.resize(plan.nodes.size());
    init(0, plan.field.type, top);
  }

  // Takes the leaf's decoded data apart: vectors may be moved out of `data`, so it cannot be used
  // again afterwards. Leaves may come one by one, but each must be added once, since entries are
  // appended to the node arrays.
  bool add_leaf(const LeafPath& path, const LeafColumn& leaf, LeafData& data) {
    leaf_ = &leaf;
    d_ = &data;
    next_ = 0;
    Array& v = *arrays_[path.nodes.back()];
    store_ = store_of(v.type);
    needs_values_ = wants_values(path);
    if (v.type.id == ArrowType::Float16) widen_halves(data);
    // With a single node and no repetition levels, each level is exactly one slot, so the walk
    // through entry() can be skipped.
    if (path.nodes.size() == 1 && data.rep.empty()) return flat(v);
    std::vector<Array> scratch(path.nodes.size());
    arrs_.assign(path.nodes.size(), nullptr);
    for (size_t s = 0; s < path.nodes.size(); ++s) {
      int node = path.nodes[s];
      // For a struct with leaves x and y, x fills the struct's own slots, while y repeats them in
      // a scratch array and fills only its own leaf array. Without this the struct would get two
      // slots per row.
      arrs_[s] = p_.nodes[node].leaf == path.leaf ? arrays_[node] : &scratch[s];
    }
    for (size_t e = 0; e < data.levels; ++e) {
      uint16_t r = data.rep.empty() ? 0 : data.rep[e];
      uint16_t dl = data.def.empty() ? leaf.max_def : data.def[e];
      // A nonzero repetition level continues the latest slot, and entry() looks at the last
      // validity of each array to do so. Before the first row there is none.
      if (e == 0 && r != 0) return fail("the first level of a column chunk does not start a row");
      if (!entry(path.nodes, r, dl)) return false;
    }
    // entry() pushes only the start offset of each list slot, so the end of the last one is still
    // owed. This gives length + 1 offsets, and a single 0 when there were no levels at all.
    for (size_t s = 0; s + 1 < path.nodes.size(); ++s)
      if (p_.nodes[path.nodes[s]].kind == PlanNode::Kind::List)
        arrs_[s]->offsets.push_back(arrs_[s + 1]->length);
    return true;
  }

  // Whether the leaf's values are read: all but those of a type whose
  // values are all null.
  bool wants_values(const LeafPath& path) const {
    return arrays_[path.nodes.back()]->type.id != ArrowType::Null;
  }

  // Every leaf added: the arrays agree on their lengths.
  bool finish(int64_t num_rows) {
    // Comes first because the checks below it only compare the arrays with each other, not with
    // the row group.
    if (top_.length != num_rows)
      return fail(std::to_string(top_.length) + " rows, its row group " + std::to_string(num_rows));
    return lengths_agree(top_);
  }

 private:
  bool fail(std::string m) {
    err_ = std::move(m);
    return false;
  }

  void init(int node, const DataType& t, Array& a) {
    a.type = t;
    arrays_[node] = &a;
    const PlanNode& n = p_.nodes[node];
    if (n.kind == PlanNode::Kind::List) {
      a.child = std::make_unique<Array>();
      init(n.children[0], t.item->type, *a.child);
    } else if (n.kind == PlanNode::Kind::Struct) {
      // Sized once before recursing: growing the vector later would move the children and leave
      // the pointers in `arrays_` dangling.
      a.children.resize(n.children.size());
      for (size_t k = 0; k < n.children.size(); ++k)
        init(n.children[k], t.children[k].type, a.children[k]);
    } else if (store_of(t) == Store::Bytes) {
      // Byte arrays start with their leading 0 because each value appends its end. Lists get none
      // here, since entry() appends starts instead.
      a.offsets.push_back(0);
    }
  }

  // Walks the finished tree. The children of a struct may have been filled by different leaves, so
  // a key column with 5 entries beside a value column with 4 is caught here.
  bool lengths_agree(const Array& a) {
    if (is_list_like(a.type.id)) {
      if (a.offsets.size() != static_cast<size_t>(a.length) + 1 ||
          a.offsets.back() != a.child->length)
        return fail("a list's elements disagree with its values");
      return lengths_agree(*a.child);
    }
    for (const Array& c : a.children) {
      if (c.length != a.length) return fail("the children of a struct differ in length");
      if (!lengths_agree(c)) return false;
    }
    return true;
  }

  // Reads each value as two bytes, low byte first: 00 3C becomes 0x3C00, which is 1.0. From here
  // on the values live in `doubles`, so the bytes are dropped.
  void widen_halves(LeafData& data) {
    data.doubles.reserve(data.bytes.size());
    for (size_t k = 0; k < data.bytes.size(); ++k) {
      std::string_view b = data.bytes.at(k);
      data.doubles.push_back(half_to_double(
          static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8)));
    }
    data.bytes = ByteArrays();
  }

  // A field of one leaf without lists: one slot per level. Without nulls
  // the decoded values become the array as they are.
  bool flat(Array& v) {
    LeafData& d = *d_;
    size_t n = d.levels;
    v.length = static_cast<int64_t>(n);
    size_t present = n;
    if (!d.def.empty()) {
      v.validity.resize(n);
      present = 0;
      // A slot is present when its definition level reaches the leaf's maximum. With a maximum of
      // 1, levels 1, 0, 1 give validity 1, 0, 1 and two present values. If nothing is null the
      // validity is cleared, and an empty one means that all slots are valid.
      for (size_t e = 0; e < n; ++e) present += v.validity[e] = d.def[e] == leaf_->max_def;
      if (present == n) v.validity.clear();
    }
    bool dense = present == n;
    switch (store_) {
      case Store::Ints:
        // The decoded values hold no entry for nulls, so their count has to equal `present`.
        // scatter() relies on this and does no bounds check of its own.
        if (d.ints.size() != present) return fail("value count differs from the levels");
        // Keeps the low 32 bits as an unsigned number: a stored -1 becomes 4294967295.
        if (is_narrow_unsigned(v.type.id))
          for (auto& x : d.ints) x = static_cast<uint32_t>(x);
        if (dense)
          v.ints = std::move(d.ints);
        else
          scatter(v.ints, d.ints, v.validity);
        return true;
      case Store::Doubles:
        if (d.doubles.size() != present) return fail("value count differs from the levels");
        if (dense)
          v.doubles = std::move(d.doubles);
        else
          scatter(v.doubles, d.doubles, v.validity);
        return true;
      case Store::Bytes: {
        if (d.bytes.size() != present) return fail("value count differs from the levels");
        if (is_text(v.type.id) && !valid_utf8(d.bytes)) return fail("invalid UTF-8");
        if (dense) {
          v.offsets = std::move(d.bytes.offsets);
          v.bytes = std::move(d.bytes.bytes);
          return true;
        }
        // A null slot repeats the previous end offset and adds no bytes, so the text can be moved
        // over whole. Values "ab" and "c" with validity 1, 0, 1 have offsets 0, 2, 3 and become 0,
        // 2, 2, 3.
        v.offsets.resize(n + 1);
        size_t next = 0;
        for (size_t e = 0; e < n; ++e) {
          if (v.validity[e]) ++next;
          v.offsets[e + 1] = d.bytes.offsets[next];
        }
        v.bytes = std::move(d.bytes.bytes);
        return true;
      }
      case Store::None:
        // Replaces any validity computed above: every slot is null, whatever the levels said.
        v.validity.assign(n, 0);
        return true;
    }
    return true;
  }

  template <class T>
  static void scatter(std::vector<T>& out, const std::vector<T>& values,
                      const std::vector<uint8_t>& validity) {
    out.resize(validity.size());
    size_t next = 0;
    // `next` moves only on valid slots; null slots get a zero value so that positions still match
    // the validity.
    for (size_t e = 0; e < validity.size(); ++e) out[e] = validity[e] ? values[next++] : T{};
  }

  static void slot(Array& a, bool valid) {
    a.validity.push_back(valid ? 1 : 0);
    ++a.length;
  }

  // One level entry: a repetition level `r` continues the slots above the
  // list it names and starts new ones from that list's element down; below
  // a null slot every node gets a null slot, and a null or empty list ends
  // the entry.
  bool entry(const std::vector<int>& nodes, uint16_t r, uint16_t dl) {
    // Take an optional list with null_def 1, elem_def 2 and rep 1 over a leaf with null_def 3. The
    // rows [7, null], [] and null arrive as (r, dl) = (0,3), (1,2), (0,1), (0,0). The first opens
    // a list at offset 0 and adds 7. The second continues it and adds a null element. The third
    // and fourth push offset 2 and stop before the leaf. With the closing offset the list has 0,
    // 2, 2, 2.
    bool creating = r == 0;
    bool null_above = false;
    for (size_t s = 0; s < nodes.size(); ++s) {
      const PlanNode& n = p_.nodes[nodes[s]];
      Array& a = *arrs_[s];
      if (!creating) {
        // Getting to the leaf while still continuing means that no list on the path has this
        // repetition level, such as r = 2 under a single list.
        if (n.kind == PlanNode::Kind::Leaf) return fail("repetition level without a new element");
        // The slot continued must be there: not null and, for a list,
        // holding the elements that came before.
        bool is_list = n.kind == PlanNode::Kind::List;
        // The last validity exists here: the first entry starts a row, and each node above was
        // found open and so has a slot below it.
        bool open = a.validity.back() != 0 && (!is_list || arrs_[s + 1]->length > a.offsets.back());
        if (!open || dl < (is_list ? n.elem_def : n.null_def))
          return fail("repetition into a list that is not there");
        // The list itself gets no new slot, only a further element, so creation starts with the
        // next node on the path.
        if (is_list && n.rep == r) creating = true;
        continue;
      }
      // A null struct passes `null_above` down so that its children still get a slot each and keep
      // the struct's length.
      bool valid = !null_above && dl >= n.null_def;
      switch (n.kind) {
        case PlanNode::Kind::Leaf:
          return value(a, valid);
        case PlanNode::Kind::Struct:
          slot(a, valid);
          null_above = !valid;
          break;
        case PlanNode::Kind::List:
          // Must come before the walk reaches the child, whose current length is where this list's
          // elements begin. A null or empty list adds none, so its start equals the next offset.
          a.offsets.push_back(arrs_[s + 1]->length);
          slot(a, valid);
          if (!valid || dl < n.elem_def) return true;
          break;
      }
    }
    return fail("a field's nodes end without a leaf");
  }

  // Appends exactly one slot, null or not, and a placeholder value with it, so that values and
  // validity stay in step. `next_` advances only when a value is really taken.
  bool value(Array& v, bool present) {
    bool has = present && needs_values_;
    slot(v, has);
    LeafData& d = *d_;
    switch (store_) {
      case Store::Ints: {
        if (has && next_ >= d.ints.size()) return fail("fewer values than levels");
        int64_t x = has ? d.ints[next_++] : 0;
        v.ints.push_back(is_narrow_unsigned(v.type.id) ? static_cast<uint32_t>(x) : x);
        return true;
      }
      case Store::Doubles:
        if (has && next_ >= d.doubles.size()) return fail("fewer values than levels");
        v.doubles.push_back(has ? d.doubles[next_++] : 0.0);
        return true;
      case Store::Bytes:
        if (has) {
          if (next_ >= d.bytes.size()) return fail("fewer values than levels");
          std::string_view s = d.bytes.at(next_++);
          // Checked value by value, as each is appended on its own, unlike the single pass over
          // the joined text in flat().
          if (is_text(v.type.id) && !is_valid_utf8(s)) return fail("invalid UTF-8");
          v.bytes.append(s);
        }
        v.offsets.push_back(static_cast<int64_t>(v.bytes.size()));
        return true;
      case Store::None:
        return true;
    }
    return true;
  }

  const FieldPlan& p_;
  Array& top_;
  std::string& err_;
  std::vector<Array*> arrays_;  // by plan node
  // The leaf being added, and its path's arrays.
  const LeafColumn* leaf_ = nullptr;
  LeafData* d_ = nullptr;
  std::vector<Array*> arrs_;
  Store store_ = Store::None;
  bool needs_values_ = false;
  size_t next_ = 0;
};

// The column of a field whose plan has no nodes: there is no leaf to read, so the length comes
// from the row group alone.
Array null_array(int64_t rows) {
  Array a;
  a.type.id = ArrowType::Null;
  a.length = rows;
  a.validity.assign(static_cast<size_t>(rows), 0);
  return a;
}

}  // namespace

FileReader::~FileReader() {
  // Only a reader made by open() on a non-empty file has a mapping; one made from bytes leaves
  // `map_` null.
  if (map_) ::munmap(map_, map_size_);
}

Result<std::unique_ptr<FileReader>, std::string> FileReader::open(const std::string& path,
                                                                  ReadLimits limits, int opened) {
  std::unique_ptr<FileReader> r(new FileReader());
  std::string error;
  if (!map_file(path, opened, r->map_, r->map_size_, error))
    return err("failed to open file " + path + ": " + error);
  if (r->map_) r->bytes_ = std::string_view(static_cast<const char*>(r->map_), r->map_size_);
  r->limits_ = limits;
  return parse(std::move(r));
}

Result<std::unique_ptr<FileReader>, std::string> FileReader::from_bytes(std::string bytes,
                                                                        ReadLimits limits) {
  std::unique_ptr<FileReader> r(new FileReader());
  r->owned_ = std::move(bytes);
  // The view is taken after the move, so it points into the reader's own string. The reader stays
  // at one heap address while its unique_ptr is passed on, which keeps the view valid even for a
  // short string stored inline.
  r->bytes_ = r->owned_;
  r->limits_ = limits;
  return parse(std::move(r));
}

Result<std::unique_ptr<FileReader>, std::string> FileReader::parse(std::unique_ptr<FileReader> r) {
  const std::string builder = "failed to create reader builder: ";
  const std::string build = "failed to build reader: ";
  const ReadLimits& limits = r->limits_;
  std::string_view b = r->bytes_;
  // Tested before the size and the ordinary magic, so that such a file is reported as encrypted
  // and not as something other than Parquet.
  if (b.size() >= 4 && b.substr(b.size() - 4) == kEncryptedMagic)
    return err(builder + "encrypted Parquet files are not supported");
  // Twelve bytes are the least possible: the leading magic, a four-byte footer length and the
  // trailing magic. The subtractions below depend on it, as they would wrap for a smaller size.
  if (b.size() < 12)
    return err(builder + "file of " + std::to_string(b.size()) + " bytes is too short for Parquet");
  if (b.substr(0, 4) != kParquetMagic || b.substr(b.size() - 4) != kParquetMagic)
    return err(builder + "not a Parquet file: the magic bytes PAR1 are missing");
  uint32_t footer_len;
  // Copied with memcpy because the position need not be aligned for a uint32_t.
  std::memcpy(&footer_len, b.data() + b.size() - 8, 4);
  if (footer_len > b.size() - 12)
    return err(builder + "footer length " + std::to_string(footer_len) + " exceeds the file");
  // Where the footer starts and column data must end. A file of 1000 bytes with a footer of 100
  // gives 892.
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
    // Tested after every group, so the sum stops at the first one that passes the limit.
    if (rows > limits.max_values) return err(build + "the file claims too many rows");
    // read_row_group() indexes a group's chunks by leaf number, so the counts must match before
    // any read.
    if (g.columns.size() != r->schema_.leaves.size())
      return err(build + "row group has " + std::to_string(g.columns.size()) +
                 " column chunks, the schema " + std::to_string(r->schema_.leaves.size()));
    for (const ColumnChunk& c : g.columns) {
      if (c.encrypted) return err(build + "encrypted Parquet columns are not supported");
      // Refused at open, so that an unsupported codec does not surface halfway through reading the
      // batches.
      if (c.has_meta_data && !codec_supported(c.meta_data.codec))
        return err(build + "unsupported compression codec " + codec_name(c.meta_data.codec));
    }
  }
  for (const KeyValue& kv : md.key_value_metadata) {
    if (kv.key != kArrowSchemaKey) continue;
    // An embedded Arrow schema that does not decode is ignored, and the types derived from the
    // Parquet schema stand. It is applied before the fields are checked and copied below, so
    // `fields_` has the adjusted types.
    if (auto arrow = decode_arrow_schema(kv.value)) apply_arrow_schema(*arrow, r->schema_);
  }
  for (const FieldPlan& p : r->schema_.fields) {
    if (auto unsupported = unsupported_type(p.field)) return err(build + *unsupported);
    r->fields_.push_back(p.field);
  }
  // Set once per reader and passed to every column chunk read; it is not reset between row groups.
  r->budget_ = limits.max_values;
  return r;
}

Result<RecordBatch, std::string> FileReader::read_row_group(size_t index) {
  const std::string prefix(kReadBatchStage);
  if (index >= metadata_.row_groups.size())
    return err(prefix + "no row group " + std::to_string(index));
  const RowGroup& g = metadata_.row_groups[index];
  RecordBatch batch;
  batch.num_rows = g.num_rows;
  batch.fields = fields_;
  for (const FieldPlan& plan : schema_.fields) {
    if (plan.nodes.empty()) {
      batch.columns.push_back(null_array(g.num_rows));
      continue;
    }
    const std::string column = "column '" + plan.field.name + "': ";
    Array top;
    std::string error;
    // The assembler keeps references to `top` and `error`, so both are declared before it, and its
    // failures land in the same string as those of the chunk reader.
    FieldAssembler assembler(plan, top, error);
    for (const LeafPath& path : plan.leaves) {
      const LeafColumn& leaf = schema_.leaves[path.leaf];
      // Fresh for each leaf, because add_leaf() may have moved the previous one's vectors away.
      LeafData data;
      if (!read_column_chunk(bytes_, data_end_, g.columns[path.leaf], leaf,
                             assembler.wants_values(path), limits_, budget_, data, error))
        return err(prefix + column + error);
      if (!assembler.add_leaf(path, leaf, data)) return err(prefix + column + error);
    }
    if (!assembler.finish(g.num_rows)) return err(prefix + column + error);
    // Safe to move only now: the assembler's pointers into `top` are not used after finish().
    batch.columns.push_back(std::move(top));
  }
  return batch;
}

Result<std::vector<json::Value>, std::string> read_parquet_rows(const std::string& path,
                                                                const TemporalValues& temporal) {
  auto reader = FileReader::open(path);
  if (!reader.ok()) return err(std::move(reader).error());
  // Refers to the reader owned by the result above, which has to stay alive for the whole loop.
  FileReader& r = *reader.value();
  std::vector<json::Value> rows;
  CellValues cells(temporal);
  // Depends on the fields alone, so it is worked out once for all row groups.
  const std::vector<int> zones = zone_columns(r.fields());
  for (size_t g = 0; g < r.num_row_groups(); ++g) {
    auto batch = r.read_row_group(g);
    if (!batch.ok()) return err(std::move(batch).error());
    for (int64_t i = 0; i < batch->num_rows; ++i) {
      auto row = batch_row(*batch, zones, i, cells);
      // Row conversion errors get the stage prefix here; those of read_row_group() already carry
      // it. Either kind ends the read, and the rows gathered so far are dropped.
      if (!row.ok()) return err(std::string(kReadBatchStage) + row.error());
      rows.push_back(std::move(row).value());
    }
  }
  return rows;
}

}  // namespace dadavid::parquet
