// Key texts and value texts.
//
// Rows are compared, grouped and de-duplicated by key texts compared byte for
// byte: two slots are the same for DISTINCT, grouping and joins exactly when
// their keys are equal. The keys follow Cypher's equality, except that null
// and NaN are each equal to themselves, element by element inside lists and
// maps: numbers key by value where that is exact (2, 2.0 and 2.00 share
// "N2"; 0.0 and -0.0 share "N0"), every other float by its float text, and
// the numbers inside lists and maps likewise ([2] and [2.0] meet, as do
// {a: 1} and {a: 1.0}). Nodes and relationships key by identity wherever
// they are, never by the properties they show, and a slot's value that
// holds a node, a relationship or a list of relationships keys as the
// element (or id list) it holds.
//
// Also here: the compact JSON text that messages print values with, the
// literal text of a value (Cypher-like, for display texts), the key of a
// whole result row and the filter of internal names for RETURN *.
//
// Not here: display texts of nodes and relationships, which read the graph
// (the evaluator's display.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/value/row.h"

namespace dadavid::cypher {

// Compact JSON: no blanks, map keys in byte order, the JSON writer's number
// and string forms.
std::string value_json_text(const Value& v);
void append_value_json_text(std::string& out, const Value& v);

// Numbers as the JSON writer writes them: integers in decimal, floats in the
// shortest round-trip digits (positional for decimal exponents -5 to 15 with
// ".0" on whole values, else d.ddde+X). Requires a number.
void append_number_text(std::string& out, const Value& number);

// "N" and the decimal integer for integers and for whole floats in
// [-2^63, 2^64) (their exact value, so zeros give "N0"), "F" and the float
// text for other floats, "J" and the compact JSON text for null, booleans
// and strings; "@n" / "@e" and the id for a node or relationship; for lists
// and maps "J" and a JSON-like text with these keys in place of their
// numbers and elements ("J[N1,@n5]", "J{\"a\":F2.5}", a path as "J@p" and
// its map).
std::string number_key(const Value& v);
void append_number_key(std::string& out, const Value& v);

// "@_" for none (a missing or unbound slot), "@n" / "@e" and the id, "@el"
// and "_" plus each id for a list of relationship ids, `number_key` for a
// value.
std::string slot_key(const Slot* slot);
void append_slot_key(std::string& out, const Slot* slot);

// The literal text: null, true, false; numbers as `append_number_text`;
// strings in single quotes with "\" and "'" escaped by a backslash; lists as
// "[a, b]"; maps as "{k: v, ...}" with raw keys, the whole entry texts sorted
// by bytes.
std::string value_literal_text(const Value& v);

// `text` with every `c` replaced by `pair`.
std::string replace_char_with_pair(std::string_view text, char c, std::string_view pair);

// A dictionary-encoded column: code c stands for dictionary[c].
struct DictColumn {
  std::vector<uint32_t> codes;
  std::vector<Value> dictionary;
};
// Merges numerically equal dictionary entries (by `number_key`) of every
// column whose dictionary mixes a float, or an integer above 2^63 - 1, with
// another number; other columns are left as they are, without building keys.
std::vector<DictColumn> dictionary_encode_values(std::vector<DictColumn> columns);

// The key of a result row: for each value a 0x01 byte and its `number_key`.
// The empty row has the empty key.
std::string values_row_key(const std::vector<Value>& row);

// None for a name generated inside the planner or executor (prefixes
// "_rel_", "_target_", "_seed_", "_path_", "_ret_agg_", "__pc_"); else a copy.
std::optional<std::string> user_visible_name(std::string_view name);

// The key texts of the slots of `names` in `row`, one per name, for grouping
// and duplicate detection. A name that the row does not hold, or holds
// unbound, makes the whole key unavailable.
class ColumnKeys {
 public:
  ColumnKeys(const std::vector<std::string>& names, const Row& row) : names_(names), row_(row) {}
  // The next name's key text; none when the names run out or the key is
  // unavailable (then `unavailable()` is true).
  std::optional<std::string> next();
  bool unavailable() const { return unavailable_; }

 private:
  const std::vector<std::string>& names_;
  const Row& row_;
  size_t pos_ = 0;
  bool unavailable_ = false;
};
// Steps a `ColumnKeys` walk (the iterator form of the key of a name list).
inline std::optional<std::string> next_column_key(ColumnKeys& keys) {
  return keys.next();
}

}  // namespace dadavid::cypher
