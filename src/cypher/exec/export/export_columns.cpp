// The kinds of value under each key of an export file (see export_columns.h).
#include "cypher/exec/export/export_columns.h"

#include <bit>

#include "core/store/records.h"
#include "io/parquet/temporal_json.h"

namespace dadavid::cypher {

namespace {

using parquet::kTemporalKinds;

// The MessagePack heads of a map: fixmap, map 16, map 32.
bool is_map_head(unsigned char b) {
  return (b & 0xf0) == 0x80 || b == 0xde || b == 0xdf;
}

constexpr unsigned char kNil = 0xc0;

}  // namespace

void KeyKinds::add_temporal(std::string_view kind) {
  // Bit k stands for kTemporalKinds[k], the index that temporal_kind() turns back into a name; a
  // name not in the list sets no bit.
  for (size_t k = 0; k < kTemporalKinds.size(); ++k)
    if (kTemporalKinds[k] == kind) bits_ |= static_cast<uint8_t>(1u << k);
}

bool KeyKinds::settled() const {
  return (bits_ & kOther) != 0 || std::popcount(bits_) > 1;
}

std::string_view KeyKinds::temporal_kind() const {
  if (bits_ == 0 || settled()) return {};
  // settled() has ruled out kOther and a second kind, so exactly one bit is left and its position
  // is the kind: bits 0b100 give index 2.
  return kTemporalKinds[std::countr_zero(bits_)];
}

void add_value_kind(std::string_view value_bytes, const parquet::TemporalValues& temporal,
                    KeyKinds& kinds) {
  if (value_bytes.empty()) return;
  auto head = static_cast<unsigned char>(value_bytes.front());
  if (head == kNil) return;
  if (!is_map_head(head)) return kinds.add_other();
  auto v = core::decode_props(value_bytes);
  // Undecodable bytes count as another value instead of failing here, so the column falls back to
  // text.
  if (!v.ok()) return kinds.add_other();
  std::string_view kind = parquet::temporal_kind(v.value());
  if (kind.empty() || !parquet::reads_back_from_text(v.value(), temporal)) return kinds.add_other();
  kinds.add_temporal(kind);
}

}  // namespace dadavid::cypher
