// Temporal cells as their raw numbers, for the tests of the reader.
#pragma once

#include <string>
#include <string_view>

#include "io/parquet/cell_value.h"
#include "json/value.h"

namespace dadavid::parquet::testing {

// Temporal cells as the numbers the reader hands over, so that the
// reader's tests see exactly what it decoded: {"date": days}, {"timestamp":
// [seconds, nanos], "utc": b, "zone": z}, {"time": nanos, "utc": b} (and
// "zone": z when named), {"duration": [seconds, nanos]}. The oracle writes its
// expectations in the same form. A display text reads as {"text": [kind,
// text]}, unless it starts with "bad"; no value has a cell.
class RawTemporal final : public TemporalValues {
 public:
  Result<json::Value, std::string> date(int64_t days) const override {
    return json::Value::object({{"date", static_cast<long long>(days)}});
  }
  Result<json::Value, std::string> timestamp(int64_t seconds, int64_t nanos, bool utc,
                                             std::string_view zone) const override {
    return json::Value::object({{"timestamp", pair(seconds, nanos)}, {"utc", utc}, {"zone", zone}});
  }
  Result<json::Value, std::string> time_of_day(int64_t nanos, bool utc,
                                               std::string_view zone) const override {
    json::Value v = json::Value::object({{"time", static_cast<long long>(nanos)}, {"utc", utc}});
    if (!zone.empty()) v.set("zone", zone);
    return v;
  }
  Result<json::Value, std::string> duration(int64_t seconds, int64_t nanos) const override {
    return json::Value::object({{"duration", pair(seconds, nanos)}});
  }
  Result<json::Value, std::string> from_text(std::string_view kind,
                                             std::string_view text) const override {
    if (text.starts_with("bad"))
      return err("no " + std::string(kind) + " text: " + std::string(text));
    return json::Value::object({{"text", json::Value::array({kind, text})}});
  }
  std::optional<TemporalCell> cell_of(const json::Value&) const override { return std::nullopt; }

 private:
  static json::Value pair(int64_t a, int64_t b) {
    return json::Value::array({static_cast<long long>(a), static_cast<long long>(b)});
  }
};

inline const RawTemporal& raw_temporal() {
  static const RawTemporal t;
  return t;
}

// The value of one cell, temporal cells raw.
inline json::Value cell_value(const Array& a, int64_t i) {
  CellValues cells(raw_temporal());
  return cells.arrow_cell_to_value(a, i);
}

}  // namespace dadavid::parquet::testing
