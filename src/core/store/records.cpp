// Encoding and decoding of `NodeRecord` and `EdgeRecord`.
//
// Both decoders share one generic reader parameterised by a field table
// (names, texts, and how each field's value is read), because the array
// form, the map form and the binary form follow the same rules for both
// records and differ only in their fields.
#include "core/store/records.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/msgpack/decoder.h"
#include "core/msgpack/encoder.h"

namespace dadavid::core {

namespace {

using msgpack::DecodeError;
using msgpack::EncodeError;
using msgpack::Item;
using msgpack::Reader;
using msgpack::Type;

constexpr unsigned char kNodeHeader = 0x92;
constexpr unsigned char kEdgeHeader = 0x94;
// Upper bounds of the encoded sizes: an unsigned integer takes at most 9
// bytes (5 for a 32-bit id), a header at most 5, a blob byte at most 2.
constexpr size_t kMaxUintSize = 9;
constexpr size_t kMaxLabelSize = 5;
constexpr size_t kMaxHeaderSize = 5;

constexpr std::string_view kSequence = "a sequence";

// ---- Encoding ----

Result<void, EncodeError> write_blob(std::string_view props, std::string& out) {
  if (!msgpack::write_byte_array(out, props)) return err(msgpack::length_error(props.size()));
  return {};
}

// ---- Field values ----

// Any integer form whose value lies in 0..max; `expected` names the target
// type in the texts ("u8", "u32", "u64").
Result<uint64_t, DecodeError> read_uint(const Item& it, uint64_t max, std::string_view expected) {
  if (it.type == Type::UInt) {
    if (it.u <= max) return it.u;
    return err(msgpack::invalid_value(it, expected));
  }
  if (it.type == Type::Int) {
    if (it.i >= 0 && static_cast<uint64_t>(it.i) <= max) return static_cast<uint64_t>(it.i);
    return err(msgpack::invalid_value(it, expected));
  }
  return err(msgpack::invalid_type(it, expected));
}

// An element count that cannot be trusted before the elements are read:
// every element takes at least one byte, so no more than the remaining input
// is reserved.
size_t reserve_bound(uint64_t count, const Reader& r) {
  return static_cast<size_t>(std::min<uint64_t>(count, r.remaining()));
}

Result<void, DecodeError> read_labels(Reader& r, const Item& head, std::vector<LabelId>& out) {
  out.clear();
  if (head.type == Type::Bin) {
    out.reserve(head.bytes.size());
    for (unsigned char b : head.bytes) out.push_back(b);
    return {};
  }
  if (head.type != Type::Array) return err(msgpack::invalid_type(head, kSequence));
  DADAVID_TRY(r.enter());
  out.reserve(reserve_bound(head.u, r));
  for (uint64_t k = 0; k < head.u; ++k) {
    Item it;
    DADAVID_TRY(r.next(it));
    out.push_back(static_cast<LabelId>(
        DADAVID_TRY(read_uint(it, std::numeric_limits<LabelId>::max(), "u32"))));
  }
  r.leave();
  return {};
}

Result<void, DecodeError> read_blob(Reader& r, const Item& head, std::string& out) {
  out.clear();
  if (head.type == Type::Bin) {
    out.assign(head.bytes);
    return {};
  }
  if (head.type != Type::Array) return err(msgpack::invalid_type(head, kSequence));
  DADAVID_TRY(r.enter());
  // Sized once and filled in place. Each element takes at least one input
  // byte, so while reads succeed the blob never outgrows the remaining input
  // (the bounds below only make that local).
  const uint64_t n = head.u;
  out.resize(reserve_bound(n, r));
  size_t k = 0;
  while (true) {
    k += r.next_small_uints(out.data() + k, out.size() - k);
    if (k == n) break;
    // An element in a wider form, or the read error where the input ends.
    Item it;
    DADAVID_TRY(r.next(it));
    const auto b = static_cast<char>(DADAVID_TRY(read_uint(it, 0xff, "u8")));
    if (k == out.size())
      out.push_back(b);
    else
      out[k] = b;
    ++k;
  }
  r.leave();
  return {};
}

Result<uint64_t, DecodeError> read_u64(const Item& it) {
  return read_uint(it, std::numeric_limits<uint64_t>::max(), "u64");
}

// ---- Field tables ----

struct NodeFields {
  using Record = NodeRecord;
  static constexpr std::string_view kExpecting = "struct NodeRecord";
  static constexpr std::string_view kExpectingLength = "struct NodeRecord with 2 elements";
  static constexpr std::array<std::string_view, 2> kNames = {"labels", "props"};

