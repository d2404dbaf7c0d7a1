// The identifier types of the graph store. Every id is a plain unsigned
// integer with no tag bits, allocated from a counter that starts at 0; a
// committed id is never handed out again. How each id is laid out inside
// keys and values is documented where that layout is built (keys.h,
// adj_entry.h, records.h).
#pragma once

#include <cstdint>

namespace dadavid::core {

using NodeId = uint64_t;
using EdgeId = uint64_t;
using LabelId = uint32_t;
using EdgeTypeId = uint32_t;
using PropKeyId = uint32_t;

}  // namespace dadavid::core
