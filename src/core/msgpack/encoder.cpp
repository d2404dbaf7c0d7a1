// The out-of-line parts of the encoder: the byte-array writer, which runs
// over every byte of every stored property blob, and the failure texts.
#include "core/msgpack/encoder.h"

namespace dadavid::core::msgpack {

bool write_byte_array(std::string& out, std::string_view bytes) {
  if (!write_array_header(out, bytes.size())) return false;
  // Grow once to the worst case (every byte needs 0xcc) and trim afterwards,
  // so the loop is plain pointer stores.
  const size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* p = out.data() + start;
  for (unsigned char b : bytes) {
    if (b >= 0x80) *p++ = static_cast<char>(0xcc);
    *p++ = static_cast<char>(b);
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return true;
}

EncodeError length_error(uint64_t n) {
  return EncodeError{"length " + std::to_string(n) + " exceeds the largest MessagePack length " +
                     std::to_string(kMaxLength)};
}

EncodeError allocation_error() {
  return EncodeError{"IO error while writing data: the output buffer could not grow"};
}

}  // namespace dadavid::core::msgpack
