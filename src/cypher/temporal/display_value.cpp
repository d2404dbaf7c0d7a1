// Temporal values from their display texts (see display_value.h).
#include "cypher/temporal/display_value.h"

#include <limits>
#include <optional>

#include "cypher/temporal/constructors.h"
#include "cypher/temporal/duration_text.h"
#include "cypher/temporal/text_parse.h"
#include "cypher/temporal/zones.h"

namespace dadavid::cypher::temporal {

namespace {

bool fits_i64(i128 v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// Reads the parts of the builder's duration text one designator at a time.
class DurationText {
 public:
  explicit DurationText(std::string_view s) : s_(s) {}

  bool eat(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool done() const { return at_ == s_.size(); }

  // "<n><designator>" with n an optionally negative decimal, when it comes
  // next; the value is left at 0 otherwise.
  bool amount(char designator, i128& v) {
    size_t start = at_;
    bool negative = false;
    i128 n = 0;
    if (!number(negative, n) || !eat(designator)) {
      at_ = start;
      return false;
    }
    v = negative ? -n : n;
    return true;
  }

  // The seconds, "<n>S" or "[-]<n>.<f>S", as nanoseconds.
  bool seconds(i128& nanos) {
    size_t start = at_;
    bool negative = false;
    i128 whole = 0, fraction = 0;
    if (!number(negative, whole)) {
      at_ = start;
      return false;
    }
    if (eat('.')) {
      int digits = 0;
      for (; at_ < s_.size() && is_digit(s_[at_]) && digits < 9; ++at_, ++digits)
        fraction = fraction * 10 + (s_[at_] - '0');
      for (int padded = digits; padded < 9; ++padded) fraction *= 10;
      if (digits == 0) {
        at_ = start;
        return false;
      }
    }
    if (!eat('S')) {
      at_ = start;
      return false;
    }
    nanos = whole * kNanosPerSecond + fraction;
    if (negative) nanos = -nanos;
    return true;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // At most 20 digits: every amount the builder writes fits 64 bits, and
  // hours of 20 digits as nanoseconds (below 10^33) stay inside 128 bits.
  bool number(bool& negative, i128& n) {
    negative = eat('-');
    size_t first = at_;
    for (; at_ < s_.size() && is_digit(s_[at_]); ++at_) {
      if (at_ - first >= 20) return false;
      n = n * 10 + (s_[at_] - '0');
    }
    return at_ > first;
  }

  std::string_view s_;
  size_t at_ = 0;
};

// A duration in the form its builder writes (P1Y2M3DT4H5M6.5S, PT-0.5S,
// PT0S), read in integers; none for any other text.
std::optional<Value> builder_duration(std::string_view text) {
  DurationText t(text);
  i128 years = 0, months = 0, days = 0, hours = 0, minutes = 0, nanos = 0;
  if (!t.eat('P')) return std::nullopt;
  // The builder writes at least one amount (PT0S for nothing).
  bool any = t.amount('Y', years);
  any |= t.amount('M', months);
  any |= t.amount('D', days);
  if (t.eat('T')) {
    any |= t.amount('H', hours);
    any |= t.amount('M', minutes);
    any |= t.seconds(nanos);
  }
  if (!any || !t.done()) return std::nullopt;
  i128 total_months = years * 12 + months;
  i128 total = (hours * 3600 + minutes * 60) * kNanosPerSecond + nanos;
  i128 seconds = floor_div(total, kNanosPerSecond);
  if (!fits_i64(total_months) || !fits_i64(days) || !fits_i64(seconds)) return std::nullopt;
  return make_duration_value(static_cast<int64_t>(total_months), static_cast<int64_t>(days),
                             static_cast<int64_t>(seconds),
                             static_cast<int64_t>(total - seconds * kNanosPerSecond));
}

// A date-time whose text names both an offset and a zone: at that offset
// when the zone has it at the instant the two give (which keeps the second
// of two repeated hours), else as datetime() reads it.
Result<Value, std::string> zoned_datetime(std::string_view text) {
  auto parsed = parse_datetime_string(text);
  if (parsed.ok() && parsed->zone) {
    const std::string& zone = *parsed->zone;
    size_t open = zone.find('[');
    std::optional<int64_t> offset;
    if (open != std::string::npos && open > 0)
      offset = parse_offset(std::string_view(zone).substr(0, open));
    if (offset) {
      const DateTime& wall = parsed->value;
      ResolvedZone at = resolve_time_zone_at_instant(wall_seconds(wall) - *offset, zone);
      if (at.name && at.offset == *offset) return make_datetime_value_resolved(wall, at);
    }
  }
  return fn_datetime(Value(text));
}

}  // namespace

Result<Value, std::string> value_from_display(TemporalKind kind, std::string_view text) {
  switch (kind) {
    case TemporalKind::Date:
      return fn_date(Value(text));
    case TemporalKind::Time:
      return fn_time(Value(text));
    case TemporalKind::LocalTime:
      return fn_localtime(Value(text));
    case TemporalKind::DateTime:
      return zoned_datetime(text);
    case TemporalKind::LocalDateTime:
      return fn_localdatetime(Value(text));
    case TemporalKind::Duration:
      if (auto v = builder_duration(text)) return *std::move(v);
      return fn_duration(Value(text));
  }
  return err(std::string("unknown temporal kind"));
}

}  // namespace dadavid::cypher::temporal
