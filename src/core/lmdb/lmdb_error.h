// The LMDB layer's error: a failed LMDB call, a system error, a key or value
// that the layer could not encode or decode, a second open of an
// environment that this process already has open, or the use of an
// environment that a forked child inherited from its parent.
#pragma once

#include <string>

namespace dadavid::core::lmdb {

struct LmdbError {
  enum class Form { System, Code, Encoding, Decoding, AlreadyOpen, Forked };
  Form form = Form::Code;
  int code = 0;       // errno for System, the LMDB code for Code
  std::string inner;  // the inner text for Encoding/Decoding, or a fixed system text

  static LmdbError from_code(int rc);
  static LmdbError system(int errnum, std::string text = {});
  static LmdbError decoding(std::string inner) { return {Form::Decoding, 0, std::move(inner)}; }
  static LmdbError encoding(std::string inner) { return {Form::Encoding, 0, std::move(inner)}; }
  static LmdbError already_open() { return {Form::AlreadyOpen, 0, {}}; }
  static LmdbError forked() { return {Form::Forked, 0, {}}; }

  bool is_not_found() const;
  std::string text() const;
};

}  // namespace dadavid::core::lmdb
