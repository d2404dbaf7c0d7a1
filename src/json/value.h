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

  Value(const Value& o) noexcept : raw_(o.raw_) { retain(); }
  // The source becomes null by one whole store of its 16 bytes: a byte store
  // of the kind alone would stall the wider loads that read it back soon
  // after (store forwarding), which moves of results do all the time.
  Value(Value&& o) noexcept : raw_(o.raw_) { o.raw_ = Raw{}; }
  Value& operator=(const Value& o) noexcept {
    if (this != &o) {
      Value tmp(o);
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
  std::string_view as_string() const noexcept;
  const Items& as_array() const noexcept;
  const Members& as_object() const noexcept;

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
  void retain() const noexcept {
    if (has_payload()) raw_.u.p->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;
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

  // A short string's bytes start at byte 2 and run over `pad` into `u`.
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
struct StringPayload : Payload {
  std::string text;
};
struct ArrayPayload : Payload {
  Items items;
};
struct ObjectPayload : Payload {
  Members members;
};
}  // namespace detail

// Names used in messages: "null", "a boolean", "a number", "a string",
// "an array", "an object".
std::string_view kind_description(Kind k) noexcept;

}  // namespace dadavid::json
