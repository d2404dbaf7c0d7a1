// The tables of the function families, one per file of this folder, joined
// into the one table by registry.cpp. A new family adds its line here and
// to `kFamilies` there.
#pragma once

#include <span>

#include "cypher/eval/functions/registry.h"

namespace dadavid::cypher::fn {

// literal_functions.cpp: list and map literals, the parenthesised comparison.
std::span<const FunctionEntry> literal_functions();
// string_functions.cpp: left, right, substring, trim family, split, replace,
// case mapping, reverse.
std::span<const FunctionEntry> string_functions();
// list_functions.cpp: size, head, last, tail, range, coalesce.
std::span<const FunctionEntry> list_functions();
// convert_functions.cpp: toInteger, toFloat, toBoolean, toString and the
// null predicates.
std::span<const FunctionEntry> convert_functions();
// operator_functions.cpp: CONTAINS, STARTS WITH, ENDS WITH, IN, =~.
std::span<const FunctionEntry> operator_functions();
// math_functions.cpp: numeric functions, round, rand, scalar min and max.
std::span<const FunctionEntry> math_functions();
// graph_functions.cpp: id, labels, type, properties, keys, the ends of a
// relationship, the parts of a path, __path__.
std::span<const FunctionEntry> graph_functions();
// temporal_functions.cpp: temporal constructors, clocks, truncation, epoch
// conversions, durations between values, timestamp.
std::span<const FunctionEntry> temporal_functions();
// vector_functions.cpp: vector_dist and the dadavid.distance and
// dadavid.similarity functions.
std::span<const FunctionEntry> vector_functions();

}  // namespace dadavid::cypher::fn
