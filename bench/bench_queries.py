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

The second table is the vectorized executor's: each of its shapes timed
three ways in the same run, engines alternating: with it, without it (the
row pipeline running the very same optimized plan: a worker thread whose
DADAVID_VECTORIZED_OFF switch is on), and the peer. Answers are checked
equal across all three (floats to 9 significant digits; for a top-k by a
count, whose ties at the boundary any engine may break its own way, the
counts only).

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
import queue
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_graph_load import batches  # noqa: E402
from graph_data import make_data  # noqa: E402

import dadavid  # noqa: E402

try:
    import kuzu
except ImportError:  # the peer column is left out
    kuzu = None

CITIES = ["Berlin"] + ["city-%d" % i for i in range(49)]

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
# (label, text, columns the answer check compares: None for all).
VECTORIZED = [
    ("count in one city", "MATCH (p:Person) WHERE p.city = 'Berlin' RETURN count(*)", None),
    ("count by city", "MATCH (p:Person) RETURN p.city, count(*)", None),
    ("average by city, ordered",
     "MATCH (p:Person) RETURN p.city AS city, avg(p.age) ORDER BY city", None),
    ("age range, top 10 by score",
     "MATCH (p:Person) WHERE p.age >= 30 AND p.age <= 40 "
     "RETURN p.id, p.name, p.score ORDER BY p.score DESC, p.id LIMIT 10", None),
    ("top 10 by degree (collapse)",
     "MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a.id, count(b) "
     "ORDER BY count(b) DESC LIMIT 10", [1]),
    ("two hops, grouped",
     "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) WHERE a.city = 'Berlin' "
     "RETURN c.city, count(*)", None),
]
WRITE = ("UNWIND ... CREATE",
         "UNWIND $rows AS r CREATE (:Person {name: r.name, age: r.age, city: r.city})")


def make_data(persons, edges, seed=7):
    rng = random.Random(seed)
    people = [("person-%d" % i, rng.randrange(18, 90), rng.choice(CITIES), i,
               round(rng.random() * 100, 3))
              for i in range(persons)]
    pairs = []
    while len(pairs) < edges:
        s, d = rng.randrange(persons), rng.randrange(persons)
        if s != d:
            pairs.append((s, d))
    return people, pairs


class Ours:
    name = "dadavid"

    def __init__(self, path, people, pairs, batch):
        self.db = dadavid.DadavID(path, map_size_gb=16)
        nodes = [("Person", json.dumps({"name": n, "age": a, "city": c, "id": i, "score": sc}))
                 for n, a, c, i, sc in people]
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


class OursRowPipeline:
    """The same database, queried from a worker thread on which the
    vectorized executor is declined: the switch is read on a thread's first
    query, so the variable is set only while the worker makes its first."""
    name = "row pipeline"

    def __init__(self, ours):
        self.ours = ours
        ours.run("RETURN 1", None)  # the calling thread reads the switch off
        self.jobs = queue.Queue()
        self.done = queue.Queue()
        os.environ["DADAVID_VECTORIZED_OFF"] = "1"
        threading.Thread(target=self._serve, daemon=True).start()
        self.run("RETURN 1", None)
        del os.environ["DADAVID_VECTORIZED_OFF"]

    def _serve(self):
        while True:
            text, params = self.jobs.get()
            try:
                self.done.put((True, self.ours.run(text, params)))
            except RuntimeError as e:
                self.done.put((False, e))

    def run(self, text, params):
        self.jobs.put((text, params))
        ok, result = self.done.get()
        if not ok:
            raise result
        return result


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
                          "id INT64, score DOUBLE, PRIMARY KEY(name))")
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


def normalized(row, columns):
    """A result row as the answer check compares it."""
    if columns is not None:
        row = [row[c] for c in columns]
    return [float("%.9g" % v) if isinstance(v, float) else v for v in row]


def measure_checked(engines, text, columns, runs):
    """Medians per engine (seconds) and whether every engine gave the same
    rows on every run."""
    times = {e.name: [] for e in engines}
    answers = []
    for e in engines:
        e.run(text, None)
    for r in range(runs):
        order = engines if r % 2 == 0 else list(reversed(engines))
        for e in order:
            t, result = timed(lambda: e.run(text, None))
            times[e.name].append(t)
            answers.append(sorted(json.dumps(normalized(list(row), columns)) for row in result))
    agree = all(a == answers[0] for a in answers)
    return {k: statistics.median(v) for k, v in times.items()}, agree, len(answers[0])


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
    parser.add_argument("--only-vectorized", action="store_true",
                        help="only the vectorized executor's table")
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
        for label, text, named in ([] if args.only_vectorized else QUERIES):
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

        rows_engine = OursRowPipeline(ours)
        vector_table = []
        for label, text, columns in VECTORIZED:
            try:
                medians, agree, n = measure_checked(engines + [rows_engine], text, columns,
                                                    args.runs)
            except RuntimeError as e:
                vector_table.append((label, None, None, None, "error: %s" % e))
                continue
            vector_table.append((label, medians["dadavid"], medians["row pipeline"],
                                 medians.get("peer"),
                                 ("same rows (%d)" % n) if agree else "ROWS DIFFER"))

        lookup_us = None
        if not args.only_vectorized:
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
    print()
    print("vectorized executor: the same queries with it, without it (the row pipeline on the "
          "same plan) and on the peer")
    header = (f"{'query':<30}{'vectorized':>13}{'row pipeline':>14}{'peer':>13}"
              f"{'rows/vec':>10}{'peer/vec':>10}  check")
    print(header)
    print("-" * len(header))
    for label, v, r, p, note in vector_table:
        rv = f"{r / v:.2f}x" if v and r else "n/a"
        pv = f"{p / v:.2f}x" if v and p else "n/a"
        print(f"{label:<30}{fmt_time(v):>13}{fmt_time(r):>14}{fmt_time(p):>13}{rv:>10}{pv:>10}"
              f"  {note}")
    if not kuzu:
        print("note: the peer's package is not installed (bench/requirements.txt); no peer column.")
    if lookup_us is not None:
        print(f"point lookup by indexed name from Python, {args.lookups} calls: median "
              f"{lookup_us:.1f} us per call; goal under 50 us: "
              f"{'met' if lookup_us < 50 else 'MISSED'}")


if __name__ == "__main__":
    main()
