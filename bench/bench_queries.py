"""End-to-end benchmark of `query`: typical Cypher queries on a synthetic
social graph, each beside the same query on the embedded Cypher peer (the
`kuzu` package of bench/requirements.txt) over the same data, in the same run.

    python bench/bench_queries.py [--persons 100000] [--edges 1000000]
                                  [--runs 5] [--lookups 2000]

The graph: persons with a name, an age and a city, and random KNOWS edges
(no self-loops). DadavID loads them through `add_nodes` and `add_edges` in
batches; the peer gets a node table keyed by name and a relationship table,
loaded by COPY from CSV files. Both sides therefore hold an index on the name
(ours covers every property of labelled nodes, the peer's is its primary key).

What is timed per query is one call from Python until the whole result is in
Python's hands: `query` and `json.loads` of its text, and the peer's `execute`
followed by `get_all()`. Each query runs once to warm up, then `--runs` times
per engine, the engines' order alternating from run to run; the table shows
the medians, the ratio (peer time / ours: above 1 means we are faster) and
whether both engines returned the same rows (as multisets) on every run. Queries with a name
parameter take a different person on every run, the same on both sides.

The write row creates `--write-batch` persons per run with UNWIND ... CREATE,
fresh names every time, on both sides.

Finally the point lookup by indexed property alone: `--lookups` calls, each
a different name, the median latency of one call (parse cache warm, plan,
execute, JSON). Goal: under 50 us.
"""

import argparse
import csv
import json
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_graph_load import batches  # noqa: E402
from graph_data import make_data  # noqa: E402

import dadavid  # noqa: E402

try:
    import kuzu
except ImportError:  # the peer column is left out
    kuzu = None

# (label, text, uses a name parameter). The texts are the same for both
# engines: plain Cypher that both dialects read alike.
QUERIES = [
    ("point lookup by name", "MATCH (p:Person {name: $name}) RETURN p.age AS age", True),
    ("one hop", "MATCH (p:Person {name: $name})-[:KNOWS]->(f) RETURN f.name AS name", True),
    ("two hops, distinct",
     "MATCH (p:Person {name: $name})-[:KNOWS]->()-[:KNOWS]->(f) "
     "RETURN DISTINCT f.name AS name", True),
    ("count by city", "MATCH (p:Person) RETURN p.city AS city, count(*) AS c", False),
    ("top 10 by out-degree",
     "MATCH (p:Person)-[:KNOWS]->() RETURN p.name AS name, count(*) AS deg "
     "ORDER BY deg DESC, name LIMIT 10", False),
    ("age range, order, limit",
     "MATCH (p:Person) WHERE p.age >= 30 AND p.age < 40 "
     "RETURN p.name AS name, p.age AS age ORDER BY age DESC, name LIMIT 20", False),
    ("reachable in 1..3 hops",
     "MATCH (p:Person {name: $name})-[:KNOWS*1..3]->(f) RETURN DISTINCT f.name AS name",
     True),
]
WRITE = ("UNWIND ... CREATE",
         "UNWIND $rows AS r CREATE (:Person {name: r.name, age: r.age, city: r.city})")


class Ours:
    name = "dadavid"

    def __init__(self, path, people, pairs, batch):
        self.db = dadavid.DadavID(path, map_size_gb=16)
        nodes = [("Person", json.dumps({"name": n, "age": a, "city": c})) for n, a, c in people]
        edges = [(s, d, "KNOWS", "{}") for s, d in pairs]
        ids = []
        t0 = time.perf_counter()
        for b in batches(nodes, batch):
            ids += self.db.add_nodes(b)
        t1 = time.perf_counter()
        assert ids == list(range(len(people))), "node ids are not the positions"
        for b in batches(edges, batch):
            self.db.add_edges(b)
        t2 = time.perf_counter()
        self.db.materialize_edge_statistics()
        self.load = (t1 - t0, t2 - t1, time.perf_counter() - t2)

    def run(self, text, params):
        out = self.db.query(text, json.dumps(params) if params else None)
        return [r["values"] for r in json.loads(out)["records"]]

    def call(self, text, params_text):
        return self.db.query(text, params_text)


class Peer:
    name = "peer"

    def __init__(self, path, work, people, pairs):
        persons_csv = os.path.join(work, "persons.csv")
        knows_csv = os.path.join(work, "knows.csv")
        with open(persons_csv, "w", newline="") as f:
            csv.writer(f).writerows(people)
        with open(knows_csv, "w", newline="") as f:
            csv.writer(f).writerows((people[s][0], people[d][0]) for s, d in pairs)
        self.db = kuzu.Database(path)
        self.conn = kuzu.Connection(self.db)
        self.conn.execute("CREATE NODE TABLE Person(name STRING, age INT64, city STRING, "
                          "PRIMARY KEY(name))")
        self.conn.execute("CREATE REL TABLE KNOWS(FROM Person TO Person)")
        self.conn.execute("COPY Person FROM '%s'" % persons_csv)
        self.conn.execute("COPY KNOWS FROM '%s'" % knows_csv)

    def run(self, text, params):
        return self.conn.execute(text, params or {}).get_all()


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def measure(engines, text, params_for_run, runs):
    """Medians per engine (seconds) and each engine's rows per run, as a
    multiset of their JSON texts."""
    times = {e.name: [] for e in engines}
    rows = {e.name: [] for e in engines}
    for e in engines:  # warm-up: caches, plans, pages
        e.run(text, params_for_run(-1))
    for r in range(runs):
        order = engines if r % 2 == 0 else list(reversed(engines))
        params = params_for_run(r)
        for e in order:
            t, result = timed(lambda: e.run(text, params))
            times[e.name].append(t)
            rows[e.name].append(sorted(json.dumps(list(row)) for row in result))
    return {k: statistics.median(v) for k, v in times.items()}, rows


