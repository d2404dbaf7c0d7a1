// Estimates over the cached histograms of the node columns.
#include "core/columns/selectivity.h"

#include "core/columns/column_reads.h"
#include "core/columns/histogram.h"

namespace dadavid::core {

namespace {

// Runs `answer` on the property's histogram; nothing when the columns were
// never built or the property has no histogram.
template <class T, class F>
CoreResult<std::optional<T>> with_histogram(const GraphStorage& s, PropertyColumnsCache& cache,
                                            std::string_view name, F&& answer) {
  {
    // A histogram already built is read under the shared lock: planners on
    // several threads then never queue for the exclusive one.
    std::shared_lock lock(cache.current_lock());
    // Returning here, before the exclusive path below, is what keeps an estimate from starting the
    // first build.
    if (!cache.current()) return std::optional<T>{};
    // With changes pending, a cached histogram may describe an older state, so even a property
    // that has one takes the slower path. A change noted just after this check is missed, which
    // only dates the estimate.
    if (!cache.has_pending()) {
      const auto& cached = cache.current()->histograms;
      if (auto it = cached.find(name); it != cached.end()) {
        // An entry that holds nothing records that the property has no histogram, and is answered
        // without the exclusive lock. A missing entry settles nothing and falls through.
        if (!it->second) return std::optional<T>{};
        return std::optional<T>{answer(*it->second)};
      }
    }
  }
  // The block above has released the shared lock by now: `std::shared_mutex` cannot upgrade, and
  // asking for the exclusive lock while still holding the shared one would deadlock. Other threads
  // may run in between, so the histogram is looked up afresh.
  return with_current_columns_exclusive(
      s, cache, [&](PropertyColumns& set) -> CoreResult<std::optional<T>> {
        const std::optional<Histogram>& h = column_histogram(set, name);
        if (!h) return std::optional<T>{};
        return std::optional<T>{answer(*h)};
      });
}

}  // namespace

CoreResult<std::optional<std::pair<json::Value, json::Value>>> property_value_bounds(
    const GraphStorage& s, PropertyColumnsCache& node_cache, std::string_view name) {
  // The pair holds copies of both bounds, so the result stays valid once the lock is gone and the
  // histogram changes.
  return with_histogram<std::pair<json::Value, json::Value>>(
      s, node_cache, name, [](const Histogram& h) { return std::pair(h.min, h.max); });
}

CoreResult<std::optional<double>> estimate_range_selectivity(
    const GraphStorage& s, PropertyColumnsCache& node_cache, std::string_view name,
    const std::optional<json::Value>& lower, const std::optional<json::Value>& upper) {
  // Capturing by reference is sound because `with_histogram` runs the lambda before it returns.
  // Callers must tell an empty result, no estimate, from a fraction of 0.0.
  return with_histogram<double>(s, node_cache, name, [&](const Histogram& h) {
    return histogram_range_selectivity(h, lower, upper);
  });
}

CoreResult<std::optional<double>> estimate_eq_selectivity(const GraphStorage& s,
                                                          PropertyColumnsCache& node_cache,
                                                          std::string_view name,
                                                          const json::Value& value) {
  return with_histogram<double>(
      s, node_cache, name, [&](const Histogram& h) { return histogram_eq_selectivity(h, value); });
}

CoreResult<std::optional<std::pair<json::Value, json::Value>>> property_value_bounds(
    const GraphHandle& h, std::string_view name) {
  // Dereferencing both members selects the storage overload, so this does not call itself; neither
  // pointer may be null.
  return property_value_bounds(*h.storage, *h.node_columns, name);
}

CoreResult<std::optional<double>> estimate_range_selectivity(
    const GraphHandle& h, std::string_view name, const std::optional<json::Value>& lower,
    const std::optional<json::Value>& upper) {
  return estimate_range_selectivity(*h.storage, *h.node_columns, name, lower, upper);
}

CoreResult<std::optional<double>> estimate_eq_selectivity(const GraphHandle& h,
                                                          std::string_view name,
                                                          const json::Value& value) {
  return estimate_eq_selectivity(*h.storage, *h.node_columns, name, value);
}

}  // namespace dadavid::core
