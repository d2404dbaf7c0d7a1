// Splitting a hop's type text into its alternatives.
#include "cypher/plan/logical/type_alternatives.h"

#include <algorithm>
#include <string_view>

#include "base/white_space.h"

namespace dadavid::cypher {

std::vector<std::string> type_alternatives(const std::string& rel_type) {
  // Text without a bar comes back untrimmed, even when empty, whereas "|" alone gives an empty
  // list.
  if (rel_type.find('|') == std::string::npos) return {rel_type};
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t bar = rel_type.find('|', start);
    const std::string_view name = trim_unicode_white_space(std::string_view(rel_type).substr(
        start, bar == std::string::npos ? std::string::npos : bar - start));
    // For "A| B |A|" this keeps A and B: the second A is a repeat and the last piece is empty.
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
      out.emplace_back(name);
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

}  // namespace dadavid::cypher
