// Retrieval error texts.
#include "core/retrieval/retrieval_types.h"

namespace dadavid::core {

// Fills only the member that `kind` selects; the other two errors stay default-constructed, and
// message() never reads them.
RetrievalError RetrievalError::of_core(CoreError e) {
  RetrievalError r;
  r.kind = Kind::Core;
  r.core = std::move(e);
  return r;
}

RetrievalError RetrievalError::of_vector(VectorError e) {
  RetrievalError r;
  r.kind = Kind::Vector;
  r.vector = std::move(e);
  return r;
}

// The member defaults already form this error, because `kind` starts as MissingQuery; a different
// initializer there would change the result.
RetrievalError RetrievalError::missing_query() {
  return {};
}

RetrievalError RetrievalError::of_text(TextError e) {
  RetrievalError r;
  r.kind = Kind::Text;
  r.text = std::move(e);
  return r;
}

std::string RetrievalError::message() const {
  switch (kind) {
    case Kind::Core:
      return "underlying storage error: " + core.message();
    case Kind::Vector:
      return "vector index error: " + vector.message();
    case Kind::MissingQuery:
      return "at least one of the text query or the query vector is required";
    case Kind::Text:
      return "text search error: " + text.message();
  }
  // Reached only when `kind` holds none of the four enumerators.
  return {};
}

}  // namespace dadavid::core
