// Copy and equality of the item records.
#include "cypher/parser/ast_items.h"

namespace dadavid::cypher {
namespace {

// The call to clone picks the overload for the element type, and the copies keep the order of the
// items.
template <class T>
std::vector<T> clone_all(const std::vector<T>& items) {
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(clone(i));
  return out;
}

}  // namespace

MatchClause clone(const MatchClause& m) {
  return MatchClause{clone(m.pattern)};
}

ReturnItem clone(const ReturnItem& r) {
  return ReturnItem{clone_expr(r.expr), r.alias, r.source_text};
}

SortItem clone(const SortItem& s) {
  return SortItem{clone_expr(s.expr), s.ascending};
}

OrderBy clone(const OrderBy& o) {
  return OrderBy{clone(o.items)};
}

// A Property owns an expression and is rebuilt around a cloned one; Labels, the only other
// alternative, holds just strings and is copied as it is.
SetItem clone(const SetItem& s) {
  if (const auto* p = std::get_if<SetItem::Property>(&s.item))
    return SetItem{SetItem::Property{p->variable, p->property, clone_expr(p->expr)}};
  return SetItem{std::get<SetItem::Labels>(s.item)};
}

// Both action lists go through the SetItem vector overload, so their order is kept and an empty
// list stays empty.
MergeStatement clone(const MergeStatement& m) {
  return MergeStatement{clone(m.pattern), clone(m.on_create_set), clone(m.on_match_set)};
}

std::vector<ReturnItem> clone(const std::vector<ReturnItem>& items) {
  return clone_all(items);
}
std::vector<SortItem> clone(const std::vector<SortItem>& items) {
  return clone_all(items);
}
std::vector<SetItem> clone(const std::vector<SetItem>& items) {
  return clone_all(items);
}

bool operator==(const MatchClause& a, const MatchClause& b) {
  return a.pattern == b.pattern;
}

// The recorded source text counts, so two items with equal expressions but different source texts
// are unequal.
bool operator==(const ReturnItem& a, const ReturnItem& b) {
  return same_expr(a.expr, b.expr) && a.alias == b.alias && a.source_text == b.source_text;
}

bool operator==(const SortItem& a, const SortItem& b) {
  return same_expr(a.expr, b.expr) && a.ascending == b.ascending;
}

// Sort items compare position by position, so the same items in another order are not equal.
bool operator==(const OrderBy& a, const OrderBy& b) {
  return a.items == b.items;
}

bool operator==(const SetItem& a, const SetItem& b) {
  // Once both sides are known to hold the same alternative, the std::get calls below cannot throw.
  if (a.item.index() != b.item.index()) return false;
  if (const auto* x = std::get_if<SetItem::Property>(&a.item)) {
    const auto& y = std::get<SetItem::Property>(b.item);
    return x->variable == y.variable && x->property == y.property && same_expr(x->expr, y.expr);
  }
  const auto& x = std::get<SetItem::Labels>(a.item);
  const auto& y = std::get<SetItem::Labels>(b.item);
  // Labels compare in written order: n:A:B and n:B:A differ.
  return x.variable == y.variable && x.labels == y.labels;
}

bool operator==(const MergeStatement& a, const MergeStatement& b) {
  return a.pattern == b.pattern && a.on_create_set == b.on_create_set &&
         a.on_match_set == b.on_match_set;
}

}  // namespace dadavid::cypher
