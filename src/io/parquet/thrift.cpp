// The Thrift compact protocol reader and writer (see thrift.h).
#include "io/parquet/thrift.h"

#include <cstring>

namespace dadavid::parquet {

namespace {
// Structs inside structs: the Parquet footer needs six or seven levels; a
// damaged one claiming more is cut off here rather than deepening the stack.
constexpr size_t kMaxStructDepth = 32;

// Even codes stand for zero and up, odd codes for negatives: 4 gives 2 ^ 0 = 2, and 3 gives 1 ^ -1
// = -2.
int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}
// The left shift is done unsigned so that large values cannot overflow, and `v >> 63` is all ones
// for a negative: -2 becomes 3, 2 becomes 4.
uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// The smallest encoded size of one element of a type, to reject list
// counts that the remaining bytes cannot hold.
size_t min_size(TType t) {
  // Never zero, because read_list_header divides by the result. A code outside the enum counts as
  // one byte here and is left for skip to refuse.
  switch (t) {
    case TType::Double:
      return 8;
    case TType::BoolTrue:
    case TType::BoolFalse:
    case TType::Byte:
    case TType::I16:
    case TType::I32:
    case TType::I64:
    case TType::Binary:
    case TType::List:
    case TType::Set:
    case TType::Map:
    case TType::Struct:
      return 1;
    default:
      return 1;
  }
}
}  // namespace

// Keeps the first message, since later ones are mostly its consequences. Moving `p_` to the end
// makes the bounds checks of later reads fail too, so loops over damaged data stop soon.
void ThriftReader::fail(std::string message) {
  if (failed_) return;
  failed_ = true;
  error_ = std::move(message);
  p_ = end_;
}

// Seven bits a byte, lowest first, the high bit meaning that more follow: 0xAC 0x02 is 44 + (2 <<
// 7) = 300.
uint64_t ThriftReader::read_varint() {
  uint64_t v = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (p_ >= end_) {
      fail("unexpected end of Thrift data");
      return 0;
    }
    uint8_t b = *p_++;
    // The tenth byte has room for bit 63 alone; any higher payload bit would be lost in the shift,
    // so it is refused. A tenth byte that still asks for more ends the loop and fails as well.
    if (shift == 63 && (b & 0x7e)) break;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  fail("bad varint in Thrift data");
  return 0;
}

bool ThriftReader::begin_struct() {
  if (last_ids_.size() >= kMaxStructDepth) {
    fail("Thrift structs nested too deeply");
    return false;
  }
  // Field ids are deltas within one struct, so the enclosing struct's last id is set aside and
  // counting starts again from 0.
  last_ids_.push_back(last_id_);
  last_id_ = 0;
  return !failed_;
}

void ThriftReader::end_struct() {
  if (last_ids_.empty()) return;
  // Back in the enclosing struct, the next delta counts from the id of the field that held this
  // one.
  last_id_ = last_ids_.back();
  last_ids_.pop_back();
}

bool ThriftReader::next_field(int16_t& id, TType& type) {
  // A struct has to end with a Stop byte, so running out of bytes here is a fault and not a quiet
  // end.
  if (failed_ || p_ >= end_) {
    fail("unexpected end of Thrift data");
    type = TType::Stop;
    return false;
  }
  uint8_t b = *p_++;
  type = static_cast<TType>(b & 0x0f);
  // Stop returns false without failing and leaves `id` untouched; callers tell it from a fault by
  // `failed()`.
  if (type == TType::Stop) return false;
  if (static_cast<uint8_t>(type) > static_cast<uint8_t>(TType::Struct)) {
    fail("bad Thrift field type " + std::to_string(b & 0x0f));
    type = TType::Stop;
    return false;
  }
  // The high half of the byte is the step from the last id: 0x15 after field 3 is field 4 of type
  // I32. A step of 0 means that the whole id follows as a zigzag varint.
  int delta = b >> 4;
  if (delta == 0) {
    int64_t v = unzigzag(read_varint());
    if (v < INT16_MIN || v > INT16_MAX) fail("bad Thrift field id");
    id = static_cast<int16_t>(v);
  } else {
    id = static_cast<int16_t>(last_id_ + delta);
  }
  last_id_ = id;
  return !failed_;
}

int8_t ThriftReader::read_byte() {
  if (p_ >= end_) {
    fail("unexpected end of Thrift data");
    return 0;
  }
  return static_cast<int8_t>(*p_++);
}

int32_t ThriftReader::read_i32() {
  int64_t v = unzigzag(read_varint());
  // The varint is read at full 64-bit width first, so a value too wide for 32 bits fails instead
  // of being cut down to a wrong number.
  if (v < INT32_MIN || v > INT32_MAX) {
    fail("Thrift i32 out of range");
    return 0;
  }
  return static_cast<int32_t>(v);
}

int64_t ThriftReader::read_i64() {
  return unzigzag(read_varint());
}

double ThriftReader::read_double() {
  if (end_ - p_ < 8) {
    fail("unexpected end of Thrift data");
    return 0;
  }
  double d;
  // Copied rather than cast, since the bytes may lie at any alignment.
  std::memcpy(&d, p_, 8);
  p_ += 8;
  return d;
}

