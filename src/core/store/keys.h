// Keys of the `nodes`, `edges`, `label_idx` and `type_idx` databases (and of
// every other database keyed by a node id: `out_adj`, `in_adj`, `vectors`).
//
// Ids are written big-endian so that LMDB's bytewise key order equals
// numeric id order: a cursor walk yields ascending ids, and all `label_idx`
// keys of one label form one contiguous range behind `label_prefix`.
//
//   node_key / edge_key   id (8 bytes BE)
//   label_idx_key         LabelId (4 bytes BE) + NodeId (8 bytes BE)
//   type_idx_key          EdgeTypeId (4 bytes BE) + EdgeId (8 bytes BE)
//   label_prefix          LabelId (4 bytes BE)
//
// Every key is at most 12 bytes, so it lives in std::string's inline buffer
// and building one never allocates.
#pragma once

#include <string>

#include "base/bytes.h"
#include "core/store/ids.h"

namespace dadavid::core {

inline constexpr size_t kIdKeySize = 8;
inline constexpr size_t kIndexKeySize = 12;
inline constexpr size_t kIndexPrefixSize = 4;

inline std::string id_key(uint64_t id) {
  std::string k(kIdKeySize, '\0');
  put_be64(reinterpret_cast<unsigned char*>(k.data()), id);
  return k;
}

inline std::string node_key(NodeId id) {
  return id_key(id);
}
inline std::string edge_key(EdgeId id) {
  return id_key(id);
}

// A 4-byte id followed by an 8-byte id, both big-endian.
inline std::string index_key(uint32_t group, uint64_t id) {
  std::string k(kIndexKeySize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(k.data());
  put_be32(p, group);
  put_be64(p + kIndexPrefixSize, id);
  return k;
}

inline std::string label_idx_key(LabelId label, NodeId node) {
  return index_key(label, node);
}
inline std::string type_idx_key(EdgeTypeId type, EdgeId edge) {
  return index_key(type, edge);
}

inline std::string label_prefix(LabelId label) {
  std::string k(kIndexPrefixSize, '\0');
  put_be32(reinterpret_cast<unsigned char*>(k.data()), label);
  return k;
}

}  // namespace dadavid::core
