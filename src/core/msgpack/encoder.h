// Appends MessagePack items to a growable byte buffer, always in the most
// compact form the format has for the value, except floats, which are always
// the 9-byte float 64 form (so 1.0 stays a float and -0.0 keeps its sign).
//
// These are the building blocks of the stored records and property blobs;
// they write straight into the caller's buffer, with no intermediate tree.
// Binary and extension items are never written by the store, so there are no
// writers for them.
//
// The only failures are a length the format cannot express (more than
// kMaxLength bytes or elements), reported by the `[[nodiscard]]` bool of the
// header writers, and allocation failure, which surfaces as the buffer's own
// exception; the store's public encoders turn both into an `EncodeError`.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/msgpack/errors.h"

namespace dadavid::core::msgpack {

// The largest string length or element count a header can carry.
inline constexpr uint64_t kMaxLength = 0xffffffffu;

namespace detail {
inline void put_marker_be(std::string& out, unsigned char marker, uint64_t v, int bytes) {
  char b[9];
  b[0] = static_cast<char>(marker);
  for (int i = bytes; i >= 1; --i, v >>= 8) b[i] = static_cast<char>(v & 0xff);
  out.append(b, static_cast<size_t>(bytes) + 1);
}

// Headers of strings, arrays and maps: a fix form for small lengths, then
// 8-, 16- and 32-bit length forms (`m8` is 0 where the kind has no 8-bit form).
inline bool put_length(std::string& out, uint64_t n, unsigned char fix, uint64_t fix_max,
                       unsigned char m8, unsigned char m16, unsigned char m32) {
  if (n <= fix_max) {
    out.push_back(static_cast<char>(fix | n));
  } else if (m8 != 0 && n <= 0xff) {
    put_marker_be(out, m8, n, 1);
  } else if (n <= 0xffff) {
    put_marker_be(out, m16, n, 2);
  } else if (n <= kMaxLength) {
    put_marker_be(out, m32, n, 4);
  } else {
    return false;
  }
  return true;
}
}  // namespace detail

inline void write_nil(std::string& out) {
  out.push_back(static_cast<char>(0xc0));
}

inline void write_bool(std::string& out, bool b) {
  out.push_back(static_cast<char>(b ? 0xc3 : 0xc2));
}

// Positive fixint, then 0xcc, 0xcd, 0xce, 0xcf.
inline void write_uint(std::string& out, uint64_t v) {
  if (v <= 0x7f) {
    out.push_back(static_cast<char>(v));
  } else if (v <= 0xff) {
    detail::put_marker_be(out, 0xcc, v, 1);
  } else if (v <= 0xffff) {
    detail::put_marker_be(out, 0xcd, v, 2);
  } else if (v <= 0xffffffffu) {
    detail::put_marker_be(out, 0xce, v, 4);
  } else {
    detail::put_marker_be(out, 0xcf, v, 8);
  }
}

// Non-negative values take the unsigned forms; negative ones negative fixint,
// then 0xd0, 0xd1, 0xd2, 0xd3 (two's complement, big-endian).
inline void write_int(std::string& out, int64_t v) {
  if (v >= 0) return write_uint(out, static_cast<uint64_t>(v));
  const auto bits = static_cast<uint64_t>(v);
  if (v >= -32) {
    out.push_back(static_cast<char>(bits & 0xff));
  } else if (v >= INT8_MIN) {
    detail::put_marker_be(out, 0xd0, bits, 1);
  } else if (v >= INT16_MIN) {
    detail::put_marker_be(out, 0xd1, bits, 2);
  } else if (v >= INT32_MIN) {
    detail::put_marker_be(out, 0xd2, bits, 4);
  } else {
    detail::put_marker_be(out, 0xd3, bits, 8);
  }
}

inline void write_f64(std::string& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  detail::put_marker_be(out, 0xcb, bits, 8);
}

// 0xa0 + n up to 31, then 0xd9, 0xda, 0xdb.
[[nodiscard]] inline bool write_str_header(std::string& out, uint64_t n) {
  return detail::put_length(out, n, 0xa0, 31, 0xd9, 0xda, 0xdb);
}

[[nodiscard]] inline bool write_str(std::string& out, std::string_view s) {
  if (!write_str_header(out, s.size())) return false;
  out.append(s);
  return true;
}

// 0x90 + n up to 15, then 0xdc, 0xdd.
[[nodiscard]] inline bool write_array_header(std::string& out, uint64_t n) {
  return detail::put_length(out, n, 0x90, 15, 0, 0xdc, 0xdd);
}

// 0x80 + n up to 15, then 0xde, 0xdf.
[[nodiscard]] inline bool write_map_header(std::string& out, uint64_t n) {
  return detail::put_length(out, n, 0x80, 15, 0, 0xde, 0xdf);
}

// Writes `bytes` as an array of unsigned integers, one per byte (0x00-0x7f as
// themselves, 0x80-0xff as 0xcc and the byte): the form records use for
// their property blob.
[[nodiscard]] bool write_byte_array(std::string& out, std::string_view bytes);

// The two failures of an encoder: a string or container longer than
// kMaxLength, and a buffer that cannot grow.
EncodeError length_error(uint64_t n);
EncodeError allocation_error();

// Runs `write` (returning Result<void, EncodeError>) and reports an
// allocation failure of the output buffer as an EncodeError, so no
// exception leaves the encoder.
template <class Write>
Result<void, EncodeError> guard_allocation(Write&& write) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
    return err(allocation_error());
  } catch (const std::length_error&) {
    return err(allocation_error());
  }
}

}  // namespace dadavid::core::msgpack
