// The compact JSON text writer: strings, floats, and the tree walk.
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace dadavid::json {

namespace {

constexpr uint64_t kWriteOnes = 0x0101010101010101ULL;
constexpr uint64_t kWriteHighs = 0x8080808080808080ULL;

// Marks (in the high bit) the bytes of `w` that need an escape: `"`, `\` and
// everything below 0x20. Bytes above the lowest marked one may be marked
// falsely (borrows), so only the lowest mark is exact.
inline uint64_t escape_marks(uint64_t w) {
  uint64_t q = w ^ (kWriteOnes * '"');
  uint64_t b = w ^ (kWriteOnes * '\\');
  uint64_t marks =
      ((q - kWriteOnes) & ~q) | ((b - kWriteOnes) & ~b) | ((w - kWriteOnes * 0x20) & ~w);
  return marks & kWriteHighs;
}

inline bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// Index of the first byte of [i, n) that needs an escape, or n.
size_t find_escape(const char* s, size_t i, size_t n) {
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (uint64_t m = escape_marks(w)) return i + (__builtin_ctzll(m) >> 3);
  }
  for (; i < n; ++i)
    if (needs_escape(static_cast<unsigned char>(s[i]))) return i;
  return n;
}

void write_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(u, sizeof u);
    }
  }
}

template <class Int>
void write_integer(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      break;
    case Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      break;
    case Kind::U64:
      write_integer(out, v.as_u64());
      break;
    case Kind::I64:
      write_integer(out, v.as_i64());
      break;
    case Kind::F64:
      write_json_double(out, v.as_f64());
      break;
    case Kind::String:
      write_json_string(out, v.as_string());
      break;
    case Kind::Array:
    case Kind::Object:
      break;  // containers are handled by the walk
  }
}

// One open container of the walk: its children (elements of an array or
// members of an object) and the index of the child being written.
struct WriteFrame {
  const Items* items;      // set for an array
  const Members* members;  // set for an object
  size_t index;

  size_t size() const { return items ? items->size() : members->size(); }
  bool is_array() const { return items != nullptr; }
};

// Writes the separator and, for objects, the key that precede the current
// child of `f`, and returns that child.
const Value* enter_child(std::string& out, const WriteFrame& f) {
  if (f.index > 0) out += ',';
  if (f.items) return &(*f.items)[f.index];
  const Member& m = (*f.members)[f.index];
  write_json_string(out, m.key);
  out += ':';
  return &m.value;
}

}  // namespace

void write_json_string(std::string& out, std::string_view s) {
  out += '"';
  const char* p = s.data();
  size_t n = s.size();
  size_t done = 0;
  while (done < n) {
    size_t at = find_escape(p, done, n);
    out.append(p + done, at - done);
    if (at == n) break;
    write_escape(out, static_cast<unsigned char>(p[at]));
    done = at + 1;
  }
  out += '"';
}

void write_json_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (std::signbit(d)) {
    out += '-';
    d = -d;
  }
  if (d == 0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: "d[.ddd]e±XX".
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* e_pos = static_cast<const char*>(std::memchr(sci, 'e', r.ptr - sci));
  char digits[20];
  int n = 0;
  for (const char* c = sci; c < e_pos; ++c)
    if (*c != '.') digits[n++] = *c;
  int exp = 0;
  std::from_chars(e_pos + 2, r.ptr, exp);
  if (e_pos[1] == '-') exp = -exp;

  if (exp >= -5 && exp <= 15) {
    if (exp >= n - 1) {
      out.append(digits, n);
      out.append(exp - n + 1, '0');
      out += ".0";
    } else if (exp >= 0) {
      out.append(digits, exp + 1);
      out += '.';
      out.append(digits + exp + 1, n - exp - 1);
    } else {
      out += "0.";
      out.append(-exp - 1, '0');
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += exp > 0 ? "e+" : "e-";
  write_integer(out, exp > 0 ? exp : -exp);
}

void write_json_f32(std::string& out, float f) {
  write_json_double(out, static_cast<double>(f));
}

void write_json(std::string& out, const Value& root) {
  std::vector<WriteFrame> stack;
  const Value* v = &root;
  for (;;) {
    // Open `v` if it is a non-empty container, descending to its first child;
    // otherwise write it whole.
    if (v->is_array() && !v->as_array().empty()) {
      out += '[';
      stack.push_back({&v->as_array(), nullptr, 0});
      v = enter_child(out, stack.back());
      continue;
    }
    if (v->is_object() && !v->as_object().empty()) {
      out += '{';
      stack.push_back({nullptr, &v->as_object(), 0});
      v = enter_child(out, stack.back());
      continue;
    }
    if (v->is_array()) {
      out += "[]";
    } else if (v->is_object()) {
      out += "{}";
    } else {
      write_scalar(out, *v);
    }
    // `v` is complete: move on to the next sibling, closing finished containers.
    for (;;) {
      if (stack.empty()) return;
      WriteFrame& top = stack.back();
      if (++top.index < top.size()) {
        v = enter_child(out, top);
        break;
      }
      out += top.is_array() ? ']' : '}';
      stack.pop_back();
    }
  }
}

std::string to_json(const Value& v) {
  std::string out;
  write_json(out, v);
  return out;
}

}  // namespace dadavid::json
