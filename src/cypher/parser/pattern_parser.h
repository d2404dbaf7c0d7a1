// The list and pattern rules shared by the expression grammar and the clause
// grammar: prefixed name lists (labels, dotted names), comma-separated lists
// of items, property-map entries, node patterns, relationship patterns and
// the steps of a path.
//
// Each rule returns its value with the input after the last token it used,
// or fails; a failed rule may leave the position anywhere and its caller
// rewinds. Failed tests stay offered for the furthest failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cypher/parser/ast_pattern.h"
#include "cypher/parser/expr_grammar.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

// list := item ("," item)*, bounded by the setting. A comma is read before
// every item but the first. An item that fails ends the list: with fewer
// than `min` items the list fails; otherwise the input goes back to before
// the failed item when a trailing comma is accepted (the comma stays used),
// else to before its comma. `item` parses and keeps one item, returning
// whether it did.
template <class Item>
bool collect_separated(TokenInput& in, const grammar::ListSetting& setting, Item&& item) {
  uint64_t count = 0;
  while (count < setting.max) {
    const size_t before_separator = in.pos();
    if (count > 0 && !in.accept(TokenKind::Comma)) {
      in.rewind(before_separator);
      break;
    }
    const size_t before_item = in.pos();
    if (item()) {
      ++count;
      continue;
    }
    if (count < setting.min) {
      in.rewind(before_separator);
      return false;
    }
    in.rewind(setting.trailing_comma ? before_item : before_separator);
    break;
  }
  return count >= setting.min;
}

// labels := (prefix name)*  with at least `min` names; a prefix without a
// name after it is not consumed.
std::optional<std::vector<std::string>> collect_labels(TokenInput& in, TokenKind prefix,
                                                       uint64_t min);

// expression ("," expression)* under the setting.
std::optional<std::vector<ExprPtr>> collect_expression_list(TokenInput& in,
                                                            const grammar::ListSetting& setting);

// The entries of a property map between braces the caller matches:
// name ":" expression, separated by commas, a trailing comma accepted. A key
// written twice keeps its first text and its last value.
std::optional<PropertyMap> parse_property_map_entries(TokenInput& in);

// node_pattern := "(" name? (":" name)* ("{" entries "}")? ")"
std::optional<NodePattern> parse_node_pattern(TokenInput& in);

// relationship := "<-" "-" | "-" ("->" | "-") | ("<-" | "-") "[" body "]" ("->" | "-")
std::optional<RelationshipPattern> parse_relationship_pattern(TokenInput& in);

// One relationship and the node it reaches; nothing (input unchanged) when
// either does not parse.
std::optional<RelationshipStep> parse_relationship_step(TokenInput& in);
// relationship_step*
std::vector<RelationshipStep> collect_relationship_steps(TokenInput& in);

// pattern := (name "=")? node_pattern relationship_step*
std::optional<Pattern> parse_pattern(TokenInput& in);

}  // namespace dadavid::cypher
