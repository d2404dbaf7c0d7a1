// The item rules run directly on a token input: what each list reads and,
// as importantly, where it leaves the input when a separator or keyword is
// not followed by a whole item.
#include <gtest/gtest.h>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/item_parser.h"
#include "cypher/parser/lexer.h"

namespace dadavid::cypher {
namespace {

// The rule's result rendered by `show`, then "@" and the index of the first
// token left over ("@end" when none is); "fail" when the rule fails.
template <class Rule, class Show>
std::string run(std::string_view text, Rule rule, Show show) {
  auto tokens = lex_tokens(text);
  // This differs from "fail", so a text that does not lex cannot pass for one the rule refused.
  if (!tokens.ok()) return "lex error";
  TokenInput in(text, tokens.value());
  // The rule works on `in` itself, so the position read afterwards shows how much it consumed. A
  // failing rule reports no position.
  auto out = rule(in);
  if (!out) return "fail";
  // The position counts tokens, not bytes: in "n.a = 1," the comma is token 5.
  return show(*out) + (in.at_end() ? " @end" : " @" + std::to_string(in.pos()));
}

// An empty list gives an empty string, which is why a merge rule that reads nothing shows as "
// @end" or " @0".
template <class T, class F>
std::string joined(const std::vector<T>& items, F&& one) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : "; ") + one(item);
  return out;
}

std::string return_items(std::string_view text) {
  return run(text, parse_return_items, [](const std::vector<ReturnItem>& items) {
    return joined(items, [](const ReturnItem& r) {
      return debug_text(r.expr) + (r.alias ? " AS " + *r.alias : "");
    });
  });
}

// The direction is a plain flag, so a written ASC and the default look alike here. The leftover
// position tells whether the word was consumed.
std::string sort_items(std::string_view text) {
  return run(text, parse_sort_items, [](const std::vector<SortItem>& items) {
    return joined(items, [](const SortItem& s) {
      return debug_text(s.expr) + (s.ascending ? " asc" : " desc");
    });
  });
}

std::string set_items(std::string_view text) {
  return run(text, parse_set_items, [](const std::vector<SetItem>& items) {
    return joined(items, [](const SetItem& s) {
      if (const auto* p = std::get_if<SetItem::Property>(&s.item))
        return p->variable + "." + p->property + "=" + debug_text(p->expr);
      // std::get throws if the variant holds another alternative, so a new kind of item needs its
      // own branch before this line.
      const auto& l = std::get<SetItem::Labels>(s.item);
      std::string out = l.variable;
      for (const auto& label : l.labels) out += ":" + label;
      return out;
    });
  });
}

// The rule yields groups, one for each written item, and flattening splits "n:A:B" into two
// removals. Flattening does not touch the input, so the reported position is still the parser's.
std::string remove_items(std::string_view text) {
  return run(
      text,
      [](TokenInput& in) -> std::optional<std::vector<RemoveItem>> {
        auto groups = parse_remove_item_groups(in);
        if (!groups) return std::nullopt;
        return flatten_remove_items(std::move(*groups));
      },
      [](const std::vector<RemoveItem>& items) {
        return joined(items, [](const RemoveItem& r) {
          if (const auto* p = std::get_if<RemoveItem::Property>(&r.item))
            return p->variable + "." + p->property;
          const auto& l = std::get<RemoveItem::Label>(r.item);
          return l.variable + ":" + l.label;
        });
      });
}

// The lambda gives the result the optional form that run() checks. Finding no whole action is a
// success with an empty list, not a failure.
std::string merge_actions(std::string_view text) {
  return run(
      text,
      [](TokenInput& in) -> std::optional<std::vector<MergeAction>> {
        return parse_merge_actions(in);
      },
      [](const std::vector<MergeAction>& actions) {
        return joined(actions, [](const MergeAction& a) {
          // Only the number of SET items is shown, as their content is covered by the SET tests.
          return std::string(a.on_create ? "create" : "match") + " x" +
                 std::to_string(a.items.size());
        });
      });
}

std::string keyword_patterns(std::string_view text) {
  return run(text, parse_keyword_pattern_list, [](const std::vector<Pattern>& ps) {
    return joined(ps, [](const Pattern& p) { return debug_text(p); });
  });
}

std::string comma_patterns(std::string_view text) {
  return run(text, parse_pattern_list, [](const std::vector<Pattern>& ps) {
    return joined(ps, [](const Pattern& p) { return debug_text(p); });
  });
}

// A comma or AS is given back when nothing usable follows: "n, m," stops at token 3, its last
// comma. The star counts only as the first item and takes no alias, so "n, *" ends at token 1.
TEST(ItemRules, ReturnItems) {
  EXPECT_EQ(return_items("*"), "__star__() @end");
  EXPECT_EQ(return_items("*, n.name"), "__star__(); n.name @end");
  EXPECT_EQ(return_items("n, *"), "n @1");
  EXPECT_EQ(return_items("* AS x"), "__star__() @1");
  EXPECT_EQ(return_items("*,"), "__star__() @1");
  EXPECT_EQ(return_items("n AS"), "n @1");
  EXPECT_EQ(return_items("n AS 5"), "n @1");
  EXPECT_EQ(return_items("n, m,"), "n; m @3");
  EXPECT_EQ(return_items("n.name as Name"), "n.name AS Name @end");
  EXPECT_EQ(return_items(", n"), "fail");
  EXPECT_EQ(return_items(""), "fail");
}

