"""EXPORT DATABASE and IMPORT DATABASE of nodes with temporal properties:
the time of each step and the size of the files, beside the size of the
pandas Parquet file the nodes were loaded from.

    python bench/bench_export_temporal.py [--nodes 200000] [--runs 3]
                                          [--formats jsonl,csv,parquet]

The nodes come from a pandas DataFrame of a name, a date, a date-time at
UTC and a duration (three temporal columns), written by pandas to Parquet
and loaded by COPY. Each step runs --runs times; the table shows the
medians. Numbers taken while other work shares the machine are noisy.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import dadavid

try:
    import pandas as pd
except ImportError:
    sys.exit("this benchmark needs pandas and pyarrow (bench/requirements.txt)")


def frame(n):
    start = pd.Timestamp("2000-01-01", tz="UTC")
    return pd.DataFrame({
        "name": ["person %d" % i for i in range(n)],
        "born": (pd.Timestamp("1950-01-01") + pd.to_timedelta(range(n), unit="h")).date,
        "seen": start + pd.to_timedelta([i * 7919 for i in range(n)], unit="s"),
        "stay": pd.to_timedelta([i % 86400 for i in range(n)], unit="s"),
    })


def size_mb(path):
    return os.path.getsize(path) / 1e6


def timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--formats", default="jsonl,csv,parquet")
    parser.add_argument("--dir", default=None, help="where the files go")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="bench-export-temporal-", dir=args.dir)
    try:
        source = os.path.join(work, "people.parquet")
        frame(args.nodes).to_parquet(source, index=False)
        db = dadavid.DadavID(os.path.join(work, "db"))
        db.query("COPY Person FROM '%s'" % source)
        print("%d nodes; the pandas file: %.1f MB" % (args.nodes, size_mb(source)))
        print("| format | export s | nodes file MB | vs pandas file | import s |")
        print("|---|---|---|---|---|")
        for fmt in args.formats.split(","):
            exports, imports = [], []
            for run in range(args.runs):
                out = os.path.join(work, "out_%s_%d" % (fmt, run))
                exports.append(timed(lambda: db.query(
                    "EXPORT DATABASE '%s' WITH {format: '%s'}" % (out, fmt))))
                dst = dadavid.DadavID(os.path.join(work, "dst_%s_%d" % (fmt, run)))
                imports.append(timed(lambda: dst.query("IMPORT DATABASE '%s'" % out)))
                del dst
            mb = size_mb(os.path.join(out, "nodes." + fmt))
            print("| %s | %.2f | %.1f | %.1fx | %.2f |" % (
                fmt, statistics.median(exports), mb, mb / size_mb(source),
                statistics.median(imports)))
        del db
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
