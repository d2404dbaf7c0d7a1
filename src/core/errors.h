// `CoreError`: the twelve error kinds of the graph store and property indexes,
// with their message texts. The message is what a Python caller finally sees,
// so `message()` is the one textual form that leaves the store.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "core/lmdb/lmdb_error.h"
#include "core/msgpack/errors.h"

namespace dadavid::core {

enum class CoreErrorKind : uint8_t {
  Storage,
  Encode,
  Decode,
  NodeNotFound,
  EdgeNotFound,
  CorruptStorage,
  InvalidArgument,
  Io,
  VectorIndex,
  GraphBlas,
  UniqueViolation,
  RequiredViolation,
};

struct CoreError {
  CoreErrorKind kind = CoreErrorKind::Storage;
  // The payload text of Storage, Encode, Decode, CorruptStorage,
  // InvalidArgument, Io, VectorIndex and GraphBlas.
  std::string text;
  // NodeNotFound / EdgeNotFound.
  uint64_t id = 0;
  // UniqueViolation / RequiredViolation: label or type name, property, value.
  std::string name, property, value;

  CoreError() = default;
  // Lower layers convert implicitly, so DADAVID_TRY propagates them as is.
  CoreError(const lmdb::LmdbError& e) : kind(CoreErrorKind::Storage), text(e.text()) {}
  CoreError(const msgpack::EncodeError& e) : kind(CoreErrorKind::Encode), text(e.text) {}
  CoreError(const msgpack::DecodeError& e) : kind(CoreErrorKind::Decode), text(e.text) {}

  static CoreError node_not_found(uint64_t id);
  static CoreError edge_not_found(uint64_t id);
  static CoreError corrupt(std::string text);
  static CoreError invalid_argument(std::string text);
  static CoreError io(std::string text);
  static CoreError io_errno(int errnum);
  static CoreError vector_index(std::string text);
  static CoreError graphblas(std::string text);
  static CoreError unique_violation(std::string name, std::string property, std::string value);
  static CoreError required_violation(std::string name, std::string property);

  std::string message() const;
};

inline std::string fmt_core_error(const CoreError& e) {
  return e.message();
}

// The GraphBlas kind for a failed GraphBLAS call's description.
inline CoreError graphblas_error(std::string text) {
  return CoreError::graphblas(std::move(text));
}

template <class T>
using CoreResult = Result<T, CoreError>;

}  // namespace dadavid::core
