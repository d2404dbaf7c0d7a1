// Names the grammar builds for syntax that has no node of its own. They begin
// and end with two underscores so no built-in function can clash with them;
// later stages recognise them by exact name.
#pragma once

#include <string_view>

namespace dadavid::cypher::reserved {

inline constexpr std::string_view kStartsWith = "__starts_with__";  // (left, right)
inline constexpr std::string_view kEndsWith = "__ends_with__";      // (left, right)
inline constexpr std::string_view kContains = "__contains__";       // (left, right)
inline constexpr std::string_view kIn = "__in__";                   // (element, list)
inline constexpr std::string_view kRegex = "__regex__";             // (text, pattern)
inline constexpr std::string_view kList = "__list__";               // the elements
inline constexpr std::string_view kMap = "__map__";    // key literal, value, ... in written order
inline constexpr std::string_view kStar = "__star__";  // the star item of RETURN / WITH
inline constexpr std::string_view kGrouped = "__grouped__";  // a parenthesised comparison
// The literal 9223372036854775808, which has a 64-bit value only negated.
inline constexpr std::string_view kNegMinInt = "__neg_min_int__";

// The variable of a label test whose left side is not a variable; validation
// rejects any statement that refers to it. Two blanks on each side.
inline constexpr std::string_view kInvalidLabelVariable = "  invalid label predicate  ";

}  // namespace dadavid::cypher::reserved
