// The two list shapes of path patterns: comma-separated after CREATE and a
// single MATCH, one pattern per keyword in MATCH p MATCH q.
#include "cypher/parser/item_parser.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/statement_grammar.h"

namespace dadavid::cypher {

// pattern_list := pattern ("," pattern)*
std::optional<std::vector<Pattern>> parse_pattern_list(TokenInput& in) {
  std::vector<Pattern> patterns;
  const bool ok = collect_separated(in, grammar::kStatementItems, [&] {
    auto p = parse_pattern(in);
    if (!p) return false;
    patterns.push_back(std::move(*p));
    return true;
  });
  if (!ok) return std::nullopt;
  return patterns;
}

// keyword_pattern := keyword pattern
std::optional<Pattern> parse_keyword_pattern(TokenInput& in, std::string_view keyword) {
  if (!in.accept_keyword(keyword)) return std::nullopt;
  return parse_pattern(in);
}

// keyword_pattern_list := ("MATCH" pattern)+
//
// A comma is no separator here: MATCH (a), (b) ends the list after (a).
std::optional<std::vector<Pattern>> parse_keyword_pattern_list(TokenInput& in) {
  std::vector<Pattern> patterns;
  for (;;) {
    const size_t start = in.pos();
    auto p = parse_keyword_pattern(in, grammar::kMatch);
    if (!p) {
      in.rewind(start);
      break;
    }
    patterns.push_back(std::move(*p));
  }
  if (patterns.empty()) return std::nullopt;
  return patterns;
}

}  // namespace dadavid::cypher
