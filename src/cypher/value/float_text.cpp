// The float text form; std::to_chars in fixed notation without a precision
// gives the shortest digits that round-trip, which is exactly the form.
#include "cypher/value/float_text.h"

#include <charconv>
#include <cmath>

namespace dadavid::cypher {

void append_float_text(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  // The largest double written positionally has 309 digits.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

std::string float_text(double d) {
  std::string out;
  append_float_text(out, d);
  return out;
}

}  // namespace dadavid::cypher
