// The JSON text reader: one forward pass over the bytes with an explicit
// stack of open containers, so neither the nesting limit nor hostile input
// can exhaust the call stack.
//
// The pending values of all open containers share one vector, their keys
// another; closing a container moves its tail of each into the new value, so
// every container is allocated once at its final size. Strings without
// escapes are taken straight from the input.
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "json/payload_arena.h"

namespace dadavid::json {

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofArray = "EOF while parsing an array";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";

// From this size of text on, payloads come from a document arena.
constexpr size_t kArenaTextBytes = 16 * 1024;

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Marks (in the high bit) the bytes of `w` that end a plain run inside a
// string: `"`, `\`, control characters and non-ASCII bytes. Only the lowest
// mark is exact; borrows may mark bytes above it.
inline uint64_t string_stop_marks(uint64_t w) {
  uint64_t q = w ^ (kOnes * '"');
  uint64_t b = w ^ (kOnes * '\\');
  uint64_t marks = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w) | w;
  return marks & kHighs;
}

inline bool is_string_stop(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

// The first byte at or after `p` that ends a plain run, or `end`.
inline const char* skip_plain(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (uint64_t m = string_stop_marks(w)) return p + (__builtin_ctzll(m) >> 3);
    p += 8;
  }
  while (p < end && !is_string_stop(static_cast<unsigned char>(*p))) ++p;
  return p;
}

inline bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// Whether the 8 bytes of `w` (in memory order) are all ASCII digits.
inline bool eight_digits(uint64_t w) {
  return (((w & 0xF0F0F0F0F0F0F0F0ULL) |
           (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) == 0x3333333333333333ULL);
}

// The value of 8 ASCII digits in memory order, by pairing neighbours:
// two digits to a 16-bit lane, then four, then eight.
inline uint64_t eight_digits_value(uint64_t w) {
  w -= 0x3030303030303030ULL;
  w = (w * 10) + (w >> 8);  // each even byte: 10 * d[i] + d[i + 1]
  w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return w;
}

// Digits from `p` on: advances past them, folding them into `value`
// (exact for up to 19 digits in all).
inline const char* read_digits(const char* p, const char* end, uint64_t& value) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!eight_digits(w)) break;
    value = value * 100000000 + eight_digits_value(w);
    p += 8;
  }
  for (; p < end && is_digit(*p); ++p) value = value * 10 + (*p - '0');
  return p;
}

// The same, only skipping them.
inline const char* skip_digits(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!eight_digits(w)) break;
    p += 8;
  }
  while (p < end && is_digit(*p)) ++p;
  return p;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The decimal digits [p, end) as an integer, when it fits in 64 bits.
bool parse_u64(const char* p, const char* end, uint64_t& out) {
  size_t n = static_cast<size_t>(end - p);
  if (n > 20) return false;
  uint64_t v = 0;
  for (const char* q = p; q < p + std::min<size_t>(n, 19); ++q) v = v * 10 + (*q - '0');
  if (n == 20 && (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, p[19] - '0', &v)))
    return false;
  out = v;
  return true;
}

// For a well-formed number text that the float parser called out of range:
// whether it is too large (rather than too small) for a double. The two
// cases lie hundreds of decimal orders apart, so the position of the first
// significant digit relative to the decimal point decides.
bool is_overflow(const char* p, const char* end) {
  if (*p == '-') ++p;
  int64_t int_digits = 0;
  for (; p < end && is_digit(*p); ++p) ++int_digits;
  int64_t leading = int_digits - 1;  // decimal exponent of the first digit
  if (p < end && *p == '.') {
    ++p;
    if (int_digits == 1 && p[-2] == '0') {
      leading = -1;
      for (; p < end && *p == '0'; ++p) --leading;
    }
    while (p < end && is_digit(*p)) ++p;
  }
  int64_t exp = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    constexpr int64_t kCap = int64_t{1} << 40;  // far beyond any double
    for (; p < end && is_digit(*p); ++p) exp = std::min(kCap, exp * 10 + (*p - '0'));
    if (neg) exp = -exp;
  }
  return leading + exp > 0;
}

// Bytewise key order, deciding most pairs on their first byte.
inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// An open array or object and where its pending values (and, for objects,
// keys) begin on the parser's stacks.
struct Frame {
  bool object;
  size_t value_start;
  size_t key_start;
  size_t key_bytes_start;
};

// A key read but not yet in its object: a view of the input, or of the
// parser's own copy of a key that had escapes (an offset there, since the
// copies' buffer may move). Its string is made once, in the member.
struct PendingKey {
  const char* data;  // null for an own copy
  size_t offset;
  size_t size;
};

class Parser {
 public:
  Parser(std::string_view text, const ReadOptions& options)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        p_(begin_),
        max_depth_(options.max_depth),
        refuse_duplicate_keys_(options.refuse_duplicate_keys) {}

