#!/usr/bin/env python3
"""Degree top-k: the nodes with the most relationships of one hop, by a
plain count and by count(DISTINCT) of the other end, beside the embedded
Cypher peers over the same data, in the same run.

    python bench/bench_degree_top_k.py [--persons 100000] [--edges 1000000]
                                       [--packages 64000] [--deps 450000]
                                       [--runs 5] [--row-runs 1]

The graphs: persons with an id, a name, an age and a city and random KNOWS
edges (bench/graph_data.py), and a dependency DAG of packages with a few
that many depend on (bench/graph_data.py). Every engine runs in a
child process of its own (the peers' packages cannot share one process),
started once over its database and asked one query at a time: dadavid as
the optimizer plans it, dadavid with DADAVID_ROW_PIPELINE_ONLY=1 (the plan
without the counting rewrites), and each peer that is installed (`kuzu`,
`ladybug`). Each query is run once per engine to warm up, then `--runs`
times, the engines' order reversed from run to run (the row pipeline, which
takes seconds here, only `--row-runs` times). The table shows the medians,
the ratio of each peer's time to ours (above 1: we are faster) and whether
every engine returned the same rows.
"""

import argparse
import csv
import importlib.util
import json
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import load_social, make_dag, make_data  # noqa: E402

QUERIES = [
    ("top 10 by out-degree",
     "MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a.id, count(b) AS deg "
     "ORDER BY deg DESC, a.id LIMIT 10"),
    ("top 20 by distinct in-neighbours",
     "MATCH (p:Person)-[:KNOWS]->(d:Person) RETURN d.id, count(DISTINCT p) AS c "
     "ORDER BY c DESC, d.id LIMIT 20"),
    ("DAG: top 20 most depended on",
     "MATCH (p:Package)-[:DEPENDS]->(d:Package) RETURN d.name, count(DISTINCT p) AS c "
     "ORDER BY c DESC, d.name LIMIT 20"),
]
PEERS = [name for name in ("kuzu", "ladybug") if importlib.util.find_spec(name)]


def make_graphs(args):
    people, pairs = make_data(args.persons, args.edges)
    return people, pairs, make_dag(args.packages, args.deps)


def load_ours(path, people, pairs, dag):
    import dadavid
    db = dadavid.DadavID(path, map_size_gb=16)
    load_social(db, people, pairs)
    pkg = db.add_nodes([("Package", json.dumps({"name": "pkg-%d" % i}))
                        for i in range(max(d for e in dag for d in e) + 1)])
    deps = [(pkg[s], pkg[d], "DEPENDS", "{}") for s, d in dag]
    for i in range(0, len(deps), 100_000):
        db.add_edges(deps[i:i + 100_000])
    db.materialize_edge_statistics()


def write_csvs(work, people, pairs, dag):
    files = {}
    packages = max(d for e in dag for d in e) + 1
    for name, rows in (("persons", ((i, n, a, c) for n, a, c, i, _ in people)),
                       ("knows", pairs),
                       ("packages", (("pkg-%d" % i,) for i in range(packages))),
                       ("depends", (("pkg-%d" % s, "pkg-%d" % d) for s, d in dag))):
        files[name] = os.path.join(work, name + ".csv")
        with open(files[name], "w", newline="") as f:
            csv.writer(f).writerows(rows)
    return files


def load_peer(module, path, files):
    peer = __import__(module)
    conn = peer.Connection(peer.Database(path))
    for statement in (
            "CREATE NODE TABLE Person(id INT64, name STRING, age INT64, city STRING, "
            "PRIMARY KEY(id))",
            "CREATE REL TABLE KNOWS(FROM Person TO Person)",
            "CREATE NODE TABLE Package(name STRING, PRIMARY KEY(name))",
            "CREATE REL TABLE DEPENDS(FROM Package TO Package)",
            "COPY Person FROM '%s'" % files["persons"],
            "COPY KNOWS FROM '%s'" % files["knows"],
            "COPY Package FROM '%s'" % files["packages"],
            "COPY DEPENDS FROM '%s'" % files["depends"]):
        conn.execute(statement)


