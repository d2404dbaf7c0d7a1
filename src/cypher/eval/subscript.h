// Subscripts and slices of evaluated values: `x[i]`, `m['key']` and
// `x[from..to]` on lists, strings and maps.
#pragma once

#include <optional>

#include "cypher/eval/eval_env.h"

namespace dadavid::cypher {

// `base[index]`: null when either is null; an integer index into a list
// (negative counts from the end, outside gives null), a string key into a map
// (a node or relationship value looks into its own "properties"); the
// TypeErrors of indexing a non-list by an integer and a list by a non-integer.
EvalResult subscript_value(const Value& base, const Value& index);

// `base[start..end]` with absent bounds as none: null when a present bound
// or the base is null; strings by characters, lists by elements; any other
// base gives null. A bound that is no integer counts as absent.
Value slice_value(const Value& base, const std::optional<Value>& start,
                  const std::optional<Value>& end);

}  // namespace dadavid::cypher
