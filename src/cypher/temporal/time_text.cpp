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
int two_digits(std::string_view s, size_t at) {
  int a = s[at] - '0', b = s[at + 1] - '0';
  return (a < 0 || a > 9 || b < 0 || b > 9) ? -1 : a * 10 + b;
}

std::optional<SuffixOffset> suffix_offset(std::string_view tail) {
  if (tail.size() == 5 && tail[2] == ':') {  // the usual hh:mm
    int h = two_digits(tail, 0), m = two_digits(tail, 3);
    if (h < 0 || m < 0 || h > 18 || m > 59) return std::nullopt;
    return SuffixOffset{h, m, 0};
  }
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

char* put_two_digits(char* out, int64_t v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
  return out + 2;
}

// The everyday forms hh:mm, hh:mm:ss and hh:mm:ss.fraction read directly;
// the general patterns give the same time for them, only slower.
std::optional<TimeOfDay> canonical_time(std::string_view s) {
  auto two = [&](size_t at) { return two_digits(s, at); };
  if (s.size() < 5 || s[2] != ':') return std::nullopt;
  int h = two(0), m = two(3), sec = 0;
  if (h < 0 || m < 0 || h > 23 || m > 59) return std::nullopt;
  int64_t nanos = 0;
  if (s.size() > 5) {
    if (s.size() < 8 || s[5] != ':') return std::nullopt;
    sec = two(6);
    if (sec < 0 || sec > 60) return std::nullopt;
    if (s.size() > 8) {
      if (s[8] != '.' || s.size() == 9) return std::nullopt;
      static constexpr int64_t kScale[10] = {
          1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};
      size_t digits = 0;
      for (size_t i = 9; i < s.size(); ++i) {
        int d = s[i] - '0';
        if (d < 0 || d > 9) return std::nullopt;
        if (digits < 9) {
          nanos = nanos * 10 + d;
          ++digits;
        }
      }
      nanos *= kScale[digits];
    }
    if (sec == 60) {
      sec = 59;
      nanos += kNanosPerSecond;
    }
  }
  return TimeOfDay{h * 3600 + m * 60 + sec, nanos};
}

// A time text in an everyday form with nothing, "Z" or +hh:mm / -hh:mm
// after it, read without the general suffix scan; none for anything else
// (the general path then decides). Gives what the general path gives; the
// zone is a piece of the text (or "Z" for a zero offset).
struct PlainTime {
  TimeOfDay time;
  std::string_view zone;  // empty: none
};
std::optional<PlainTime> plain_time_with_suffix(std::string_view s) {
  size_t n = s.size();
  if (n > 0 && s.back() == 'Z') {
    auto t = canonical_time(s.substr(0, n - 1));
    if (!t) return std::nullopt;
    return PlainTime{*t, "Z"};
  }
  if (n >= 11 && (s[n - 6] == '+' || s[n - 6] == '-') && s[n - 3] == ':') {
    int h = two_digits(s, n - 5), m = two_digits(s, n - 2);
    if (h < 0 || m < 0 || h > 18 || m > 59) return std::nullopt;
    auto t = canonical_time(s.substr(0, n - 6));
    if (!t) return std::nullopt;
    return PlainTime{*t, h == 0 && m == 0 ? std::string_view("Z") : s.substr(n - 6)};
  }
  auto t = canonical_time(s);
  if (!t) return std::nullopt;
  return PlainTime{*t, {}};
}

}  // namespace

std::optional<TimeOfDay> parse_time_string(std::string_view text) {
  if (auto t = canonical_time(text)) return t;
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
        char buf[9] = {base[i]};
        char* end = put_two_digits(buf + 1, hm->hours);
        *end++ = ':';
        end = put_two_digits(end, hm->minutes);
        if (hm->seconds != 0) {
          *end++ = ':';
          end = put_two_digits(end, hm->seconds);
        }
        offset.emplace(buf, end);
      }
      base = base.substr(0, i);
      break;
    }
  }
  if (!offset && !name) return {text, std::nullopt};
  if (!name) return {base, std::move(offset)};
  if (!offset) return {base, std::string(*name)};
  std::string zone = std::move(*offset);
  zone.push_back('[');
  zone += *name;
  zone.push_back(']');
  return {base, std::move(zone)};
}

Result<TimeOfDay, std::string> parse_local_time_text(std::string_view text) {
  if (auto t = canonical_time(text)) return *t;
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
  // The everyday forms first: 2015-07-21T10:30:00.5+02:00 and the like.
  if (auto date = canonical_date(text.substr(0, t))) {
    if (auto plain = plain_time_with_suffix(text.substr(t + 1))) {
      Result<DateTimeText, std::string> out = DateTimeText{{*date, plain->time}, std::nullopt};
      if (!plain->zone.empty()) out->zone.emplace(plain->zone);
      return out;
    }
  }
  auto date = parse_date_string(text.substr(0, t));
  if (!date.ok()) return failure();
  ZoneSplit rest = split_zone_suffix(text.substr(t + 1));
  TimeOfDay time;
  if (!rest.clock.empty()) {
    auto parsed = parse_time_string(rest.clock);
    if (!parsed) return failure();
    time = *parsed;
  }
  return DateTimeText{{date.value(), time}, std::move(rest.zone)};
}

}  // namespace dadavid::cypher::temporal
