// Message texts of `CoreError`.
#include "core/errors.h"

#include "base/os_error.h"

namespace dadavid::core {

namespace {
// Builds the store's error values and turns them into text. Each factory fills the fields its kind
// needs and leaves the rest at their defaults; the wording is put together only when `message()`
// is called, which picks the fields to read by `kind`. A factory and its case in that switch
// therefore have to agree: a field left unset would appear as an empty string or a zero.
CoreError with_text(CoreErrorKind kind, std::string text) {
  CoreError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}
}  // namespace

CoreError CoreError::node_not_found(uint64_t id) {
  CoreError e;
  e.kind = CoreErrorKind::NodeNotFound;
  e.id = id;
  return e;
}

CoreError CoreError::edge_not_found(uint64_t id) {
  CoreError e;
  e.kind = CoreErrorKind::EdgeNotFound;
  e.id = id;
  return e;
}

CoreError CoreError::corrupt(std::string text) {
  return with_text(CoreErrorKind::CorruptStorage, std::move(text));
}
CoreError CoreError::invalid_argument(std::string text) {
  return with_text(CoreErrorKind::InvalidArgument, std::move(text));
}
CoreError CoreError::io(std::string text) {
  return with_text(CoreErrorKind::Io, std::move(text));
}
// The number becomes text at once and is not kept, so later code cannot tell one errno from
// another except by the wording.
CoreError CoreError::io_errno(int errnum) {
  return io(os_error_text(errnum));
}
CoreError CoreError::vector_index(std::string text) {
  return with_text(CoreErrorKind::VectorIndex, std::move(text));
}
CoreError CoreError::graphblas(std::string text) {
  return with_text(CoreErrorKind::GraphBlas, std::move(text));
}

CoreError CoreError::unique_violation(std::string name, std::string property, std::string value) {
  CoreError e;
  e.kind = CoreErrorKind::UniqueViolation;
  e.name = std::move(name);
  e.property = std::move(property);
  e.value = std::move(value);
  return e;
}

// `value` stays empty, since a missing property has none; the message for this kind does not read
// it.
CoreError CoreError::required_violation(std::string name, std::string property) {
  CoreError e;
  e.kind = CoreErrorKind::RequiredViolation;
  e.name = std::move(name);
  e.property = std::move(property);
  return e;
}

std::string CoreError::message() const {
  switch (kind) {
    case CoreErrorKind::Storage:
      return "storage: " + text;
    case CoreErrorKind::Encode:
      return "encode: " + text;
    case CoreErrorKind::Decode:
      return "decode: " + text;
    case CoreErrorKind::NodeNotFound:
      return "node " + std::to_string(id) + " not found";
    case CoreErrorKind::EdgeNotFound:
      return "edge " + std::to_string(id) + " not found";
    case CoreErrorKind::CorruptStorage:
      return "corrupt storage: " + text;
    case CoreErrorKind::InvalidArgument:
      return "invalid argument: " + text;
    case CoreErrorKind::Io:
      return "io: " + text;
    case CoreErrorKind::VectorIndex:
      return "vector index: " + text;
    case CoreErrorKind::GraphBlas:
      return "graphblas: " + text;
    case CoreErrorKind::UniqueViolation:
      return "unique constraint violation: node/edge with label/type " + name +
             " already has property '" + property + "' with value " + value;
    case CoreErrorKind::RequiredViolation:
      return "required constraint violation: node/edge with label/type " + name +
             " is missing required property '" + property + "'";
  }
  // Reached only when `kind` is none of the enumerators, as each of them returns above. With no
  // default case, a new kind without a case of its own would end here with an empty message.
  return {};
}

}  // namespace dadavid::core
