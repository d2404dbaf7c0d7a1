// The stored records of the `nodes` and `edges` databases and the property
// blob they carry.
//
// A record is one MessagePack array in its most compact forms, field names
// not stored:
//
//   NodeRecord  0x92, labels, props
//   EdgeRecord  0x94, src, dst, edge_type, props
//
// Ids are unsigned integers in their shortest form; `labels` is an array of
// them; `props` is written as an array of its bytes (each byte an unsigned
// integer: 0x00-0x7f as itself, 0x80-0xff as 0xcc and the byte), never as a
// MessagePack binary. So an unlabelled node with an empty map is the five
// bytes 92 90 91 cc 80.
//
// The property blob is the MessagePack encoding of one JSON value (the
// writers always pass the property map): shortest integer forms, floats
// always as the 9-byte float 64 (1.0 stays a float, -0.0 keeps its sign),
// strings, arrays and maps with the shortest headers, map keys in ascending
// bytewise order. Equal maps therefore encode to equal blobs.
//
// The decoders accept more than the encoders write: the map form of a record
// with field names or positions as keys in any order (unknown keys skipped),
// the binary form of `labels` and `props`, and any integer form whose value
// fits. Bytes after the first value are ignored. Nesting deeper than 1023
// arrays or maps fails with "depth limit exceeded", in records and blobs.
//
// All functions are pure and hold no state. Not here: database access.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/msgpack/errors.h"
#include "core/store/ids.h"
#include "json/value.h"

namespace dadavid::core {

struct NodeRecord {
  std::vector<LabelId> labels;  // in the order they were added, no id twice
  std::string props;            // the property blob

  friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

struct EdgeRecord {
  NodeId src = 0;
  NodeId dst = 0;
  EdgeTypeId edge_type = 0;
  std::string props;  // the property blob

  friend bool operator==(const EdgeRecord&, const EdgeRecord&) = default;
};

Result<std::string, msgpack::EncodeError> encode_node_record(const NodeRecord& rec);
Result<std::string, msgpack::EncodeError> encode_edge_record(const EdgeRecord& rec);

// Append the record to `out` (which may already hold bytes), for writers that
// keep a labels list and an encoded blob apart or reuse one buffer. On
// failure `out` may hold a partial record.
Result<void, msgpack::EncodeError> append_node_record(std::span<const LabelId> labels,
                                                      std::string_view props, std::string& out);
Result<void, msgpack::EncodeError> append_edge_record(NodeId src, NodeId dst, EdgeTypeId edge_type,
                                                      std::string_view props, std::string& out);

Result<NodeRecord, msgpack::DecodeError> decode_node_record(std::string_view bytes);
Result<EdgeRecord, msgpack::DecodeError> decode_edge_record(std::string_view bytes);

// The property blob of any JSON value. Besides allocation failure, encoding
// fails for a value nested deeper than the decoders read back (1023 levels)
// and for a string or container longer than MessagePack can express.
Result<std::string, msgpack::EncodeError> encode_props(const json::Value& value);
Result<void, msgpack::EncodeError> append_props(const json::Value& value, std::string& out);

// The JSON value a blob holds, whatever its kind; the caller decides what to
// do with a value that is not an object. Maps become objects (keys must be
// UTF-8 strings; of two equal keys the later wins); float 32 is widened.
// Binary and extension items and invalid UTF-8 fail.
Result<json::Value, msgpack::DecodeError> decode_props(std::string_view blob);

}  // namespace dadavid::core
