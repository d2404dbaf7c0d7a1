"""End-to-end benchmark of EXPORT DATABASE and IMPORT DATABASE on the social
graph of bench_queries.py, beside the embedded Cypher peer's statements of the
same names (the `kuzu` package of bench/requirements.txt), in the same run.

    python bench/bench_export.py [--persons 100000] [--edges 1000000] [--runs 3]
                                 [--cpus N] [--formats jsonl,csv,parquet]

Both engines first hold the same graph: ours loaded through `add_nodes` and
`add_edges`, the peer's by COPY from CSV. Then every measured step runs in a
child process of its own, so that its peak resident memory is its own:

- export: open the database, EXPORT DATABASE into a fresh directory;
- import: open a fresh database, IMPORT DATABASE from the directory the
  export of the same format wrote.

Our formats are JSON Lines, CSV and Parquet; the peer exports CSV (its
default) and has no JSON Lines form, so all of our rows stand beside its CSV
figures. The
times are those of the statement alone (opening the database is left out);
each step runs --runs times, engines alternating, and the table shows the
medians, the ratio (peer / ours: above 1 means we are faster), the largest
peak resident memory of the child and, in brackets, how far its anonymous
memory (heap, without the database pages that reading maps in) rose during
the step. Rows of a graph a tenth of the size show whether export memory
grows with the graph.

Numbers taken while other work shares the machine are noisy; the ratios of
one run are the figures to compare.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_queries import Ours, Peer  # noqa: E402
from graph_data import make_data  # noqa: E402
from memory_peak import AnonPeak, status_mb  # noqa: E402
from pinning import peer_threads, pinned  # noqa: E402

try:
    import kuzu
except ImportError:  # the peer rows are left out
    kuzu = None

MAP_GB = 16


def child(engine, step, fmt, db_path, directory):
    """Runs one step and prints its time, the child's peak resident memory
    and how far its anonymous memory rose above where it was before."""
    if engine == "ours":
        import dadavid

        db = dadavid.DadavID(db_path, map_size_gb=MAP_GB)
        run = db.query
        options = f" WITH {{format: '{fmt}'}}"
    else:
        db = kuzu.Database(db_path)
        run = kuzu.Connection(db, num_threads=peer_threads()).execute
        options = f" (format=\"{fmt}\")"
    text = (f"EXPORT DATABASE '{directory}'{options}" if step == "export"
            else f"IMPORT DATABASE '{directory}'")
    before = status_mb("RssAnon")
    sampler = AnonPeak()
    t0 = time.perf_counter()
    run(text)
    seconds = time.perf_counter() - t0
    # VmHWM starts afresh at exec, while ru_maxrss would keep the parent's
    # from before the fork.
    print(json.dumps({"seconds": seconds, "peak_mb": status_mb("VmHWM"),
                      "anon_mb": sampler.finish() - before}))


def run_child(engine, step, fmt, db_path, directory, cpus):
    command, env = pinned([sys.executable, os.path.abspath(__file__), "--child", engine, step,
                           fmt, db_path, directory], cpus)
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env)
    return json.loads(out.stdout.strip().splitlines()[-1])


def build(work, people, pairs, batch, tag):
    ours_db = os.path.join(work, f"ours-{tag}")
    Ours(ours_db, people, pairs, batch).db = None
    peer_db = None
    if kuzu:
        peer_db = os.path.join(work, f"peer-{tag}")
        peer = Peer(peer_db, work, people, pairs)
        del peer
    return ours_db, peer_db


def measure(work, cases, runs, cpus):
    """cases: (row label, engine, fmt, source db). Returns per label the
    medians and peaks of export and import."""
    results = {label: {"export": [], "import": [], "peak_e": 0.0, "peak_i": 0.0,
                       "anon_e": 0.0, "anon_i": 0.0}
               for label, *_ in cases}
    for r in range(runs):
        order = cases if r % 2 == 0 else list(reversed(cases))
        for label, engine, fmt, source in order:
            out_dir = os.path.join(work, f"out-{engine}-{fmt}-{label.replace(' ', '_')}-{r}")
            e = run_child(engine, "export", fmt, source, out_dir, cpus)
            fresh = os.path.join(work, f"fresh-{engine}-{fmt}-{r}")
            if engine == "peer" and os.path.exists(fresh):
                shutil.rmtree(fresh, ignore_errors=True)
            i = run_child(engine, "import", fmt, fresh, out_dir, cpus)
            res = results[label]
            res["export"].append(e["seconds"])
            res["import"].append(i["seconds"])
            res["peak_e"] = max(res["peak_e"], e["peak_mb"])
            res["peak_i"] = max(res["peak_i"], i["peak_mb"])
            res["anon_e"] = max(res["anon_e"], e["anon_mb"])
            res["anon_i"] = max(res["anon_i"], i["anon_mb"])
            for p in (out_dir, fresh):
                if os.path.isdir(p):
                    shutil.rmtree(p, ignore_errors=True)
                elif os.path.exists(p):
                    os.remove(p)
    return {k: (statistics.median(v["export"]), statistics.median(v["import"]),
                v["peak_e"], v["peak_i"], v["anon_e"], v["anon_i"])
            for k, v in results.items()}


def fmt_s(s):
    return "n/a" if s is None else f"{s:.2f} s"


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(*sys.argv[2:7])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--persons", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=1_000_000)
    parser.add_argument("--batch", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default=None, help="where the databases go")
    parser.add_argument("--cpus", type=int, default=None,
                        help="cores (and threads) of each measured step (pinning.py)")
    parser.add_argument("--formats", default="jsonl,csv,parquet", help="our formats to run")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="dadavid-export-", dir=args.dir)
    try:
        people, pairs = make_data(args.persons, args.edges)
        ours_db, peer_db = build(work, people, pairs, args.batch, "full")
        small_people, small_pairs = make_data(args.persons // 10, args.edges // 10)
        small_db, _ = build(work, small_people, small_pairs, args.batch, "small")
        formats = args.formats.split(",")
        cases = ([(f, "ours", f, ours_db) for f in formats] +
                 [(f + ", graph / 10", "ours", f, small_db) for f in formats])
        if peer_db:
            cases.append(("peer csv", "peer", "csv", peer_db))
        got = measure(work, cases, args.runs, args.cpus)
        peer = got.get("peer csv")
        print(f"{args.persons} persons, {args.edges} edges, {args.cpus or os.cpu_count()} cores; "
              f"medians of {args.runs} runs, "
              "peak RSS of the child process")
        header = ("format", "export", "peer export", "ratio", "import", "peer import", "ratio",
                  "peak export (heap rise)", "peak import (heap rise)")
        print(" | ".join(header))
        print(" | ".join("---" for _ in header))
        for label, (e, i, pe, pi, ae, ai) in got.items():
            if label == "peer csv":
                continue
            pe_s = peer[0] if peer and "/ 10" not in label else None
            pi_s = peer[1] if peer and "/ 10" not in label else None
            print(" | ".join([
                label, fmt_s(e), fmt_s(pe_s), f"{pe_s / e:.2f}" if pe_s else "",
                fmt_s(i), fmt_s(pi_s), f"{pi_s / i:.2f}" if pi_s else "",
                f"{pe:.0f} MB (+{ae:.0f})", f"{pi:.0f} MB (+{ai:.0f})"]))
        if peer:
            print(f"peer csv: peak export {peer[2]:.0f} MB (+{peer[4]:.0f}), "
                  f"peak import {peer[3]:.0f} MB (+{peer[5]:.0f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
