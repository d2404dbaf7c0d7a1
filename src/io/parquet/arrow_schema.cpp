// Building and reading the Arrow IPC schema message (see arrow_schema.h).
//
// Flatbuffer layout in brief: the buffer starts with the offset of the root
// table; a table starts with the signed distance back to its vtable; the
// vtable lists, per field slot, the field's position inside the table (0 =
// absent). Offsets to strings, vectors and tables are unsigned and point
// forward from the place that holds them.
#include "io/parquet/arrow_schema.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/parquet/base64.h"
#include "io/parquet/schema.h"

namespace dadavid::parquet {

namespace {

// Union members of the Arrow `Type` union, and the message header kind.
enum FbType : uint8_t {
  kTypeNull = 1,
  kTypeInt = 2,
  kTypeFloatingPoint = 3,
  kTypeBinary = 4,
  kTypeUtf8 = 5,
  kTypeBool = 6,
  kTypeDecimal = 7,
  kTypeDate = 8,
  kTypeTime = 9,
  kTypeTimestamp = 10,
  kTypeInterval = 11,
  kTypeList = 12,
  kTypeStruct = 13,
  kTypeUnion = 14,
  kTypeFixedSizeBinary = 15,
  kTypeFixedSizeList = 16,
  kTypeMap = 17,
  kTypeDuration = 18,
  kTypeLargeBinary = 19,
  kTypeLargeUtf8 = 20,
  kTypeLargeList = 21,
  kTypeRunEndEncoded = 22,
  kTypeBinaryView = 23,
  kTypeUtf8View = 24,
  kTypeListView = 25,
  kTypeLargeListView = 26,
};
constexpr uint8_t kHeaderSchema = 1;
constexpr int16_t kMetadataV5 = 4;

// Builds a flatbuffer back to front, as the format intends: children first,
// so that every offset points forward. Positions are distances from the end
// of the buffer, which do not move while bytes are put in front.
class FbBuilder {
 public:
  uint32_t string(std::string_view s) {
    pad_for(4, 4 + s.size() + 1);
    put_front("\0", 1);
    put_front(s.data(), s.size());
    put_u32(static_cast<uint32_t>(s.size()));
    return here();
  }

  uint32_t offsets_vector(const std::vector<uint32_t>& targets) {
    pad_for(4, 4 + 4 * targets.size());
    for (size_t k = targets.size(); k-- > 0;) put_offset(targets[k]);
    put_u32(static_cast<uint32_t>(targets.size()));
    return here();
  }

  void start_table() {
    slots_.clear();
    table_end_ = here();
  }
  void add_u8(int slot, uint8_t v) { add_scalar(slot, &v, 1); }
  void add_i16(int slot, int16_t v) { add_scalar(slot, &v, 2); }
  void add_i32(int slot, int32_t v) { add_scalar(slot, &v, 4); }
  void add_offset(int slot, uint32_t target) {
    pad_for(4, 4);
    put_offset(target);
    note_slot(slot);
  }
  uint32_t end_table() {
    pad_for(4, 4);
    put_u32(0);  // the distance to the vtable, set below
    uint32_t table = here();
    size_t nslots = 0;
    for (auto& [slot, pos] : slots_) nslots = std::max<size_t>(nslots, slot + 1);
    std::vector<uint16_t> vt(2 + nslots, 0);
    vt[0] = static_cast<uint16_t>(2 * vt.size());
    vt[1] = static_cast<uint16_t>(table - table_end_);
    for (auto& [slot, pos] : slots_) vt[2 + slot] = static_cast<uint16_t>(table - pos);
    for (size_t k = vt.size(); k-- > 0;) put_front(&vt[k], 2);
    int32_t back = static_cast<int32_t>(here() - table);
    std::memcpy(&buf_[buf_.size() - table], &back, 4);
    return table;
  }

  std::string finish(uint32_t root) {
    pad_for(8, 4);
    put_offset(root);
    return std::move(buf_);
  }

 private:
  uint32_t here() const { return static_cast<uint32_t>(buf_.size()); }
  void put_front(const void* p, size_t n) { buf_.insert(0, static_cast<const char*>(p), n); }
  void put_u32(uint32_t v) { put_front(&v, 4); }
  void put_offset(uint32_t target) { put_u32(here() + 4 - target); }
  // Pads so that `extra` bytes put in front next start at a multiple of
  // `align` (counted from the end; the finished buffer's size is a multiple
  // of 8, so this is the absolute alignment too).
  void pad_for(size_t align, size_t extra) {
    while ((buf_.size() + extra) % align != 0) buf_.insert(0, 1, '\0');
  }
  void add_scalar(int slot, const void* p, size_t n) {
    pad_for(n, n);
    put_front(p, n);
    note_slot(slot);
  }
  void note_slot(int slot) { slots_.push_back({slot, here()}); }

