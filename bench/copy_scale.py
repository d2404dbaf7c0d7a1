"""Bulk loads at two sizes ten times apart, in one run (`bench_copy.py
--scale`): whether their time and memory grow linearly with the graph.

    python bench/bench_copy.py --scale [--persons 100000] [--edges 1000000]
                               [--rounds 3] [--dir DIR] [--cpus N]
                               [--loads copy,import,add-100k]

The graph is persons (`_id`, a name, an age, a city) and random edges
without self-loops; the larger size has ten times the persons and ten times
the edges (by default 100k / 1M and 1M / 10M). Three loads, each into a
fresh database in a child process of its own:

- copy: COPY of the persons CSV, then of the edges CSV (`_from,_to`), each
  one statement (its snapshot rebuild included);
- import: IMPORT DATABASE of the CSV export of the same graph, which a COPY
  and an EXPORT DATABASE made once per size before the rounds;
- add-100k: `add_nodes`, then `add_edges`, in calls of 100k items, each
  batch built just before its call (the building is not timed), so the
  process holds one batch of items at a time.

Per size and load: the seconds of the nodes, the edges and both, the peak
resident memory of the child (VmHWM: its heap and the pages of the database
file it mapped) and, in brackets, the peak of its anonymous memory (RssAnon
sampled every 5 ms: the heap alone, which is what the machine cannot take
back). Then per load the ratio of the larger size to the smaller: linear is
10x. The goals: at most 12x for the edges (the whole import for IMPORT),
and a peak within 1 GB at the larger size. Each round runs every (size,
load) pair once, in an order that rotates from round to round; medians are
printed. Answers are checked in every child: node and edge counts, and 100
random edges read back.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import CITIES  # noqa: E402
from memory_peak import AnonPeak, status_mb  # noqa: E402
from pinning import pinned  # noqa: E402

MAP_GB = 16
BATCH = 100_000
LOADS = [("copy", "COPY csv"), ("import", "IMPORT csv export"), ("add-100k", "add_* 100k")]


def arrays(persons, edges):
    """(ages, cities, sources, targets) as numpy arrays: the same for every
    process given the same sizes."""
    import numpy as np

    rng = np.random.default_rng(7)
    ages = rng.integers(18, 90, persons)
    cities = rng.integers(0, len(CITIES), persons)
    rng = np.random.default_rng(8)
    src = rng.integers(0, persons, edges)
    dst = rng.integers(0, persons - 1, edges)
    dst += dst >= src  # never the source itself
    return ages, cities, src, dst


def write_files(work, tag, persons, edges):
    ages, cities, src, dst = arrays(persons, edges)
    with open(os.path.join(work, f"persons-{tag}.csv"), "w") as f:
        f.write("_id,name,age,city\n")
        for lo in range(0, persons, BATCH):
            hi = min(lo + BATCH, persons)
            f.writelines(f"{i},person-{i},{a},{CITIES[c]}\n" for i, a, c in
                         zip(range(lo, hi), ages[lo:hi].tolist(), cities[lo:hi].tolist()))
    with open(os.path.join(work, f"knows-{tag}.csv"), "w") as f:
        f.write("_from,_to\n")
        for lo in range(0, edges, BATCH):
            f.writelines(f"{s},{d}\n" for s, d in
                         zip(src[lo:lo + BATCH].tolist(), dst[lo:lo + BATCH].tolist()))


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def check(db, persons, edges):
    import random

    count = lambda q: json.loads(db.query(q))["records"][0]["values"][0]
    assert count("MATCH (n:Person) RETURN count(n)") == persons
    assert count("MATCH (:Person)-[r:KNOWS]->(:Person) RETURN count(r)") == edges
    _, _, src, dst = arrays(persons, edges)
    for e in random.Random(3).sample(range(edges), 100):
        got = json.loads(db.get_edge(e))
        want = (int(src[e]), int(dst[e]))
        assert (got["src"], got["dst"], got["type"]) == (*want, "KNOWS"), (e, got, want)
        assert json.loads(db.get_node(want[0]))["name"] == "person-%d" % want[0]


def node_items(persons):
    ages, cities, _, _ = arrays(persons, 0)
    for lo in range(0, persons, BATCH):
        hi = min(lo + BATCH, persons)
        yield [("Person", json.dumps({"name": "person-%d" % i, "age": a, "city": CITIES[c]}))
               for i, a, c in zip(range(lo, hi), ages[lo:hi].tolist(), cities[lo:hi].tolist())]


def edge_items(persons, edges):
    _, _, src, dst = arrays(persons, edges)
    for lo in range(0, edges, BATCH):
        yield [(s, d, "KNOWS", "{}")
               for s, d in zip(src[lo:lo + BATCH].tolist(), dst[lo:lo + BATCH].tolist())]


def batched(items, call):
    """Seconds of `call` over every batch, the batches built untimed."""
    seconds = 0.0
    for batch in items:
        seconds += timed(lambda: call(batch))
    return seconds


def child(load, work, tag, db_path, persons, edges):
    import dadavid

    db = dadavid.DadavID(db_path, map_size_gb=MAP_GB)
    persons_csv = os.path.join(work, f"persons-{tag}.csv")
    knows_csv = os.path.join(work, f"knows-{tag}.csv")
    if load == "export":  # the source of the import rows, made once per size
        db.query("COPY Person FROM '%s'" % persons_csv)
        db.query("COPY KNOWS FROM '%s'" % knows_csv)
        db.query("EXPORT DATABASE '%s' WITH {format: 'csv'}" % os.path.join(work, f"export-{tag}"))
        return
    sampler = AnonPeak()
    nodes_s = edges_s = None
    if load == "copy":
        nodes_s = timed(lambda: db.query("COPY Person FROM '%s'" % persons_csv))
        edges_s = timed(lambda: db.query("COPY KNOWS FROM '%s'" % knows_csv))
        total = nodes_s + edges_s
    elif load == "import":
        total = timed(lambda: db.query("IMPORT DATABASE '%s'" % os.path.join(work, f"export-{tag}")))
    else:
        nodes_s = batched(node_items(persons), db.add_nodes)
        edges_s = batched(edge_items(persons, edges), db.add_edges)
        total = nodes_s + edges_s
    # VmHWM starts afresh at exec, where ru_maxrss may keep the parent's.
    peak, anon = status_mb("VmHWM"), sampler.finish()
    check(db, persons, edges)
    print(json.dumps({"nodes": nodes_s, "edges": edges_s, "total": total, "peak_mb": peak,
                      "anon_mb": anon}))


def run_child(args, load, work, tag, persons, edges, db):
    command, env = pinned([sys.executable, os.path.abspath(__file__), "--child", load, work, tag,
                           db, str(persons), str(edges)], args.cpus)
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit("%s at %s failed:\n%s" % (load, tag, done.stderr))
    shutil.rmtree(db, ignore_errors=True)
    lines = done.stdout.strip().splitlines()
    return json.loads(lines[-1]) if lines else None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def cell(seconds):
    return f"{seconds:>9.2f}" if seconds is not None else f"{'-':>9}"


def main(args):
    sizes = [("1x", args.persons, args.edges), ("10x", 10 * args.persons, 10 * args.edges)]
    loads = LOADS
    if args.loads:
        wanted = set(args.loads.split(","))
        loads = [lo for lo in LOADS if lo[0] in wanted]
    work = tempfile.mkdtemp(prefix="dadavid-copy-scale-", dir=args.dir)
    cases = [(tag, p, e, key) for tag, p, e in sizes for key, _ in loads]
    results = {(tag, key): [] for tag, _, _, key in cases}
    try:
        for tag, p, e in sizes:
            write_files(work, tag, p, e)
            if any(key == "import" for key, _ in loads):
                run_child(args, "export", work, tag, p, e, os.path.join(work, "db"))
        for r in range(args.rounds):
            for k in range(len(cases)):
                tag, p, e, key = cases[(k + r) % len(cases)]
                results[(tag, key)].append(
                    run_child(args, key, work, tag, p, e, os.path.join(work, "db")))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    med = {c: {f: median(x[f] for x in v) for f in ("nodes", "edges", "total", "peak_mb")}
           for c, v in results.items()}
    for c, v in results.items():  # memory: the largest of the rounds
        med[c]["peak_mb"] = max(x["peak_mb"] for x in v)
        med[c]["anon_mb"] = max(x["anon_mb"] for x in v)
    print(f"sizes {args.persons}/{args.edges} and {10 * args.persons}/{10 * args.edges} "
          f"(persons/edges), under {args.dir or tempfile.gettempdir()}, "
          f"{args.cpus or os.cpu_count()} cores; median of {args.rounds} rounds, (size, load) "
          f"pairs rotated, each load in a child process; peak MB: the largest VmHWM of the "
          f"rounds, in brackets of anonymous memory")
    header = (f"{'load':<20}{'size':>5}{'nodes s':>9}{'edges s':>9}{'total s':>9}"
              f"{'peak MB':>16}")
    print(header)
    print("-" * len(header))
    for key, name in loads:
        for tag, _, _ in sizes:
            m = med[(tag, key)]
            peak = f"{m['peak_mb']:.0f} ({m['anon_mb']:.0f})"
            print(f"{name:<20}{tag:>5}{cell(m['nodes'])}{cell(m['edges'])}{cell(m['total'])}"
                  f"{peak:>16}")
    print()
    for key, name in loads:
        small, big = med[("1x", key)], med[("10x", key)]
        part = "edges" if small["edges"] is not None else "total"
        ratio = big[part] / small[part]
        total_ratio = big["total"] / small["total"]
        also = f", total {total_ratio:.1f}x" if part != "total" else ""
        print(f"{name}: 10x / 1x time: {part} {ratio:.1f}x{also} "
              f"(goal at most 12x: {'met' if ratio <= 12 else 'MISSED'}); "
              f"peak at 10x {big['peak_mb']:.0f} MB "
              f"(goal within 1 GB: {'met' if big['peak_mb'] <= 1024 else 'MISSED'})")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        load, work, tag, db, persons, edges = sys.argv[2:8]
        child(load, work, tag, db, int(persons), int(edges))
