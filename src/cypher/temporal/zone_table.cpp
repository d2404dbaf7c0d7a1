// Lookups over the generated zone table: a binary search over the sorted
// names, then one over the zone's spans. Nothing is allocated.
#include "cypher/temporal/zone_table.h"

#include <algorithm>
#include <array>
#include <limits>

namespace dadavid::cypher::temporal {

namespace {

using namespace zone_data;

// Wider than any offset of the database (the largest is under 16 hours), so
// a window of this size around a wall clock holds every span that can
// contain it.
constexpr int64_t kOffsetBound = 30 * 3600;

// A zone's spans seen as one array: its own spans, then its shared tail.
class Spans {
 public:
  explicit Spans(uint16_t zone) : layout_(kZoneLayouts[zone]) {}
  size_t size() const { return layout_.own_count + layout_.tail_count; }
  size_t at(size_t i) const {
    return i < layout_.own_count ? layout_.own_first + i
                                 : layout_.tail_first + (i - layout_.own_count);
  }
  int64_t start(size_t i) const { return kSpanStarts[at(i)]; }
  int64_t offset(size_t i) const { return kSpanOffsets[at(i)]; }
  // The last span that starts at or before `utc` (span 0 starts at the
  // beginning of time).
  size_t containing(int64_t utc) const {
    size_t lo = 0, hi = size();  // start(lo) <= utc, answer in [lo, hi)
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      if (start(mid) <= utc)
        lo = mid;
      else
        hi = mid;
    }
    return lo;
  }

 private:
  const ZoneLayout& layout_;
};

// Names by hash: an open-addressing table of indexes into kZoneNames, built
// once on first use and only read afterwards.
class NameIndex {
 public:
  NameIndex() {
    slots_.fill(kEmpty);
    for (uint16_t i = 0; i < kZoneNameCount; ++i) {
      size_t s = hash(kZoneNames[i].name) & kMask;
      while (slots_[s] != kEmpty) s = (s + 1) & kMask;
      slots_[s] = i;
    }
  }
  const ZoneName* find(std::string_view name) const {
    for (size_t s = hash(name) & kMask; slots_[s] != kEmpty; s = (s + 1) & kMask)
      if (kZoneNames[slots_[s]].name == name) return &kZoneNames[slots_[s]];
    return nullptr;
  }

 private:
  static constexpr size_t kSlots = 2048;  // well over three times the names
  static constexpr size_t kMask = kSlots - 1;
  static constexpr uint16_t kEmpty = 0xFFFF;
  static uint64_t hash(std::string_view s) {  // FNV-1a
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  std::array<uint16_t, kSlots> slots_;
};

}  // namespace

std::optional<ZoneRef> find_zone(std::string_view name) {
  static const NameIndex index;
  const ZoneName* z = index.find(name);
  if (z == nullptr) return std::nullopt;
  return ZoneRef{z->zone, z->name};
}

std::optional<int64_t> zone_offset_at_wall(uint16_t zone, int64_t wall) {
  Spans spans(zone);
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  size_t i = spans.containing(wall > kMin + kOffsetBound ? wall - kOffsetBound : kMin);
  for (; i < spans.size(); ++i) {
    int64_t start = spans.start(i);
    if (i > 0 && start - kOffsetBound > wall) break;
    int64_t off = spans.offset(i);
    // Span i holds the wall clocks [start + off, next start + off).
    bool after_start = i == 0 || start + off <= wall;
    bool before_end = i + 1 == spans.size() || wall < spans.start(i + 1) + off;
    if (after_start && before_end) return off;
  }
  return std::nullopt;
}

int64_t zone_offset_at_instant(uint16_t zone, int64_t utc) {
  Spans spans(zone);
  return spans.offset(spans.containing(utc));
}

std::string_view tzdata_version() {
  return kTzdataVersion;
}
size_t zone_name_count() {
  return kZoneNameCount;
}
std::string_view zone_name_at(size_t i) {
  return kZoneNames[i].name;
}

}  // namespace dadavid::cypher::temporal