  static Result<void, DecodeError> read(size_t field, Reader& r, const Item& head,
                                        NodeRecord& rec) {
    if (field == 0) return read_labels(r, head, rec.labels);
    return read_blob(r, head, rec.props);
  }
};

struct EdgeFields {
  using Record = EdgeRecord;
  static constexpr std::string_view kExpecting = "struct EdgeRecord";
  static constexpr std::string_view kExpectingLength = "struct EdgeRecord with 4 elements";
  static constexpr std::array<std::string_view, 4> kNames = {"src", "dst", "edge_type", "props"};

  static Result<void, DecodeError> read(size_t field, Reader& r, const Item& head,
                                        EdgeRecord& rec) {
    switch (field) {
      case 0:
        rec.src = DADAVID_TRY(read_u64(head));
        return {};
      case 1:
        rec.dst = DADAVID_TRY(read_u64(head));
        return {};
      case 2:
        rec.edge_type = static_cast<EdgeTypeId>(
            DADAVID_TRY(read_uint(head, std::numeric_limits<EdgeTypeId>::max(), "u32")));
        return {};
      default:
        return read_blob(r, head, rec.props);
    }
  }
};

// ---- Record forms ----

// The array form (and the binary form, whose bytes stand for the elements):
// the fields in order, then the length check. `next_element` reads the head
// of the next element.
template <class Fields, class Next>
Result<typename Fields::Record, DecodeError> read_sequence(Reader& r, uint64_t n,
                                                           Next&& next_element) {
  constexpr size_t kCount = Fields::kNames.size();
  typename Fields::Record rec;
  const size_t present = static_cast<size_t>(std::min<uint64_t>(n, kCount));
  for (size_t field = 0; field < present; ++field) {
    Item head;
    DADAVID_TRY(next_element(head));
    DADAVID_TRY(Fields::read(field, r, head, rec));
  }
  if (n < kCount) return err(msgpack::invalid_length(n, Fields::kExpectingLength));
  // Elements past the last field are not examined.
  if (n > kCount)
    return err(DecodeError{"array had incorrect length, expected " + std::to_string(kCount)});
  return rec;
}

// Which field a map key names: its index, or kNames.size() for a key that
// names no field (its value is skipped).
template <class Fields>
Result<size_t, DecodeError> field_of_key(const Item& key) {
  constexpr size_t kCount = Fields::kNames.size();
  switch (key.type) {
    case Type::Str:
    case Type::Bin: {
      const auto* it = std::find(Fields::kNames.begin(), Fields::kNames.end(), key.bytes);
      return static_cast<size_t>(it - Fields::kNames.begin());
    }
    case Type::UInt:
      return static_cast<size_t>(std::min<uint64_t>(key.u, kCount));
    default:
      return err(msgpack::invalid_type(key, "field identifier"));
  }
}

template <class Fields>
Result<typename Fields::Record, DecodeError> read_map(Reader& r, uint64_t n) {
  constexpr size_t kCount = Fields::kNames.size();
  typename Fields::Record rec;
  std::array<bool, kCount> seen{};
  for (uint64_t k = 0; k < n; ++k) {
    Item key;
    DADAVID_TRY(r.next(key));
    const size_t field = DADAVID_TRY(field_of_key<Fields>(key));
    if (field == kCount) {
      Item ignored;
      DADAVID_TRY(r.next(ignored));
      DADAVID_TRY(r.skip(ignored));
      continue;
    }
    if (seen[field]) {
      return err(DecodeError{"duplicate field `" + std::string(Fields::kNames[field]) + "`"});
    }
    seen[field] = true;
    Item head;
    DADAVID_TRY(r.next(head));
    DADAVID_TRY(Fields::read(field, r, head, rec));
  }
  for (size_t field = 0; field < kCount; ++field) {
    if (!seen[field])
      return err(DecodeError{"missing field `" + std::string(Fields::kNames[field]) + "`"});
  }
  return rec;
}

template <class Fields>
Result<typename Fields::Record, DecodeError> decode_record(std::string_view bytes) {
  Reader r(bytes);
  Item head;
  DADAVID_TRY(r.next(head));
  switch (head.type) {
    case Type::Array:
      DADAVID_TRY(r.enter());
      return read_sequence<Fields>(r, head.u, [&r](Item& element) { return r.next(element); });
    case Type::Map:
      DADAVID_TRY(r.enter());
      return read_map<Fields>(r, head.u);
    case Type::Bin: {
      // A top-level binary reads as a sequence of its bytes, each an
      // unsigned integer; no record can be read from it, but the failure
      // says where it went wrong.
      size_t k = 0;
      auto next_byte = [&](Item& element) -> Result<void, DecodeError> {
        element.type = Type::UInt;
        element.u = static_cast<unsigned char>(head.bytes[k++]);
        return {};
      };
      return read_sequence<Fields>(r, head.bytes.size(), next_byte);
    }
    default:
      return err(msgpack::invalid_type(head, Fields::kExpecting));
  }
}

}  // namespace

Result<void, EncodeError> append_node_record(std::span<const LabelId> labels,
                                             std::string_view props, std::string& out) {
  return msgpack::guard_allocation([&]() -> Result<void, EncodeError> {
    out.reserve(out.size() + 1 + 2 * kMaxHeaderSize + kMaxLabelSize * labels.size() +
                2 * props.size());
    out.push_back(static_cast<char>(kNodeHeader));
    if (!msgpack::write_array_header(out, labels.size()))
      return err(msgpack::length_error(labels.size()));
    for (LabelId l : labels) msgpack::write_uint(out, l);
    return write_blob(props, out);
  });
}

Result<void, EncodeError> append_edge_record(NodeId src, NodeId dst, EdgeTypeId edge_type,
                                             std::string_view props, std::string& out) {
  return msgpack::guard_allocation([&]() -> Result<void, EncodeError> {
    out.reserve(out.size() + 1 + 2 * kMaxUintSize + kMaxLabelSize + kMaxHeaderSize +
                2 * props.size());
    out.push_back(static_cast<char>(kEdgeHeader));
    msgpack::write_uint(out, src);
    msgpack::write_uint(out, dst);
    msgpack::write_uint(out, edge_type);
    return write_blob(props, out);
  });
}

Result<std::string, EncodeError> encode_node_record(const NodeRecord& rec) {
  std::string out;
  DADAVID_TRY(append_node_record(rec.labels, rec.props, out));
  return out;
}

Result<std::string, EncodeError> encode_edge_record(const EdgeRecord& rec) {
  std::string out;
  DADAVID_TRY(append_edge_record(rec.src, rec.dst, rec.edge_type, rec.props, out));
  return out;
}

Result<NodeRecord, DecodeError> decode_node_record(std::string_view bytes) {
  return decode_record<NodeFields>(bytes);
}

Result<EdgeRecord, DecodeError> decode_edge_record(std::string_view bytes) {
  return decode_record<EdgeFields>(bytes);
}

}  // namespace dadavid::core
