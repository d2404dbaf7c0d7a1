"""Benchmark of the Python API against the standard library's sqlite3 and
against raw LMDB put/get (the `lmdb` package) as the floor, on the same data
in the same directory.

    python bench/bench_python_api.py [--nodes 100000] [--lookups 100000] [--rounds 5]

Measured:
- bulk insert of N nodes (1 label, 5 properties): `add_nodes` in one call
  against sqlite3 `executemany` in one transaction into a table with the 5
  properties as columns and an index on each (the lookups DadavID offers),
  and against one LMDB write transaction of N puts of the JSON text;
- point reads by id: `get_node` against sqlite3 `SELECT ... WHERE id = ?` on
  the primary key, all inside one transaction (a read of ours is one LMDB
  read transaction, far lighter than a statement's implicit one), and
  against an LMDB get in a read transaction of its own (as `get_node` begins
  one per call).

Each round runs every engine once, in an order that rotates from round to
round; the medians of the rounds are printed.

Goals: `add_nodes` at least 1.3x faster than sqlite3; `get_node` at least
1.5x sqlite3; both within 3x of raw LMDB. The script prints the numbers and
whether each goal holds; it does not fail on a missed goal.
"""

import argparse
import json
import os
import random
import shutil
import sqlite3
import statistics
import tempfile
import time

import dadavid

try:
    import lmdb  # pinned in requirements-dev.txt
except ImportError:  # the floor column is left out
    lmdb = None


def make_rows(n, seed=7):
    rng = random.Random(seed)
    cities = ["Lisbon", "Oslo", "Quito", "Hanoi", "Perth", "Accra", "Lima", "Riga"]
    return [
        {
            "name": "person-%d" % i,
            "age": rng.randrange(18, 90),
            "score": rng.random() * 100,
            "city": rng.choice(cities),
            "active": rng.random() < 0.5,
        }
        for i in range(n)
    ]


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def bench_dadavid(path, texts, lookup_order):
    db = dadavid.DadavID(path)
    items = [("Person", t) for t in texts]
    insert_s, ids = timed(lambda: db.add_nodes(items))
    get = db.get_node
    keys = [ids[i] for i in lookup_order]

    def reads():
        for k in keys:
            get(k)

    read_s, _ = timed(reads)
    assert json.loads(get(ids[-1])) == json.loads(texts[-1])
    del db
    return insert_s, read_s


def bench_sqlite(path, rows, lookup_order):
    conn = sqlite3.connect(path, isolation_level=None)
    conn.execute(
        "CREATE TABLE person (id INTEGER PRIMARY KEY, name TEXT, age INTEGER, "
        "score REAL, city TEXT, active INTEGER)"
    )
    for col in ("name", "age", "score", "city", "active"):
        conn.execute(f"CREATE INDEX person_{col} ON person({col})")
    tuples = [(i, r["name"], r["age"], r["score"], r["city"], r["active"]) for i, r in enumerate(rows)]

    def insert():
        conn.execute("BEGIN")
        conn.executemany("INSERT INTO person VALUES (?, ?, ?, ?, ?, ?)", tuples)
        conn.execute("COMMIT")

    insert_s, _ = timed(insert)
    cur = conn.cursor()
    query = "SELECT name, age, score, city, active FROM person WHERE id = ?"

    def reads():
        conn.execute("BEGIN")
        for i in lookup_order:
            cur.execute(query, (i,)).fetchone()
        conn.execute("COMMIT")

    read_s, _ = timed(reads)
    conn.close()
    return insert_s, read_s


def bench_lmdb(path, texts, lookup_order):
    env = lmdb.open(path, map_size=1 << 30, subdir=True)
    keys = [i.to_bytes(8, "big") for i in range(len(texts))]
    values = [t.encode() for t in texts]

    def insert():
        with env.begin(write=True) as txn:
            for k, v in zip(keys, values):
                txn.put(k, v)

    insert_s, _ = timed(insert)
    order = [keys[i] for i in lookup_order]

    def reads():
        for k in order:
            with env.begin() as txn:
                bytes(txn.get(k)).decode()

    read_s, _ = timed(reads)
    env.close()
    return insert_s, read_s


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--lookups", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--dir", default=None, help="where the three databases go")
    args = parser.parse_args()

    rows = make_rows(args.nodes)
    texts = [json.dumps(r) for r in rows]
    rng = random.Random(11)
    lookup_order = [rng.randrange(args.nodes) for _ in range(args.lookups)]

    engines = [("dadavid", lambda p: bench_dadavid(p, texts, lookup_order)),
               ("sqlite3", lambda p: bench_sqlite(p, rows, lookup_order))]
    if lmdb:
        engines.append(("lmdb", lambda p: bench_lmdb(p, texts, lookup_order)))
    times = {name: [] for name, _ in engines}
    work = tempfile.mkdtemp(prefix="dadavid-bench-", dir=args.dir)
    try:
        for r in range(args.rounds):
            for k in range(len(engines)):
                name, run = engines[(k + r) % len(engines)]
                path = os.path.join(work, "%s-%d" % (name, r))
                times[name].append(run(path))
                if os.path.isdir(path):
                    shutil.rmtree(path, ignore_errors=True)
                elif os.path.exists(path):
                    os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def median(name, index, count):
        if name not in times:
            return None
        return statistics.median(t[index] for t in times[name]) / count * 1e6

    print(f"dadavid {dadavid.__version__}: {args.nodes} nodes (1 label, 5 properties), "
          f"{args.lookups} lookups by id, median of {args.rounds} rounds, engines in rotating "
          f"order, under {args.dir or tempfile.gettempdir()}")
    header = f"{'operation':<22}{'dadavid':>14}{'sqlite3':>14}{'lmdb (floor)':>14}{'vs sqlite3':>12}{'vs lmdb':>10}"
    print(header)
    print("-" * len(header))
    goals = []
    for name, index, count, sqlite_goal in (("add_nodes (us/node)", 0, args.nodes, 1.3),
                                             ("get_node (us/read)", 1, args.lookups, 1.5)):
        d, s, f = (median(e, index, count) for e in ("dadavid", "sqlite3", "lmdb"))
        speedup = s / d
        vs_floor = d / f if f else None
        print(f"{name:<22}{d:>14.2f}{s:>14.2f}{(f'{f:.2f}' if f else 'n/a'):>14}"
              f"{speedup:>11.2f}x{(f'{vs_floor:.2f}x' if f else 'n/a'):>10}")
        goals.append((f"{name.split()[0]} at least {sqlite_goal}x sqlite3", speedup >= sqlite_goal))
        if f:
            goals.append((f"{name.split()[0]} within 3x of raw LMDB", vs_floor <= 3.0))
    print()
    print("'vs sqlite3' is sqlite3's time over ours (higher is better); 'vs lmdb' is ours over raw LMDB's.")
    if not lmdb:
        print("note: the lmdb package is not installed (requirements-dev.txt); no floor column.")
    for text, ok in goals:
        print(f"goal: {text}: {'met' if ok else 'MISSED'}")


if __name__ == "__main__":
    main()
