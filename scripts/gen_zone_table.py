#!/usr/bin/env python3
"""Generates the compiled-in time zone table of the temporal library from the
binary zone files of the system's tzdata (the Debian `tzdata` package).

    gen_zone_table.py [--zoneinfo DIR] [--out FILE]

The generated C++ source is checked in, so the build never depends on the
tzdata of the building machine; run this script again to move to a newer
tzdata and commit its output.

Every zone ("Z" line) and every link ("L" line) of DIR/tzdata.zi becomes a
name of the table. For each zone the script reads the 64-bit section of its
binary file: the offset in force before the first transition (time type 0,
the local mean time) and the explicit transitions. After the last explicit
transition the footer rule (a POSIX TZ string) is expanded year by year, so
zones that keep daylight-saving time do so in the table until the end of
2099; after that the last offset stays in force. Only the total offset (UTC
offset including daylight saving) is kept; consecutive spans with the same
total offset are merged because they resolve every wall clock alike.

Before writing, the table is checked against Python's zoneinfo (which reads
the same files and applies the same footer rules) at every transition and on
a monthly grid from 1800 to 2099; any difference stops the script.
"""
import argparse
import bisect
import calendar
import datetime as dt
import pathlib
import re
import struct
import sys
import zoneinfo

END_UTC = calendar.timegm((2100, 1, 1, 0, 0, 0))  # transitions before this
INT64_MIN = -(2**63)


# ---------------------------------------------------------------- TZif files

def read_tzif(path):
    """(initial offset, [(utc instant, total offset)], footer text)."""
    data = path.read_bytes()
    if data[:4] != b"TZif":
        raise ValueError(f"{path}: not a TZif file")

    def header(at):
        counts = struct.unpack(">6l", data[at + 20:at + 44])
        isutc, isstd, leap, timecnt, typecnt, charcnt = counts
        return at + 44, isutc, isstd, leap, timecnt, typecnt, charcnt

    pos, isutc, isstd, leap, timecnt, typecnt, charcnt = header(0)
    if data[4] < ord("2"):
        raise ValueError(f"{path}: version 1 file has no 64-bit data")
    # Skip the 32-bit section.
    pos += timecnt * 5 + typecnt * 6 + charcnt + leap * 8 + isstd + isutc
    pos, isutc, isstd, leap, timecnt, typecnt, charcnt = header(pos)
    times = struct.unpack(f">{timecnt}q", data[pos:pos + 8 * timecnt])
    pos += 8 * timecnt
    idx = data[pos:pos + timecnt]
    pos += timecnt
    types = []
    for i in range(typecnt):
        utoff, _isdst, _abbr = struct.unpack(">lBB", data[pos + 6 * i:pos + 6 * i + 6])
        types.append(utoff)
    pos += 6 * typecnt + charcnt + leap * 12 + isstd + isutc
    footer = data[pos:].strip(b"\n").decode("ascii")
    return types[0], [(t, types[i]) for t, i in zip(times, idx)], footer


# ---------------------------------------------------------- POSIX TZ footer

NAME = r"(?:[A-Za-z]{3,}|<[A-Za-z0-9+-]+>)"
OFFSET = r"[+-]?\d{1,3}(?::\d{1,2}(?::\d{1,2})?)?"
RULE = r"(?:J\d{1,3}|\d{1,3}|M\d{1,2}\.\d\.\d)(?:/" + OFFSET + r")?"
FOOTER = re.compile(
    rf"^({NAME})({OFFSET})(?:({NAME})({OFFSET})?(?:,({RULE}),({RULE}))?)?$")


def hms(text):
    """Seconds of a POSIX [+-]hh[:mm[:ss]] text."""
    sign = -1 if text.startswith("-") else 1
    parts = [int(p) for p in text.lstrip("+-").split(":")]
    parts += [0] * (3 - len(parts))
    return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])


