"""Temporal texts and zones against Python's datetime and zoneinfo, on the
same inputs in the same run.

    python bench/bench_temporal.py [--bench build/bench/bench_temporal] [--rounds 5]

The script writes one input file (dates, times, date-times with offsets,
date-times with zone names, wall clocks with zone names), times Python on it
and runs the C++ benchmark binary on it (DADAVID_TEMPORAL_INPUTS), in
alternating order over several rounds, and prints the median rates and their
ratio. Pairs:

- date / time / date-time parse: `parse_date_string`, `parse_local_time_text`,
  `parse_datetime_string` against `date.fromisoformat`, `time.fromisoformat`,
  `datetime.fromisoformat`;
- zoned date-time: `parse_datetime_string` of "...[Zone]" and
  `resolve_time_zone` against `fromisoformat` followed by
  `replace(tzinfo=ZoneInfo(zone))` and `utcoffset()`;
- format: the display text of a date-time with offset against
  `datetime.isoformat()`;
- zone resolution: `resolve_time_zone` at a wall clock against
  `datetime(..., tzinfo=ZoneInfo(zone)).utcoffset()`.

- for scale, without a goal: the query constructors (`fn_date`, `fn_time`,
  `fn_datetime`), which also build the whole value map (two dozen keys, the
  display text and the sort key), against the same Python parse.

Goal: C++ at least 5x Python's rate on the first six pairs. The script
prints whether each reaches it; it does not fail on a miss.
"""

import argparse
import datetime as dt
import json
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time
import zoneinfo

ZONES = ["Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney",
         "Europe/London", "America/Sao_Paulo", "Asia/Kolkata", "Africa/Cairo"]


def make_inputs(n, seed=12):
    rng = random.Random(seed)
    rows = []
    for _ in range(n):
        date = f"{rng.randint(1950, 2049)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
        clock = (f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}."
                 f"{rng.randint(100000, 999999)}")
        offset = f"{rng.choice('+-')}{rng.randint(0, 12):02d}:{rng.choice(['00', '30'])}"
        zone = rng.choice(ZONES)
        wall = (rng.randint(1950, 2049), rng.randint(1, 12), rng.randint(1, 28),
                rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
        rows.append((date, clock, date + "T" + clock + offset, (date + "T" + clock, zone),
                     (wall, rng.choice(ZONES))))
    return rows


def write_inputs(rows, path):
    with open(path, "w") as f:
        for date, clock, datetime_text, (zoned, zone), (wall, wall_zone) in rows:
            f.write(f"date\t{date}\ntime\t{clock}\ndatetime\t{datetime_text}\n")
            f.write(f"zoned\t{zoned}\t{zone}\n")
            f.write(f"wall\t{' '.join(map(str, wall))}\t{wall_zone}\n")


def python_cases(rows):
    dates = [r[0] for r in rows]
    times = [r[1] for r in rows]
    datetimes = [r[2] for r in rows]
    zoned = [(t, zoneinfo.ZoneInfo(z)) for t, z in (r[3] for r in rows)]
    walls = [(w, zoneinfo.ZoneInfo(z)) for w, z in (r[4] for r in rows)]
    parsed = [dt.datetime.fromisoformat(t) for t in datetimes]

    def parse_dates():
        for t in dates:
            dt.date.fromisoformat(t)

    def parse_times():
        for t in times:
            dt.time.fromisoformat(t)

    def parse_datetimes():
        for t in datetimes:
            dt.datetime.fromisoformat(t)

    def zoned_datetimes():
        for t, z in zoned:
            dt.datetime.fromisoformat(t).replace(tzinfo=z).utcoffset()

    def format_datetimes():
        for d in parsed:
            d.isoformat()

    def resolve_zones():
        for (y, mo, d, h, mi, s), z in walls:
            dt.datetime(y, mo, d, h, mi, s, tzinfo=z).utcoffset()

    return {
        "date parse": parse_dates,
        "time parse": parse_times,
        "datetime parse": parse_datetimes,
        "zoned datetime": zoned_datetimes,
        "format datetime": format_datetimes,
        "zone resolution": resolve_zones,
    }


# Table row -> (C++ benchmark, Python case, whether the 5x goal applies).
PAIRS = [
    ("date parse", "BM_ParseDate", "date parse", True),
    ("time parse", "BM_ParseTime", "time parse", True),
    ("datetime parse", "BM_ParseDateTime", "datetime parse", True),
    ("datetime + zone name", "BM_ParseZonedDateTime", "zoned datetime", True),
    ("format datetime", "BM_FormatDateTime", "format datetime", True),
    ("zone resolution", "BM_ResolveZone", "zone resolution", True),
    ("date() whole value map", "BM_DateValue", "date parse", False),
    ("time() whole value map", "BM_TimeValue", "time parse", False),
    ("datetime() whole value map", "BM_DateTimeValue", "datetime parse", False),
    ("datetime() zone, value map", "BM_ZonedDateTimeValue", "zoned datetime", False),
]


def time_python(fn, n, min_seconds=0.3):
    """Items per second of one case, best of the calls in `min_seconds`."""
    best = float("inf")
    spent = 0.0
    while spent < min_seconds:
        t0 = time.perf_counter()
        fn()
        elapsed = time.perf_counter() - t0
        spent += elapsed
        best = min(best, elapsed)
    return n / best


def time_cpp(bench, input_path):
    env = dict(os.environ, DADAVID_TEMPORAL_INPUTS=input_path)
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.2"],
                         capture_output=True, text=True, env=env, check=True)
    report = json.loads(out.stdout)
    return {b["name"]: b["items_per_second"] for b in report["benchmarks"]}


def main():
    here = pathlib.Path(__file__).resolve().parent.parent
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bench", default=str(here / "build/bench/bench_temporal"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--inputs", type=int, default=1000)
    args = ap.parse_args()

    rows = make_inputs(args.inputs)
    py_cases = python_cases(rows)
    cpp_rates = {name: [] for _, name, _, _ in PAIRS}
    py_rates = {name: [] for name in py_cases}
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "inputs.tsv")
        write_inputs(rows, path)
        for r in range(args.rounds):
            order = ["py", "cpp"] if r % 2 == 0 else ["cpp", "py"]
            for side in order:
                if side == "py":
                    for name, fn in py_cases.items():
                        py_rates[name].append(time_python(fn, len(rows)))
                else:
                    for name, rate in time_cpp(args.bench, path).items():
                        if name in cpp_rates:
                            cpp_rates[name].append(rate)

    print(f"{len(rows)} inputs per case, {args.rounds} rounds, medians (items per second)")
    print(f"{'case':28} {'DadavID':>14} {'Python':>14} {'ratio':>8}  goal 5x")
    for label, cpp_name, py_name, goal in PAIRS:
        c = statistics.median(cpp_rates[cpp_name])
        p = statistics.median(py_rates[py_name])
        ratio = c / p
        verdict = ("yes" if ratio >= 5 else "no") if goal else "-"
        print(f"{label:28} {c:14,.0f} {p:14,.0f} {ratio:7.1f}x  {verdict}")


if __name__ == "__main__":
    sys.exit(main())
