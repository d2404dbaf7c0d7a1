// The tables of the function families, one per file of this folder, joined
// into the one table by registry.cpp. A new family adds its line here and
// to `kFamilies` there.
#pragma once

#include <span>

#include "cypher/eval/functions/registry.h"

namespace dadavid::cypher::fn {

// literal_functions.cpp: list and map literals, the parenthesised comparison.
std::span<const FunctionEntry> literal_functions();

}  // namespace dadavid::cypher::fn
