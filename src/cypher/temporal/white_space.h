// Unicode White_Space trimming for temporal texts (date and duration texts
// are trimmed, time texts are not). The 25 code points of the property are
// few enough to keep here rather than pull in a Unicode library.
#pragma once

#include <string_view>

namespace dadavid::cypher::temporal {

bool is_white_space(char32_t cp);
// `s` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view s);
// `s` without leading White_Space characters.
std::string_view trim_leading_white_space(std::string_view s);

}  // namespace dadavid::cypher::temporal
