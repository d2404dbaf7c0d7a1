// The items of the updating clauses: SET items, the ON CREATE SET and ON
// MATCH SET actions of a MERGE, and REMOVE items.
#include "cypher/parser/expr_parser.h"
#include "cypher/parser/item_parser.h"
#include "cypher/parser/pattern_parser.h"
#include "cypher/parser/statement_grammar.h"

namespace dadavid::cypher {
namespace {

// set_item := name "." name "=" expression
//           | name (":" name)+
//
// Nothing else is a SET item: no n = map, no n += map, no n.a.b = e.
std::optional<SetItem> parse_set_item(TokenInput& in) {
  const size_t start = in.pos();
  if (const Token* variable = in.accept_name()) {
    const Token* property = nullptr;
    if (in.accept(TokenKind::Dot) && (property = in.accept_name()) && in.accept(TokenKind::Eq)) {
      if (ExprPtr e = parse_expression(in))
        return SetItem{SetItem::Property{variable->text, property->text, std::move(e)}};
    }
  }
  in.rewind(start);
  const Token* variable = in.accept_name();
  if (!variable) return std::nullopt;
  auto labels = collect_labels(in, TokenKind::Colon, 1);
  if (!labels) return std::nullopt;
  return SetItem{SetItem::Labels{variable->text, std::move(*labels)}};
}

// merge_action := "ON" ("CREATE" "SET" set_items | "MATCH" "SET" set_items)
std::optional<MergeAction> parse_merge_action(TokenInput& in) {
  if (!in.accept_keyword(grammar::kOn)) return std::nullopt;
  const size_t after_on = in.pos();
  if (in.accept_keyword(grammar::kCreate) && in.accept_keyword(grammar::kSet)) {
    if (auto items = parse_set_items(in)) return MergeAction{true, std::move(*items)};
  }
  in.rewind(after_on);
  if (in.accept_keyword(grammar::kMatch) && in.accept_keyword(grammar::kSet)) {
    if (auto items = parse_set_items(in)) return MergeAction{false, std::move(*items)};
  }
  return std::nullopt;
}

// remove_group := name "." name
//               | name ":" name (":" name)*
//
// The label form gives one item per label, each with the variable.
std::optional<std::vector<RemoveItem>> parse_remove_item_group(TokenInput& in) {
  const Token* variable = in.accept_name();
  if (!variable) return std::nullopt;
  const size_t after_variable = in.pos();
  if (in.accept(TokenKind::Dot)) {
    if (const Token* property = in.accept_name())
      return std::vector<RemoveItem>{
          RemoveItem{RemoveItem::Property{variable->text, property->text}}};
  }
  in.rewind(after_variable);
  auto labels = collect_labels(in, TokenKind::Colon, 1);
  if (!labels) return std::nullopt;
  std::vector<RemoveItem> group;
  group.reserve(labels->size());
  for (auto& label : *labels)
    group.push_back(RemoveItem{RemoveItem::Label{variable->text, std::move(label)}});
  return group;
}

}  // namespace

// set_items := set_item ("," set_item)*
std::optional<std::vector<SetItem>> parse_set_items(TokenInput& in) {
  std::vector<SetItem> items;
  const bool ok = collect_separated(in, grammar::kStatementItems, [&] {
    auto item = parse_set_item(in);
    if (!item) return false;
    items.push_back(std::move(*item));
    return true;
  });
  if (!ok) return std::nullopt;
  return items;
}

// merge_actions := merge_action*
//
// An action that does not complete ends the list before its "ON".
std::vector<MergeAction> parse_merge_actions(TokenInput& in) {
  std::vector<MergeAction> actions;
  for (;;) {
    const size_t start = in.pos();
    auto action = parse_merge_action(in);
    if (!action) {
      in.rewind(start);
      return actions;
    }
    actions.push_back(std::move(*action));
  }
}

MergeStatement build_merge_statement(Pattern pattern, std::vector<MergeAction> actions) {
  MergeStatement m{std::move(pattern), {}, {}};
  for (auto& action : actions) {
    auto& target = action.on_create ? m.on_create_set : m.on_match_set;
    for (auto& item : action.items) target.push_back(std::move(item));
  }
  return m;
}

// remove_items := remove_group ("," remove_group)*
std::optional<std::vector<std::vector<RemoveItem>>> parse_remove_item_groups(TokenInput& in) {
  std::vector<std::vector<RemoveItem>> groups;
  const bool ok = collect_separated(in, grammar::kStatementItems, [&] {
    auto group = parse_remove_item_group(in);
    if (!group) return false;
    groups.push_back(std::move(*group));
    return true;
  });
  if (!ok) return std::nullopt;
  return groups;
}

std::vector<RemoveItem> flatten_remove_items(std::vector<std::vector<RemoveItem>> groups) {
  std::vector<RemoveItem> items;
  for (auto& group : groups)
    for (auto& item : group) items.push_back(std::move(item));
  return items;
}

}  // namespace dadavid::cypher
