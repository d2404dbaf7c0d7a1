// The item rules that the statement forms and the clauses of a general
// query share: pattern lists, RETURN, WITH and YIELD items, sort items, SET
// items with the MERGE actions, and REMOVE items.
//
// Each rule starts at the token after the keyword its caller matched (RETURN,
// ORDER BY, SET, REMOVE, ...) and returns its value with the input after the
// last token it used, or fails; a failed rule may leave the position
// anywhere and its caller rewinds. Lists take one item or more and accept no
// comma before the first item or after the last: a comma not followed by a
// whole item is left for the caller. Failed tests stay offered.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/token_input.h"

namespace dadavid::cypher {

// pattern_list := pattern ("," pattern)*
std::optional<std::vector<Pattern>> parse_pattern_list(TokenInput& in);
// keyword_pattern := keyword pattern
std::optional<Pattern> parse_keyword_pattern(TokenInput& in, std::string_view keyword);
// keyword_pattern_list := ("MATCH" pattern)+
std::optional<std::vector<Pattern>> parse_keyword_pattern_list(TokenInput& in);

// return_items := "*" ("," return_item_list)? | return_item_list
std::optional<std::vector<ReturnItem>> parse_return_items(TokenInput& in);
// sort_items := sort_item ("," sort_item)*
std::optional<std::vector<SortItem>> parse_sort_items(TokenInput& in);
// with_items := with_item ("," with_item)*; WITH items carry no source text.
std::optional<std::vector<ReturnItem>> parse_with_items(TokenInput& in);
// yield_items := yield_item ("," yield_item)*
std::optional<std::vector<YieldItem>> parse_yield_items(TokenInput& in);
// The star item of RETURN * and WITH *.
ReturnItem make_star_item();

// set_items := set_item ("," set_item)*
std::optional<std::vector<SetItem>> parse_set_items(TokenInput& in);

// One ON CREATE SET or ON MATCH SET part of a MERGE.
struct MergeAction {
  bool on_create = false;
  std::vector<SetItem> items;
};
// merge_actions := merge_action*; never fails.
std::vector<MergeAction> parse_merge_actions(TokenInput& in);
// The items of every ON CREATE action in written order, and of every ON
// MATCH action; moved, not copied.
MergeStatement build_merge_statement(Pattern pattern, std::vector<MergeAction> actions);

// remove_items := remove_group ("," remove_group)*
std::optional<std::vector<std::vector<RemoveItem>>> parse_remove_item_groups(TokenInput& in);
std::vector<RemoveItem> flatten_remove_items(std::vector<std::vector<RemoveItem>> groups);

}  // namespace dadavid::cypher