def serve(engine, path):
    """Child: answers each query text read from stdin with its time and rows."""
    if engine in PEERS:
        peer = __import__(engine)
        conn = peer.Connection(peer.Database(path))
        run = lambda q: [list(r) for r in conn.execute(q).get_all()]  # noqa: E731
    else:
        import dadavid
        db = dadavid.DadavID(path, map_size_gb=16)
        run = lambda q: [r["values"] for r in json.loads(db.query(q))["records"]]  # noqa: E731
    print("ready", flush=True)
    for line in sys.stdin:
        start = time.perf_counter()
        rows = run(line.rstrip("\n"))
        print(json.dumps({"seconds": time.perf_counter() - start, "rows": rows}), flush=True)


class Child:
    def __init__(self, engine, path, row_only=False):
        env = dict(os.environ)
        env.pop("DADAVID_ROW_PIPELINE_ONLY", None)
        if row_only:
            env["DADAVID_ROW_PIPELINE_ONLY"] = "1"
        self.proc = subprocess.Popen([sys.executable, __file__, "--serve", engine, path],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        assert self.proc.stdout.readline().strip() == "ready"

    def ask(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def fmt(s):
    return "%.1f ms" % (s * 1000) if s >= 1e-3 else "%.0f us" % (s * 1e6)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--serve":
        serve(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--load":
        # Child: each engine loads its database in a process of its own.
        with open(sys.argv[4]) as f:
            data = json.load(f)
        if sys.argv[2] == "dadavid":
            load_ours(sys.argv[3], *data)
        else:
            load_peer(sys.argv[2], sys.argv[3], data)
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--persons", type=int, default=100_000)
    ap.add_argument("--edges", type=int, default=1_000_000)
    ap.add_argument("--packages", type=int, default=64_000)
    ap.add_argument("--deps", type=int, default=450_000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--row-runs", type=int, default=1)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="dadavid-bench-")
    people, pairs, dag = make_graphs(args)
    ours = os.path.join(work, "dadavid")
    graph = os.path.join(work, "graph.json")
    with open(graph, "w") as f:
        json.dump([people, pairs, dag], f)
    subprocess.run([sys.executable, __file__, "--load", "dadavid", ours, graph], check=True)
    files = os.path.join(work, "files.json")
    with open(files, "w") as f:
        json.dump(write_csvs(work, people, pairs, dag), f)
    for peer in PEERS:
        subprocess.run([sys.executable, __file__, "--load", peer, os.path.join(work, peer), files],
                       check=True)
    engines = {"dadavid": Child("dadavid", ours), "row pipeline": Child("dadavid", ours, True)}
    for peer in PEERS:
        engines[peer] = Child(peer, os.path.join(work, peer))
    print("%d persons, %d KNOWS edges; %d packages, %d DEPENDS edges; load average %.1f"
          % (args.persons, args.edges, args.packages, len(dag), os.getloadavg()[0]))
    head = "%-34s" % "query" + "".join("%14s" % e for e in engines)
    print(head + "".join("%10s" % ("/" + p) for p in ["row"] + PEERS) + "  same")
    names = list(engines)
    for label, text in QUERIES:
        times = {e: [] for e in names}
        answers = {}
        for run in range(args.runs + 1):
            for e in (names if run % 2 == 0 else names[::-1]):
                if e == "row pipeline" and run > args.row_runs:
                    continue
                got = engines[e].ask(text)
                if run:
                    times[e].append(got["seconds"])
                answers.setdefault(e, got["rows"])
                if got["rows"] != answers[e]:
                    answers[e] = None
        med = {e: statistics.median(times[e]) for e in names}
        same = all(answers[e] is not None and answers[e] == answers["dadavid"] for e in names)
        ratios = "".join("%9.1fx" % (med[e] / med["dadavid"]) for e in ["row pipeline"] + PEERS)
        print("%-34s" % label + "".join("%14s" % fmt(med[e]) for e in names) + ratios
              + "  " + ("yes" if same else "NO"))
    print("load average after: %.1f" % os.getloadavg()[0])
    for child in engines.values():
        child.close()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
