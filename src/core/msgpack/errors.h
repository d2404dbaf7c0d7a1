// Failures of the MessagePack encoder and decoder. Each carries the text that
// follows "encode: " or "decode: " in the storage error a caller finally sees.
#pragma once

#include <string>

namespace dadavid::core::msgpack {

struct EncodeError {
  std::string text;
};

struct DecodeError {
  std::string text;
};

}  // namespace dadavid::core::msgpack
