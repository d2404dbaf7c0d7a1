// Labels, lists, property maps, node and relationship patterns and path
// steps.
#include "cypher/parser/pattern_parser.h"

#include <unordered_map>

#include "cypher/parser/expr_parser.h"

namespace dadavid::cypher {
namespace {

// hop := Integer, between 0 and 4294967295
std::optional<uint32_t> accept_hop_count(TokenInput& in) {
  const SpannedToken* t = in.peek();
  // Both bounds are tested on the token's own integer before the cast below, so narrowing to 32
  // bits can't change the value.
  if (t && t->token.kind == TokenKind::Integer && t->token.integer >= 0 &&
      t->token.integer <= grammar::kMaxHopCount && !in.aborted()) {
    // Peeking uses nothing up, so the token is taken by setting the position one past it: here
    // rewind moves forward.
    in.rewind(in.pos() + 1);
    return static_cast<uint32_t>(t->token.integer);
  }
  // The range test was made by hand rather than through accept, so its failure has to be offered
  // by hand too.
  in.offer_mismatch();
  return std::nullopt;
}

std::optional<uint32_t> optional_hop_count(TokenInput& in) {
  const size_t start = in.pos();
  auto n = accept_hop_count(in);
  if (!n) in.rewind(start);
  return n;
}

// "{" entries "}", dropped whole (input back before "{") when incomplete.
std::optional<PropertyMap> optional_property_map(TokenInput& in) {
  const size_t start = in.pos();
  if (in.accept(TokenKind::LBrace)) {
    auto map = parse_property_map_entries(in);
    if (map && in.accept(TokenKind::RBrace)) return map;
  }
  // The brace left unread makes the caller fail at its own closing token, so a broken map is not
  // silently skipped: "(n {a: )" stops in parse_node_pattern, which finds "{" where it needs ")".
  in.rewind(start);
  return std::nullopt;
}

// rel_type := ":" name ("|" ":"? name)*
std::optional<std::string> relationship_types(TokenInput& in) {
  const size_t start = in.pos();
  const Token* first = nullptr;
  if (!in.accept(TokenKind::Colon) || !(first = in.accept_name())) {
    in.rewind(start);
    return std::nullopt;
  }
  std::string types = first->text;
  for (;;) {
    const size_t before = in.pos();
    if (!in.accept(TokenKind::Pipe)) break;
    const size_t after_pipe = in.pos();
    // The colon is optional, so ":A|B" and ":A|:B" both give the string "A|B".
    if (!in.accept(TokenKind::Colon)) in.rewind(after_pipe);
    const Token* alt = in.accept_name();
    if (!alt) {
      // A pipe with no name after it is handed back with the types so far kept. In "[:A|]" the
      // result is "A", and the relationship then fails because "|" stands where "]" is needed.
      in.rewind(before);
      break;
    }
    types.push_back('|');
    types += alt->text;
  }
  return types;
}

// range := "*" (hop (".." hop?)? | ".." hop? | &any)
std::optional<RelRange> relationship_range(TokenInput& in) {
  const size_t start = in.pos();
  if (!in.accept(TokenKind::Star)) return std::nullopt;
  const size_t after_star = in.pos();
  if (auto n = accept_hop_count(in)) {
    const size_t after_n = in.pos();
    // An upper bound left out stays empty, meaning no limit was written: "*2..5" gives {2, 5} and
    // "*2.." gives {2, none}.
    if (in.accept(TokenKind::DotDot)) return RelRange{n, optional_hop_count(in)};
    in.rewind(after_n);
    // A single number is an exact length, so "*3" gives {3, 3}.
    return RelRange{n, n};
  }
  in.rewind(after_star);
  // Without a lower bound the range starts at 1: "*..4" gives {1, 4} and "*.." gives {1, none}.
  if (in.accept(TokenKind::DotDot)) return RelRange{1, optional_hop_count(in)};
  in.rewind(after_star);
  // A bare star needs some token after it, which is only looked at and left for the caller. "*]"
  // gives {1, none}; a star that ends the input is no range.
  if (in.peek_any()) return RelRange{1, std::nullopt};
  in.rewind(start);
  return std::nullopt;
}

}  // namespace

// labels := (prefix name)*
std::optional<std::vector<std::string>> collect_labels(TokenInput& in, TokenKind prefix,
                                                       uint64_t min) {
  std::vector<std::string> names;
  for (;;) {
    const size_t start = in.pos();
    const Token* name = nullptr;
    if (in.accept(prefix) && (name = in.accept_name())) {
      names.push_back(name->text);
      continue;
    }
    in.rewind(start);
    break;
  }
  // With min 0 this can't fail, and parse_node_pattern relies on that.
  if (names.size() < min) return std::nullopt;
  return names;
}

// expression_list := expression ("," expression)*
std::optional<std::vector<ExprPtr>> collect_expression_list(TokenInput& in,
                                                            const grammar::ListSetting& setting) {
  std::vector<ExprPtr> items;
  const bool ok = collect_separated(in, setting, [&] {
    ExprPtr e = parse_expression(in);
    if (!e) return false;
    // An item is kept only once it has parsed whole, so items holds exactly what collect_separated
    // counted.
    items.push_back(std::move(e));
    return true;
  });
  if (!ok) return std::nullopt;
  return items;
}

// property_entries := (name ":" expression ("," name ":" expression)* ","?)?
std::optional<PropertyMap> parse_property_map_entries(TokenInput& in) {
  std::vector<PropertyEntry> entries;
  std::unordered_map<std::string, size_t> index;  // a key's first entry
  const bool ok = collect_separated(in, grammar::kPropertyEntries, [&] {
    const Token* key = in.accept_name();
    if (!key || !in.accept(TokenKind::Colon)) return false;
    ExprPtr value = parse_expression(in);
    if (!value) return false;
    // The size is passed before anything is appended, so it is the slot a new key is about to get.
    // For "a: 1, b: 2, a: 3" the second a finds slot 0 and replaces its value there, leaving a: 3,
    // b: 2.
    const auto [it, fresh] = index.try_emplace(key->text, entries.size());
    if (fresh)
      entries.push_back(PropertyEntry{key->text, std::move(value)});
    else
      entries[it->second].value = std::move(value);
    return true;
  });
  if (!ok) return std::nullopt;
  // The index above has already merged repeated keys, which is what from_distinct needs.
  return PropertyMap::from_distinct(std::move(entries));
}

// node_pattern := "(" name? (":" name)* ("{" property_entries "}")? ")"
std::optional<NodePattern> parse_node_pattern(TokenInput& in) {
  if (!in.accept(TokenKind::LParen)) return std::nullopt;
  NodePattern node;
  if (const Token* variable = in.accept_name()) node.variable = variable->text;
  // Dereferenced unchecked because a minimum of 0 always yields a list, perhaps an empty one.
  node.labels = *collect_labels(in, TokenKind::Colon, 0);
  node.properties = optional_property_map(in);
  if (!in.accept(TokenKind::RParen)) return std::nullopt;
  return node;
}

// relationship := "<-" "-"
//               | "-" ("->" | "-")
//               | ("<-" | "-") "[" name? rel_type? range? ("{" property_entries "}")? "]" ("->" |
//               "-")
//
// In the bracketed form the opening "<-" and the closing "-" together mean
// incoming; exactly one of them means undirected.
std::optional<RelationshipPattern> parse_relationship_pattern(TokenInput& in) {
  const size_t start = in.pos();
  // "<-" "-": incoming, nothing else written.
  if (in.accept(TokenKind::LArrow) && in.accept(TokenKind::Minus)) {
    RelationshipPattern r;
    r.is_incoming = true;
    return r;
  }
  // For "<-[" the test above has already used up "<-", so the other forms must start again from
  // here.
  in.rewind(start);
  // "-" then "->" (outgoing) or "-" (undirected).
  if (in.accept(TokenKind::Minus)) {
    const size_t after_minus = in.pos();
    // Neither flag is set, which stands for outgoing.
    if (in.accept(TokenKind::Arrow)) return RelationshipPattern{};
    in.rewind(after_minus);
    if (in.accept(TokenKind::Minus)) {
      RelationshipPattern r;
      r.is_undirected = true;
      return r;
    }
  }
  // "-[" has used its "-" by now, and the bracketed form reads it again.
  in.rewind(start);
  // The bracketed form: opening, "[" body "]", closing.
  bool opening;
  if (in.accept(TokenKind::LArrow)) {
    opening = true;
  } else if (in.accept(TokenKind::Minus)) {
    opening = false;
  } else {
    return std::nullopt;
  }
  if (!in.accept(TokenKind::LBrack)) return std::nullopt;
  RelationshipPattern r;
  if (const Token* variable = in.accept_name()) r.variable = variable->text;
  // The parts are optional but their order is fixed: in "[*2 :A]" the type is not found before the
  // range, and ":" then fails the test for "]".
  r.rel_type = relationship_types(in);
  r.range = relationship_range(in);
  r.properties = optional_property_map(in);
  if (!in.accept(TokenKind::RBrack)) return std::nullopt;
  bool closing;
  if (in.accept(TokenKind::Arrow)) {
    closing = false;
  } else if (in.accept(TokenKind::Minus)) {
    closing = true;
  } else {
    return std::nullopt;
  }
  // Traced by form: "<-[]-" is true, true and so incoming; "-[]->" is false, false and sets
  // neither flag; "-[]-" and "<-[]->" differ and are undirected.
  r.is_incoming = opening && closing;
  r.is_undirected = opening != closing;
  return r;
}

// relationship_step := relationship node_pattern
std::optional<RelationshipStep> parse_relationship_step(TokenInput& in) {
  const size_t start = in.pos();
  auto relationship = parse_relationship_pattern(in);
  if (relationship) {
    if (auto node = parse_node_pattern(in))
      return RelationshipStep{std::move(*relationship), std::move(*node)};
  }
  // A relationship without its node is given back whole, so after "(a)-->" with no node following,
  // the arrow stays unread.
  in.rewind(start);
  return std::nullopt;
}

// relationship_steps := relationship_step*
std::vector<RelationshipStep> collect_relationship_steps(TokenInput& in) {
  // A failing step restores its own start, so the input ends up just after the last complete step;
  // no steps at all is a valid result.
  std::vector<RelationshipStep> steps;
  while (auto step = parse_relationship_step(in)) steps.push_back(std::move(*step));
  return steps;
}

// pattern := (name "=")? node_pattern relationship_step*
std::optional<Pattern> parse_pattern(TokenInput& in) {
  Pattern p;
  const size_t start = in.pos();
  // A leading name counts only when "=" follows. Otherwise it is given back, and the node pattern
  // fails on it because it must start with "(".
  if (const Token* name = in.accept_name()) {
    if (in.accept(TokenKind::Eq))
      p.path_variable = name->text;
    else
      in.rewind(start);
  }
  auto node = parse_node_pattern(in);
  if (!node) return std::nullopt;
  p.node = std::move(*node);
  p.rels = collect_relationship_steps(in);
  return p;
}

}  // namespace dadavid::cypher
