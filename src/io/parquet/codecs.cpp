// Page decompression through the system's codec libraries (see codecs.h).
#include "io/parquet/codecs.h"

#include <brotli/decode.h>
#include <lz4.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>

namespace dadavid::parquet {

namespace {

// Decompresses one page into a buffer of exactly the expected size, with a helper for most codecs
// and `decompress` choosing among them. Sizing the buffer first caps the output whatever the data
// claims, and a page that fills less of it fails too. After a failure `out` may already be resized
// or partly written, so callers must go by the returned flag.
bool gunzip(std::string_view in, size_t expected, std::string& out) {
  z_stream z{};
  // 32 + 15: a gzip or a zlib header, detected from the data.
  if (inflateInit2(&z, 32 + 15) != Z_OK) return false;
  out.resize(expected);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(expected);
  int rc = inflate(&z, Z_FINISH);
  size_t produced = expected - z.avail_out;
  inflateEnd(&z);
  // Filling the buffer is not enough: `Z_STREAM_END` shows that the stream finished there, so one
  // with more output to give is refused.
  return rc == Z_STREAM_END && produced == expected;
}

bool unbrotli(std::string_view in, size_t expected, std::string& out) {
  out.resize(expected);
  // `n` goes in as the buffer's capacity and comes back as the number of bytes written.
  size_t n = expected;
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return false;
  return n == expected;
}

bool unzstd(std::string_view in, size_t expected, std::string& out) {
  out.resize(expected);
  size_t n = ZSTD_decompress(out.data(), expected, in.data(), in.size());
  // Zstd returns sizes and error codes through the same `size_t`, so the error test has to
  // accompany the comparison.
  return !ZSTD_isError(n) && n == expected;
}

bool unlz4_raw(std::string_view in, size_t expected, std::string& out) {
  out.resize(expected);
  int n = LZ4_decompress_safe(in.data(), out.data(), static_cast<int>(in.size()),
                              static_cast<int>(expected));
  // A negative result is an error and must be ruled out before the cast makes it a huge size.
  return n >= 0 && static_cast<size_t>(n) == expected;
}

uint32_t be32(const char* p) {
  // Unsigned bytes keep values from 0x80 up from being sign-extended. Bytes 00 00 01 02 give 258.
  auto u = reinterpret_cast<const uint8_t*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}

// The old LZ4 codec: blocks each behind a big-endian decompressed and
// compressed size, as some writers framed it; else a raw block.
bool unlz4_framed(std::string_view in, size_t expected, std::string& out) {
  // Blocks gather in a separate string, so a failed attempt at framing leaves `out` for the raw
  // attempt.
  std::string result;
  std::string_view rest = in;
  while (rest.size() >= 8) {
    uint32_t raw = be32(rest.data()), packed = be32(rest.data() + 4);
    // Both sizes come from the data: the packed one must fit the input after the header, the raw
    // one the space left in the page. A misfit means the input is not framed, so the loop ends
    // without failing.
    if (packed > rest.size() - 8 || raw > expected - result.size()) break;
    std::string block;
    if (!unlz4_raw(rest.substr(8, packed), raw, block)) break;
    result += block;
    rest.remove_prefix(8 + packed);
    // The framing counts only if input and expected size run out together; otherwise the whole
    // input is tried as one raw block.
    if (rest.empty() && result.size() == expected) {
      out = std::move(result);
      return true;
    }
  }
  return unlz4_raw(in, expected, out);
}

}  // namespace

std::string codec_name(Codec c) {
  switch (c) {
    case Codec::Uncompressed:
      return "UNCOMPRESSED";
    case Codec::Snappy:
      return "SNAPPY";
    case Codec::Gzip:
      return "GZIP";
    case Codec::Lzo:
      return "LZO";
    case Codec::Brotli:
      return "BROTLI";
    case Codec::Lz4:
      return "LZ4";
    case Codec::Zstd:
      return "ZSTD";
    case Codec::Lz4Raw:
      return "LZ4_RAW";
  }
  // The switch has no default, so a number outside the enum arrives here and is still named in
  // messages.
  return "codec " + std::to_string(static_cast<int32_t>(c));
}

// This list must match the cases of `decompress`. LZO has a name but no decoder.
bool codec_supported(Codec c) {
  switch (c) {
    case Codec::Uncompressed:
    case Codec::Snappy:
    case Codec::Gzip:
    case Codec::Brotli:
    case Codec::Lz4:
    case Codec::Zstd:
    case Codec::Lz4Raw:
      return true;
    default:
      return false;
  }
}

bool decompress(Codec c, std::string_view in, size_t expected, std::string& out,
                std::string& error) {
  bool ok = false;
  switch (c) {
    case Codec::Uncompressed:
      ok = in.size() == expected;
      if (ok) out.assign(in);
      break;
    case Codec::Snappy: {
      size_t n = 0;
      // `RawUncompress` takes no capacity and writes as many bytes as the data's own header
      // states, so that length is compared with `expected` before it runs.
      ok = snappy::GetUncompressedLength(in.data(), in.size(), &n) && n == expected;
      if (ok) {
        out.resize(n);
        ok = snappy::RawUncompress(in.data(), in.size(), out.data());
      }
      break;
    }
    case Codec::Gzip:
      ok = gunzip(in, expected, out);
      break;
    case Codec::Brotli:
      ok = unbrotli(in, expected, out);
      break;
    case Codec::Zstd:
      ok = unzstd(in, expected, out);
      break;
    case Codec::Lz4Raw:
      ok = unlz4_raw(in, expected, out);
      break;
    case Codec::Lz4:
      ok = unlz4_framed(in, expected, out);
      break;
    default:
      error = "unsupported compression codec " + codec_name(c);
      return false;
  }
  // Unsupported codecs have already returned with their own message, so this one covers only data
  // that failed to decompress.
  if (!ok)
    error = "corrupt " + codec_name(c) + " page: it does not decompress to its declared " +
            std::to_string(expected) + " bytes";
  return ok;
}

}  // namespace dadavid::parquet
