"""Benchmark of a bulk graph load: persons and KNOWS edges through
`add_nodes` and `add_edges` in batches, against the same load into sqlite3,
into raw LMDB (the floor) and, when the package is installed, into the
embedded Cypher peer's COPY (bench/requirements.txt).

    python bench/bench_graph_load.py [--persons 100000] [--edges 1000000]
                                     [--batch 10000] [--rounds 3]

The same data for every engine: persons with a name and an age, edges with
random ends and a `since` year. Per engine, what is timed is the load alone,
the data already in the form the engine takes (JSON texts here, CSV files
for COPY, tuples for sqlite3 and LMDB):
- dadavid: `add_nodes` and `add_edges`, one call per batch (one commit each);
- sqlite3: a persons table and an edges table with an index on each end (the
  two directions `add_edges` keeps), `executemany` and a commit per batch;
- LMDB: per edge the record, the type key and both adjacency duplicates as
  one `putmulti` per database and batch, in the order the edges come;
- the peer: COPY of a persons file and an edges file into a node table and a
  relationship table.

Each round runs every engine once, in an order that rotates from round to
round; the medians are printed. Goal: 1M edges in under 2 s through
`add_edges` in batches of 10k.
"""

import argparse
import csv
import json
import os
import random
import shutil
import sqlite3
import statistics
import struct
import sys
import tempfile
import time

import dadavid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import batches, make_data  # noqa: E402

try:
    import lmdb
except ImportError:  # the floor column is left out
    lmdb = None
try:
    import kuzu
except ImportError:  # the peer column is left out
    kuzu = None


def load_data(persons, edges):
    """The shared social graph with a `since` year on every edge."""
    people, pairs = make_data(persons, edges)
    rng = random.Random(5)
    return ([(n, a) for n, a, *_ in people],
            [(s, d, rng.randrange(1990, 2025)) for s, d in pairs])


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


class Dadavid:
    name = "dadavid"

    def __init__(self, people, pairs, batch):
        self.nodes = [("Person", json.dumps({"name": n, "age": a})) for n, a in people]
        self.edges = [(s, d, "KNOWS", '{"since": %d}' % y) for s, d, y in pairs]
        self.batch = batch

    def run(self, path):
        db = dadavid.DadavID(path, map_size_gb=8)
        nodes_s = timed(lambda: [db.add_nodes(b) for b in batches(self.nodes, self.batch)])
        edges_s = timed(lambda: [db.add_edges(b) for b in batches(self.edges, self.batch)])
        assert json.loads(db.get_edge(len(self.edges) - 1))["src"] == self.edges[-1][0]
        del db
        return nodes_s, edges_s


class Sqlite:
    name = "sqlite3"

    def __init__(self, people, pairs, batch):
        self.nodes = [(i, n, a) for i, (n, a) in enumerate(people)]
        self.edges = [(i, s, d, "KNOWS", y) for i, (s, d, y) in enumerate(pairs)]
        self.batch = batch

    def run(self, path):
        conn = sqlite3.connect(path, isolation_level=None)
        conn.execute("CREATE TABLE person (id INTEGER PRIMARY KEY, name TEXT, age INTEGER)")
        conn.execute("CREATE TABLE edge (id INTEGER PRIMARY KEY, src INTEGER, dst INTEGER, "
                     "type TEXT, since INTEGER)")
        conn.execute("CREATE INDEX edge_src ON edge(src)")
        conn.execute("CREATE INDEX edge_dst ON edge(dst)")

        def load(sql, rows):
            for b in batches(rows, self.batch):
                conn.execute("BEGIN")
                conn.executemany(sql, b)
                conn.execute("COMMIT")

        nodes_s = timed(lambda: load("INSERT INTO person VALUES (?, ?, ?)", self.nodes))
        edges_s = timed(lambda: load("INSERT INTO edge VALUES (?, ?, ?, ?, ?)", self.edges))
        conn.close()
        return nodes_s, edges_s