  Result<Value, ReadError> run() {
    if (!parse()) return err(error());
    skip_ws();
    if (p_ != end_) {
      fail("trailing characters", p_ + 1);
      return err(error());
    }
    return std::move(values_.front());
  }

 private:
  // Reads one value, of any nesting, leaving it as the only pending value.
  //
  // White space before a value is skipped where the value's place begins:
  // here, after an opener, after a comma and after a key's colon.
  bool parse() {
    skip_ws();
    for (;;) {
      if (p_ == end_) return fail(kEofValue, end_);
      char c = *p_;
      if (c == '{' || c == '[') {
        if (frames_.size() >= max_depth_) {
          too_deep_ = true;
          return fail("recursion limit exceeded", p_ + 1);
        }
        ++p_;
        bool object = c == '{';
        skip_ws();
        if (p_ == end_) return fail(object ? kEofObject : kEofArray, end_);
        if (*p_ != (object ? '}' : ']')) {
          frames_.push_back({object, values_.size(), keys_.size(), key_bytes_.size()});
          if (object && !read_key()) return false;
          continue;
        }
        ++p_;
        values_.push_back(object ? Value::empty_object() : Value::array({}));
      } else if (!read_scalar()) {
        return false;
      }
      // A value is complete: read separators and closers until the next
      // value begins or the outermost value is done.
      for (;;) {
        if (frames_.empty()) return true;
        const Frame& f = frames_.back();
        const char closer = f.object ? '}' : ']';
        skip_ws();
        if (p_ == end_) return fail(f.object ? kEofObject : kEofArray, end_);
        char sep = *p_++;
        if (sep == ',') {
          skip_ws();
          if (p_ < end_ && *p_ == closer) return fail("trailing comma", p_ + 1);
          if (f.object && !read_key()) return false;
          break;
        }
        if (sep != closer)
          return fail(f.object ? "expected `,` or `}`" : "expected `,` or `]`", p_);
        if (f.object) {
          if (!close_object(f)) return false;
        } else {
          close_array(f);
        }
        frames_.pop_back();
      }
    }
  }

  // At the first byte of a member: reads the key and the colon.
  bool read_key() {
    if (p_ == end_) return fail(kEofObject, end_);
    if (*p_ != '"') return fail("key must be a string", p_ + 1);
    ++p_;
    std::string_view key;
    if (!read_string(key)) return false;
    if (key.data() != scratch_.data()) {
      keys_.push_back({key.data(), 0, key.size()});
    } else {
      keys_.push_back({nullptr, key_bytes_.size(), key.size()});
      key_bytes_.append(key);
    }
    skip_ws();
    if (p_ == end_) return fail(kEofObject, end_);
    if (*p_ != ':') return fail("expected `:`", p_ + 1);
    ++p_;
    skip_ws();
    return true;
  }

  bool read_scalar() {
    switch (*p_) {
      case '"': {
        ++p_;
        std::string_view s;
        if (!read_string(s)) return false;
        values_.emplace_back(s);
        return true;
      }
      case 't':
        return read_literal("true", true);
      case 'f':
        return read_literal("false", false);
      case 'n':
        return read_literal("null", nullptr);
      default:
        if (*p_ == '-' || is_digit(*p_)) return read_number();
        return fail("expected value", p_ + 1);
    }
  }

