"""Benchmark of COPY FROM: the graph of bench_queries.py (persons with a
name, an age and a city; random KNOWS edges without self-loops) written as
CSV and as JSON Lines files, loaded nodes first, then edges, by

- dadavid COPY of the CSV files, of the JSON Lines files and of Parquet
  files written by pyarrow (Snappy pages, its default, and uncompressed), when
  pyarrow is installed;
- the embedded Cypher peer's COPY of the same CSV files (when installed,
  bench/requirements.txt);
- dadavid `add_nodes`/`add_edges` in one call each, and in batches of 10k
  (the items already built as the methods take them; building them is not
  timed).

    python bench/bench_copy.py [--persons 100000] [--edges 1000000]
                               [--rounds 3] [--dir DIR] [--cpus N]
                               [--engines copy-csv,peer,add-1]
    python bench/bench_copy.py --scale ...   (copy_scale.py: COPY, IMPORT
                               and add_* in calls of 100k at two sizes ten
                               times apart, with time, peak memory and ratio)

Every load runs in a child process of its own, so each reports its own peak
resident memory (the whole child: interpreter, the items of the method
loads, the engine; for the COPY rows taken before the data for the checks is
made). Each round runs every engine once, in an order that
rotates from round to round; the medians are printed with the ratios to
dadavid's CSV COPY. Answers are checked in every child: node and edge
counts, and 100 random edges read back. `--dir` chooses where the files and
databases go (a tmpfs such as /dev/shm, or a disk). `--cpus N` pins every
child to the first N cores and sets both engines' thread counts to N
(pinning.py); `--engines` runs only the engines named (the CSV COPY is
always among them, being the reference).
"""

import argparse
import csv
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import batches, make_data  # noqa: E402
from pinning import peer_threads, pinned  # noqa: E402