def rule_day(rule, year):
    """Day number (days since 1970-01-01) on which a POSIX date rule falls."""
    if rule.startswith("M"):
        month, week, wday = (int(x) for x in rule[1:].split("."))
        first = dt.date(year, month, 1)
        # Python: Monday = 0; POSIX: Sunday = 0.
        delta = (wday - (first.weekday() + 1) % 7) % 7
        day = 1 + delta + 7 * (week - 1)
        last = calendar.monthrange(year, month)[1]
        while day > last:
            day -= 7
        return (dt.date(year, month, day) - dt.date(1970, 1, 1)).days
    jan1 = (dt.date(year, 1, 1) - dt.date(1970, 1, 1)).days
    if rule.startswith("J"):
        n = int(rule[1:])  # 1..365, February 29th never counted
        if calendar.isleap(year) and n >= 60:
            n += 1
        return jan1 + n - 1
    return jan1 + int(rule)  # 0..365, leap day counted


def footer_transitions(footer, after, end):
    """Transitions (utc, total offset) of the footer rule in (after, end)."""
    if not footer:
        return []
    m = FOOTER.match(footer)
    if not m:
        raise ValueError(f"unsupported footer {footer!r}")
    std = -hms(m.group(2))
    if not m.group(3) or not m.group(5):
        return []  # no daylight-saving rule: the last offset stays
    dst = -hms(m.group(4)) if m.group(4) else std + 3600
    out = []
    first_year = dt.datetime.fromtimestamp(max(after, 0), dt.timezone.utc).year - 1
    for year in range(first_year, 2101):
        for rule, offset_before, offset_after in ((m.group(5), std, dst), (m.group(6), dst, std)):
            date, _, at = rule.partition("/")
            local = rule_day(date, year) * 86400 + (hms(at) if at else 7200)
            utc = local - offset_before  # rule times are in the local time before the change
            if after < utc < end:
                out.append((utc, offset_after))
    out.sort()
    return out


# ---------------------------------------------------------------- the table

def zone_spans(path):
    """[(start, offset)] with start INT64_MIN for the first span; merged."""
    initial, explicit, footer = read_tzif(path)
    explicit = [(t, o) for t, o in explicit if t < END_UTC]
    last = explicit[-1][0] if explicit else INT64_MIN
    spans = [(INT64_MIN, initial)]
    for t, off in explicit + footer_transitions(footer, last, END_UTC):
        if off != spans[-1][1]:
            spans.append((t, off))
    return spans


def offset_at(spans, starts, t):
    return spans[bisect.bisect_right(starts, t) - 1][1]


def check_against_zoneinfo(name, path, spans):
    with open(path, "rb") as f:
        tz = zoneinfo.ZoneInfo.from_file(f, key=name)
    starts = [s for s, _ in spans]
    lo = calendar.timegm((1800, 1, 1, 0, 0, 0))
    points = set(range(lo, END_UTC, 30 * 86400))
    for s in starts[1:]:
        points.update((s - 1, s))
    for t in sorted(points):
        if t < lo:
            continue
        want = dt.datetime.fromtimestamp(t, tz).utcoffset().total_seconds()
        got = offset_at(spans, starts, t)
        if int(want) != got:
            raise SystemExit(f"{name}: offset at {t} is {got}, zoneinfo says {int(want)}")


def names_of(zi_text):
    zones, links = [], []
    for line in zi_text.splitlines():
        fields = line.split()
        if fields and fields[0] == "Z":
            zones.append(fields[1])
        elif fields and fields[0] == "L":
            links.append((fields[2], fields[1]))
    return zones, links


