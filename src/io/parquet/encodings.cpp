// Page value and level encodings (see encodings.h).
#include "io/parquet/encodings.h"

#include <algorithm>
#include <cstring>

namespace dadavid::parquet {

namespace {

// A cursor over a byte range with bounded reads.
struct Cursor {
  // The next unread byte; it never passes `end` as long as callers compare with left() before
  // advancing it themselves.
  const uint8_t* p;
  const uint8_t* end;
  explicit Cursor(std::string_view d)
      : p(reinterpret_cast<const uint8_t*>(d.data())), end(p + d.size()) {}
  size_t left() const { return static_cast<size_t>(end - p); }
  // Seven bits per byte, lowest first, with the top bit set when more follow: ac 02 gives 44 + 2 *
  // 128 = 300. It fails at the end of the data or when a tenth byte still asks for more, and the
  // bytes read so far stay consumed.
  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) return false;
      uint8_t b = *p++;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // Undoes the mapping of 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short: 3
  // gives 1 ^ -1 = -2.
  bool zigzag(int64_t& v) {
    uint64_t u;
    if (!varint(u)) return false;
    v = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
    return true;
  }
};

// Reads value `k` of `width` bits from LSB-first packed bytes (the caller
// checked that the bytes are there).
inline uint64_t unpack_at(const uint8_t* base, size_t k, int width) {
  size_t bit = k * width;
  uint64_t v = 0;
  int got = 0;
  size_t byte = bit / 8;
  int shift = bit % 8;
  // Takes what is left of each byte and stops once `width` bits are there, so it reads no byte
  // beyond the value's last. Value 2 at width 3 starts at bit 6: two bits come from byte 0 and one
  // from byte 1.
  while (got < width) {
    uint64_t b = base[byte++] >> shift;
    v |= b << got;
    got += 8 - shift;
    shift = 0;
  }
  // Drops the surplus bits of the last byte. Width 64 is separate because shifting a 64-bit number
  // by 64 is undefined.
  return width == 64 ? v : v & ((uint64_t{1} << width) - 1);
}

// Room for `extra` more elements, growing geometrically so that pages
// appended one by one do not copy the column again each time.
template <class C>
void reserve_more(C& c, size_t extra) {
  size_t want = c.size() + extra;
  if (want > c.capacity()) c.reserve(std::max(want, 2 * c.capacity()));
}

bool fail(std::string& error, const char* what) {
  error = what;
  return false;
}

}  // namespace

// The bits needed to store 0 to max_value: 0 needs none, 1 needs 1, 2 and 3 need 2, and 4 needs 3.
int bit_width_of(uint64_t max_value) {
  int w = 0;
  while (max_value) {
    ++w;
    max_value >>= 1;
  }
  return w;
}

// Replaces the contents of `out`, where the other decoders here append, so callers pass a
// temporary vector. After a failure the vector holds n entries that are only partly decoded.
bool decode_rle_hybrid(std::string_view data, int bit_width, size_t n, std::vector<uint32_t>& out,
                       std::string& error, uint32_t limit) {
  if (bit_width < 0 || bit_width > 32) return fail(error, "bad bit width in RLE data");
  out.resize(n);
  Cursor c(data);
  size_t i = 0;
  size_t value_bytes = (bit_width + 7) / 8;
  while (i < n) {
    uint64_t header;
    if (!c.varint(header)) return fail(error, "truncated RLE data");
    // The lowest bit picks the run kind: header 3 is one bit-packed group of 8 values, header 16
    // is one value repeated 8 times.
    if (header & 1) {
      uint64_t groups = header >> 1;
      // A rough bound by division that keeps the two products below from overflowing; the exact
      // test on the byte count follows.
      if (groups == 0 || groups > c.left() / (bit_width ? bit_width : 1) + 1)
        return fail(error, "bad bit-packed run in RLE data");
      size_t count = groups * 8;
      size_t bytes = groups * bit_width;
      if (bytes > c.left()) return fail(error, "truncated bit-packed run in RLE data");
      // The last group may hold padding past n. Only the needed values are taken, but the cursor
      // still moves over the whole run.
      size_t take = std::min(count, n - i);
      for (size_t k = 0; k < take; ++k) {
        uint32_t v = bit_width ? static_cast<uint32_t>(unpack_at(c.p, k, bit_width)) : 0;
        if (v > limit) return fail(error, "RLE value out of range");
        out[i + k] = v;
      }
      i += take;
      c.p += bytes;
    } else {
      uint64_t count = header >> 1;
      if (count == 0) return fail(error, "empty run in RLE data");
      if (value_bytes > c.left()) return fail(error, "truncated RLE run");
      uint32_t v = 0;
      for (size_t b = 0; b < value_bytes; ++b) v |= static_cast<uint32_t>(c.p[b]) << (8 * b);
      c.p += value_bytes;
      // Skipped at 32 bits, where the shift itself would be undefined.
      if (bit_width < 32 && (v >> bit_width))
        return fail(error, "RLE value wider than its bit width");
      if (v > limit) return fail(error, "RLE value out of range");
      // The minimum is taken in 64 bits, because a run may claim far more values than are still
      // wanted.
      size_t take = static_cast<size_t>(std::min<uint64_t>(count, n - i));
      std::fill(out.begin() + i, out.begin() + i + take, v);
      i += take;
    }
  }
  return true;
}

