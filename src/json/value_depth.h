// How deep lists and maps may nest in a value the database takes in, stores
// or writes out. One limit holds on every path: the JSON text of the Python
// methods, the stored MessagePack blobs, the cells of bulk-loaded files and
// the values a query writes as properties. A value that fits is accepted by
// every reader of the files an export writes, so whatever is stored can be
// read, written out and read back in.
//
// Depth counts the outermost map or list as one: a property map holding a
// list of lists is three levels deep. A property value inside its map may
// therefore nest one level less than the limit.
#pragma once

#include <cstddef>
#include <string>

namespace dadavid::json {

inline constexpr size_t kMaxValueDepth = 1023;

// The limit in words, for the messages of the places that refuse a deeper
// value.
inline std::string value_depth_limit_text() {
  return "lists and maps nest at most " + std::to_string(kMaxValueDepth) +
         " levels deep, a property map counting as one";
}

}  // namespace dadavid::json