  std::string buf_;
  std::vector<std::pair<int, uint32_t>> slots_;
  uint32_t table_end_ = 0;
};

int16_t unit_code(TimeUnit u) {
  switch (u) {
    case TimeUnit::Second:
      return 0;
    case TimeUnit::Milli:
      return 1;
    case TimeUnit::Micro:
      return 2;
    default:
      return 3;
  }
}

uint32_t build_type(FbBuilder& b, const DataType& t, uint8_t& union_kind) {
  // A table's strings go in before the table itself.
  uint32_t zone = t.id == ArrowType::Timestamp && !t.zone.empty() ? b.string(t.zone) : 0;
  b.start_table();
  switch (t.id) {
    case ArrowType::Int64:
      union_kind = kTypeInt;
      b.add_i32(0, 64);
      b.add_u8(1, 1);
      break;
    case ArrowType::Float64:
      union_kind = kTypeFloatingPoint;
      b.add_i16(0, 2);  // DOUBLE
      break;
    case ArrowType::Boolean:
      union_kind = kTypeBool;
      break;
    case ArrowType::Utf8:
      union_kind = kTypeUtf8;
      break;
    case ArrowType::List:
      union_kind = kTypeList;
      break;
    case ArrowType::Date32:
      union_kind = kTypeDate;
      b.add_i16(0, 0);  // DAY
      break;
    case ArrowType::Time:
      union_kind = kTypeTime;
      b.add_i16(0, unit_code(t.unit));
      b.add_i32(1, 64);
      break;
    case ArrowType::Timestamp:
      union_kind = kTypeTimestamp;
      b.add_i16(0, unit_code(t.unit));
      if (zone) b.add_offset(1, zone);
      break;
    case ArrowType::Duration:
      union_kind = kTypeDuration;
      b.add_i16(0, unit_code(t.unit));
      break;
    default:
      union_kind = kTypeNull;
      break;
  }
  return b.end_table();
}

uint32_t build_field(FbBuilder& b, const Field& f) {
  std::vector<uint32_t> children;
  if (f.type.item) children.push_back(build_field(b, *f.type.item));
  uint32_t children_vec = b.offsets_vector(children);
  std::vector<uint32_t> kvs;
  for (const auto& [k, v] : f.metadata) {
    uint32_t key = b.string(k), value = b.string(v);
    b.start_table();
    b.add_offset(0, key);
    b.add_offset(1, value);
    kvs.push_back(b.end_table());
  }
  uint32_t metadata = kvs.empty() ? 0 : b.offsets_vector(kvs);
  uint8_t kind = 0;
  uint32_t type = build_type(b, f.type, kind);
  uint32_t name = b.string(f.name);
  b.start_table();
  b.add_offset(0, name);
  b.add_u8(1, f.nullable ? 1 : 0);
  b.add_u8(2, kind);
  b.add_offset(3, type);
  b.add_offset(5, children_vec);
  if (metadata) b.add_offset(6, metadata);
  return b.end_table();
}

// Reads a flatbuffer with every position checked against its size.
class FbReader {
 public:
  explicit FbReader(std::string_view data) : d_(data) {}

  struct Table {
    uint32_t pos = 0, vt = 0, vt_size = 0;
  };

  bool root(Table& t) {
    uint32_t off;
    return u32(0, off) && table_at(off, t);
  }
  // The position of a field, or 0 when absent.
  uint32_t field(const Table& t, int slot) {
    uint32_t entry = 4 + 2 * slot;
    if (entry + 2 > t.vt_size) return 0;
    uint16_t rel;
    std::memcpy(&rel, d_.data() + t.vt + entry, 2);
    if (rel == 0 || uint64_t{t.pos} + rel + 1 > d_.size()) return 0;
    return t.pos + rel;
  }
  uint8_t u8_field(const Table& t, int slot, uint8_t dflt) {
    uint32_t p = field(t, slot);
    return p ? static_cast<uint8_t>(d_[p]) : dflt;
  }
  int32_t i32_field(const Table& t, int slot, int32_t dflt) {
    uint32_t p = field(t, slot), v;
    return p && u32(p, v) ? static_cast<int32_t>(v) : dflt;
  }
  int16_t i16_field(const Table& t, int slot, int16_t dflt) {
    uint32_t p = field(t, slot);
    if (!p || p + 2 > d_.size()) return dflt;
    int16_t v;
    std::memcpy(&v, d_.data() + p, 2);
    return v;
  }
  bool table_field(const Table& t, int slot, Table& out) {
    uint32_t target;
    return deref(field(t, slot), target) && table_at(target, out);
  }
  bool string_field(const Table& t, int slot, std::string& out) {
    uint32_t target, len;
    if (!deref(field(t, slot), target) || !u32(target, len)) return false;
    if (len > d_.size() - target - 4) return false;
    out.assign(d_.data() + target + 4, len);
    return true;
  }
  // A vector of tables: their count and the position of the first offset.
  bool vector_field(const Table& t, int slot, uint32_t& count, uint32_t& first) {
    uint32_t target;
    if (!deref(field(t, slot), target) || !u32(target, count)) return false;
    first = target + 4;
    return count <= (d_.size() - first) / 4;
  }
  bool vector_table(uint32_t first, uint32_t k, Table& out) {
    uint32_t target;
    return deref(first + 4 * k, target) && table_at(target, out);
  }