std::string_view ThriftReader::read_binary() {
  uint64_t n = read_varint();
  if (failed_) return {};
  // The length is compared with the bytes left before `p_` moves, so a huge length cannot carry
  // the pointer past the end. The view returned points into the reader's input and lives only as
  // long as that does.
  if (n > static_cast<uint64_t>(end_ - p_)) {
    fail("Thrift string longer than its data");
    return {};
  }
  std::string_view s(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return s;
}

bool ThriftReader::read_list_header(TType& elem, uint32_t& count) {
  if (p_ >= end_) {
    fail("unexpected end of Thrift data");
    return false;
  }
  uint8_t b = *p_++;
  elem = static_cast<TType>(b & 0x0f);
  uint64_t n = b >> 4;
  // Counts up to 14 sit in the high half of the byte; 15 says that a varint with the real count
  // follows.
  if (n == 15) n = read_varint();
  if (failed_) return false;
  // Dividing the remaining bytes avoids the overflow that multiplying the count could cause. With
  // 20 bytes left, a list of Double can have 20 / 8 = 2 elements, and a count of 3 fails.
  if (n > static_cast<uint64_t>(end_ - p_) / min_size(elem)) {
    fail("Thrift list longer than its data");
    return false;
  }
  count = static_cast<uint32_t>(n);
  return true;
}

void ThriftReader::skip(TType type) {
  switch (type) {
    case TType::BoolTrue:
    case TType::BoolFalse:
      return;  // the value was in the header
    case TType::Byte:
      read_byte();
      return;
    case TType::I16:
    case TType::I32:
    case TType::I64:
      read_varint();
      return;
    case TType::Double:
      read_double();
      return;
    case TType::Binary:
      read_binary();
      return;
    case TType::List:
    case TType::Set: {
      TType elem;
      uint32_t n;
      if (!read_list_header(elem, n)) return;
      if (!begin_struct()) return;  // containers count toward the depth too
      for (uint32_t i = 0; i < n && !failed_; ++i) {
        // Booleans inside a list are one byte each.
        if (elem == TType::BoolTrue || elem == TType::BoolFalse)
          read_byte();
        else
          skip(elem);
      }
      end_struct();
      return;
    }
    case TType::Map: {
      uint64_t n = read_varint();
      // An empty map is the count alone, with no byte for its key and value types, so nothing more
      // may be read.
      if (n == 0 || failed_) return;
      if (n > static_cast<uint64_t>(end_ - p_)) return fail("Thrift map longer than its data");
      uint8_t kv = static_cast<uint8_t>(read_byte());
      if (!begin_struct()) return;
      for (uint64_t i = 0; i < n && !failed_; ++i) {
        skip(static_cast<TType>(kv >> 4));
        skip(static_cast<TType>(kv & 0x0f));
      }
      end_struct();
      return;
    }
    case TType::Struct: {
      // The skipped struct needs its own id count; without it, its fields would shift the ids of
      // the struct around it.
      if (!begin_struct()) return;
      int16_t id;
      TType t;
      while (next_field(id, t)) skip(t);
      end_struct();
      return;
    }
    default:
      // The length of an unknown type cannot be told, so there is no place to go on reading from.
      fail("bad Thrift type");
      return;
  }
}

// Writes what read_varint takes back: 300 becomes 0xAC 0x02, and 0 still takes one byte.
void ThriftWriter::varint(uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<char>(v));
}

void ThriftWriter::begin_struct() {
  last_ids_.push_back(last_id_);
  last_id_ = 0;
}

void ThriftWriter::end_struct() {
  out_.push_back(0);
  // Needs the begin_struct that pairs with it, as the stack is not tested for being empty.
  last_id_ = last_ids_.back();
  last_ids_.pop_back();
}

void ThriftWriter::field_header(int16_t id, TType type) {
  int delta = id - last_id_;
  // Fields written in ascending order mostly take one byte: id 4 after 3 as I32 is 0x15. A step
  // back, a repeat or a step above 15 writes the type byte and the whole id, so 20 after 3 is
  // followed by zigzag 40.
  if (delta > 0 && delta <= 15) {
    out_.push_back(static_cast<char>((delta << 4) | static_cast<uint8_t>(type)));
  } else {
    out_.push_back(static_cast<char>(type));
    varint(zigzag(id));
  }
  last_id_ = id;
}

void ThriftWriter::field_i32(int16_t id, int32_t v) {
  field_header(id, TType::I32);
  varint(zigzag(v));
}

void ThriftWriter::field_i64(int16_t id, int64_t v) {
  field_header(id, TType::I64);
  varint(zigzag(v));
}

void ThriftWriter::field_bool(int16_t id, bool v) {
  // The type code is the value, so no byte follows the header.
  field_header(id, v ? TType::BoolTrue : TType::BoolFalse);
}

void ThriftWriter::field_byte(int16_t id, int8_t v) {
  field_header(id, TType::Byte);
  out_.push_back(static_cast<char>(v));
}

void ThriftWriter::field_binary(int16_t id, std::string_view v) {
  field_header(id, TType::Binary);
  write_binary(v);
}

// Writes no elements: the caller must follow with exactly `count` of them, or the reader loses its
// place.
void ThriftWriter::field_list(int16_t id, TType elem, uint32_t count) {
  field_header(id, TType::List);
  list_header(elem, count);
}

void ThriftWriter::list_header(TType elem, uint32_t count) {
  // Three Binary elements give the single byte 0x38; twenty give 0xf8 and then 0x14.
  if (count < 15) {
    out_.push_back(static_cast<char>((count << 4) | static_cast<uint8_t>(elem)));
  } else {
    out_.push_back(static_cast<char>(0xf0 | static_cast<uint8_t>(elem)));
    varint(count);
  }
}

void ThriftWriter::write_i32(int32_t v) {
  varint(zigzag(v));
}

void ThriftWriter::write_binary(std::string_view v) {
  varint(v.size());
  out_.append(v);
}

}  // namespace dadavid::parquet
