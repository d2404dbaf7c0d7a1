#!/usr/bin/env python3
"""A count per node of an OPTIONAL MATCH's one hop, with the degree lookup
and with the row pipeline alone, on the same generated graph.

    python bench/bench_optional_degree.py [--persons 100000] [--edges 1000000]
                                          [--rounds 5] [--runs 3]

The graph: persons with a name and an age, random KNOWS edges (no
self-loops), loaded once through `add_nodes` and `add_edges`. Each query is
timed in child processes over the same database: one as the optimizer plans
it, one with DADAVID_ROW_PIPELINE_ONLY=1 (read once per thread, so it has to
be set before the process starts). The two children alternate for
`--rounds` rounds; each runs the query once to warm up (the adjacency
snapshot is built then), then `--runs` times. The table shows the medians
over all timed runs, the ratio (row pipeline / rewrite: above 1 means the
rewrite is faster) and whether both returned the same rows on every run.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import dadavid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import batches, make_data  # noqa: E402

QUERIES = [
    ("anti-join, age < 30",
     "MATCH (p:Person) WHERE p.age < 30 OPTIONAL MATCH (p)-[r:KNOWS]->() "
     "WITH p, count(r) AS c WHERE c = 0 RETURN count(p) AS n"),
    ("out-degree per person",
     "MATCH (p:Person) OPTIONAL MATCH (p)-[r:KNOWS]->() "
     "WITH p, count(r) AS c RETURN sum(c) AS total, max(c) AS top"),
    ("in-degree, age < 30",
     "MATCH (p:Person) WHERE p.age < 30 OPTIONAL MATCH (p)<-[r:KNOWS]-() "
     "WITH p, count(r) AS c RETURN c, count(*) AS n ORDER BY c"),
]


def build(path, persons, edges):
    people, pairs = make_data(persons, edges)
    db = dadavid.DadavID(path, map_size_gb=16)
    nodes = [("Person", json.dumps({"name": n, "age": a})) for n, a, *_ in people]
    for b in batches(nodes, 50_000):
        db.add_nodes(b)
    for b in batches([(s, d, "KNOWS", "{}") for s, d in pairs], 100_000):
        db.add_edges(b)
    db.materialize_edge_statistics()
    del db


def child(path, text, runs):
    db = dadavid.DadavID(path, map_size_gb=16)
    rows = json.loads(db.query(text))["records"]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        out = json.loads(db.query(text))["records"]
        times.append(time.perf_counter() - start)
        assert out == rows
    print(json.dumps({"times": times, "rows": sorted(json.dumps(r) for r in rows)}))


def run_child(path, text, runs, row_only):
    env = dict(os.environ)
    env.pop("DADAVID_ROW_PIPELINE_ONLY", None)
    if row_only:
        env["DADAVID_ROW_PIPELINE_ONLY"] = "1"
    out = subprocess.run([sys.executable, __file__, "--child", path, text, str(runs)],
                         env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def fmt(s):
    return "%.1f ms" % (s * 1000) if s >= 1e-3 else "%.0f us" % (s * 1e6)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--persons", type=int, default=100_000)
    ap.add_argument("--edges", type=int, default=1_000_000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    path = os.path.join(tempfile.mkdtemp(prefix="dadavid-bench-"), "db")
    build(path, args.persons, args.edges)
    print("%d persons, %d KNOWS edges; %d rounds x %d runs per side"
          % (args.persons, args.edges, args.rounds, args.runs))
    print("%-24s %12s %14s %8s %6s" % ("query", "rewrite", "row pipeline", "ratio", "same"))
    for label, text in QUERIES:
        times = {False: [], True: []}
        rows = {False: None, True: None}
        same = True
        for r in range(args.rounds):
            for row_only in ((False, True) if r % 2 == 0 else (True, False)):
                got = run_child(path, text, args.runs, row_only)
                times[row_only] += got["times"]
                if rows[row_only] is None:
                    rows[row_only] = got["rows"]
                same = same and got["rows"] == rows[row_only]
        same = same and rows[False] == rows[True]
        fast, slow = statistics.median(times[False]), statistics.median(times[True])
        print("%-24s %12s %14s %7.1fx %6s" % (label, fmt(fast), fmt(slow), slow / fast,
                                              "yes" if same else "NO"))


if __name__ == "__main__":
    main()
