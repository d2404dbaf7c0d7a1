// Payload management, object ordering and strict equality of `Value`.
#include "json/value.h"

#include <algorithm>
#include "json/payload_arena.h"

namespace dadavid::json {

namespace {
// Walks over nested containers recurse this deep, which is the fast way;
// deeper data goes on with explicit work lists, so no depth of nesting can
// overflow the stack.
constexpr int kRecursionDepth = 48;

// Compares keys bytewise, the order that the binary searches in this file rely on.
bool member_key_less(const Member& a, const Member& b) {
  return a.key < b.key;
}
}  // namespace

// A text of 14 bytes is stored in the value itself; one of 15 gets a payload. kHeap (0xFF) lies
// outside the inline lengths 0 to 14, so small_len alone tells the two forms apart.
Value::Value(std::string_view s) {
  raw_.kind = Kind::String;
  if (s.size() <= kInlineCapacity) {
    raw_.small_len = static_cast<uint8_t>(s.size());
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!s.empty()) std::memcpy(small_bytes(), s.data(), s.size());
  } else {
    raw_.small_len = kHeap;
    auto* p = detail::make_payload<detail::StringPayload>(s.size());
    p->size = s.size();
    std::memcpy(p->chars(), s.data(), s.size());
    raw_.u.p = p;
  }
}

Value Value::array(Items items) {
  Value v;
  // A payload starts with one reference, and that reference becomes the one held by the returned
  // value.
  auto* p = detail::make_payload<detail::ArrayPayload>();
  p->items = std::move(items);
  v.raw_.kind = Kind::Array;
  v.raw_.u.p = p;
  return v;
}

// The order is not checked here: members out of order would make the binary searches miss keys
// that are present.
Value Value::object_sorted(Members members) {
  Value v;
  auto* p = detail::make_payload<detail::ObjectPayload>();
  p->members = std::move(members);
  v.raw_.kind = Kind::Object;
  v.raw_.u.p = p;
  // Must follow the two stores above: until kind and pointer are set, as_object() yields the
  // shared empty list and the marker would be noted as absent.
  v.note_marker();
  return v;
}

// Given b:1, a:2, b:3 the sort yields a:2, b:1, b:3; b:1 is skipped because its successor has the
// same key, b:3 moves to index 1, and the list is cut to two members.
Value Value::object(Members members) {
  // Stable sort keeps equal keys in input order, so the last of a run wins.
  std::stable_sort(members.begin(), members.end(), member_key_less);
  size_t out = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    // The test avoids moving a member onto itself, which could lose its key.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  return object_sorted(std::move(members));
}

Value Value::empty_object() {
  return object_sorted({});
}

// Frees a payload whose last reference is gone, and with it the children
// whose last reference it held. Below kRecursionDepth the children that
// still hold their reference are moved to `deeper` for the caller's loop.
void Value::free_payload(Kind kind, detail::Payload* p, int depth,
                         std::vector<Value>& deeper) noexcept {
  auto child = [&](Value& v) {
    if (!v.has_payload()) return;
    // At the depth limit the child's reference is moved, not dropped; the loop in release() drops
    // it later.
    if (depth >= kRecursionDepth) {
      deeper.push_back(std::move(v));
      return;
    }
    detail::Payload* q = v.payload();
    Kind k = v.raw_.kind;
    v.raw_ = Raw{};  // released here, not again by the container's destructor
    // When another value still holds the payload, only the count goes down and the subtree stays.
    if (drop_ref(q)) free_payload(k, q, depth + 1, deeper);
  };
  switch (kind) {
    case Kind::String:
      detail::destroy_payload(static_cast<detail::StringPayload*>(p));
      break;
    case Kind::Array: {
      auto* a = static_cast<detail::ArrayPayload*>(p);
      // Every child is emptied first, so destroying the vector afterwards finds only values that
      // own nothing and cannot recurse through their destructors.
      for (Value& item : a->items) child(item);
      detail::destroy_payload(a);
      break;
    }
    case Kind::Object: {
      auto* o = static_cast<detail::ObjectPayload*>(p);
      for (Member& m : o->members) child(m.value);
      detail::destroy_payload(o);
      break;
    }
    default:
      break;
  }
}

