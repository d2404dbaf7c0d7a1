// Text predicates over a column: per dictionary code for text columns,
// per cell for mixed ones; other kinds hold no text.
#include "core/columns/text_match.h"

#include "core/columns/column_reads.h"

namespace dadavid::core {

CoreResult<std::vector<uint8_t>> match_texts_in_columns(const PropertyColumns& set,
                                                        const std::vector<uint64_t>& ids,
                                                        std::string_view name,
                                                        const TextTest& accepts) {
  std::vector<uint32_t> rows(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    auto row = set.find_row(ids[i]);
    if (!row) return err(CoreError::node_not_found(ids[i]));
    rows[i] = *row;
  }
  std::vector<uint8_t> out(ids.size(), 0);
  const PropertyColumn* column = set.find_column(name);
  const auto* str = column ? std::get_if<StrColumn>(column) : nullptr;
  if (str && str->dictionary.size() > 4 * rows.size() + 64) {
    // Few rows of a large dictionary: a table of verdicts would cost more
    // than testing each row's text.
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint32_t code = str->codes[rows[i]];
      out[i] = code != StrColumn::kAbsent && accepts(str->dictionary[code]);
    }
  } else if (str) {
    // 0 untested, 1 passes, 2 fails; a code's text is tested at its first use.
    std::vector<uint8_t> verdict(str->dictionary.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint32_t code = str->codes[rows[i]];
      if (code == StrColumn::kAbsent) continue;
      uint8_t& v = verdict[code];
      if (v == 0) v = accepts(str->dictionary[code]) ? 1 : 2;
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

CoreResult<std::vector<uint8_t>> match_node_texts(const GraphStorage& s,
                                                  PropertyColumnsCache& node_cache,
                                                  const std::vector<uint64_t>& ids,
                                                  std::string_view name, const TextTest& accepts) {
  return with_gather_columns(s, node_cache, ids, name, [&](const PropertyColumns& set) {
    return match_texts_in_columns(set, ids, name, accepts);
  });
}

CoreResult<std::vector<uint8_t>> match_node_texts(const GraphHandle& h,
                                                  const std::vector<uint64_t>& ids,
                                                  std::string_view name, const TextTest& accepts) {
  return match_node_texts(*h.storage, *h.node_columns, ids, name, accepts);
}

}  // namespace dadavid::core
