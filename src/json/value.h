// The JSON value of the whole system: property maps, query parameters and,
// later, the query engine's runtime value.
//
// A `Value` is 16 bytes: a kind byte and either a scalar, a short string kept
// inline (up to 14 bytes) or a pointer to an immutable, reference-counted
// payload. Copies share payloads, so passing values around is cheap and safe
// across threads; the few mutators copy a payload first when it is shared.
//
// Numbers keep three forms: `U64` (non-negative integers), `I64` (negative
// integers) and `F64` (everything else). Integers and floats are different
// values: 1 and 1.0 are not equal under `operator==`. Objects keep their
// members sorted by key in ascending bytewise order, each key once.
//
// Not here: reading and writing JSON text (reader.h, writer.h) and the query
// language's own comparison rules, which differ from this strict equality.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dadavid::json {

enum class Kind : uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

class Value;

struct Member;
using Members = std::vector<Member>;
using Items = std::vector<Value>;

namespace detail {
struct Payload {
  std::atomic<uint32_t> refs{1};
  // Whether the payload's room came from a document arena
  // (payload_arena.h) rather than from the heap by itself.
  bool in_arena = false;
};
struct StringPayload;
struct ArrayPayload;
struct ObjectPayload;
}  // namespace detail

class Value {
 public:
  static constexpr size_t kInlineCapacity = 14;

