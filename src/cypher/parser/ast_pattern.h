// Graph patterns of the Cypher syntax tree: property maps, node patterns,
// relationship patterns with their ranges, relationship steps and whole path
// patterns, with deep copy and equality.
//
// Every record owns its strings, lists, maps and expressions; nothing is
// shared, and copying a record copies everything it holds. Expressions are
// the `Expr` of ast_expr.h (held by pointer here, so the two headers can
// refer to each other).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dadavid::cypher {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct PropertyEntry {
  std::string key;
  ExprPtr value;
};

// A map from property name to expression, one entry per distinct key. Its
// enumeration order is not part of the interface: no consumer may rely on
// it. A copy enumerates in the same order as its source.
class PropertyMap {
 public:
  // A key already present keeps its first text and takes the new value; the
  // old value is released. Linear in the size of the map.
  void insert(std::string key, ExprPtr value);
  // From entries whose keys are already distinct.
  static PropertyMap from_distinct(std::vector<PropertyEntry> entries);

  const Expr* find(std::string_view key) const;
  size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  std::vector<PropertyEntry>& entries() noexcept { return entries_; }
  const std::vector<PropertyEntry>& entries() const noexcept { return entries_; }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

 private:
  std::vector<PropertyEntry> entries_;
};

struct NodePattern {
  std::optional<std::string> variable;
  std::vector<std::string> labels;
  std::optional<PropertyMap> properties;  // absent when no braces are written
};

// A variable length; an absent bound was not written (a bare star is
// min 1, max absent).
struct RelRange {
  std::optional<uint32_t> min;
  std::optional<uint32_t> max;
  friend bool operator==(const RelRange&, const RelRange&) = default;
};

// Both flags false: directed from the previous node to the step's node.
// Several alternative types are one text joined by "|": "KNOWS|LIKES".
struct RelationshipPattern {
  std::optional<std::string> variable;
  std::optional<std::string> rel_type;
  bool is_incoming = false;
  bool is_undirected = false;
  std::optional<RelRange> range;
  std::optional<PropertyMap> properties;
};

// The relationship leaving the previous node of the path, then the node it
// reaches.
struct RelationshipStep {
  RelationshipPattern relationship;
  NodePattern node;
};

struct Pattern {
  NodePattern node;
  std::vector<RelationshipStep> rels;
  std::optional<std::string> path_variable;
};

PropertyMap clone(const PropertyMap& m);
NodePattern clone(const NodePattern& n);
RelationshipPattern clone(const RelationshipPattern& r);
RelationshipStep clone(const RelationshipStep& s);
Pattern clone(const Pattern& p);
std::vector<RelationshipStep> clone(const std::vector<RelationshipStep>& steps);
std::vector<Pattern> clone(const std::vector<Pattern>& patterns);

// Deep equality. Property maps compare as maps: same keys, equal values,
// whatever their enumeration order.
bool operator==(const PropertyMap& a, const PropertyMap& b);
bool operator==(const NodePattern& a, const NodePattern& b);
bool operator==(const RelationshipPattern& a, const RelationshipPattern& b);
bool operator==(const RelationshipStep& a, const RelationshipStep& b);
bool operator==(const Pattern& a, const Pattern& b);

}  // namespace dadavid::cypher