// With 100 arrays nested in one another, the first call frees levels 1 to 49 and queues level 50;
// the loop then frees 50 to 98 and finally 99 and 100.
void Value::release() noexcept {
  if (!has_payload()) return;
  detail::Payload* p = payload();
  Kind kind = raw_.kind;
  // Only the kind is cleared. The destructor and move assignment, which call this, discard or
  // overwrite the other bytes.
  raw_.kind = Kind::Null;
  if (!drop_ref(p)) return;
  std::vector<Value> deeper;  // stays empty, and unallocated, for shallow data
  free_payload(kind, p, 0, deeper);
  while (!deeper.empty()) {
    Value v = std::move(deeper.back());
    deeper.pop_back();
    detail::Payload* q = v.payload();
    Kind k = v.raw_.kind;
    // Without this, the destructor of `v` at the end of the round would release the same reference
    // again.
    v.raw_ = Raw{};
    if (drop_ref(q)) free_payload(k, q, 0, deeper);
  }
}

// A value that is not a number gives 0.0, so a caller that must tell it from a real zero checks
// the kind first.
double Value::to_double() const noexcept {
  switch (kind()) {
    case Kind::U64:
      return static_cast<double>(raw_.u.u);
    case Kind::I64:
      return static_cast<double>(raw_.u.i);
    case Kind::F64:
      return raw_.u.f;
    default:
      return 0.0;
  }
}

