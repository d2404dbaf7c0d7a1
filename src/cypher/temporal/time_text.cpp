// Time texts, their zone suffixes, and date-time texts.
#include "cypher/temporal/text_parse.h"
#include "cypher/temporal/text_pattern.h"

namespace dadavid::cypher::temporal {

namespace {

std::optional<TimeOfDay> pattern_time(std::string_view pattern, std::string_view text) {
  PatternFields f;
  if (!match_pattern(pattern, text, f)) return std::nullopt;
  int64_t h = *f.hour, m = *f.minute, s = f.second.value_or(0);
  if (h > 23 || m > 59 || s > 60) return std::nullopt;
  int64_t nanos = f.nanos;
  if (s == 60) {  // a leap second: second 59 and one more second of fraction
    s = 59;
    nanos += kNanosPerSecond;
  }
  return TimeOfDay{h * 3600 + m * 60 + s, nanos};
}

// The offset of a zone suffix after its sign: hh:mm, hh or hhmm, at most
// 18 hours and 59 minutes. Also hh:mm:ss, the form in which offsets with
// seconds (the local mean times of zones before standard time) are
// displayed, so that such a value's text reads back.
struct SuffixOffset {
  int64_t hours, minutes, seconds;
};
std::optional<SuffixOffset> suffix_offset(std::string_view tail) {
  std::optional<int64_t> h, m, s = 0;
  if (size_t colon = tail.find(':'); colon != std::string_view::npos) {
    h = read_unsigned32(tail.substr(0, colon));
    std::string_view rest = tail.substr(colon + 1);
    if (size_t second_colon = rest.find(':'); second_colon != std::string_view::npos) {
      m = read_unsigned32(rest.substr(0, second_colon));
      s = read_unsigned32(rest.substr(second_colon + 1));
    } else {
      m = read_unsigned32(rest);
    }
  } else if (tail.size() == 2) {
    h = read_unsigned32(tail);
    m = 0;
  } else if (tail.size() == 4) {
    h = read_unsigned32(tail.substr(0, 2));
    m = read_unsigned32(tail.substr(2, 2));
  }
  if (!h || !m || !s || *h > 18 || *m > 59 || *s > 59) return std::nullopt;
  return SuffixOffset{*h, *m, *s};
}

void append_two_digits(std::string& out, int64_t v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::optional<TimeOfDay> parse_time_string(std::string_view text) {
  static constexpr std::string_view kForms[] = {"%H:%M:%S%.f", "%H:%M:%S", "%H:%M",
                                                "%H%M%S%.f",   "%H%M%S",   "%H%M"};
  for (std::string_view form : kForms)
    if (auto t = pattern_time(form, text)) return t;
  if (text.size() == 2) {
    if (auto h = read_unsigned32(text); h && *h <= 23) return TimeOfDay{*h * 3600, 0};
  }
  return std::nullopt;
}

ZoneSplit split_zone_suffix(std::string_view text) {
  std::string_view base = text;
  std::optional<std::string_view> name;
  size_t open = text.find('[');
  if (open != std::string_view::npos && text.back() == ']') {
    name = text.substr(open + 1, text.size() - open - 2);
    base = text.substr(0, open);
    if (base.empty()) return {base, std::string(*name)};
  }
  std::optional<std::string> offset;
  if (!base.empty() && base.back() == 'Z') {
    offset.emplace(1, 'Z');
    base.remove_suffix(1);
  } else if (base.size() >= 2) {
    // The offset's sign is the last "+" or "-" (never the first byte) whose
    // tail reads as an offset.
    for (size_t i = base.size() - 1; i >= 1; --i) {
      if (base[i] != '+' && base[i] != '-') continue;
      auto hm = suffix_offset(base.substr(i + 1));
      if (!hm) continue;
      if (hm->hours == 0 && hm->minutes == 0 && hm->seconds == 0) {
        offset.emplace(1, 'Z');
      } else {
        std::string o(1, base[i]);
        append_two_digits(o, hm->hours);
        o.push_back(':');
        append_two_digits(o, hm->minutes);
        if (hm->seconds != 0) {
          o.push_back(':');
          append_two_digits(o, hm->seconds);
        }
        offset = std::move(o);
      }
      base = base.substr(0, i);
      break;
    }
  }
  if (!offset && !name) return {text, std::nullopt};
  std::string zone = offset.value_or("");
  if (name) {
    if (offset) zone.push_back('[');
    zone += *name;
    if (offset) zone.push_back(']');
  }
  return {base, std::move(zone)};
}

Result<TimeOfDay, std::string> parse_local_time_text(std::string_view text) {
  if (auto t = parse_time_string(split_zone_suffix(text).clock)) return *t;
  return err("cannot parse time: '" + std::string(text) + "'");
}

Result<DateTimeText, std::string> parse_datetime_string(std::string_view text) {
  auto failure = [&] { return err("cannot parse datetime: '" + std::string(text) + "'"); };
  size_t t = text.find('T');
  if (t == std::string_view::npos) {
    auto date = parse_date_string(text);
    if (!date.ok()) return failure();
    return DateTimeText{{date.value(), {}}, std::nullopt};
  }
  ZoneSplit rest = split_zone_suffix(text.substr(t + 1));
  auto date = parse_date_string(text.substr(0, t));
  if (!date.ok()) return failure();
  TimeOfDay time;
  if (!rest.clock.empty()) {
    auto parsed = parse_time_string(rest.clock);
    if (!parsed) return failure();
    time = *parsed;
  }
  return DateTimeText{{date.value(), time}, std::move(rest.zone)};
}

}  // namespace dadavid::cypher::temporal