  Value() noexcept { raw_.kind = Kind::Null; }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept { set_raw(Kind::Bool, b ? 1 : 0); }
  // Integers are normalized: non-negative values take the U64 form.
  Value(int v) noexcept { set_i64(v); }
  Value(long v) noexcept { set_i64(v); }
  Value(long long v) noexcept { set_i64(v); }
  Value(unsigned v) noexcept { set_u64(v); }
  Value(unsigned long v) noexcept { set_u64(v); }
  Value(unsigned long long v) noexcept { set_u64(v); }
  Value(double d) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    set_raw(Kind::F64, bits);
  }
  Value(std::string_view s);
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}

  static Value array(Items items);
  // Sorts the members by key; of two members with one key the later wins.
  static Value object(Members members);
  // For members already sorted by key with no key twice.
  static Value object_sorted(Members members);
  static Value empty_object();

  // The payload is tested in the source, whose bytes were stored long ago,
  // not in the copy just written: reading a byte of a 16-byte store that is
  // still on its way stalls the load (store forwarding), and copies of
  // property values out of maps are on every property read.
  Value(const Value& o) noexcept {
    copy_raw(o);
    o.retain();
  }
  // The source becomes null by one whole store of its 16 bytes: a byte store
  // of the kind alone would stall the wider loads that read it back soon
  // after (store forwarding), which moves of results do all the time.
  Value(Value&& o) noexcept : raw_(o.raw_) { o.raw_ = Raw{}; }
  Value& operator=(const Value& o) noexcept {
    if (this != &o) {
      Value tmp(o);  // `o` may live inside this value: take it first
      swap(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      if (has_payload()) release();
      raw_ = o.raw_;
      o.raw_ = Raw{};
    }
    return *this;
  }
  ~Value() {
    if (has_payload()) release();
  }
  void swap(Value& o) noexcept { std::swap(raw_, o.raw_); }

  Kind kind() const noexcept { return raw_.kind; }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_u64() const noexcept { return kind() == Kind::U64; }
  bool is_i64() const noexcept { return kind() == Kind::I64; }
  bool is_f64() const noexcept { return kind() == Kind::F64; }
  bool is_integer() const noexcept { return is_u64() || is_i64(); }
  bool is_number() const noexcept { return is_integer() || is_f64(); }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors; each requires the matching kind.
  bool as_bool() const noexcept { return raw_.u.b; }
  uint64_t as_u64() const noexcept { return raw_.u.u; }
  int64_t as_i64() const noexcept { return raw_.u.i; }
  double as_f64() const noexcept { return raw_.u.f; }
  // Any number as a double (integers rounded to nearest).
  double to_double() const noexcept;
  inline std::string_view as_string() const noexcept;
  inline const Items& as_array() const noexcept;
  inline const Members& as_object() const noexcept;

  // Arrays and objects: element count; 0 for every other kind.
  size_t size() const noexcept;
  // Objects: the member's value, or nullptr when absent or not an object.
  const Value* find(std::string_view key) const noexcept;
  // Objects: the value of the member "__type__" (the marker key of the maps
  // the query engine builds on JSON: nodes, NaN, temporal values...), or
  // nullptr. Its position is noted when the object is made, so that asking
  // costs no search; an object whose position was not noted is searched.
  static constexpr std::string_view kMarkerKey = "__type__";
  const Value* marker() const noexcept;

  // Copy-on-write mutators. `set` requires an object (a null becomes an empty
  // object first); `erase` returns whether the key was present; `push_back`
  // requires an array (a null becomes an empty array first).
  void set(std::string_view key, Value v);
  bool erase(std::string_view key);
  void push_back(Value v);

  // Strict deep equality: same kinds (U64 and I64 both count as integers),
  // integers by value, floats by value, strings bytewise, containers
  // element by element. So [1] != [1.0].
  friend bool operator==(const Value& a, const Value& b) noexcept;
  // Two strings: whether their bytes are equal.
  inline bool same_string(const Value& o) const noexcept;

  // A copy that shares nothing with this value: every container and every
  // string on the heap is made anew. Ordinary copies share payloads, which
  // is all a reader ever needs; this is for a part that must not keep the
  // memory of the whole it came from (a payload block of a large document)
  // alive.
  Value deep_copy() const;

 private:
  void set_u64(uint64_t v) noexcept { set_raw(Kind::U64, v); }
  void set_i64(int64_t v) noexcept {
    set_raw(v >= 0 ? Kind::U64 : Kind::I64, static_cast<uint64_t>(v));
  }
  // Writes a scalar's 16 bytes with one store. Values are moved right after
  // they are made (into results, out of them); a move reads all 16 bytes at
  // once, which the processor can only serve from one store, not from the
  // separate byte and word stores of the fields.
  void set_raw(Kind kind, uint64_t payload) noexcept {
    using Pair = uint64_t __attribute__((vector_size(16)));
    Pair p = {static_cast<uint64_t>(kind), payload};
    std::memcpy(&raw_, &p, sizeof p);
  }
  void copy_raw(const Value& o) noexcept { std::memcpy(&raw_, &o.raw_, sizeof raw_); }
  void retain() const noexcept {
    if (has_payload()) raw_.u.p->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;
  // Drops one reference to `p`; true when it was the last, so the caller
  // frees the payload. The sole owner skips the atomic read-modify-write:
  // with one reference, held by the caller, nobody else can add one.
  static bool drop_ref(detail::Payload* p) noexcept {
    if (p->refs.load(std::memory_order_acquire) == 1) return true;
    return p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  static void free_payload(Kind kind, detail::Payload* p, int depth,
                           std::vector<Value>& deeper) noexcept;
  static bool equal_at(const Value& x, const Value& y, int depth) noexcept;
  static bool equal_walk(const Value& x, const Value& y) noexcept;
  static Value deep_copy_at(const Value& v, int depth);
  static Value deep_copy_walk(const Value& root);
  const Value* find_sorted(std::string_view key) const noexcept;
  // Scalars and inline strings own nothing; checked inline so their copies
  // and destruction stay cheap.
  bool has_payload() const noexcept {
    return raw_.kind >= Kind::Array || (raw_.kind == Kind::String && raw_.small_len == kHeap);
  }
  detail::Payload* payload() const noexcept { return raw_.u.p; }
  detail::ObjectPayload& mutable_object();
  detail::ArrayPayload& mutable_array();
  // Objects: notes where "__type__" is in `pad[0]`: 0 not noted, 1 absent,
  // 2 + i at member i (positions above 253 stay not noted).
  void note_marker() noexcept;

  // A short string's bytes start at byte 2 and run over `pad` into `u`; the
  // bytes past its length stay zero (every value starts zeroed and copies
  // take all 16 bytes), so two short strings are equal when their 16 bytes
  // are.
  struct Raw {
    Kind kind;
    // For strings: the inline length, or kHeap when the text is on the heap.
    uint8_t small_len;
    char pad[6];
    union {
      bool b;
      uint64_t u;
      int64_t i;
      double f;
      detail::Payload* p;
    } u;
  };
  static constexpr uint8_t kHeap = 0xFF;
  char* small_bytes() noexcept { return reinterpret_cast<char*>(&raw_) + 2; }
  const char* small_bytes() const noexcept { return reinterpret_cast<const char*>(&raw_) + 2; }

  Raw raw_{};
};
static_assert(sizeof(Value) == 16);

struct Member {
  std::string key;
  Value value;
};

namespace detail {
// The characters follow the struct in the same allocation, so a long string
// costs one allocation, not two.
struct StringPayload : Payload {
  size_t size = 0;
  const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
};
struct ArrayPayload : Payload {
  Items items;
};
struct ObjectPayload : Payload {
  Members members;
};
}  // namespace detail

namespace detail {
inline const Items kEmptyItems{};
inline const Members kEmptyMembers{};

// Byte equality of two texts of `n` bytes each, in place for the short
// texts that keys are: two overlapping word loads instead of a call.
inline bool same_bytes(const char* a, const char* b, size_t n) noexcept {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    uint64_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 8);
    std::memcpy(&y0, b, 8);
    std::memcpy(&x1, a + n - 8, 8);
    std::memcpy(&y1, b + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n >= 4) {
    uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 4);
    std::memcpy(&y0, b, 4);
    std::memcpy(&x1, a + n - 4, 4);
    std::memcpy(&y1, b + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
inline bool same_text(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}
}  // namespace detail

// The accessors are on every path that reads a value, so they are inline.
inline std::string_view Value::as_string() const noexcept {
  if (raw_.kind != Kind::String) return {};
  if (raw_.small_len != kHeap) return {small_bytes(), raw_.small_len};
  const auto* p = static_cast<const detail::StringPayload*>(payload());
  return {p->chars(), p->size};
}

inline const Items& Value::as_array() const noexcept {
  if (raw_.kind != Kind::Array) return detail::kEmptyItems;
  return static_cast<const detail::ArrayPayload*>(payload())->items;
}

inline const Members& Value::as_object() const noexcept {
  if (raw_.kind != Kind::Object) return detail::kEmptyMembers;
  return static_cast<const detail::ObjectPayload*>(payload())->members;
}

inline size_t Value::size() const noexcept {
  if (is_array()) return as_array().size();
  if (is_object()) return as_object().size();
  return 0;
}

inline const Value* Value::find(std::string_view key) const noexcept {
  if (!is_object()) return nullptr;
  const Members& ms = as_object();
  // Most maps are small: a scan that compares lengths first beats a binary
  // search that compares bytes at every step.
  if (ms.size() > 8) return find_sorted(key);
  for (const Member& m : ms)
    if (detail::same_text(m.key, key)) return &m.value;
  return nullptr;
}

inline bool Value::same_string(const Value& o) const noexcept {
  if (raw_.small_len != kHeap || o.raw_.small_len != kHeap) {
    // A text of more than kInlineCapacity bytes is always on the heap, so
    // a short string equals only a short string.
    uint64_t a[2], b[2];
    std::memcpy(a, &raw_, sizeof a);
    std::memcpy(b, &o.raw_, sizeof b);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
  }
  return payload() == o.payload() || detail::same_text(as_string(), o.as_string());
}

inline const Value* Value::marker() const noexcept {
  if (!is_object()) return nullptr;
  auto code = static_cast<uint8_t>(raw_.pad[0]);
  if (code == 1) return nullptr;
  if (code >= 2) return &as_object()[code - 2].value;
  return find(kMarkerKey);
}

// Names used in messages: "null", "a boolean", "a number", "a string",
// "an array", "an object".
std::string_view kind_description(Kind k) noexcept;

// `map` without its null-valued members (only the top level: a null inside
// a list or a nested map is a value). A null property is no property, so
// every path that stores a property map passes it through here. Anything
// but an object is left as it is.
void drop_null_members(Value& map);

}  // namespace dadavid::json
