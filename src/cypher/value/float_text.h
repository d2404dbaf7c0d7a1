// The float text form: how a 64-bit float is written in expression texts
// (column names) and in value keys. The shortest decimal digits that read
// back as the same value, positional (never an exponent): 2.0 gives "2",
// 1e20 gives "1" and twenty zeros, 1e-7 gives "0.0000001"; a minus sign before
// every negative value, negative zero included ("-0"); "NaN", "inf", "-inf".
//
// Not the JSON number form of result texts (json/writer.h), which keeps ".0"
// on integral values and uses exponents.
#pragma once

#include <string>

namespace dadavid::cypher {

void append_float_text(std::string& out, double d);
std::string float_text(double d);

}  // namespace dadavid::cypher