class Lmdb:
    name = "lmdb (floor)"

    def __init__(self, people, pairs, batch):
        be = struct.Struct(">Q").pack
        self.nodes = [(be(i), json.dumps({"name": n, "age": a}).encode())
                      for i, (n, a) in enumerate(people)]
        self.records, self.types, self.outs, self.ins = [], [], [], []
        adj = struct.Struct("<IQQ").pack
        for i, (s, d, y) in enumerate(pairs):
            self.records.append((be(i), b'{"since": %d}' % y))
            self.types.append((b"\0\0\0\0" + be(i), b""))
            self.outs.append((be(s), adj(0, d, i)))
            self.ins.append((be(d), adj(0, s, i)))
        self.batch = batch

    def run(self, path):
        env = lmdb.open(path, map_size=8 << 30, max_dbs=8, subdir=True)
        nodes = env.open_db(b"nodes")
        edges, types = env.open_db(b"edges"), env.open_db(b"type_idx")
        outs = env.open_db(b"out_adj", dupsort=True, dupfixed=True)
        ins = env.open_db(b"in_adj", dupsort=True, dupfixed=True)

        def load_nodes():
            for b in batches(self.nodes, self.batch):
                with env.begin(write=True) as txn:
                    txn.cursor(nodes).putmulti(b)

        def load_edges():
            for start in range(0, len(self.records), self.batch):
                end = start + self.batch
                with env.begin(write=True) as txn:
                    txn.cursor(edges).putmulti(self.records[start:end])
                    txn.cursor(types).putmulti(self.types[start:end])
                    txn.cursor(outs).putmulti(self.outs[start:end])
                    txn.cursor(ins).putmulti(self.ins[start:end])

        nodes_s, edges_s = timed(load_nodes), timed(load_edges)
        env.close()
        return nodes_s, edges_s


class Peer:
    name = "peer COPY"

    def __init__(self, people, pairs, batch, work):
        self.persons_csv = os.path.join(work, "persons.csv")
        self.knows_csv = os.path.join(work, "knows.csv")
        with open(self.persons_csv, "w", newline="") as f:
            csv.writer(f).writerows((i, n, a) for i, (n, a) in enumerate(people))
        with open(self.knows_csv, "w", newline="") as f:
            csv.writer(f).writerows(pairs)

    def run(self, path):
        db = kuzu.Database(path)
        conn = kuzu.Connection(db)
        conn.execute("CREATE NODE TABLE Person(id INT64, name STRING, age INT64, PRIMARY KEY(id))")
        conn.execute("CREATE REL TABLE KNOWS(FROM Person TO Person, since INT64)")
        nodes_s = timed(lambda: conn.execute("COPY Person FROM '%s'" % self.persons_csv))
        edges_s = timed(lambda: conn.execute("COPY KNOWS FROM '%s'" % self.knows_csv))
        del conn, db
        return nodes_s, edges_s


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--persons", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=1_000_000)
    parser.add_argument("--batch", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default=None, help="where the databases go")
    args = parser.parse_args()

    people, pairs = load_data(args.persons, args.edges)
    work = tempfile.mkdtemp(prefix="dadavid-load-", dir=args.dir)
    try:
        engines = [Dadavid(people, pairs, args.batch), Sqlite(people, pairs, args.batch)]
        if lmdb:
            engines.append(Lmdb(people, pairs, args.batch))
        if kuzu:
            engines.append(Peer(people, pairs, args.batch, work))
        times = {e.name: [] for e in engines}
        for r in range(args.rounds):
            for k in range(len(engines)):
                e = engines[(k + r) % len(engines)]
                path = os.path.join(work, "db-%d" % k)
                times[e.name].append(e.run(path))
                shutil.rmtree(path, ignore_errors=True)
                if os.path.exists(path):
                    os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"dadavid {dadavid.__version__}: {args.persons} persons, {args.edges} edges, "
          f"batches of {args.batch}, median of {args.rounds} rounds (seconds)")
    header = f"{'engine':<16}{'persons':>10}{'edges':>10}{'total':>10}{'edges vs ours':>16}"
    print(header)
    print("-" * len(header))
    ours_edges = statistics.median(t[1] for t in times["dadavid"])
    for name, t in times.items():
        n, e = statistics.median(x[0] for x in t), statistics.median(x[1] for x in t)
        print(f"{name:<16}{n:>10.2f}{e:>10.2f}{n + e:>10.2f}{e / ours_edges:>15.2f}x")
    if not lmdb:
        print("note: the lmdb package is not installed; no floor row.")
    if not kuzu:
        print("note: the peer's package is not installed (bench/requirements.txt); no peer row.")
    per_million = ours_edges / args.edges * 1_000_000
    print(f"goal: 1M edges through add_edges in under 2 s: "
          f"{'met' if per_million < 2.0 else 'MISSED'} ({per_million:.2f} s per 1M)")


if __name__ == "__main__":
    main()
