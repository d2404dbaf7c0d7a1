// The display texts of nodes and relationships, and the display form of a
// computed value, in which every node and relationship inside a list or map
// is replaced by its text before the value becomes a query result:
//   (:Person {age: 30, name: 'Ann'})   a node with labels and properties
//   [:KNOWS {since: 2020}]             a relationship (a one-element list)
// Texts read the graph through the evaluation context (the write overlay
// first) and never fail: an unreadable part is left out.
//
// Not here: the key texts and literal texts of values (value/keys.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/store/storage.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// "(" labels " " properties ")"; "()" for a node that does not exist or
// cannot be read.
std::string node_display_text(const core::GraphStorage& s, uint64_t id);
// ":TYPE {props}"; the empty text for a relationship that does not exist.
std::string edge_display_text(const core::GraphStorage& s, uint64_t id);
// Lists element by element; a node map with an integer id becomes its text,
// a relationship map a list holding its text; other maps keep their keys
// with each value replaced by its display form; scalars are unchanged.
Value display_value(const core::GraphStorage& s, const Value& v);

}  // namespace dadavid::cypher
