// A zero-copy MessagePack reader over a byte view, and the texts of its
// failures.
//
// `Reader::next` reads one item's head: its marker and whatever fixed-size
// part follows (a number, a length), and for strings, binaries and
// extensions also the body, returned as a view into the input. Array and map
// items carry only their element count; their elements are the next items.
// Nothing is copied and nothing is allocated unless an error is reported.
//
// The reader also keeps the depth budget: callers take one from it when
// they enter an array or map (`enter`) and give it back when they leave.
// The budget is one more than the nesting limit of every value
// (json/value_depth.h): 1023 levels of nesting are readable and a 1024th
// fails with "depth limit exceeded", which bounds the recursion of every
// decoder built on this reader.
//
// Not here: what the items mean. The record and property-blob decoders
// (core/store/records.h) give them meaning and choose the expectations in
// their invalid-type texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/msgpack/errors.h"
#include "json/value_depth.h"

namespace dadavid::core::msgpack {

enum class Type : uint8_t {
  Nil,
  Bool,
  UInt,  // positive fixint and 0xcc-0xcf
  Int,   // negative fixint and 0xd0-0xd3, whatever the sign of the value
  F32,
  F64,
  Str,
  Bin,
  Ext,
  Array,
  Map,
  Reserved,  // the marker 0xc1, which the format never assigns
};

struct Item {
  Type type = Type::Nil;
  int8_t ext_type = 0;     // Ext: the application type byte
  bool b = false;          // Bool
  uint64_t u = 0;          // UInt: the value; Array, Map: the element count
  int64_t i = 0;           // Int
  double f = 0;            // F32 (widened), F64
  std::string_view bytes;  // Str, Bin, Ext: the body
};

// Failure texts. `expected` completes "..., expected " (for example
// "struct NodeRecord", "a sequence", "u32").
DecodeError invalid_type(const Item& found, std::string_view expected);
DecodeError invalid_value(const Item& found, std::string_view expected);
DecodeError invalid_length(uint64_t n, std::string_view expected);
// What an item is, as it appears in the texts above: "integer `5`",
// "string \"x\"", "sequence", "unit value", ...
std::string describe(const Item& item);

class Reader {
 public:
  static constexpr int kDepthBudget = static_cast<int>(json::kMaxValueDepth) + 1;

  explicit Reader(std::string_view in) noexcept
      : p_(reinterpret_cast<const unsigned char*>(in.data())), end_(p_ + in.size()) {}

  size_t remaining() const noexcept { return static_cast<size_t>(end_ - p_); }

  // Reads the next item's head (see the file comment) into `out`; only the
  // fields of its type are set. (An out-parameter, because an item returned
  // inside a result is copied through memory twice, which is measurable on
  // the hot path.)
  Result<void, DecodeError> next(Item& out);

  // Fast path for arrays of small unsigned integers (the byte arrays of
  // stored records): reads up to `max` consecutive items that are positive
  // fixints or 0xcc with its byte present, stores their values in `out` and
  // returns how many it read. It stops before any other item (or a cut-off
  // 0xcc), which the caller then reads with `next`.
  size_t next_small_uints(char* out, size_t max) noexcept {
    const unsigned char* p = p_;
    size_t k = 0;
    while (k < max && p != end_) {
      if (*p < 0x80) {
        out[k++] = static_cast<char>(*p++);
      } else if (*p == 0xcc && end_ - p >= 2) {
        out[k++] = static_cast<char>(p[1]);
        p += 2;
      } else {
        break;
      }
    }
    p_ = p;
    return k;
  }

  Result<void, DecodeError> enter();
  void leave() noexcept { ++budget_; }

  // Skips the contents of an item whose head `next` has read: the
  // elements of an array, the entries of a map, recursively; nothing for
  // every other item. Skipped containers count against the depth budget.
  Result<void, DecodeError> skip(const Item& head);

 private:
  Result<uint64_t, DecodeError> read_be(int bytes);
  Result<void, DecodeError> read_body(uint64_t n, std::string_view& out);

  const unsigned char* p_;
  const unsigned char* end_;
  int budget_ = kDepthBudget;
};

}  // namespace dadavid::core::msgpack
