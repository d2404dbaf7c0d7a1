// Testing one property of many nodes against a text predicate straight on
// the property columns: each distinct text is tested once, by its
// dictionary code, and no value is copied out of the columns. This is the
// shape of CONTAINS, STARTS WITH and ENDS WITH filters over a label scan.
//
// A node passes when its property holds a text the test accepts; a missing
// property, a null and any value that is no text never pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/columns/property_columns.h"
#include "core/columns/property_columns_cache.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/store/storage.h"

namespace dadavid::core {

using TextTest = std::function<bool(std::string_view)>;

// One byte per id, 1 when the id's property `name` is a text that `accepts`
// takes. Every id must have a row: the first one in order without fails
// with NodeNotFound.
CoreResult<std::vector<uint8_t>> match_texts_in_columns(const PropertyColumns& set,
                                                        const std::vector<uint64_t>& ids,
                                                        std::string_view name,
                                                        const TextTest& accepts);

// The same on a node cache's columns, read as a gather of property `name`
// of `ids` reads them (from the records under the direct-read policy, else
// through the cache, brought up to date first).
CoreResult<std::vector<uint8_t>> match_node_texts(const GraphStorage& s,
                                                  PropertyColumnsCache& node_cache,
                                                  const std::vector<uint64_t>& ids,
                                                  std::string_view name, const TextTest& accepts);
CoreResult<std::vector<uint8_t>> match_node_texts(const GraphHandle& h,
                                                  const std::vector<uint64_t>& ids,
                                                  std::string_view name, const TextTest& accepts);

}  // namespace dadavid::core
