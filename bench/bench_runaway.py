#!/usr/bin/env python3
"""Runaway work: how long planning takes as a statement grows, and how soon
a running statement stops after Ctrl-C.

    python bench/bench_runaway.py [--clauses 1000,4000,10000] [--runs 3]

Planning: a statement of N `CREATE ()` clauses, through `explain` (planning
and the plan's text) and through `query` (planning and the writes), each in
a fresh database; the table shows the median of `--runs` runs and the time
per clause, which stays flat when planning is linear.

Stopping: each long statement runs in a child process that sends SIGINT to
itself 0.3 s after the statement started; the table shows the median time
from the signal to the KeyboardInterrupt, and whether it was raised at all.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

PLAN_CHILD = r"""
import sys, tempfile, time, dadavid
method, n = sys.argv[1], int(sys.argv[2])
db = dadavid.DadavID(tempfile.mkdtemp())
text = " ".join(["CREATE ()"] * n)
start = time.monotonic()
getattr(db, method)(text)
print(time.monotonic() - start)
"""

STOP_CHILD = r"""
import json, os, random, signal, sys, threading, time, tempfile, dadavid
text, setup = sys.argv[1], sys.argv[2]
db = dadavid.DadavID(tempfile.mkdtemp())
db.query("UNWIND range(1, 400) AS i CREATE (:N {i: i})")
if setup == "graph":
    ids = db.add_nodes([("G", "{}")] * 20000)
    rnd = random.Random(7)
    db.add_edges([(ids[rnd.randrange(len(ids))], ids[rnd.randrange(len(ids))], "R", "{}")
                  for _ in range(80000)])
    db.query("CALL dadavid.degree() YIELD nodeId RETURN count(*)")
sent = []
def interrupt():
    time.sleep(0.3)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt, daemon=True).start()
try:
    db.query(text)
    outcome = "finished"
except KeyboardInterrupt:
    outcome = "interrupted"
print(json.dumps({"outcome": outcome, "stop": time.monotonic() - sent[0] if sent else None}))
"""

LONG_TAIL = " + 0" * 400

STATEMENTS = [
    ("nested reduce", "RETURN reduce(s = 0, i IN range(1, 10000000) | "
     "s + reduce(t = 0, j IN range(1, 10000000) | t + j))", "rows"),
    ("nested comprehension", "RETURN size([i IN range(1, 10000000) | "
     "size([j IN range(1, 10000000) WHERE j > i])])", "rows"),
    ("nested any()", "RETURN any(i IN range(1, 10000000) WHERE "
     "any(j IN range(1, 10000000) WHERE i + j < 0))", "rows"),
    ("UNWIND range() count", "UNWIND range(1, 10000000) AS x RETURN count(*)", "rows"),
    ("two UNWIND range()", "UNWIND range(1, 10000000) AS x UNWIND range(1, 10000000) AS y "
     "RETURN count(*)", "rows"),
    ("large-stack statement", "UNWIND range(1, 10000000) AS x UNWIND range(1, 10000000) AS y "
     "RETURN count(*)" + LONG_TAIL, "rows"),
    ("betweenness", "CALL dadavid.betweenness() YIELD nodeId RETURN count(*)", "graph"),
    ("harmonic", "CALL dadavid.harmonic() YIELD nodeId RETURN count(*)", "graph"),
    ("pageRank 100000 rounds",
     "CALL dadavid.pageRank({iterations: 100000}) YIELD nodeId RETURN count(*)", "graph"),
]


def child(script, *args, timeout=900):
    done = subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True,
                          timeout=timeout)
    if done.returncode != 0:
        raise SystemExit(done.stderr[-2000:])
    return done.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clauses", default="1000,4000,10000")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    print("%-8s %-8s %12s %16s" % ("clauses", "method", "median s", "us per clause"))
    for n in [int(x) for x in args.clauses.split(",")]:
        for method in ("explain", "query"):
            times = [float(child(PLAN_CHILD, method, str(n))) for _ in range(args.runs)]
            median = statistics.median(times)
            print("%-8d %-8s %12.3f %16.1f" % (n, method, median, median / n * 1e6))

    print()
    print("%-24s %-12s %14s" % ("statement", "outcome", "stop median s"))
    for name, text, setup in STATEMENTS:
        reports = [json.loads(child(STOP_CHILD, text, setup)) for _ in range(args.runs)]
        stops = [r["stop"] for r in reports if r["stop"] is not None]
        outcomes = sorted({r["outcome"] for r in reports})
        print("%-24s %-12s %14.3f" % (name, "/".join(outcomes), statistics.median(stops)))


if __name__ == "__main__":
    main()
