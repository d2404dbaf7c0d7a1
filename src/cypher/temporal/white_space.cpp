/*
 * Forwards the temporal white space functions to the shared Unicode helpers in base, so both
 * follow the same set of characters.
 */
#include "cypher/temporal/white_space.h"

#include "base/white_space.h"

namespace dadavid::cypher::temporal {

bool is_white_space(char32_t cp) {
  return is_unicode_white_space(cp);
}

std::string_view trim_leading_white_space(std::string_view s) {
  return trim_leading_unicode_white_space(s);
}

std::string_view trim_white_space(std::string_view s) {
  return trim_unicode_white_space(s);
}

}  // namespace dadavid::cypher::temporal
