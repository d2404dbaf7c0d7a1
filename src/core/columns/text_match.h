// Testing one property of many nodes against a text predicate straight on
// the property columns: each distinct text is tested once, by its
// dictionary code, and no value is copied out of the columns. This is the
// shape of CONTAINS, STARTS WITH and ENDS WITH filters over a label scan.
//
// A node passes when its property holds a text the test accepts; a missing
// property, a null and any value that is no text never pass. The test is
// any callable taking a std::string_view and answering a bool; it runs once
// per distinct text at most, inlined into the loop over the rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/columns/column_reads.h"
#include "core/columns/property_columns.h"
#include "core/columns/property_columns_cache.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/store/storage.h"

namespace dadavid::core {

// A test for callers that keep it behind one type.
using TextTest = std::function<bool(std::string_view)>;

// The row of each id, in order; the first id without one fails with
// NodeNotFound.
CoreResult<std::vector<uint32_t>> rows_of_ids(const PropertyColumns& set,
                                              const std::vector<uint64_t>& ids);

// One byte per id, 1 when the id's property `name` is a text that `accepts`
// takes. Every id must have a row (see `rows_of_ids`).
template <class Accepts>
CoreResult<std::vector<uint8_t>> match_texts_in_columns(const PropertyColumns& set,
                                                        const std::vector<uint64_t>& ids,
                                                        std::string_view name,
                                                        const Accepts& accepts) {
  const std::vector<uint32_t> rows = DADAVID_TRY(rows_of_ids(set, ids));
  std::vector<uint8_t> out(ids.size(), 0);
  const PropertyColumn* column = set.find_column(name);
  const auto* str = column ? std::get_if<StrColumn>(column) : nullptr;
  if (str && str->dictionary.size() > 4 * rows.size() + 64) {
    // Few rows of a large dictionary: a table of verdicts would cost more
    // than testing each row's text.
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint32_t code = str->codes[rows[i]];
      out[i] = code != StrColumn::kAbsent && accepts(std::string_view(str->dictionary[code]));
    }
  } else if (str) {
    // 0 untested, 1 passes, 2 fails; a code's text is tested at its first use.
    std::vector<uint8_t> verdict(str->dictionary.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint32_t code = str->codes[rows[i]];
      if (code == StrColumn::kAbsent) continue;
      uint8_t& v = verdict[code];
      if (v == 0) v = accepts(std::string_view(str->dictionary[code])) ? 1 : 2;
      out[i] = v == 1;
    }
  } else if (const auto* mixed = column ? std::get_if<MixedColumn>(column) : nullptr) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& cell = mixed->cells[rows[i]];
      out[i] = cell && cell->is_string() && accepts(cell->as_string());
    }
  }
  return out;
}

// The ids of the rows whose property `name` is a text that `accepts` takes,
// ascending. Rows of nodes deleted since the build may be among them.
template <class Accepts>
std::vector<uint64_t> ids_with_matching_text(const PropertyColumns& set, std::string_view name,
                                             const Accepts& accepts) {
  std::vector<uint64_t> ids;
  const PropertyColumn* column = set.find_column(name);
  if (const auto* str = column ? std::get_if<StrColumn>(column) : nullptr) {
    std::vector<uint8_t> passes(str->dictionary.size());
    for (size_t c = 0; c < passes.size(); ++c)
      passes[c] = accepts(std::string_view(str->dictionary[c]));
    for (size_t r = 0; r < str->codes.size(); ++r) {
      const uint32_t code = str->codes[r];
      if (code != StrColumn::kAbsent && passes[code]) ids.push_back(set.row_ids[r]);
    }
  } else if (const auto* mixed = column ? std::get_if<MixedColumn>(column) : nullptr) {
    for (size_t r = 0; r < mixed->cells.size(); ++r) {
      const auto& cell = mixed->cells[r];
      if (cell && cell->is_string() && accepts(cell->as_string())) ids.push_back(set.row_ids[r]);
    }
  }
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return ids;
}

// The same on a node cache's columns, read as a gather of property `name`
// of `ids` reads them (from the records under the direct-read policy, else
// through the cache, brought up to date first).
template <class Accepts>
CoreResult<std::vector<uint8_t>> match_node_texts(const GraphStorage& s,
                                                  PropertyColumnsCache& node_cache,
                                                  const std::vector<uint64_t>& ids,
                                                  std::string_view name, const Accepts& accepts) {
  return with_gather_columns(s, node_cache, ids, name, [&](const PropertyColumns& set) {
    return match_texts_in_columns(set, ids, name, accepts);
  });
}

template <class Accepts>
CoreResult<std::vector<uint8_t>> match_node_texts(const GraphHandle& h,
                                                  const std::vector<uint64_t>& ids,
                                                  std::string_view name, const Accepts& accepts) {
  return match_node_texts(*h.storage, *h.node_columns, ids, name, accepts);
}

}  // namespace dadavid::core
