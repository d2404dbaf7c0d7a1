// Reading item heads, the depth budget, skipping, UTF-8 validation and the
// failure texts of the MessagePack reader.
#include "core/msgpack/decoder.h"

#include "base/utf8.h"

#include <charconv>

namespace dadavid::core::msgpack {

namespace {

constexpr std::string_view kDepthExceeded = "depth limit exceeded";

// The read errors. A fixed-size part cut off reads as "failed to fill whole
// buffer"; a string or binary body shorter than its declared length as
// "unexpected end of file".
[[gnu::cold]] DecodeError marker_cut() {
  return DecodeError{"IO error while reading marker: failed to fill whole buffer"};
}
[[gnu::cold]] DecodeError data_cut() {
  return DecodeError{"IO error while reading data: failed to fill whole buffer"};
}
[[gnu::cold]] DecodeError body_cut() {
  return DecodeError{"IO error while reading data: unexpected end of file"};
}

// Gives the shortest text that reads back as the same double, at most 24 characters, so the buffer
// always suffices. 1e+30, inf and nan contain an "e" or "n" and get no suffix.
std::string format_float(double f) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, res.ptr);
  // Integral values still read as floats: 1.0, not 1.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Taken as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars
  // they would fall under the control character test.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

// Reads only the fields that `next` fills for the item's type. Containers and binary data are
// named without their size or contents.
std::string describe(const Item& item) {
  switch (item.type) {
    case Type::Nil:
      return "unit value";
    case Type::Bool:
      return item.b ? "boolean `true`" : "boolean `false`";
    case Type::UInt:
      return "integer `" + std::to_string(item.u) + "`";
    case Type::Int:
      return "integer `" + std::to_string(item.i) + "`";
    case Type::F32:
    case Type::F64:
      return "floating point `" + format_float(item.f) + "`";
    case Type::Str: {
      // Copying such bytes would make the error text itself invalid UTF-8.
      if (!is_valid_utf8(item.bytes)) return "string with invalid UTF-8";
      std::string s = "string \"";
      append_escaped(s, item.bytes);
      s += '"';
      return s;
    }
    case Type::Bin:
      return "byte array";
    case Type::Ext:
      return "extension of type `" + std::to_string(item.ext_type) + "`";
    case Type::Array:
      return "sequence";
    case Type::Map:
      return "map";
    case Type::Reserved:
      return "reserved marker 0xc1";
  }
  return "unknown item";
}

// `expected` completes the sentence, as in "invalid type: integer `5`, expected a string".
DecodeError invalid_type(const Item& found, std::string_view expected) {
  std::string t = "invalid type: " + describe(found) + ", expected ";
  t += expected;
  return DecodeError{std::move(t)};
}

DecodeError invalid_value(const Item& found, std::string_view expected) {
  std::string t = "invalid value: " + describe(found) + ", expected ";
  t += expected;
  return DecodeError{std::move(t)};
}

DecodeError invalid_length(uint64_t n, std::string_view expected) {
  std::string t = "invalid length " + std::to_string(n) + ", expected ";
  t += expected;
  return DecodeError{std::move(t)};
}

// Big-endian: the bytes 01 02 give 1 * 256 + 2 = 258. The length is checked first, so a cut-off
// number leaves the position where it was. `bytes` is at most 8, the width of the result.
Result<uint64_t, DecodeError> Reader::read_be(int bytes) {
  if (end_ - p_ < bytes) return err(data_cut());
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v = (v << 8) | p_[k];
  p_ += bytes;
  return v;
}

// The result points into the input and is valid only as long as that buffer. The declared length
// is compared with what is left before the pointer moves, so a huge one fails without reading or
// allocating anything.
Result<void, DecodeError> Reader::read_body(uint64_t n, std::string_view& out) {
  if (n > remaining()) return err(body_cut());
  out = std::string_view(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
  p_ += n;
  return {};
}

// Consumes one whole scalar, string, binary or extension item, but only the head of an array or
// map, whose elements the caller reads with further calls. Only the fields of the found type are
// set; the others keep their earlier content. After an error the position is not restored.
Result<void, DecodeError> Reader::next(Item& out) {
  if (p_ == end_) return err(marker_cut());
  const unsigned char m = *p_++;
  if (m <= 0x7f) {
    out.type = Type::UInt;
    out.u = m;
    return {};
  }
  // The byte is its own two's complement value: 0xff is -1 and 0xe0 is -32.
  if (m >= 0xe0) {
    out.type = Type::Int;
    out.i = static_cast<int8_t>(m);
    return {};
  }
  // The low four bits count pairs, not items: 0x82 is a map of two keys and two values.
  if (m <= 0x8f) {
    out.type = Type::Map;
    out.u = m & 0x0f;
    return {};
  }
  if (m <= 0x9f) {
    out.type = Type::Array;
    out.u = m & 0x0f;
    return {};
  }
  // The low five bits are the byte length, so 0xa5 is followed by five bytes of text. They are not
  // checked for UTF-8 here.
  if (m <= 0xbf) {
    out.type = Type::Str;
    DADAVID_TRY(read_body(m & 0x1f, out.bytes));
    return {};
  }
  switch (m) {
    case 0xc0:
      out.type = Type::Nil;
      return {};
    case 0xc1:
      // Handed out as an item rather than a failure, so that `describe` can name it in an error
      // text.
      out.type = Type::Reserved;
      return {};
    case 0xc2:
    case 0xc3:
      out.type = Type::Bool;
      out.b = m == 0xc3;
      return {};
    case 0xc4:
    case 0xc5:
    case 0xc6: {
      out.type = Type::Bin;
      // The marker selects the width of the length field: 0xc4, 0xc5 and 0xc6 give 1, 2 and 4
      // bytes. The other sized families below use the same shift.
      const uint64_t n = DADAVID_TRY(read_be(1 << (m - 0xc4)));
      DADAVID_TRY(read_body(n, out.bytes));
      return {};
    }
    case 0xc7:
    case 0xc8:
    case 0xc9: {
      out.type = Type::Ext;
      const uint64_t n = DADAVID_TRY(read_be(1 << (m - 0xc7)));
      // The type byte sits between length and body and is not counted in the length, so these
      // reads must keep this order.
      out.ext_type = static_cast<int8_t>(DADAVID_TRY(read_be(1)));
      DADAVID_TRY(read_body(n, out.bytes));
      return {};
    }
    case 0xca: {
      const auto bits = static_cast<uint32_t>(DADAVID_TRY(read_be(4)));
      float f;
      // `read_be` has already put the bits in host order, so copying them gives the float, which
      // is then widened to double exactly.
      std::memcpy(&f, &bits, sizeof f);
      out.type = Type::F32;
      out.f = f;
      return {};
    }
    case 0xcb: {
      const uint64_t bits = DADAVID_TRY(read_be(8));
      out.type = Type::F64;
      std::memcpy(&out.f, &bits, sizeof bits);
      return {};
    }
    case 0xcc:
    case 0xcd:
    case 0xce:
    case 0xcf:
      out.type = Type::UInt;
      out.u = DADAVID_TRY(read_be(1 << (m - 0xcc)));
      return {};
    case 0xd0:
    case 0xd1:
    case 0xd2:
    case 0xd3: {
      const int bytes = 1 << (m - 0xd0);
      const uint64_t raw = DADAVID_TRY(read_be(bytes));
      // Sign-extend from the item's width.
      const int shift = 64 - 8 * bytes;
      out.type = Type::Int;
      // Moves the item's sign bit to the top, then shifts back arithmetically. For 0xd0 0xfe, raw
      // is 254 and shift is 56, which gives -2; an 8-byte item has shift 0 and stays as it is.
      out.i = static_cast<int64_t>(raw << shift) >> shift;
      return {};
    }
    case 0xd4:
    case 0xd5:
    case 0xd6:
    case 0xd7:
    case 0xd8:
      out.type = Type::Ext;
      out.ext_type = static_cast<int8_t>(DADAVID_TRY(read_be(1)));
      // These markers have no length field; the marker alone gives 1, 2, 4, 8 or 16 bytes.
      DADAVID_TRY(read_body(uint64_t{1} << (m - 0xd4), out.bytes));
      return {};
    case 0xd9:
    case 0xda:
    case 0xdb: {
      out.type = Type::Str;
      const uint64_t n = DADAVID_TRY(read_be(1 << (m - 0xd9)));
      DADAVID_TRY(read_body(n, out.bytes));
      return {};
    }
    case 0xdc:
    case 0xdd:
      out.type = Type::Array;
      // Arrays and maps have no form with a 1-byte count, so the width is chosen directly.
      out.u = DADAVID_TRY(read_be(m == 0xdc ? 2 : 4));
      return {};
    default:  // 0xde, 0xdf
      out.type = Type::Map;
      out.u = DADAVID_TRY(read_be(m == 0xde ? 2 : 4));
      return {};
  }
}

// Takes one level for a container, to be given back with `leave`. It refuses at 1, so a budget of
// 3 allows two nested containers and rejects the third. A refusal leaves the budget unchanged.
Result<void, DecodeError> Reader::enter() {
  if (budget_ <= 1) return err(DecodeError{std::string(kDepthExceeded)});
  --budget_;
  return {};
}

// Expects a head that `next` has just read. For anything but an array or map nothing remains, as
// `next` has already passed the body. The recursion goes no deeper than the budget allows.
Result<void, DecodeError> Reader::skip(const Item& head) {
  if (head.type != Type::Array && head.type != Type::Map) return {};
  DADAVID_TRY(enter());
  // A count read by `next` fits in 32 bits, so doubling it cannot overflow. A false, huge count
  // ends early too: each pass needs at least one byte, and `next` fails once the input is used up.
  const uint64_t items = head.type == Type::Map ? 2 * head.u : head.u;
  for (uint64_t k = 0; k < items; ++k) {
    Item inner;
    DADAVID_TRY(next(inner));
    DADAVID_TRY(skip(inner));
  }
  leave();
  return {};
}

}  // namespace dadavid::core::msgpack
