"""Distinct endpoints of variable-length walks: the breadth-first rewrite
against the trail walk it replaces and against a recursive CTE.

    python bench/bench_reachability.py [--packages 64000] [--deps 450000] [--runs 5]

Two workloads:
- Ladders of 2k nodes (k = 10 .. 16): rails i -> i+1 on both sides and a rung
  each way between the two nodes of every step, so the number of trails grows
  exponentially with k while the reachable set is the whole ladder.
  `MATCH (s:L {i: 0})-[*]->(d) RETURN count(DISTINCT d)` is timed with the
  rewrite (a breadth-first search) and with the row pipeline alone (which
  walks every trail), each in a child process since the switch is read once
  per thread; the trail walk is stopped past `--trail-limit` seconds.
- A dependency DAG (`--packages` nodes, `--deps` edges, a few packages that
  many depend on, long chains): `MATCH (p:Package {name: $n})-[:DEPENDS*]->(d)
  RETURN DISTINCT d.name` for packages with the deepest trees, against
  sqlite3's recursive CTE over an indexed edge table, same answers checked,
  medians of `--runs`, engines alternated. The time per reached edge shows
  that the search is linear in what it reaches.
"""

import argparse
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import dadavid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import make_dag  # noqa: E402

LADDER_QUERY = "MATCH (s:L {i: 0})-[*]->(d) RETURN count(DISTINCT d) AS c"
DAG_QUERY = "MATCH (p:Package {name: $n})-[:DEPENDS*]->(d) RETURN DISTINCT d.name AS name"

CHILD = r"""
import json, sys, time, dadavid
db = dadavid.DadavID(sys.argv[1])
q = sys.argv[2]
db.query(q)
t = time.perf_counter()
out = json.loads(db.query(q))
print(json.dumps({"seconds": time.perf_counter() - t, "rows": out["records"]}))
"""


def build_ladder(path, k):
    db = dadavid.DadavID(path)
    ids = db.add_nodes([("L", json.dumps({"i": i})) for i in range(2 * k)])
    edges = []
    for step in range(k):
        a, b = ids[2 * step], ids[2 * step + 1]
        edges += [(a, b), (b, a)]
        if step + 1 < k:
            edges += [(a, ids[2 * step + 2]), (b, ids[2 * step + 3])]
    db.add_edges([(s, d, "R", "{}") for s, d in edges])
    del db


def timed_child(path, query, row_only, limit):
    env = dict(os.environ)
    if row_only:
        env["DADAVID_ROW_PIPELINE_ONLY"] = "1"
    try:
        out = subprocess.run([sys.executable, "-c", CHILD, path, query], env=env,
                             capture_output=True, text=True, timeout=limit, check=True)
    except subprocess.TimeoutExpired:
        return None, None
    r = json.loads(out.stdout)
    return r["seconds"], r["rows"]


def ladders(args, tmp):
    print("ladder nodes | breadth-first (ms) | trail walk (ms) | ratio | same answer")
    for k in range(10, 17):
        path = os.path.join(tmp, "ladder%d" % k)
        build_ladder(path, k)
        fast, fast_rows = timed_child(path, LADDER_QUERY, False, args.trail_limit)
        slow, slow_rows = timed_child(path, LADDER_QUERY, True, args.trail_limit)
        if slow is None:
            print("%12d | %18.2f | %15s | %5s | %s" % (2 * k, fast * 1e3, "> %ds" % args.trail_limit,
                                                       "-", "-"))
        else:
            print("%12d | %18.2f | %15.2f | %5.0fx | %s" % (
                2 * k, fast * 1e3, slow * 1e3, slow / fast, fast_rows == slow_rows))


def dags(args, tmp):
    edges = make_dag(args.packages, args.deps)
    path = os.path.join(tmp, "dag")
    db = dadavid.DadavID(path)
    ids = db.add_nodes([("Package", json.dumps({"name": "pkg-%d" % i}))
                        for i in range(args.packages)])
    db.add_edges([(ids[s], ids[d], "DEPENDS", "{}") for s, d in edges])
    sql = sqlite3.connect(os.path.join(tmp, "dag.sqlite"))
    sql.execute("CREATE TABLE dep (src INTEGER, dst INTEGER)")
    sql.executemany("INSERT INTO dep VALUES (?, ?)", edges)
    sql.execute("CREATE INDEX dep_src ON dep (src)")
    sql.commit()
    cte = ("WITH RECURSIVE r(n) AS (SELECT dst FROM dep WHERE src = ? "
           "UNION SELECT dep.dst FROM dep JOIN r ON dep.src = r.n) SELECT n FROM r")
    starts = [args.packages - 1 - i for i in range(3)]  # the deepest trees
    print()
    print("package | reached | edges reached | dadavid (ms) | sqlite3 CTE (ms) | ratio | "
          "ns per reached edge | same")
    for s in starts:
        ours, theirs = [], []
        ok = True
        for run in range(args.runs + 1):
            order = [0, 1] if run % 2 == 0 else [1, 0]
            for who in order:
                t = time.perf_counter()
                if who == 0:
                    rows = json.loads(db.query(DAG_QUERY, json.dumps({"n": "pkg-%d" % s})))
                    got = sorted(r["values"][0] for r in rows["records"])
                    el = time.perf_counter() - t
                    if run:
                        ours.append(el)
                    mine = got
                else:
                    got = sorted("pkg-%d" % n for (n,) in sql.execute(cte, (s,)))
                    el = time.perf_counter() - t
                    if run:
                        theirs.append(el)
                    ref = got
            ok = ok and mine == ref
        reached = set(int(n[4:]) for n in ref)
        out_deg = {}
        for a, _ in edges:
            out_deg[a] = out_deg.get(a, 0) + 1
        reached_edges = sum(out_deg.get(n, 0) for n in reached | {s})
        o, t = statistics.median(ours), statistics.median(theirs)
        print("%7d | %7d | %13d | %12.2f | %16.2f | %5.2fx | %19.0f | %s" % (
            s, len(reached), reached_edges, o * 1e3, t * 1e3, t / o,
            o * 1e9 / max(1, reached_edges), ok))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--packages", type=int, default=64000)
    ap.add_argument("--deps", type=int, default=450000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--trail-limit", type=int, default=60)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        ladders(args, tmp)
        dags(args, tmp)


if __name__ == "__main__":
    main()
