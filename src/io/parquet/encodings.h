// The value and level encodings of Parquet pages: the RLE / bit-packed
// hybrid (levels, dictionary indices, booleans), PLAIN, DELTA_BINARY_PACKED,
// DELTA_LENGTH_BYTE_ARRAY, DELTA_BYTE_ARRAY and BYTE_STREAM_SPLIT. Decoders
// read from a bounded byte range and fail rather than read past it; they
// produce exactly the number of values asked for or fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dadavid::parquet {

// Bits needed for values 0..max_value.
int bit_width_of(uint64_t max_value);

// Decodes `n` values of the RLE / bit-packed hybrid of `bit_width` bits
// (0..32) from `data` into `out`. Fails on a truncated run or, when
// `limit` is given, on a value above it.
bool decode_rle_hybrid(std::string_view data, int bit_width, size_t n, std::vector<uint32_t>& out,
                       std::string& error, uint32_t limit = UINT32_MAX);

// Appends the hybrid encoding of `values` (each below 2^bit_width).
void encode_rle_hybrid(const std::vector<uint16_t>& values, int bit_width, std::string& out);

// Byte-array values: offsets (size n + 1) into one byte string.
struct ByteArrays {
  std::vector<int64_t> offsets{0};
  std::string bytes;
  size_t size() const { return offsets.size() - 1; }
  std::string_view at(size_t i) const {
    return std::string_view(bytes).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
  void append(std::string_view s) {
    bytes.append(s);
    offsets.push_back(static_cast<int64_t>(bytes.size()));
  }
};

// PLAIN: fixed-width little-endian numbers, bit-packed booleans, and byte
// arrays behind a 4-byte length. `consumed` tells how many bytes were used.
bool decode_plain_fixed(std::string_view data, int width, size_t n, std::vector<int64_t>* ints,
                        std::vector<double>* doubles, bool is_float, std::string& error);
bool decode_plain_bool(std::string_view data, size_t n, std::vector<int64_t>& out,
                       std::string& error);
bool decode_plain_bytes(std::string_view data, size_t n, ByteArrays& out, std::string& error);
// PLAIN values of `width` bytes each (FIXED_LEN_BYTE_ARRAY, INT96).
bool decode_plain_fixed_bytes(std::string_view data, size_t width, size_t n, ByteArrays& out,
                              std::string& error);

// DELTA_BINARY_PACKED integers; `consumed` is the encoded size.
bool decode_delta_binary(std::string_view data, size_t n, std::vector<int64_t>& out,
                         size_t& consumed, std::string& error);
bool decode_delta_length_bytes(std::string_view data, size_t n, ByteArrays& out,
                               std::string& error);
bool decode_delta_bytes(std::string_view data, size_t n, ByteArrays& out, std::string& error);
// BYTE_STREAM_SPLIT of `width`-byte values (4 or 8), as floats or integers.
bool decode_byte_stream_split(std::string_view data, int width, size_t n,
                              std::vector<int64_t>* ints, std::vector<double>* doubles,
                              bool is_float, std::string& error);
// BYTE_STREAM_SPLIT of `width`-byte values of FIXED_LEN_BYTE_ARRAY.
bool decode_byte_stream_split_bytes(std::string_view data, size_t width, size_t n, ByteArrays& out,
                                    std::string& error);

}  // namespace dadavid::parquet