// One direction word is read for each item. In "a ASC DESC" the second word stays behind as token
// 2.
TEST(ItemRules, SortItems) {
  EXPECT_EQ(sort_items("a DESC, b"), "a desc; b asc @end");
  EXPECT_EQ(sort_items("a asc"), "a asc @end");
  EXPECT_EQ(sort_items("a Descending"), "a desc @end");
  EXPECT_EQ(sort_items("a ASCENDING"), "a asc @end");
  EXPECT_EQ(sort_items("a ASC DESC"), "a asc @2");
  EXPECT_EQ(sort_items("a,"), "a asc @1");
}

// A bad later item only ends the list before its comma, but a bad first item fails the rule.
TEST(ItemRules, SetItems) {
  EXPECT_EQ(set_items("n.age = 30"), "n.age=30 @end");
  EXPECT_EQ(set_items("n:Person:Admin"), "n:Person:Admin @end");
  EXPECT_EQ(set_items("n.a = 1, n:L:M, n.b = n.a"), "n.a=1; n:L:M; n.b=n.a @end");
  EXPECT_EQ(set_items("n.a = 1,"), "n.a=1 @5");
  // These all fail on the first item: a target must be one property of a plain variable with "=",
  // or a variable with at least one label.
  for (const char* text : {"n", "n.a.b = 1", "n = {a: 1}", "n += {a: 1}", "n:", "'n'.a = 1"})
    EXPECT_EQ(set_items(text), "fail") << text;
}

// "n.a.b" succeeds here and stops at token 3, because "n.a" is already a whole removal. The SET
// rule fails on the same start, since it still needs "=" after the property.
TEST(ItemRules, RemoveItems) {
  EXPECT_EQ(remove_items("n:A:B, m.age"), "n:A; n:B; m.age @end");
  EXPECT_EQ(remove_items("n:A, n:A"), "n:A; n:A @end");
  EXPECT_EQ(remove_items("n:A,"), "n:A @3");
  EXPECT_EQ(remove_items("n:A:"), "n:A @3");
  EXPECT_EQ(remove_items("n:A|B"), "n:A @3");
  EXPECT_EQ(remove_items("n.a.b"), "n.a @3");
  // Keywords are ordinary identifiers to the lexer, so they are accepted as label and property
  // names.
  EXPECT_EQ(remove_items("n:Match, n.return"), "n:Match; n.return @end");
  for (const char* text : {"n", "n:", "n.", ", n:A", "$n.a"})
    EXPECT_EQ(remove_items(text), "fail") << text;
}

// An action is taken whole or not at all. The last ON CREATE SET in the third text has no items,
// so the input goes back to its ON, token 8, and not just to the missing item.
TEST(ItemRules, MergeActions) {
  EXPECT_EQ(merge_actions(""), " @end");
  EXPECT_EQ(merge_actions("ON CREATE SET n.a = 1, n.b = 2 ON MATCH SET n.c = 3"),
            "create x2; match x1 @end");
  EXPECT_EQ(merge_actions("ON CREATE n.a = 1"), " @0");
  EXPECT_EQ(merge_actions("ON MATCH SET n.a = 1 ON CREATE SET"), "match x1 @8");
  EXPECT_EQ(merge_actions("ON DELETE SET n.a = 1"), " @0");
}

// The two lists separate differently: one needs commas, the other a MATCH before each pattern. So
// "MATCH (a), (b)" leaves the comma, token 4, and a trailing MATCH without a pattern is given
// back.
TEST(ItemRules, PatternLists) {
  EXPECT_EQ(comma_patterns("(a), (b)"), "(a); (b) @end");
  EXPECT_EQ(comma_patterns("(a),"), "(a) @3");
  EXPECT_EQ(comma_patterns(", (a)"), "fail");
  EXPECT_EQ(comma_patterns("p (a)"), "fail");
  EXPECT_EQ(comma_patterns("(:Person:Admin {name: 'x'})"), "(:Person:Admin {name: \"x\"}) @end");
  EXPECT_EQ(comma_patterns("(a {name: 'x'}"), "fail");
  EXPECT_EQ(keyword_patterns("MATCH (a) MATCH (b)"), "(a); (b) @end");
  EXPECT_EQ(keyword_patterns("match (a)"), "(a) @end");
  EXPECT_EQ(keyword_patterns("MATCH (a), (b)"), "(a) @4");
  EXPECT_EQ(keyword_patterns("MATCH (a) MATCH"), "(a) @4");
  EXPECT_EQ(keyword_patterns("(a)"), "fail");
}

}  // namespace
}  // namespace dadavid::cypher
