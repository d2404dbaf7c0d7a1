// Payload management, object ordering and strict equality of `Value`.
#include "json/value.h"

#include <algorithm>

namespace dadavid::json {

namespace {
const Items kEmptyItems;
const Members kEmptyMembers;

bool key_less(const Member& a, const Member& b) {
  return a.key < b.key;
}
}  // namespace

Value::Value(std::string_view s) {
  raw_.kind = Kind::String;
  if (s.size() <= kInlineCapacity) {
    raw_.small_len = static_cast<uint8_t>(s.size());
    if (!s.empty()) std::memcpy(small_bytes(), s.data(), s.size());
  } else {
    raw_.small_len = kHeap;
    auto* p = new detail::StringPayload();
    p->text.assign(s);
    raw_.u.p = p;
  }
}

Value Value::array(Items items) {
  Value v;
  auto* p = new detail::ArrayPayload();
  p->items = std::move(items);
  v.raw_.kind = Kind::Array;
  v.raw_.u.p = p;
  return v;
}

Value Value::object_sorted(Members members) {
  Value v;
  auto* p = new detail::ObjectPayload();
  p->members = std::move(members);
  v.raw_.kind = Kind::Object;
  v.raw_.u.p = p;
  v.note_marker();
  return v;
}

Value Value::object(Members members) {
  // Stable sort keeps equal keys in input order, so the last of a run wins.
  std::stable_sort(members.begin(), members.end(), key_less);
  size_t out = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  return object_sorted(std::move(members));
}

Value Value::empty_object() {
  return object_sorted({});
}

void Value::release() noexcept {
  if (!has_payload()) return;
  detail::Payload* p = payload();
  if (p->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Deeply nested containers are released iteratively so no depth of nesting
  // can overflow the stack: children whose last reference we hold are moved
  // onto an explicit work list before their parent is freed.
  std::vector<Value> pending;
  auto free_one = [&pending](Kind kind, detail::Payload* q) {
    switch (kind) {
      case Kind::String:
        delete static_cast<detail::StringPayload*>(q);
        break;
      case Kind::Array: {
        auto* a = static_cast<detail::ArrayPayload*>(q);
        for (auto& item : a->items)
          if (item.has_payload() && item.kind() != Kind::String) pending.push_back(std::move(item));
        delete a;
        break;
      }
      case Kind::Object: {
        auto* o = static_cast<detail::ObjectPayload*>(q);
        for (auto& m : o->members)
          if (m.value.has_payload() && m.value.kind() != Kind::String)
            pending.push_back(std::move(m.value));
        delete o;
        break;
      }
      default:
        break;
    }
  };
  free_one(raw_.kind, p);
  raw_.kind = Kind::Null;
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    detail::Payload* q = v.payload();
    if (q->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_one(v.raw_.kind, q);
    v.raw_.kind = Kind::Null;  // already released above
  }
}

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

std::string_view Value::as_string() const noexcept {
  if (raw_.kind != Kind::String) return {};
  if (raw_.small_len != kHeap) return {small_bytes(), raw_.small_len};
  return static_cast<const detail::StringPayload*>(payload())->text;
}

const Items& Value::as_array() const noexcept {
  if (raw_.kind != Kind::Array) return kEmptyItems;
  return static_cast<const detail::ArrayPayload*>(payload())->items;
}

const Members& Value::as_object() const noexcept {
  if (raw_.kind != Kind::Object) return kEmptyMembers;
  return static_cast<const detail::ObjectPayload*>(payload())->members;
}

size_t Value::size() const noexcept {
  if (is_array()) return as_array().size();
  if (is_object()) return as_object().size();
  return 0;
}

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

const Value* Value::marker() const noexcept {
  if (!is_object()) return nullptr;
  auto code = static_cast<uint8_t>(raw_.pad[0]);
  if (code == 1) return nullptr;
  if (code >= 2) return &as_object()[code - 2].value;
  return find(kMarkerKey);
}

const Value* Value::find(std::string_view key) const noexcept {
  if (!is_object()) return nullptr;
  const Members& ms = as_object();
  // Most maps are small: a scan that compares lengths first beats a binary
  // search that compares bytes at every step.
  if (ms.size() <= 8) {
    for (const Member& m : ms)
      if (m.key.size() == key.size() && std::memcmp(m.key.data(), key.data(), key.size()) == 0)
        return &m.value;
    return nullptr;
  }
  auto it = std::lower_bound(ms.begin(), ms.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == ms.end() || it->key != key) return nullptr;
  return &it->value;
}

detail::ObjectPayload& Value::mutable_object() {
  if (!is_object()) *this = empty_object();
  auto* p = static_cast<detail::ObjectPayload*>(payload());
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
  if (!find(key)) return false;
  Members& ms = mutable_object().members;
  auto it = std::lower_bound(ms.begin(), ms.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  ms.erase(it);
  note_marker();
  return true;
}

void Value::push_back(Value v) {
  mutable_array().items.push_back(std::move(v));
}

bool operator==(const Value& a, const Value& b) noexcept {
  // Explicit stack: equality must not recurse as deep as the data.
  std::vector<std::pair<const Value*, const Value*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->is_integer() && y->is_integer()) {
      if (x->kind() != y->kind()) return false;  // U64 >= 0 > I64: never equal
      if (x->raw_.u.u != y->raw_.u.u) return false;
      continue;
    }
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Kind::Null:
        break;
      case Kind::Bool:
        if (x->as_bool() != y->as_bool()) return false;
        break;
      case Kind::F64:
        if (!(x->as_f64() == y->as_f64())) return false;
        break;
      case Kind::String:
        if (x->as_string() != y->as_string()) return false;
        break;
      case Kind::Array: {
        if (x->payload() == y->payload()) break;
        const Items& xs = x->as_array();
        const Items& ys = y->as_array();
        if (xs.size() != ys.size()) return false;
        for (size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
        break;
      }
      case Kind::Object: {
        if (x->payload() == y->payload()) break;
        const Members& xs = x->as_object();
        const Members& ys = y->as_object();
        if (xs.size() != ys.size()) return false;
        for (size_t i = 0; i < xs.size(); ++i) {
          if (xs[i].key != ys[i].key) return false;
          work.emplace_back(&xs[i].value, &ys[i].value);
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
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
  return "a value";
}

}  // namespace dadavid::json
