// Property maps, and copy and equality of the pattern records.
#include "cypher/parser/ast_pattern.h"

#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher {

// Keeps the keys distinct: a repeated key replaces the value but keeps its first position, so
// inserting a: 1, b: 2, a: 3 leaves a: 3, b: 2.
void PropertyMap::insert(std::string key, ExprPtr value) {
  for (auto& e : entries_) {
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  }
  entries_.push_back(PropertyEntry{std::move(key), std::move(value)});
}

// Takes the entries as they are, with no search for repeated keys; the caller must guarantee there
// are none, as equality relies on it.
PropertyMap PropertyMap::from_distinct(std::vector<PropertyEntry> entries) {
  PropertyMap m;
  m.entries_ = std::move(entries);
  return m;
}

// Null means that the key is missing or that its entry has no value yet. The map keeps ownership
// of the result.
const Expr* PropertyMap::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.key == key) return e.value.get();
  return nullptr;
}

PropertyMap clone(const PropertyMap& m) {
  std::vector<PropertyEntry> entries;
  entries.reserve(m.size());
  for (const auto& e : m) entries.push_back(PropertyEntry{e.key, clone_expr(e.value)});
  return PropertyMap::from_distinct(std::move(entries));
}

namespace {
std::optional<PropertyMap> clone(const std::optional<PropertyMap>& m) {
  if (!m) return std::nullopt;
  // The qualified name selects the PropertyMap overload above rather than this one.
  return cypher::clone(*m);
}
}  // namespace

NodePattern clone(const NodePattern& n) {
  return NodePattern{n.variable, n.labels, clone(n.properties)};
}

RelationshipPattern clone(const RelationshipPattern& r) {
  return RelationshipPattern{r.variable,      r.rel_type, r.is_incoming,
                             r.is_undirected, r.range,    clone(r.properties)};
}

RelationshipStep clone(const RelationshipStep& s) {
  return RelationshipStep{clone(s.relationship), clone(s.node)};
}

std::vector<RelationshipStep> clone(const std::vector<RelationshipStep>& steps) {
  std::vector<RelationshipStep> out;
  out.reserve(steps.size());
  for (const auto& s : steps) out.push_back(clone(s));
  return out;
}

Pattern clone(const Pattern& p) {
  return Pattern{clone(p.node), clone(p.rels), p.path_variable};
}

std::vector<Pattern> clone(const std::vector<Pattern>& patterns) {
  std::vector<Pattern> out;
  out.reserve(patterns.size());
  for (const auto& p : patterns) out.push_back(clone(p));
  return out;
}

// Order does not count: {a: 1, b: 2} equals {b: 2, a: 1}. With distinct keys, equal sizes and a
// match in b for each entry of a are enough. An entry without a value on either side makes the
// maps unequal.
bool operator==(const PropertyMap& a, const PropertyMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& e : a) {
    const Expr* other = b.find(e.key);
    if (!other || !e.value || !(*e.value == *other)) return false;
  }
  return true;
}

// An absent property map differs from an empty one, as std::optional compares presence first.
bool operator==(const NodePattern& a, const NodePattern& b) {
  return a.variable == b.variable && a.labels == b.labels && a.properties == b.properties;
}

bool operator==(const RelationshipPattern& a, const RelationshipPattern& b) {
  return a.variable == b.variable && a.rel_type == b.rel_type && a.is_incoming == b.is_incoming &&
         a.is_undirected == b.is_undirected && a.range == b.range && a.properties == b.properties;
}

bool operator==(const RelationshipStep& a, const RelationshipStep& b) {
  return a.relationship == b.relationship && a.node == b.node;
}

// Steps are compared in order, so the same path written from its other end is not equal.
bool operator==(const Pattern& a, const Pattern& b) {
  return a.node == b.node && a.rels == b.rels && a.path_variable == b.path_variable;
}

}  // namespace dadavid::cypher
