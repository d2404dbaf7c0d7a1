// The item records that clauses and statements hold: MATCH patterns,
// RETURN and WITH items, sort items, SET and REMOVE items and MERGE with
// its actions, with deep copy and equality.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_pattern.h"

namespace dadavid::cypher {

// One comma-separated pattern of a MATCH or OPTIONAL MATCH.
struct MatchClause {
  Pattern pattern;
};

// `source_text` is recorded only when no alias is written; the executor
// names the column by the alias, else the source text, else a rendering.
struct ReturnItem {
  ExprPtr expr;
  std::optional<std::string> alias;
  std::optional<std::string> source_text;
};

struct SortItem {
  ExprPtr expr;
  bool ascending = true;
};

struct OrderBy {
  std::vector<SortItem> items;
};

struct SetItem {
  // n:A:B, labels in written order.
  struct Labels {
    std::string variable;
    std::vector<std::string> labels;
  };
  // n.p = e
  struct Property {
    std::string variable;
    std::string property;
    ExprPtr expr;
  };
  std::variant<Labels, Property> item;
};

struct RemoveItem {
  // One item per label: REMOVE n:A:B gives two.
  struct Label {
    std::string variable;
    std::string label;
    friend bool operator==(const Label&, const Label&) = default;
  };
  struct Property {
    std::string variable;
    std::string property;
    friend bool operator==(const Property&, const Property&) = default;
  };
  std::variant<Label, Property> item;
  friend bool operator==(const RemoveItem&, const RemoveItem&) = default;
};

// The items of every ON CREATE SET and ON MATCH SET action, concatenated in
// written order.
struct MergeStatement {
  Pattern pattern;
  std::vector<SetItem> on_create_set;
  std::vector<SetItem> on_match_set;
};

MatchClause clone(const MatchClause& m);
ReturnItem clone(const ReturnItem& r);
SortItem clone(const SortItem& s);
OrderBy clone(const OrderBy& o);
SetItem clone(const SetItem& s);
MergeStatement clone(const MergeStatement& m);
std::vector<ReturnItem> clone(const std::vector<ReturnItem>& items);
std::vector<SortItem> clone(const std::vector<SortItem>& items);
std::vector<SetItem> clone(const std::vector<SetItem>& items);

bool operator==(const MatchClause& a, const MatchClause& b);
bool operator==(const ReturnItem& a, const ReturnItem& b);
bool operator==(const SortItem& a, const SortItem& b);
bool operator==(const OrderBy& a, const OrderBy& b);
bool operator==(const SetItem& a, const SetItem& b);
bool operator==(const MergeStatement& a, const MergeStatement& b);

}  // namespace dadavid::cypher