// Index 0 is stored as 2 and index 253 as 255, the largest a byte holds; from 254 on, 0 is stored
// and marker() searches. The note is a position, so it must be renewed whenever members are
// inserted or removed.
void Value::note_marker() noexcept {
  const Members& ms = as_object();
  auto it = std::lower_bound(ms.begin(), ms.end(), kMarkerKey,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  size_t at = static_cast<size_t>(it - ms.begin());
  if (it == ms.end() || it->key != kMarkerKey)
    raw_.pad[0] = 1;
  else
    raw_.pad[0] = at <= 253 ? static_cast<char>(at + 2) : 0;
}

const Value* Value::find_sorted(std::string_view key) const noexcept {
  const Members& ms = as_object();
  auto it = std::lower_bound(ms.begin(), ms.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  // lower_bound stops at the first key not less than the wanted one, which may be a greater key.
  if (it == ms.end() || it->key != key) return nullptr;
  return &it->value;
}

// Gives a member list that this value alone holds. A value of another kind is replaced by an empty
// object. Callers that add or remove members must call note_marker() afterwards.
detail::ObjectPayload& Value::mutable_object() {
  if (!is_object()) *this = empty_object();
  auto* p = static_cast<detail::ObjectPayload*>(payload());
  // A count of one means no other value can see the change. Otherwise the member list is copied,
  // one level deep: the children still share their payloads with the old list.
  if (p->refs.load(std::memory_order_acquire) != 1) {
    *this = object_sorted(p->members);
    p = static_cast<detail::ObjectPayload*>(payload());
  }
  return *p;
}

detail::ArrayPayload& Value::mutable_array() {
  if (!is_array()) *this = array({});
  auto* p = static_cast<detail::ArrayPayload*>(payload());
  if (p->refs.load(std::memory_order_acquire) != 1) {
    *this = array(p->items);
    p = static_cast<detail::ArrayPayload*>(payload());
  }
  return *p;
}

// Inserting at the lower bound keeps the order: adding b to a, c finds c and goes in before it.
void Value::set(std::string_view key, Value v) {
  Members& ms = mutable_object().members;
  auto it = std::lower_bound(ms.begin(), ms.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it != ms.end() && it->key == key) {
    it->value = std::move(v);
  } else {
    ms.insert(it, Member{std::string(key), std::move(v)});
  }
  note_marker();
}

bool Value::erase(std::string_view key) {
  // Looking first means an absent key neither copies a shared payload nor turns another kind into
  // an object.
  if (!find(key)) return false;
  Members& ms = mutable_object().members;
  // The search is repeated because mutable_object() may have switched to a new list. The key is
  // known to be present, so the iterator can be erased unchecked.
  auto it = std::lower_bound(ms.begin(), ms.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  ms.erase(it);
  note_marker();
  return true;
}

// Appending an array to itself makes no cycle: the argument holds a second reference, so
// mutable_array() copies the items and the old payload becomes the new element.
void Value::push_back(Value v) {
  mutable_array().items.push_back(std::move(v));
}

namespace {
// Scalars of one kind, the bulk of any list or map, are answered in the
// container's loop without a call; -1 leaves the pair to `equal_at`.
inline int scalar_pair(Kind k, const Value& x, const Value& y) noexcept {
  // Returns 1 for equal and 0 for different. Both values must already be known to be of kind `k`.
  switch (k) {
    case Kind::Null:
      return 1;
    case Kind::Bool:
    case Kind::U64:
    case Kind::I64:
      // All three kinds fill the whole 64-bit word, so comparing it as unsigned is exact for
      // booleans and negative integers too.
      return x.as_u64() == y.as_u64();
    case Kind::F64:
      // Floating-point comparison, not bitwise: 0.0 equals -0.0, and NaN differs from itself.
      return x.as_f64() == y.as_f64();
    case Kind::String:
      return x.same_string(y);
    default:
      return -1;
  }
}
}  // namespace

// One pair of a strict equality walk. Kinds differ: never equal (a U64 is
// never negative and an I64 always is, so even two integers differ).
bool Value::equal_at(const Value& x, const Value& y, int depth) noexcept {
  if (x.raw_.kind != y.raw_.kind) return false;
  switch (x.raw_.kind) {
    case Kind::Null:
      return true;
    case Kind::Bool:
    case Kind::U64:
    case Kind::I64:
      return x.raw_.u.u == y.raw_.u.u;
    case Kind::F64:
      return x.raw_.u.f == y.raw_.u.f;
    case Kind::String:
      return x.same_string(y);
    case Kind::Array: {
      // A shared payload is equal without a look at its elements, so an array holding NaN equals
      // its own copy.
      if (x.payload() == y.payload()) return true;
      const Items& xs = x.as_array();
      const Items& ys = y.as_array();
      if (xs.size() != ys.size()) return false;
      if (depth >= kRecursionDepth) return equal_walk(x, y);
      for (size_t i = 0; i < xs.size(); ++i) {
        Kind k = xs[i].kind();
        if (k != ys[i].kind()) return false;
        int s = scalar_pair(k, xs[i], ys[i]);
        if (s == 0 || (s < 0 && !equal_at(xs[i], ys[i], depth + 1))) return false;
      }
      return true;
    }
    case Kind::Object: {
      if (x.payload() == y.payload()) return true;
      const Members& xs = x.as_object();
      const Members& ys = y.as_object();
      if (xs.size() != ys.size()) return false;
      if (depth >= kRecursionDepth) return equal_walk(x, y);
      for (size_t i = 0; i < xs.size(); ++i) {
        // Both lists are sorted with each key once, so equal objects have the same key at each
        // index and no lookup is needed.
        if (!detail::same_text(xs[i].key, ys[i].key)) return false;
        const Value& xv = xs[i].value;
        const Value& yv = ys[i].value;
        Kind k = xv.kind();
        if (k != yv.kind()) return false;
        int s = scalar_pair(k, xv, yv);
        if (s == 0 || (s < 0 && !equal_at(xv, yv, depth + 1))) return false;
      }
      return true;
    }
  }
  return true;
}

// The same answer over an explicit work list, for data nested deeper than
// the recursion goes.
bool Value::equal_walk(const Value& a, const Value& b) noexcept {
  // The pointers lead into payloads that `a` and `b` keep alive throughout the walk.
  std::vector<std::pair<const Value*, const Value*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) return false;
    if (x->is_array()) {
      if (x->payload() == y->payload()) continue;
      const Items& xs = x->as_array();
      const Items& ys = y->as_array();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
    } else if (x->is_object()) {
      if (x->payload() == y->payload()) continue;
      const Members& xs = x->as_object();
      const Members& ys = y->as_object();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) {
        if (!detail::same_text(xs[i].key, ys[i].key)) return false;
        work.emplace_back(&xs[i].value, &ys[i].value);
      }
    } else if (!equal_at(*x, *y, 0)) {
      return false;
    }
  }
  return true;
}

