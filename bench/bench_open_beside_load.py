#!/usr/bin/env python3
"""How long opening a database and reading it takes in one process while
another process loads data into it (a COPY, one long write transaction),
against the same open and read with no load running.

    python bench/bench_open_beside_load.py [--rows 1000000] [--runs 5] [--delay 0.5]

Each run copies a small database, starts a child that COPYs `--rows` rows
into it, waits `--delay` seconds, and then times a second child that opens
the database and counts its nodes (from its start to its answer). Runs with
and without the load alternate. The table shows the medians, and in how
many runs the reader answered while the COPY was still running.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LOAD = r"""
import sys, dadavid
db = dadavid.DadavID(sys.argv[1])
db.query("COPY N FROM '%s'" % sys.argv[2])
"""

READ = r"""
import json, sys, time
start = time.monotonic()
import dadavid
db = dadavid.DadavID(sys.argv[1])
count = json.loads(db.query("MATCH (n) RETURN count(n)"))["records"][0]["values"][0]
print(time.monotonic() - start, count)
"""


def timed_read(path):
    out = subprocess.run([sys.executable, "-c", READ, path], capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[0]), int(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--delay", type=float, default=0.5)
    args = parser.parse_args()
    import dadavid

    work = tempfile.mkdtemp(prefix="bench-open-")
    try:
        base = os.path.join(work, "base")
        db = dadavid.DadavID(base)
        db.add_nodes([("Before", "{}")] * 5)
        del db
        csv = os.path.join(work, "n.csv")
        with open(csv, "w") as f:
            f.write("i\n")
            f.writelines("%d\n" % i for i in range(args.rows))
        times = {"no load": [], "beside a COPY": []}
        during, copies = 0, []
        for run in range(args.runs):
            for case in (("no load", "beside a COPY") if run % 2 == 0 else
                         ("beside a COPY", "no load")):
                path = os.path.join(work, "db")
                shutil.rmtree(path, ignore_errors=True)
                shutil.copytree(base, path)
                if case == "no load":
                    times[case].append(timed_read(path)[0])
                    continue
                started = time.monotonic()
                loader = subprocess.Popen([sys.executable, "-c", LOAD, path, csv])
                time.sleep(args.delay)
                took, count = timed_read(path)
                during += loader.poll() is None and count == 5
                loader.wait()
                copies.append(time.monotonic() - started)
                times[case].append(took)
        print("open and count of %d nodes in another process; COPY of %d rows, median %.2f s"
              % (5, args.rows, statistics.median(copies)))
        print("%-16s %10s %10s %10s" % ("case", "median s", "min s", "max s"))
        for case, values in times.items():
            print("%-16s %10.3f %10.3f %10.3f" % (case, statistics.median(values), min(values),
                                                 max(values)))
        print("answered while the COPY ran: %d of %d runs" % (during, args.runs))
        print("ratio beside / no load: %.2f" % (statistics.median(times["beside a COPY"]) /
                                               statistics.median(times["no load"])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
