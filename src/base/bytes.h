// Fixed-width integer encodings used by stored keys and values: big-endian
// for keys (bytewise order equals numeric order), little-endian where the
// stored format says so (adjacency entries, vector components).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace dadavid {

// Needs four writable bytes at `p`, with no alignment, since bytes are stored singly; 258 becomes
// 0, 0, 1, 2.
inline void put_be32(unsigned char* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}
inline void put_be64(unsigned char* p, uint64_t v) {
  // Fills from the last byte backwards, because the cast keeps the low eight bits and the shift
  // then drops them.
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
inline uint32_t get_be32(const unsigned char* p) {
  // Widening before the shift matters: a plain byte promotes to signed int, which a top byte of
  // 0x80 or more would overflow.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t get_be64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
inline void put_le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
inline void put_le64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
inline uint32_t get_le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t get_le64(const unsigned char* p) {
  uint64_t v = 0;
  // Starts at the most significant byte, `p[7]`, so `p[0]` ends lowest: 2, 1, then zeros reads as
  // 258.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void append_be32(std::string& s, uint32_t v) {
  unsigned char b[4];
  put_be32(b, v);
  // The explicit length keeps zero bytes, at which a C-string append would stop.
  s.append(reinterpret_cast<const char*>(b), 4);
}
inline void append_be64(std::string& s, uint64_t v) {
  unsigned char b[8];
  put_be64(b, v);
  s.append(reinterpret_cast<const char*>(b), 8);
}

// Borrows the view's storage and drops its length, so callers must check the size before decoding.
inline const unsigned char* ubytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace dadavid