def fmt_time(s):
    if s is None:
        return "n/a"
    return f"{s * 1e3:.3f} ms" if s < 1 else f"{s:.2f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--persons", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=1_000_000)
    parser.add_argument("--batch", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--lookups", type=int, default=2000)
    parser.add_argument("--write-batch", type=int, default=1000)
    parser.add_argument("--dir", default=None, help="where the databases go")
    args = parser.parse_args()

    people, pairs = make_data(args.persons, args.edges)
    work = tempfile.mkdtemp(prefix="dadavid-queries-", dir=args.dir)
    rng = random.Random(11)
    try:
        ours = Ours(os.path.join(work, "ours"), people, pairs, args.batch)
        engines = [ours]
        load_peer = None
        if kuzu:
            t0 = time.perf_counter()
            engines.append(Peer(os.path.join(work, "peer"), work, people, pairs))
            load_peer = time.perf_counter() - t0

        names = [people[rng.randrange(len(people))][0] for _ in range(args.runs + 1)]
        table = []
        for label, text, named in QUERIES:
            params_for_run = (lambda r: {"name": names[r]}) if named else (lambda r: None)
            try:
                medians, rows = measure(engines, text, params_for_run, args.runs)
            except RuntimeError as e:  # our failure: the row shows it
                table.append((label, None, None, "error: %s" % e))
                continue
            agree = all(v == rows["dadavid"] for v in rows.values())
            n = len(rows["dadavid"][-1])
            table.append((label, medians["dadavid"], medians.get("peer"),
                          ("same rows (%d)" % n) if agree else "ROWS DIFFER"))

        counter = [0]

        def write_rows(_run):
            counter[0] += 1
            return {"rows": [{"name": "new-%d-%d" % (counter[0], i), "age": 30, "city": "x"}
                             for i in range(args.write_batch)]}

        # Each engine gets its own fresh names per call, so the counter runs
        # per call; both sides create the same number of nodes.
        def measure_writes():
            times = {e.name: [] for e in engines}
            for e in engines:
                e.run(WRITE[1], write_rows(-1))
            for r in range(args.runs):
                for e in (engines if r % 2 == 0 else list(reversed(engines))):
                    params = write_rows(r)
                    t, _ = timed(lambda: e.run(WRITE[1], params))
                    times[e.name].append(t)
            return {k: statistics.median(v) for k, v in times.items()}

        try:
            w = measure_writes()
            table.append((WRITE[0] + " x%d" % args.write_batch, w["dadavid"], w.get("peer"),
                          ""))
        except RuntimeError as e:
            table.append((WRITE[0], None, None, "error: %s" % e))

        lookup = QUERIES[0][1]
        texts = [json.dumps({"name": people[rng.randrange(len(people))][0]})
                 for _ in range(args.lookups)]
        ours.call(lookup, texts[0])
        latencies = []
        for p in texts:
            start = time.perf_counter()
            ours.call(lookup, p)
            latencies.append(time.perf_counter() - start)
        lookup_us = statistics.median(latencies) * 1e6
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"dadavid {dadavid.__version__}: {args.persons} persons, {args.edges} KNOWS edges; "
          f"median of {args.runs} runs per query, engines alternating")
    print("load: dadavid add_nodes %.2f s, add_edges %.2f s, statistics %.2f s" % ours.load
          + (f", peer {load_peer:.2f} s (COPY)" if load_peer is not None else ""))
    header = f"{'query':<28}{'dadavid':>14}{'peer':>14}{'peer/ours':>11}  check"
    print(header)
    print("-" * len(header))
    for label, o, p, note in table:
        ratio = f"{p / o:.2f}x" if o and p else "n/a"
        print(f"{label:<28}{fmt_time(o):>14}{fmt_time(p):>14}{ratio:>11}  {note}")
    if not kuzu:
        print("note: the peer's package is not installed (bench/requirements.txt); no peer column.")
    print(f"point lookup by indexed name from Python, {args.lookups} calls: median "
          f"{lookup_us:.1f} us per call; goal under 50 us: "
          f"{'met' if lookup_us < 50 else 'MISSED'}")


if __name__ == "__main__":
    main()
