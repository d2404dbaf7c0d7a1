// Writes JSON values as compact text: no whitespace, object members in their
// stored (ascending key) order, floats in the shortest form that reads back
// exactly. This is the one text form for every JSON the system hands out, so
// the exact bytes matter: other code compares and caches these texts.
//
// Not here: reading JSON text (reader.h) and any pretty-printed form.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace dadavid::json {

// Appends `v` to `out`. Never fails: NaN and the infinities become null.
// Nesting of any depth is fine; the walk keeps its own stack.
void write_json(std::string& out, const Value& v);

// `v` as a new string.
std::string to_json(const Value& v);

// Appends `s` as a quoted JSON string. `s` is expected to be UTF-8 and is
// copied unchanged apart from the escapes of `"`, `\` and control characters.
void write_json_string(std::string& out, std::string_view s);

// Appends a float: null for NaN and the infinities, else the shortest digits
// that read back as `d`, in plain notation for decimal exponents -5..15
// (with ".0" when integral) and d[.ddd]e+X / e-X otherwise.
void write_json_double(std::string& out, double d);

// A 32-bit float, widened to double first: 0.1f is written 0.10000000149011612.
void write_json_f32(std::string& out, float f);

}  // namespace dadavid::json