  template <class Scalar>
  bool read_literal(std::string_view word, Scalar value) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (p_ + i == end_) return fail(kEofValue, end_);
      if (p_[i] != word[i]) return fail("invalid literal", p_ + i + 1);
    }
    p_ += word.size();
    values_.emplace_back(value);
    return true;
  }

  // Integers without fraction or exponent stay integers when they fit:
  // non-negative ones as U64, negative ones as I64. "-0" and integers too
  // large for either become floats.
  //
  // One pass checks the grammar and gathers the digits. A float whose
  // digits fit in 15 and whose decimal exponent is within 22 is exact from
  // them: the digits make an exact double, the power of ten is exact, and
  // one multiplication or division rounds once, correctly, as the general
  // conversion would.
  bool read_number() {
    const char* start = p_;
    const char* p = p_;
    const bool neg = *p == '-';
    if (neg) ++p;
    if (p == end_) return fail("invalid number", end_);
    const char* int_begin = p;
    uint64_t digits = 0;  // exact for up to 19 digits
    if (*p == '0') {
      ++p;
      if (p < end_ && is_digit(*p)) return fail("invalid number", p + 1);
    } else if (is_digit(*p)) {
      p = read_digits(p, end_, digits);
    } else {
      return fail("invalid number", p + 1);
    }
    const char* int_end = p;
    const ptrdiff_t count = int_end - int_begin;
    bool is_float = false;
    int exp10 = 0;
    const char *frac = p, *frac_end = p;
    if (p < end_ && *p == '.') {
      is_float = true;
      ++p;
      if (p == end_) return fail("invalid number", end_);
      if (!is_digit(*p)) return fail("invalid number", p + 1);
      frac = p;
      p = skip_digits(p, end_);
      frac_end = p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      is_float = true;
      ++p;
      bool exp_neg = false;
      if (p < end_ && (*p == '+' || *p == '-')) exp_neg = *p++ == '-';
      if (p == end_) return fail("invalid number", end_);
      if (!is_digit(*p)) return fail("invalid number", p + 1);
      int e = 0;
      for (; p < end_ && is_digit(*p); ++p) e = std::min(e * 10 + (*p - '0'), 100000);
      exp10 += exp_neg ? -e : e;
    }
    p_ = p;
    if (!is_float) {
      uint64_t mag = digits;
      if (count <= 19 || parse_u64(int_begin, int_end, mag)) {
        if (!neg) {
          values_.emplace_back(mag);
          return true;
        }
        constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
        if (mag != 0 && mag <= kMinMagnitude) {
          values_.emplace_back(static_cast<int64_t>(0 - mag));
          return true;
        }
      }
    } else if (count + (frac_end - frac) <= 15 && exp10 - (frac_end - frac) >= -22 && exp10 <= 22) {
      static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      for (const char* q = frac; q < frac_end; ++q) digits = digits * 10 + (*q - '0');
      exp10 -= static_cast<int>(frac_end - frac);
      double d = static_cast<double>(digits);
      d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
      values_.emplace_back(neg ? -d : d);
      return true;
    }
    double d = 0;
    auto r = std::from_chars(start, p, d);
    if (r.ec == std::errc::result_out_of_range) {
      if (is_overflow(start, p)) return fail("number out of range", p);
      d = neg ? -0.0 : 0.0;  // the nearest double of an underflow is zero
    }
    values_.emplace_back(d);
    return true;
  }

  // After the opening quote: reads the string and leaves `out` viewing its
  // text, either in the input or, when it had escapes, in `scratch_` (valid
  // until the next string is read).
  bool read_string(std::string_view& out) {
    const char* start = p_;
    const char* p = scan_plain(start);
    if (!p) return false;
    if (*p == '"') {
      out = std::string_view(start, p - start);
      p_ = p + 1;
      return true;
    }
    scratch_.assign(start, p);
    for (;;) {  // at a backslash
      p = read_escape(p);
      if (!p) return false;
      const char* run = p;
      p = scan_plain(run);
      if (!p) return false;
      scratch_.append(run, p);
      if (*p == '"') {
        out = scratch_;
        p_ = p + 1;
        return true;
      }
    }
  }

  // Skips string bytes that are copied unchanged, checking UTF-8 and control
  // characters; returns the `"` or `\` that ends them, or nullptr on error.
  const char* scan_plain(const char* p) {
    for (;;) {
      p = skip_plain(p, end_);
      if (p == end_) return fail_null(kEofString, end_);
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\') return p;
      if (c < 0x20) return fail_null(kControl, p + 1);
      p = skip_utf8_sequence(p);
      if (!p) return nullptr;
    }
  }

  // At a non-ASCII byte: the byte after its well-formed UTF-8 sequence, or
  // nullptr on error (overlong forms, surrogates and code points above
  // U+10FFFF are not well formed).
  const char* skip_utf8_sequence(const char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    int len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return fail_null("invalid UTF-8 in string", p + 1);
    }
    for (int i = 1; i < len; ++i) {
      if (p + i == end_) return fail_null(kEofString, end_);
      unsigned char b = static_cast<unsigned char>(p[i]);
      if (b < lo || b > hi) return fail_null("invalid UTF-8 in string", p + i + 1);
      lo = 0x80;
      hi = 0xBF;
    }
    return p + len;
  }

  // At a backslash: appends the escaped character to `scratch_` and returns
  // the byte after the escape, or nullptr on error.
  const char* read_escape(const char* p) {
    if (p + 1 == end_) return fail_null(kEofString, end_);
    char c = p[1];
    p += 2;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        scratch_ += c;
        return p;
      case 'b':
        scratch_ += '\b';
        return p;
      case 'f':
        scratch_ += '\f';
        return p;
      case 'n':
        scratch_ += '\n';
        return p;
      case 'r':
        scratch_ += '\r';
        return p;
      case 't':
        scratch_ += '\t';
        return p;
      case 'u':
        return read_unicode_escape(p);
      default:
        return fail_null("invalid escape", p);
    }
  }

  // After "\u": four hex digits, and for a leading surrogate the escape of
  // its trailing half.
  const char* read_unicode_escape(const char* p) {
    uint32_t cp;
    p = read_hex4(p, cp);
    if (!p) return nullptr;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_null("lone trailing surrogate in hex escape", p);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      for (char expected : {'\\', 'u'}) {
        if (p == end_) return fail_null(kEofString, end_);
        if (*p++ != expected) return fail_null("lone leading surrogate in hex escape", p);
      }
      uint32_t low;
      p = read_hex4(p, low);
      if (!p) return nullptr;
      if (low < 0xDC00 || low > 0xDFFF) return fail_null("invalid unicode code point", p);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, cp);
    return p;
  }

  const char* read_hex4(const char* p, uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i, ++p) {
      if (p == end_) return fail_null(kEofString, end_);
      int h = hex_value(*p);
      if (h < 0) return fail_null("invalid escape", p + 1);
      cp = cp * 16 + static_cast<uint32_t>(h);
    }
    return p;
  }

  void close_array(const Frame& f) {
    Items items(std::make_move_iterator(values_.begin() + f.value_start),
                std::make_move_iterator(values_.end()));
    values_.resize(f.value_start);
    values_.push_back(Value::array(std::move(items)));
  }

  // Objects written by this system arrive sorted; only others pay for the
  // sort (which also settles duplicate keys, or refuses them). False with the
  // error set when a refused key is given twice.
  bool close_object(const Frame& f) {
    Members members;
    members.reserve(keys_.size() - f.key_start);
    bool sorted = true;
    for (size_t k = f.key_start, v = f.value_start; k < keys_.size(); ++k, ++v) {
      const PendingKey& pk = keys_[k];
      std::string_view key(pk.data ? pk.data : key_bytes_.data() + pk.offset, pk.size);
      if (!members.empty() && !key_less(members.back().key, key)) sorted = false;
      members.push_back(Member{std::string(key), std::move(values_[v])});
    }
    if (!sorted && refuse_duplicate_keys_) {
      if (auto twice = key_given_twice(members)) {
        owned_description_ = "key '" + *twice + "' given twice";
        return fail(owned_description_.c_str(), p_);
      }
    }
    keys_.resize(f.key_start);
    key_bytes_.resize(f.key_bytes_start);
    values_.resize(f.value_start);
    values_.push_back(sorted ? Value::object_sorted(std::move(members))
                             : Value::object(std::move(members)));
    return true;
  }

  // The first key (in key order) that `members` hold twice, if any.
  static std::optional<std::string> key_given_twice(const Members& members) {
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const Member& m : members) keys.push_back(m.key);
    std::sort(keys.begin(), keys.end());
    auto twice = std::adjacent_find(keys.begin(), keys.end());
    if (twice == keys.end()) return std::nullopt;
    return std::string(*twice);
  }

  // Compact text has no white space at all: one test says so.
  void skip_ws() {
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }

  // Records an error found after consuming the bytes before `consumed_end`.
  bool fail(const char* description, const char* consumed_end) {
    error_description_ = description;
    error_end_ = consumed_end;
    return false;
  }
  const char* fail_null(const char* description, const char* consumed_end) {
    fail(description, consumed_end);
    return nullptr;
  }

  ReadError error() const {
    std::string_view consumed(begin_, error_end_ - begin_);
    size_t line = 1 + static_cast<size_t>(std::count(consumed.begin(), consumed.end(), '\n'));
    size_t last_lf = consumed.rfind('\n');
    size_t column =
        last_lf == std::string_view::npos ? consumed.size() : consumed.size() - last_lf - 1;
    if (too_deep_)
      return ReadError{std::string(error_description_) + ": more than " +
                           std::to_string(max_depth_) + " nested arrays and objects",
                       line, column, true};
    return ReadError{error_description_, line, column};
  }

  const char* const begin_;
  const char* const end_;
  const char* p_;
  const size_t max_depth_;
  const bool refuse_duplicate_keys_;
  std::vector<Frame> frames_;
  // Pending values of all open containers (the finished outermost value
  // last of all), and the keys of all open objects.
  Items values_;
  std::vector<PendingKey> keys_;
  std::string key_bytes_;  // the own copies of keys with escapes
  std::string scratch_;
  const char* error_description_ = "";
  std::string owned_description_;  // a description naming a key
  const char* error_end_ = nullptr;
  bool too_deep_ = false;
};

}  // namespace

std::string ReadError::text() const {
  if (!line || !column) return description;
  return description + " at line " + std::to_string(*line) + " column " + std::to_string(*column);
}

Result<Value, ReadError> read_json(std::string_view text, ReadOptions options) {
  // A large text takes its payloads from an arena's blocks; a small one
  // would pin a whole block for a handful of them.
  if (text.size() < kArenaTextBytes) return Parser(text, options).run();
  detail::PayloadArena arena;
  detail::ArenaScope scope(arena);
  return Parser(text, options).run();
}

}  // namespace dadavid::json