def cpp_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def share_tails(zones, spans_of):
    """Lays the spans out with shared tails: zones that follow one rule (the
    EU zones since 1996, say) end in identical spans, which are stored once.
    Returns the span array and, per zone, (own first, own count, tail first,
    tail count): the zone's spans are its own part followed by its tail."""
    def common_suffix(a, b):
        n = 0
        while n < len(a) and n < len(b) and a[-1 - n] == b[-1 - n]:
            n += 1
        return n

    # Zones grouped by their last span: only those can share a tail.
    by_last = {}
    for z in zones:
        by_last.setdefault(spans_of[z][-1], []).append(z)
    shared = {}
    for z in zones:
        shared[z] = max((common_suffix(spans_of[z], spans_of[y])
                         for y in by_last[spans_of[z][-1]] if y != z), default=0)
    tails = sorted({tuple(spans_of[z][len(spans_of[z]) - shared[z]:]) for z in zones if shared[z]},
                   key=lambda t: (-len(t), t))
    kept = []
    for t in tails:
        if not any(k[len(k) - len(t):] == t for k in kept):
            kept.append(t)
    spans, layout = [], {}
    for z in zones:
        own = spans_of[z][:len(spans_of[z]) - shared[z]]
        layout[z] = [len(spans), len(own)]
        spans += own
    for k in kept:
        at = len(spans)
        spans += k
        for z in zones:
            n = shared[z]
            if n and len(layout[z]) == 2 and tuple(spans_of[z][-n:]) == k[len(k) - n:]:
                layout[z] += [at + len(k) - n, n]
    for z in zones:
        if len(layout[z]) == 2:
            layout[z] += [0, 0]
        own_first, own_count, tail_first, tail_count = layout[z]
        assert spans[own_first:own_first + own_count] + spans[tail_first:tail_first + tail_count] \
            == spans_of[z]
    return spans, [tuple(layout[z]) for z in zones]


def render(version, zones, links, spans_of):
    index = {z: i for i, z in enumerate(zones)}
    names = sorted([(z, index[z]) for z in zones] + [(l, index[t]) for l, t in links],
                   key=lambda p: p[0].encode())
    spans, layout = share_tails(zones, spans_of)

    def rows(values, per_line):
        text = []
        for i in range(0, len(values), per_line):
            text.append("    " + ", ".join(values[i:i + per_line]) + ",")
        return "\n".join(text)

    start_texts = ["INT64_MIN" if s == INT64_MIN else str(s) for s, _ in spans]
    return f"""// Generated by scripts/gen_zone_table.py from tzdata {version}; do not edit.
// {len(zones)} zones and {len(links)} links ({len(names)} names); {len(spans)} stored spans.
//
// The data of zone_table.h: every name of the time zone database in byte
// order, and per zone its spans (UTC start instant and total offset) up to
// the last transition before 2100, as its own spans followed by a tail that
// zones of one rule share.
#include "cypher/temporal/zone_table.h"

namespace dadavid::cypher::temporal::zone_data {{

const char kTzdataVersion[] = {cpp_string(version)};

const ZoneName kZoneNames[] = {{
{rows([f"{{{cpp_string(n)}, {i}}}" for n, i in names], 3)}
}};
const size_t kZoneNameCount = {len(names)};

const ZoneLayout kZoneLayouts[] = {{
{rows([f"{{{a}, {b}, {c}, {d}}}" for a, b, c, d in layout], 4)}
}};
const size_t kZoneCount = {len(zones)};

const int64_t kSpanStarts[] = {{
{rows(start_texts, 6)}
}};

const int32_t kSpanOffsets[] = {{
{rows([str(o) for _, o in spans], 12)}
}};
const size_t kSpanCount = {len(spans)};

}}  // namespace dadavid::cypher::temporal::zone_data
"""


def main():
    here = pathlib.Path(__file__).resolve().parent.parent
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zoneinfo", default="/usr/share/zoneinfo")
    ap.add_argument("--out", default=str(here / "src/cypher/temporal/zone_table_data.cpp"))
    args = ap.parse_args()

    root = pathlib.Path(args.zoneinfo)
    zi = (root / "tzdata.zi").read_text()
    version = re.search(r"^# version (\S+)", zi, re.M).group(1)
    zones, links = names_of(zi)
    spans_of = {}
    for z in zones:
        spans_of[z] = zone_spans(root / z)
        check_against_zoneinfo(z, root / z, spans_of[z])
    for link, target in links:
        if target not in spans_of:
            raise SystemExit(f"link {link} points to unknown zone {target}")
    pathlib.Path(args.out).write_text(render(version, zones, links, spans_of))
    total = sum(len(s) for s in spans_of.values())
    print(f"tzdata {version}: {len(zones)} zones, {len(links)} links, {total} spans -> {args.out}")


if __name__ == "__main__":
    sys.exit(main())