def write_files(work, people, pairs):
    with open(os.path.join(work, "persons.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["_id", "name", "age", "city"])
        w.writerows((i, n, a, c) for i, (n, a, c, *_) in enumerate(people))
    with open(os.path.join(work, "knows.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["_from", "_to"])
        w.writerows(pairs)
    with open(os.path.join(work, "persons.jsonl"), "w") as f:
        for i, (n, a, c, *_) in enumerate(people):
            f.write(json.dumps({"_id": i, "name": n, "age": a, "city": c}) + "\n")
    with open(os.path.join(work, "knows.jsonl"), "w") as f:
        for s, d in pairs:
            f.write('{"_from": %d, "_to": %d}\n' % (s, d))
    try:
        import pyarrow as pa
        import pyarrow.parquet as pq
    except ImportError:
        return
    persons = pa.table({"_id": list(range(len(people))), "name": [p[0] for p in people],
                        "age": [p[1] for p in people], "city": [p[2] for p in people]})
    knows = pa.table({"_from": [p[0] for p in pairs], "_to": [p[1] for p in pairs]})
    for codec in ("snappy", "none"):
        pq.write_table(persons, os.path.join(work, f"persons-{codec}.parquet"), compression=codec)
        pq.write_table(knows, os.path.join(work, f"knows-{codec}.parquet"), compression=codec)


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def check_ours(db, people, pairs, rng):
    count = lambda q: json.loads(db.query(q))["records"][0]["values"][0]
    assert count("MATCH (n:Person) RETURN count(n)") == len(people)
    assert count("MATCH (:Person)-[r:KNOWS]->(:Person) RETURN count(r)") == len(pairs)
    for e in rng.sample(range(len(pairs)), 100):
        got = json.loads(db.get_edge(e))
        assert (got["src"], got["dst"], got["type"]) == (pairs[e][0], pairs[e][1], "KNOWS"), e
        assert json.loads(db.get_node(got["src"]))["name"] == people[pairs[e][0]][0]


def peak_mb():
    """The child's peak resident memory so far. VmHWM starts afresh at exec,
    where ru_maxrss may keep the parent's from before the fork."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def run_ours(engine, work, db_path, data):
    """(nodes s, edges s, peak MB): a COPY's peak is taken before the data
    for the checks is made, a method load's with its items in memory."""
    import dadavid
    db = dadavid.DadavID(db_path, map_size_gb=16)
    if engine.startswith("copy"):
        ext = {"copy-csv": "csv", "copy-jsonl": "jsonl", "copy-parquet": "snappy.parquet",
               "copy-parquet-plain": "none.parquet"}[engine]
        ext = ("-" if "parquet" in ext else ".") + ext
        nodes_s = timed(lambda: db.query("COPY Person FROM '%s'" % os.path.join(work, "persons" + ext)))
        edges_s = timed(lambda: db.query("COPY KNOWS FROM '%s'" % os.path.join(work, "knows" + ext)))
        peak = peak_mb()
        people, pairs = data()
    else:
        people, pairs = data()
        nodes = [("Person", json.dumps({"name": n, "age": a, "city": c})) for n, a, c, *_ in people]
        edges = [(s, d, "KNOWS", "{}") for s, d in pairs]
        size = len(edges) if engine == "add-1" else 10_000
        nodes_s = timed(lambda: [db.add_nodes(b) for b in batches(nodes, max(size, 1))])
        edges_s = timed(lambda: [db.add_edges(b) for b in batches(edges, max(size, 1))])
        peak = peak_mb()
        del nodes, edges
    check_ours(db, people, pairs, random.Random(3))
    return nodes_s, edges_s, peak


def run_peer(work, db_path, data):
    import kuzu
    db = kuzu.Database(db_path)
    conn = kuzu.Connection(db, num_threads=peer_threads())
    conn.execute("CREATE NODE TABLE Person(id INT64, name STRING, age INT64, city STRING, "
                 "PRIMARY KEY(id))")
    conn.execute("CREATE REL TABLE KNOWS(FROM Person TO Person)")
    nodes_s = timed(lambda: conn.execute(
        "COPY Person FROM '%s' (header=true)" % os.path.join(work, "persons.csv")))
    edges_s = timed(lambda: conn.execute(
        "COPY KNOWS FROM '%s' (header=true)" % os.path.join(work, "knows.csv")))
    peak = peak_mb()
    people, pairs = data()
    count = lambda q, p=None: conn.execute(q, p or {}).get_all()[0][0]
    assert count("MATCH (n:Person) RETURN count(n)") == len(people)
    assert count("MATCH ()-[r:KNOWS]->() RETURN count(r)") == len(pairs)
    for e in random.Random(3).sample(range(len(pairs)), 100):
        s, d = pairs[e]
        assert count("MATCH (a:Person)-[:KNOWS]->(b:Person) WHERE a.id = $s AND b.id = $d "
                     "RETURN count(*)", {"s": s, "d": d}) >= 1
    del conn, db
    return nodes_s, edges_s, peak


def child(args):
    data = lambda: make_data(args.persons, args.edges)
    if args.child == "peer":
        nodes_s, edges_s, peak = run_peer(args.work, args.db, data)
    else:
        nodes_s, edges_s, peak = run_ours(args.child, args.work, args.db, data)
    print(json.dumps({"nodes": nodes_s, "edges": edges_s, "peak_mb": peak}))


ENGINES = [("copy-csv", "dadavid COPY csv"), ("copy-jsonl", "dadavid COPY jsonl"),
           ("copy-parquet", "dadavid COPY parquet"),
           ("copy-parquet-plain", "COPY parquet, none"), ("peer", "peer COPY csv"), ("add-1", "add_* one call"), ("add-10k", "add_* 10k")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--persons", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default=None, help="where the files and databases go")
    parser.add_argument("--cpus", type=int, default=None, help="cores (and threads) per load")
    parser.add_argument("--engines", default=None, help="comma-separated engine keys")
    parser.add_argument("--scale", action="store_true",
                        help="COPY, IMPORT and add_* at two sizes ten times apart (copy_scale.py)")
    parser.add_argument("--loads", default=None, help="with --scale: comma-separated load keys")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--work", help=argparse.SUPPRESS)
    parser.add_argument("--db", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)
    if args.scale:
        import copy_scale
        return copy_scale.main(args)

    try:
        import kuzu  # noqa: F401
        engines = ENGINES
    except ImportError:
        engines = [e for e in ENGINES if e[0] != "peer"]
    try:
        import pyarrow  # noqa: F401
    except ImportError:
        engines = [e for e in engines if "parquet" not in e[0]]
    if args.engines:
        wanted = set(args.engines.split(",")) | {"copy-csv"}
        engines = [e for e in engines if e[0] in wanted]
    work = tempfile.mkdtemp(prefix="dadavid-copy-", dir=args.dir)
    results = {key: [] for key, _ in engines}
    try:
        people, pairs = make_data(args.persons, args.edges)
        write_files(work, people, pairs)
        del people, pairs
        for r in range(args.rounds):
            for k in range(len(engines)):
                key, _ = engines[(k + r) % len(engines)]
                db = os.path.join(work, "db")
                command, env = pinned(
                    [sys.executable, __file__, "--child", key, "--work", work, "--db", db,
                     "--persons", str(args.persons), "--edges", str(args.edges)], args.cpus)
                done = subprocess.run(command, capture_output=True, text=True, env=env)
                if done.returncode != 0:
                    sys.exit("%s failed:\n%s" % (key, done.stderr))
                results[key].append(json.loads(done.stdout.strip().splitlines()[-1]))
                shutil.rmtree(db, ignore_errors=True)
                if os.path.exists(db):
                    os.remove(db)
        csv_mb = os.path.getsize(os.path.join(work, "knows.csv")) / 2**20
    finally:
        shutil.rmtree(work, ignore_errors=True)

    med = {k: {f: statistics.median(x[f] for x in v) for f in ("nodes", "edges", "peak_mb")}
           for k, v in results.items()}
    ref = med["copy-csv"]["nodes"] + med["copy-csv"]["edges"]
    print(f"{args.persons} persons, {args.edges} edges (edge CSV {csv_mb:.0f} MiB), "
          f"under {args.dir or tempfile.gettempdir()}, {args.cpus or os.cpu_count()} cores; "
          f"median of {args.rounds} rounds, "
          f"engines alternated, each load in a child process")
    header = (f"{'engine':<20}{'nodes s':>9}{'edges s':>9}{'total s':>9}"
              f"{'vs COPY csv':>13}{'peak MB':>9}")
    print(header)
    print("-" * len(header))
    for key, name in engines:
        m = med[key]
        total = m["nodes"] + m["edges"]
        print(f"{name:<20}{m['nodes']:>9.2f}{m['edges']:>9.2f}{total:>9.2f}"
              f"{total / ref:>12.2f}x{m['peak_mb']:>9.0f}")
    if "peer" in med:
        peer = med["peer"]["nodes"] + med["peer"]["edges"]
        print(f"goal: COPY faster than the peer's COPY: {ref / peer:.2f}x of its time "
              f"({'met' if ref < peer else 'MISSED'})")
    if "add-1" in med:
        add1 = med["add-1"]["edges"]
        print(f"goal: add_edges of every edge in one call within 1.5x of the edge COPY: "
              f"{add1 / med['copy-csv']['edges']:.2f}x "
              f"({'met' if add1 <= 1.5 * med['copy-csv']['edges'] else 'MISSED'})")
    if "add-10k" in med:
        add10 = med["add-10k"]["nodes"] + med["add-10k"]["edges"]
        print(f"goal: COPY at least 4x faster than add_* in batches of 10k: {add10 / ref:.2f}x "
              f"({'met' if add10 >= 4 * ref else 'MISSED'})")
    print(f"goal: peak memory of the CSV COPY under 1 GB: {med['copy-csv']['peak_mb']:.0f} MB "
          f"({'met' if med['copy-csv']['peak_mb'] < 1024 else 'MISSED'})")


if __name__ == "__main__":
    main()
