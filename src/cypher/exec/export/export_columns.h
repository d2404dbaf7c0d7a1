// The property columns of an export file, as the first pass over its
// records gathers them: every key, and what kinds of value it holds, so
// that a CSV header can type a column whose values are all temporal values
// of one kind (io/csv_types.h) and other tools read them as dates and
// times.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "io/parquet/temporal_values.h"

namespace dadavid::cypher {

// The kinds of value seen under one key, as bits: one per temporal kind
// whose values read back from their text, one for anything else but null.
class KeyKinds {
 public:
  void add(const KeyKinds& o) { bits_ |= o.bits_; }
  void add_other() { bits_ |= kOther; }
  void add_temporal(std::string_view kind);
  // Whether another value can still change what the column is: once it
  // holds other values or several kinds, it is text whatever comes.
  bool settled() const;
  // The temporal kind of every non-null value, or empty.
  std::string_view temporal_kind() const;

 private:
  static constexpr uint8_t kOther = 1 << parquet::kTemporalKinds.size();
  uint8_t bits_ = 0;
};

using ExportKeys = std::map<std::string, KeyKinds>;

// One stored property value (its MessagePack bytes) into `kinds`: null adds
// nothing, a temporal value that reads back from its text its kind, any
// other value "other".
void add_value_kind(std::string_view value_bytes, const parquet::TemporalValues& temporal,
                    KeyKinds& kinds);

}  // namespace dadavid::cypher
