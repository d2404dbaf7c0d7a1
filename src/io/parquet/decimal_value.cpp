// Decimal texts and values (see decimal_value.h).
#include "io/parquet/decimal_value.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace dadavid::parquet {

namespace {

// Builds decimal text from unscaled integers and decides whether that text can be given as a
// double without changing the number. Both decimal_text overloads reduce their input to a sign and
// a digit string, and place_point then checks the precision and sets the decimal point.
// decimal_value works the other way, from text: it parses a double, prints it in shortest form and
// compares the two through normalize. The limit here, 32 bytes or 256 bits, applies after
// redundant sign bytes are dropped.
constexpr size_t kMaxBytes = 32;

// The text of the digits at `scale`, with the sign.
std::optional<std::string> place_point(bool negative, std::string digits, int32_t precision,
                                       int32_t scale) {
  // The digits arrive without leading zeros, and the test comes before padding, so 0.005 counts as
  // one digit.
  if (digits.size() > static_cast<size_t>(precision) && digits != "0") return std::nullopt;
  if (scale > 0) {
    // Pads so that one digit stands before the point: "5" at scale 2 becomes "005", then "0.05".
    if (digits.size() <= static_cast<size_t>(scale))
      digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
  }
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

// A number's text as (sign, significant digits, exponent of the last
// digit): "12.50" and "1.25e1" both give (+, "125", -1). Zero has no
// digits.
struct Normal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
  friend bool operator==(const Normal&, const Normal&) = default;
};

Normal normalize(std::string_view text) {
  Normal n;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) n.negative = text[i++] == '-';
  long after_point = 0;
  bool in_fraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      in_fraction = true;
      continue;
    }
    n.digits.push_back(text[i]);
    if (in_fraction) ++after_point;
  }
  long exponent = 0;
  if (i < text.size()) {
    std::string_view e = text.substr(i + 1);
    // std::from_chars does not accept a leading plus, yet std::to_chars writes one, as in "1e+37".
    if (!e.empty() && e[0] == '+') e.remove_prefix(1);
    std::from_chars(e.data(), e.data() + e.size(), exponent);
  }
  // For "12.50" the digits are 1250 with exponent -2; dropping the last zero below gives 125 and
  // -1.
  n.exponent = exponent - after_point;
  size_t lead = n.digits.find_first_not_of('0');
  n.digits.erase(0, lead == std::string::npos ? n.digits.size() : lead);
  while (!n.digits.empty() && n.digits.back() == '0') {
    n.digits.pop_back();
    ++n.exponent;
  }
  // Clears the sign and exponent too, so that "0.00" and "0" compare equal.
  if (n.digits.empty()) n = Normal{};
  return n;
}

}  // namespace

std::optional<std::string> decimal_text(int64_t unscaled, int32_t precision, int32_t scale) {
  bool negative = unscaled < 0;
  // Negating as unsigned also works for the smallest int64_t, whose magnitude has no signed
  // counterpart.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(unscaled) : unscaled;
  return place_point(negative, std::to_string(magnitude), precision, scale);
}

std::optional<std::string> decimal_text(std::string_view be, int32_t precision, int32_t scale) {
  if (be.empty()) return std::nullopt;
  bool negative = static_cast<uint8_t>(be[0]) & 0x80;
  // Bytes that only extend the sign carry nothing.
  while (be.size() > 1) {
    auto b0 = static_cast<uint8_t>(be[0]), b1 = static_cast<uint8_t>(be[1]);
    // The next byte's top bit must agree with the sign: 00 04 shrinks to 04, but ff 7f (-129)
    // stays, since 7f alone would be positive.
    if ((b0 == 0x00 && !(b1 & 0x80)) || (b0 == 0xff && (b1 & 0x80)))
      be.remove_prefix(1);
    else
      break;
  }
  if (be.size() > kMaxBytes) return std::nullopt;
  // The magnitude: two's complement negated (inverted, plus one).
  std::string magnitude(be);
  if (negative) {
    // For ff 7f, inverting gives 00 80 and adding one gives 00 81, which is 129.
    unsigned carry = 1;
    for (size_t k = magnitude.size(); k-- > 0;) {
      unsigned v = (~static_cast<unsigned>(static_cast<uint8_t>(magnitude[k])) & 0xffu) + carry;
      magnitude[k] = static_cast<char>(v & 0xffu);
      carry = v >> 8;
    }
  }
  // As 32-bit limbs, least significant first.
  std::vector<uint32_t> limbs((magnitude.size() + 3) / 4, 0);
  for (size_t k = 0; k < magnitude.size(); ++k) {
    uint32_t byte = static_cast<uint8_t>(magnitude[magnitude.size() - 1 - k]);
    limbs[k / 4] |= byte << (8 * (k % 4));
  }
  // Nine decimal digits at a time, by long division.
  std::string digits;
  while (!std::all_of(limbs.begin(), limbs.end(), [](uint32_t l) { return l == 0; })) {
    uint64_t rest = 0;
    for (size_t k = limbs.size(); k-- > 0;) {
      // `rest` is below 1000000000, so this fits 64 bits and the quotient fits a 32-bit limb.
      uint64_t cur = (rest << 32) | limbs[k];
      limbs[k] = static_cast<uint32_t>(cur / 1000000000u);
      rest = cur % 1000000000u;
    }
    std::string chunk = std::to_string(rest);
    // Inner zeros must survive: 1000000005 yields "000000005" and then "000000001" in front, and
    // the leading zeros are stripped afterwards.
    chunk.insert(0, 9 - chunk.size(), '0');
    digits.insert(0, chunk);
  }
  size_t lead = digits.find_first_not_of('0');
  digits = lead == std::string::npos ? "0" : digits.substr(lead);
  return place_point(negative && digits != "0", std::move(digits), precision, scale);
}

json::Value decimal_value(const std::string& text) {
  double d = 0;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), d);
  // Covers numbers outside the range of a double as well; they stay text.
  if (parsed.ec != std::errc()) return json::Value(text);
  char shortest[32];
  auto written = std::to_chars(shortest, shortest + sizeof shortest, d);
  if (written.ec != std::errc()) return json::Value(text);
  // "12.50" prints as "12.5" and matches, while "0.1234567890123456789" prints as
  // "0.12345678901234568" and stays text.
  if (normalize(std::string_view(shortest, written.ptr - shortest)) == normalize(text))
    return json::Value(d);
  return json::Value(text);
}

}  // namespace dadavid::parquet