bool operator==(const Value& a, const Value& b) noexcept {
  return Value::equal_at(a, b, 0);
}

// The copy of data nested deeper than the recursion goes: containers are
// made at their final size before their children are copied, so the work
// list can point into them.
Value Value::deep_copy_walk(const Value& root) {
  Value out;
  std::vector<std::pair<const Value*, Value*>> work{{&root, &out}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    if (from->is_array()) {
      const Items& fs = from->as_array();
      *to = array(Items(fs.size()));
      // The payload was made just above and has one reference, so it can be written without the
      // copy-on-write check.
      Items& ts = static_cast<detail::ArrayPayload*>(to->payload())->items;
      for (size_t i = 0; i < fs.size(); ++i) work.emplace_back(&fs[i], &ts[i]);
    } else if (from->is_object()) {
      const Members& fs = from->as_object();
      Members ms;
      ms.reserve(fs.size());
      // Null values stand in until the work list fills them. The keys are already final, so the
      // marker position that object_sorted notes stays right.
      for (const Member& m : fs) ms.push_back(Member{m.key, Value()});
      *to = object_sorted(std::move(ms));
      Members& ts = static_cast<detail::ObjectPayload*>(to->payload())->members;
      for (size_t i = 0; i < fs.size(); ++i) work.emplace_back(&fs[i].value, &ts[i].value);
    } else {
      *to = deep_copy_at(*from, 0);
    }
  }
  return out;
}

Value Value::deep_copy_at(const Value& v, int depth) {
  switch (v.raw_.kind) {
    case Kind::String:
      // An inline string owns nothing, so a plain copy already shares nothing.
      return v.raw_.small_len == kHeap ? Value(v.as_string()) : v;
    case Kind::Array: {
      if (depth >= kRecursionDepth) return deep_copy_walk(v);
      const Items& src = v.as_array();
      Items items;
      items.reserve(src.size());
      for (const Value& x : src) items.push_back(x.has_payload() ? deep_copy_at(x, depth + 1) : x);
      return array(std::move(items));
    }
    case Kind::Object: {
      if (depth >= kRecursionDepth) return deep_copy_walk(v);
      const Members& src = v.as_object();
      Members ms;
      ms.reserve(src.size());
      for (const Member& m : src)
        ms.push_back(
            Member{m.key, m.value.has_payload() ? deep_copy_at(m.value, depth + 1) : m.value});
      // Built by hand instead of through object_sorted, which would search for the marker again.
      Value out;
      auto* p = detail::make_payload<detail::ObjectPayload>();
      p->members = std::move(ms);
      out.raw_.kind = Kind::Object;
      out.raw_.pad[0] = v.raw_.pad[0];  // members, and so the marker, where they were
      out.raw_.u.p = p;
      return out;
    }
    default:
      return v;
  }
}

Value Value::deep_copy() const {
  return deep_copy_at(*this, 0);
}

std::string_view kind_description(Kind k) noexcept {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "a boolean";
    case Kind::U64:
    case Kind::I64:
    case Kind::F64:
      return "a number";
    case Kind::String:
      return "a string";
    case Kind::Array:
      return "an array";
    case Kind::Object:
      return "an object";
  }
  // Reached only by a byte that is none of the enumerators.
  return "a value";
}

// Anything but an object reads as an empty member list here, so it takes the early return
// untouched.
void drop_null_members(Value& map) {
  const Members& members = map.as_object();
  auto is_null = [](const Member& m) { return m.value.is_null(); };
  // With nothing to drop, the map keeps its payload and nothing is allocated.
  if (std::none_of(members.begin(), members.end(), is_null)) return;
  Members kept;
  kept.reserve(members.size());
  for (const Member& m : members)
    if (!is_null(m)) kept.push_back(m);
  // Skipping members keeps the rest in order, so no sort is needed. Other values sharing the old
  // payload still see the nulls. `members` may dangle after this assignment.
  map = Value::object_sorted(std::move(kept));
}

}  // namespace dadavid::json