 private:
  bool u32(uint64_t p, uint32_t& v) {
    if (p + 4 > d_.size()) return false;
    std::memcpy(&v, d_.data() + p, 4);
    return true;
  }
  bool deref(uint32_t p, uint32_t& target) {
    uint32_t off;
    if (!p || !u32(p, off)) return false;
    uint64_t t = uint64_t{p} + off;
    if (t >= d_.size()) return false;
    target = static_cast<uint32_t>(t);
    return true;
  }
  bool table_at(uint32_t pos, Table& t) {
    uint32_t back;
    if (!u32(pos, back)) return false;
    int64_t vt = int64_t{pos} - static_cast<int32_t>(back);
    if (vt < 0 || vt + 4 > static_cast<int64_t>(d_.size())) return false;
    uint16_t size;
    std::memcpy(&size, d_.data() + vt, 2);
    if (size < 4 || vt + size > static_cast<int64_t>(d_.size())) return false;
    t = {pos, static_cast<uint32_t>(vt), size};
    return true;
  }

  std::string_view d_;
};

// Nested fields read this deep at most: as deep as the Parquet schema may
// nest its types (a map is two fields, the map and its entries, and the
// leaf one more), so the Arrow schema of every file that loads is read.
constexpr int kMaxFieldDepth = 2 * kMaxNestedTypes + 1;

TimeUnit unit_of(int16_t u) {
  switch (u) {
    case 0:
      return TimeUnit::Second;
    case 1:
      return TimeUnit::Milli;
    case 2:
      return TimeUnit::Micro;
    default:
      return TimeUnit::Nano;
  }
}

// The data type of a field, all but its children. Types that have no
// value here keep their name for messages.
DataType arrow_type_of(FbReader& r, uint8_t kind, const FbReader::Table* type) {
  DataType t;
  auto other = [&](const char* name) {
    t.id = ArrowType::Other;
    t.name = name;
    return t;
  };
  auto id = [&](ArrowType a) {
    t.id = a;
    return t;
  };
  switch (kind) {
    case kTypeNull:
      return id(ArrowType::Null);
    case kTypeBool:
      return id(ArrowType::Boolean);
    case kTypeUtf8:
    case kTypeUtf8View:
      return id(ArrowType::Utf8);
    case kTypeLargeUtf8:
      return id(ArrowType::LargeUtf8);
    case kTypeList:
    case kTypeFixedSizeList:
    case kTypeListView:
      return id(ArrowType::List);
    case kTypeLargeList:
    case kTypeLargeListView:
      return id(ArrowType::LargeList);
    case kTypeStruct:
      return id(ArrowType::Struct);
    case kTypeMap:
      return id(ArrowType::Map);
    case kTypeInt: {
      if (!type) return other("Int");
      int32_t width = r.i32_field(*type, 0, 0);
      bool is_signed = r.u8_field(*type, 1, 0) != 0;
      switch (width) {
        case 8:
          return id(is_signed ? ArrowType::Int8 : ArrowType::UInt8);
        case 16:
          return id(is_signed ? ArrowType::Int16 : ArrowType::UInt16);
        case 32:
          return id(is_signed ? ArrowType::Int32 : ArrowType::UInt32);
        case 64:
          return id(is_signed ? ArrowType::Int64 : ArrowType::UInt64);
        default:
          return other("Int");
      }
    }
    case kTypeFloatingPoint: {
      int16_t precision = type ? r.i16_field(*type, 0, 0) : 0;
      if (precision == 0) return id(ArrowType::Float16);
      if (precision == 1) return id(ArrowType::Float32);
      if (precision == 2) return id(ArrowType::Float64);
      return other("FloatingPoint");
    }
    case kTypeDate:
      return id(ArrowType::Date32);
    case kTypeTime:
      t.unit = unit_of(type ? r.i16_field(*type, 0, 1) : 1);
      return id(ArrowType::Time);
    case kTypeTimestamp:
      t.unit = unit_of(type ? r.i16_field(*type, 0, 0) : 0);
      if (type) r.string_field(*type, 1, t.zone);
      return id(ArrowType::Timestamp);
    case kTypeDuration:
      t.unit = unit_of(type ? r.i16_field(*type, 0, 1) : 1);
      return id(ArrowType::Duration);
    case kTypeDecimal:
      if (type) {
        t.precision = r.i32_field(*type, 0, 0);
        t.scale = r.i32_field(*type, 1, 0);
      }
      return id(ArrowType::Decimal);
    case kTypeBinary:
      return other("Binary");
    case kTypeLargeBinary:
      return other("LargeBinary");
    case kTypeBinaryView:
      return other("BinaryView");
    case kTypeFixedSizeBinary:
      return other("FixedSizeBinary");
    case kTypeInterval:
      return other("Interval");
    case kTypeUnion:
      return other("Union");
    case kTypeRunEndEncoded:
      return other("RunEndEncoded");
    default:
      return other("an unknown Arrow type");
  }
}

bool read_field(FbReader& r, const FbReader::Table& t, Field& f, int depth) {
  if (depth > kMaxFieldDepth) return false;
  r.string_field(t, 0, f.name);
  f.nullable = r.u8_field(t, 1, 0) != 0;
  FbReader::Table type;
  bool has_type = r.table_field(t, 3, type);
  // A dictionary-encoded field (slot 4) has the type of its values here:
  // the dictionary is only how they were kept.
  f.type = arrow_type_of(r, r.u8_field(t, 2, 0), has_type ? &type : nullptr);
  uint32_t count, first;
  if (r.vector_field(t, 6, count, first)) {
    for (uint32_t k = 0; k < count; ++k) {
      FbReader::Table kv;
      std::string key, value;
      if (!r.vector_table(first, k, kv)) return false;
      r.string_field(kv, 0, key);
      r.string_field(kv, 1, value);
      f.metadata.emplace_back(std::move(key), std::move(value));
    }
  }
  ArrowType id = f.type.id;
  bool one_child = id == ArrowType::List || id == ArrowType::LargeList || id == ArrowType::Map;
  if (!one_child && id != ArrowType::Struct) return true;
  if (!r.vector_field(t, 5, count, first)) return false;
  if (one_child && count != 1) return false;
  std::vector<Field> children(count);
  for (uint32_t k = 0; k < count; ++k) {
    FbReader::Table child;
    if (!r.vector_table(first, k, child) || !read_field(r, child, children[k], depth + 1))
      return false;
  }
  if (one_child)
    f.type.item = std::make_shared<Field>(std::move(children[0]));
  else
    f.type.children = std::move(children);
  return true;
}

}  // namespace

std::string encode_arrow_schema(const std::vector<Field>& fields) {
  FbBuilder b;
  std::vector<uint32_t> built;
  for (const auto& f : fields) built.push_back(build_field(b, f));
  uint32_t field_vec = b.offsets_vector(built);
  b.start_table();
  b.add_offset(1, field_vec);
  uint32_t schema = b.end_table();
  b.start_table();
  b.add_i16(0, kMetadataV5);
  b.add_u8(1, kHeaderSchema);
  b.add_offset(2, schema);
  uint32_t message = b.end_table();
  std::string fb = b.finish(message);
  while (fb.size() % 8 != 0) fb.push_back('\0');
  std::string ipc(8, '\0');
  uint32_t marker = 0xFFFFFFFFu, len = static_cast<uint32_t>(fb.size());
  std::memcpy(ipc.data(), &marker, 4);
  std::memcpy(ipc.data() + 4, &len, 4);
  ipc += fb;
  return base64_encode(ipc);
}

std::optional<std::vector<Field>> decode_arrow_schema(std::string_view base64_text) {
  auto bytes = base64_decode(base64_text);
  if (!bytes) return std::nullopt;
  std::string_view msg(*bytes);
  // The continuation marker is absent in messages of old writers.
  uint32_t first;
  if (msg.size() < 4) return std::nullopt;
  std::memcpy(&first, msg.data(), 4);
  if (first == 0xFFFFFFFFu) msg.remove_prefix(4);
  if (msg.size() < 4) return std::nullopt;
  uint32_t len;
  std::memcpy(&len, msg.data(), 4);
  msg.remove_prefix(4);
  if (len > msg.size()) return std::nullopt;
  FbReader r(msg.substr(0, len));
  FbReader::Table message, schema;
  if (!r.root(message) || r.u8_field(message, 1, 0) != kHeaderSchema ||
      !r.table_field(message, 2, schema))
    return std::nullopt;
  std::vector<Field> fields;
  uint32_t count, pos;
  if (!r.vector_field(schema, 1, count, pos)) return fields;
  for (uint32_t k = 0; k < count; ++k) {
    FbReader::Table t;
    if (!r.vector_table(pos, k, t)) return std::nullopt;
    Field f;
    if (!read_field(r, t, f, 0)) return std::nullopt;
    fields.push_back(std::move(f));
  }
  return fields;
}

}  // namespace dadavid::parquet