void encode_rle_hybrid(const std::vector<uint16_t>& values, int bit_width, std::string& out) {
  auto varint = [&](uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
  };
  size_t value_bytes = (bit_width + 7) / 8;
  size_t n = values.size(), i = 0;
  auto run_at = [&](size_t k) {
    size_t e = k;
    while (e < n && values[e] == values[k]) ++e;
    return e - k;
  };
  while (i < n) {
    size_t run = run_at(i);
    // A short run is also written this way when it reaches the end of the input, which gives an
    // exact count and needs no padding.
    if (run >= 8 || i + run == n) {
      varint(static_cast<uint64_t>(run) << 1);
      for (size_t b = 0; b < value_bytes; ++b)
        out.push_back(static_cast<char>(values[i] >> (8 * b)));
      i += run;
      continue;
    }
    // Literal groups of eight until a long run starts; the last group is
    // padded with zeros, which the reader ignores past its value count.
    size_t start = i, groups = 0;
    // Runs are looked for only at group boundaries, so a long run that begins inside a group has
    // its first values written as literals. The first pass is certain to enter the loop, because
    // the run at `i` was just found shorter than 8.
    while (i < n && run_at(i) < 8) {
      i = std::min(n, i + 8);
      ++groups;
    }
    varint((static_cast<uint64_t>(groups) << 1) | 1);
    // Eight values of bit_width bits fill exactly bit_width bytes, so a group always ends on a
    // byte boundary.
    std::string packed(groups * bit_width, '\0');
    for (size_t k = start; k < i; ++k) {
      size_t bit = (k - start) * bit_width;
      // Lowest bit first, the order unpack_at reads.
      for (int b = 0; b < bit_width; ++b)
        if (values[k] >> b & 1) packed[(bit + b) / 8] |= static_cast<char>(1 << ((bit + b) % 8));
    }
    out += packed;
  }
}

bool decode_plain_fixed(std::string_view data, int width, size_t n, std::vector<int64_t>* ints,
                        std::vector<double>* doubles, bool is_float, std::string& error) {
  // Dividing instead of multiplying n by the width avoids overflow. The width must be 4 or 8:
  // anything other than 8 is read below in steps of 4.
  if (n > data.size() / width) return fail(error, "PLAIN data shorter than its values");
  if (n == 0) return true;  // memcpy wants real pointers even for no bytes
  const char* p = data.data();
  if (width == 8) {
    // Eight-byte values land in their vector as they are.
    size_t at;
    if (is_float) {
      at = doubles->size();
      doubles->resize(at + n);
      std::memcpy(doubles->data() + at, p, n * 8);
    } else {
      at = ints->size();
      ints->resize(at + n);
      std::memcpy(ints->data() + at, p, n * 8);
    }
    return true;
  }
  // Four-byte values widen one by one.
  for (size_t k = 0; k < n; ++k, p += 4) {
    if (is_float) {
      float f;
      std::memcpy(&f, p, 4);
      doubles->push_back(f);
    } else {
      int32_t v;
      std::memcpy(&v, p, 4);
      ints->push_back(v);
    }
  }
  return true;
}

