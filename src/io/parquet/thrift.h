// The Thrift compact protocol, as the Parquet footer and page headers use
// it: varints, zigzag integers, field headers with id deltas, lists, and the
// skipping of fields a reader does not know. Written by hand so that a
// damaged footer can only ever make a read fail, never read past its bytes.
//
// Not here: the Parquet structs themselves (metadata.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dadavid::parquet {

// Compact protocol type codes of a field header or list header.
enum class TType : uint8_t {
  Stop = 0,
  BoolTrue = 1,
  BoolFalse = 2,
  Byte = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

// Reads from a byte range. Every failure is sticky: after the first fault
// `failed()` is true and every further read returns zero or empty, so a
// struct reader can check once at its end.
class ThriftReader {
 public:
  ThriftReader(const uint8_t* data, size_t size) : p_(data), end_(data + size), begin_(data) {}

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  size_t consumed() const { return static_cast<size_t>(p_ - begin_); }

  // Starts a struct; false when nesting is deeper than the reader allows.
  bool begin_struct();
  void end_struct();
  // The next field's id and type; type Stop ends the struct.
  bool next_field(int16_t& id, TType& type);
  // A Bool field's value travels in its header type.
  bool field_bool(TType type) const { return type == TType::BoolTrue; }

  int8_t read_byte();
  int32_t read_i32();  // I16 and I32 share the zigzag varint form
  int64_t read_i64();
  double read_double();
  std::string_view read_binary();
  // A list header: element type and count. Counts beyond what the remaining
  // bytes could hold fail at once.
  bool read_list_header(TType& elem, uint32_t& count);

  // Skips one value of `type`, nested structs and containers included.
  void skip(TType type);

  void fail(std::string message);

 private:
  uint64_t read_varint();

  const uint8_t* p_;
  const uint8_t* end_;
  const uint8_t* begin_;
  std::vector<int16_t> last_ids_;
  int16_t last_id_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Appends compact-protocol bytes to a string.
class ThriftWriter {
 public:
  explicit ThriftWriter(std::string& out) : out_(out) {}

  void begin_struct();
  void end_struct();  // writes the Stop byte
  void field_header(int16_t id, TType type);

  void field_i32(int16_t id, int32_t v);
  void field_i64(int16_t id, int64_t v);
  void field_bool(int16_t id, bool v);
  void field_byte(int16_t id, int8_t v);
  void field_binary(int16_t id, std::string_view v);
  // A field holding a struct: the header; the caller writes the struct.
  void field_struct(int16_t id) { field_header(id, TType::Struct); }
  void field_list(int16_t id, TType elem, uint32_t count);

  void list_header(TType elem, uint32_t count);
  void write_i32(int32_t v);
  void write_binary(std::string_view v);

 private:
  void varint(uint64_t v);

  std::string& out_;
  std::vector<int16_t> last_ids_;
  int16_t last_id_ = 0;
};

}  // namespace dadavid::parquet