bool decode_plain_bool(std::string_view data, size_t n, std::vector<int64_t>& out,
                       std::string& error) {
  if ((n + 7) / 8 > data.size()) return fail(error, "PLAIN booleans shorter than their values");
  auto base = reinterpret_cast<const uint8_t*>(data.data());
  // Bits are taken lowest first: value 10 is bit 2 of byte 1.
  for (size_t k = 0; k < n; ++k) out.push_back(base[k / 8] >> (k % 8) & 1);
  return true;
}

bool decode_plain_bytes(std::string_view data, size_t n, ByteArrays& out, std::string& error) {
  size_t pos = 0;
  // Each value takes at least its 4-byte length: n is bounded by the page.
  if (n > data.size() / 4) return fail(error, "PLAIN byte arrays longer than their page");
  reserve_more(out.offsets, n);
  // What remains after n length fields is the most the values can take; the check above keeps this
  // from going negative.
  reserve_more(out.bytes, data.size() - 4 * n);
  for (size_t k = 0; k < n; ++k) {
    // `pos` never exceeds the data size, so these subtractions cannot wrap.
    if (data.size() - pos < 4) return fail(error, "PLAIN byte array truncated");
    uint32_t len;
    std::memcpy(&len, data.data() + pos, 4);
    pos += 4;
    if (len > data.size() - pos) return fail(error, "PLAIN byte array longer than its page");
    out.append(data.substr(pos, len));
    pos += len;
  }
  return true;
}

bool decode_plain_fixed_bytes(std::string_view data, size_t width, size_t n, ByteArrays& out,
                              std::string& error) {
  if (width == 0 || n > data.size() / width)
    return fail(error, "PLAIN data shorter than its values");
  reserve_more(out.offsets, n);
  reserve_more(out.bytes, n * width);
  for (size_t k = 0; k < n; ++k) out.append(data.substr(k * width, width));
  return true;
}

// Appends n integers and reports in `consumed` where the encoding ended, which the two byte array
// decoders need to find the data that follows.
bool decode_delta_binary(std::string_view data, size_t n, std::vector<int64_t>& out,
                         size_t& consumed, std::string& error) {
  Cursor c(data);
  uint64_t block_size, miniblocks, total;
  int64_t value;
  if (!c.varint(block_size) || !c.varint(miniblocks) || !c.varint(total) || !c.zigzag(value))
    return fail(error, "truncated DELTA_BINARY_PACKED header");
  // Miniblocks of a multiple of 32 values always fill whole bytes, which the size computed below
  // relies on: 32 values at 5 bits take 20 bytes.
  if (block_size == 0 || block_size % 128 != 0 || block_size > (1u << 20) || miniblocks == 0 ||
      block_size % miniblocks != 0 || (block_size / miniblocks) % 32 != 0)
    return fail(error, "bad DELTA_BINARY_PACKED block shape");
  if (total != n) return fail(error, "DELTA_BINARY_PACKED value count differs from its page");
  size_t per_mini = block_size / miniblocks;
  size_t start = out.size();
  // The first value sits in the header, so the blocks hold only n - 1 deltas. The header has a
  // value even for an empty page, where it is dropped.
  if (n > 0) out.push_back(value);
  // Every value is kept until n are read; the rest of the last block is
  // walked only to find where the encoding ends.
  uint64_t seen = total > 0 ? 1 : 0;
  while (seen < total) {
    int64_t min_delta;
    if (!c.zigzag(min_delta)) return fail(error, "truncated DELTA_BINARY_PACKED block");
    if (c.left() < miniblocks) return fail(error, "truncated DELTA_BINARY_PACKED block");
    // One width byte per miniblock, all ahead of the packed data, including the widths of
    // miniblocks that turn out unused.
    const uint8_t* widths = c.p;
    c.p += miniblocks;
    // Stops with the last value: miniblocks after it take up no bytes, and counting them would put
    // `consumed` too far on.
    for (size_t m = 0; m < miniblocks && seen < total; ++m) {
      int w = widths[m];
      if (w > 64) return fail(error, "bad DELTA_BINARY_PACKED bit width");
      size_t bytes = per_mini * w / 8;
      // Tested for the full miniblock even if only some of its values are needed, since padding is
      // stored too.
      if (bytes > c.left()) return fail(error, "truncated DELTA_BINARY_PACKED miniblock");
      for (size_t k = 0; k < per_mini && seen < total; ++k, ++seen) {
        uint64_t delta = w ? unpack_at(c.p, k, w) : 0;
        // Added as unsigned because the sums may wrap, which is undefined for signed integers.
        value = static_cast<int64_t>(static_cast<uint64_t>(value) +
                                     static_cast<uint64_t>(min_delta) + delta);
        if (out.size() - start < n) out.push_back(value);
      }
      c.p += bytes;
    }
  }
  consumed = data.size() - c.left();
  return true;
}

// The lengths come first, delta encoded, then the bytes of all values joined: lengths 3, 0, 2 over
// "abcde" give "abc", "" and "de".
bool decode_delta_length_bytes(std::string_view data, size_t n, ByteArrays& out,
                               std::string& error) {
  std::vector<int64_t> lengths;
  size_t used = 0;
  if (!decode_delta_binary(data, n, lengths, used, error)) return false;
  size_t pos = used;
  for (size_t k = 0; k < n; ++k) {
    int64_t len = lengths[k];
    if (len < 0 || static_cast<uint64_t>(len) > data.size() - pos)
      return fail(error, "DELTA_LENGTH_BYTE_ARRAY value longer than its page");
    out.append(data.substr(pos, len));
    pos += len;
  }
  return true;
}

// Each value is a prefix of the one before it plus a suffix of its own. Prefix lengths 0 and 3
// with suffixes "abc" and "d" give "abc" and "abcd".
bool decode_delta_bytes(std::string_view data, size_t n, ByteArrays& out, std::string& error) {
  std::vector<int64_t> prefixes;
  size_t used = 0;
  if (!decode_delta_binary(data, n, prefixes, used, error)) return false;
  ByteArrays suffixes;
  if (!decode_delta_length_bytes(data.substr(used), n, suffixes, error)) return false;
  // Starts empty, so the first prefix length can only be 0.
  std::string last;
  for (size_t k = 0; k < n; ++k) {
    int64_t prefix = prefixes[k];
    if (prefix < 0 || static_cast<uint64_t>(prefix) > last.size())
      return fail(error, "DELTA_BYTE_ARRAY prefix longer than the previous value");
    // Only ever shortens, since longer prefixes were just rejected.
    last.resize(prefix);
    last.append(suffixes.at(k));
    out.append(last);
  }
  return true;
}

bool decode_byte_stream_split(std::string_view data, int width, size_t n,
                              std::vector<int64_t>* ints, std::vector<double>* doubles,
                              bool is_float, std::string& error) {
  if (data.size() % width != 0 || n > data.size() / width)
    return fail(error, "BYTE_STREAM_SPLIT data does not match its values");
  // The distance between byte streams comes from the data size, not from n, as the page may hold
  // more values than are asked for.
  size_t stride = data.size() / width;
  std::string value(width, '\0');
  for (size_t k = 0; k < n; ++k) {
    // Gathers byte b of value k from stream b. With width 4 and 3 values, value 1 is made of bytes
    // 1, 4, 7 and 10.
    for (int b = 0; b < width; ++b) value[b] = data[b * stride + k];
    if (!decode_plain_fixed(value, width, 1, ints, doubles, is_float, error)) return false;
  }
  return true;
}

bool decode_byte_stream_split_bytes(std::string_view data, size_t width, size_t n, ByteArrays& out,
                                    std::string& error) {
  // The zero test must stay first, because the others divide by the width.
  if (width == 0 || data.size() % width != 0 || n > data.size() / width)
    return fail(error, "BYTE_STREAM_SPLIT data does not match its values");
  size_t stride = data.size() / width;
  std::string value(width, '\0');
  reserve_more(out.offsets, n);
  reserve_more(out.bytes, n * width);
  for (size_t k = 0; k < n; ++k) {
    for (size_t b = 0; b < width; ++b) value[b] = data[b * stride + k];
    out.append(value);
  }
  return true;
}

}  // namespace dadavid::parquet
