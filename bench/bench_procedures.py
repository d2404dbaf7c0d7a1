#!/usr/bin/env python3
"""The graph procedures through `query` beside python-igraph, and what the
procedure layer adds to its kernel.

Writes a random directed multigraph (default 1M nodes, 10M edges) into a new
database through `add_nodes` / `add_edges`, runs every procedure once so the
snapshot and matrices exist, then per procedure:

- times `query("CALL ...")` (the whole result as JSON text, back in Python)
  and the matching igraph call alternately, `--reps` times each;
- runs bench_procedures (C++) on the same database, which times the kernel
  called directly, the procedure through the dispatcher (kernel and rows),
  the CALL statement through the query entry, and the statement with its
  result as JSON text, alternately on one handle.

The layer's overhead is (statement - kernel) / kernel from the C++ program,
where both sides share the process, handle and matrices, without and with
the JSON text; the Python column adds the interpreter boundary and the
result string.

    bench_procedures.py <build dir> [--nodes N] [--edges M] [--reps R]
    bench_procedures.py <build dir> --shapes [--persons N] [--knows M] [--reps R]

With --shapes it measures instead the two calls users read through an
aggregate or a top-k, on the query benchmarks' graph (graph_data.py: persons
and random KNOWS edges): `CALL dadavid.wcc() YIELD componentId RETURN
count(DISTINCT componentId)` and `CALL dadavid.pageRank() YIELD nodeId, score
RETURN nodeId, score ORDER BY score DESC, nodeId LIMIT 10`. The C++ program
gives each kernel alone and the query through CALL on one handle (ratio:
query / kernel); beside them `query` from Python and the same work on each
embedded Cypher peer (kuzu, ladybug; each in a child process of its own,
procedure_peer.py), engines alternating round by round, answers compared.

python-igraph does not do the same work everywhere, as the table notes:
its PageRank runs to convergence (ARPACK) and hands on the rank of nodes
without outgoing edges, and its triangles are undirected ones."""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import igraph

import dadavid


def timed(fn):
    t = time.perf_counter()
    fn()
    return (time.perf_counter() - t) * 1000.0


def write_graph(db, n, m, seed, chunk=1_000_000):
    rng = random.Random(seed)
    db.add_nodes([("N", "{}")] * n)
    src, dst = [], []
    for start in range(0, m, chunk):
        k = min(chunk, m - start)
        s = [rng.randrange(n) for _ in range(k)]
        t = [rng.randrange(n) for _ in range(k)]
        db.add_edges([(a, b, "R", "{}") for a, b in zip(s, t)])
        src += s
        dst += t
    return src, dst


def run_cpp(binary, env, family="BM_ProcedureLayer"):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=" + family],
                         env=env, check=True, capture_output=True, text=True).stdout
    return {b["name"].split("/")[1]: b for b in json.loads(out)["benchmarks"]}


SHAPES = [
    ("wcc", "wcc", "CALL dadavid.wcc() YIELD componentId RETURN count(DISTINCT componentId)"),
    ("pageRank", "pagerank", "CALL dadavid.pageRank() YIELD nodeId, score "
     "RETURN nodeId, score ORDER BY score DESC, nodeId LIMIT 10"),
]
PEERS = ["kuzu", "ladybug"]


class PeerProcess:
    """A peer in its own process, answering one work per request."""

    def __init__(self, engine, persons, knows):
        here = os.path.dirname(os.path.abspath(__file__))
        self.engine = engine
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(here, "procedure_peer.py"), engine, str(persons),
             str(knows)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.status = self.proc.stdout.readline().strip() or "unavailable: no answer"

    @property
    def ready(self):
        return self.status == "ready"

    def run(self, work):
        self.proc.stdin.write(work + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        if self.proc.stdin:
            self.proc.stdin.close()
        self.proc.wait()


def ours_answer(db, text):
    return [r["values"] for r in json.loads(db.query(text))["records"]]


def same_answer(name, ours, theirs):
    """Component counts equal; PageRank: the same ten node ids in order (the
    peers iterate to a tolerance, so scores differ in the last digits)."""
    if name == "wcc":
        return ours == theirs
    return [r[0] for r in ours] == [r[0] for r in theirs]


def run_shapes(args, binary, path):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from graph_data import load_social, make_data
    people, pairs = make_data(args.persons, args.knows)
    db = dadavid.DadavID(path, map_size_gb=max(1, args.knows * 400 // (1 << 30) + 1))
    if args.threads:
        db.set_thread_count(args.threads)
    load_social(db, people, pairs)
    peers = [PeerProcess(e, args.persons, args.knows) for e in PEERS]
    for p in peers:
        if not p.ready:
            print(f"  {p.engine}: {p.status}", file=sys.stderr)
    live = [p for p in peers if p.ready]
    times = {(name, e): [] for name, _, _ in SHAPES for e in ["dadavid"] + PEERS}
    agree = {name: True for name, _, _ in SHAPES}
    try:
        for name, work, text in SHAPES:
            ours_answer(db, text)  # snapshot, matrices, tiers
            for rep in range(args.reps):
                order = ["dadavid"] + [p.engine for p in live]
                if rep % 2:
                    order.reverse()
                answers = {}
                for engine in order:
                    if engine == "dadavid":
                        t = time.perf_counter()
                        answers[engine] = ours_answer(db, text)
                        times[(name, engine)].append((time.perf_counter() - t) * 1000.0)
                    else:
                        r = next(p for p in live if p.engine == engine).run(work)
                        answers[engine] = r["answer"]
                        times[(name, engine)].append(r["ms"])
                for engine, a in answers.items():
                    if engine != "dadavid" and not same_answer(name, answers["dadavid"], a):
                        agree[name] = False
    finally:
        for p in peers:
            p.close()

    env = dict(os.environ, DADAVID_BENCH_DB=path, DADAVID_BENCH_ROUNDS=str(args.reps))
    if args.threads:
        env["DADAVID_NUM_THREADS"] = str(args.threads)
    cpp = run_cpp(binary, env, "BM_KernelAgainstQuery")

    def med(name, engine):
        v = times[(name, engine)]
        return f"{statistics.median(v):.1f}" if v else "n/a"

    print(f"\n{args.persons} persons, {args.knows} KNOWS edges; medians of {args.reps} runs "
          f"(alternating order), {os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}, "
          f"GraphBLAS threads {args.threads or 'default'}\n")
    print("| work | kernel ms | through CALL ms | CALL / kernel | query (Python) ms "
          "| kuzu ms | ladybug ms | answers equal |")
    print("|---|---:|---:|---:|---:|---:|---:|---|")
    for name, _, text in SHAPES:
        c = cpp[name]
        print(f"| `{text}` | {c['kernel_ms']:.1f} | {c['query_ms']:.1f} | {c['query_ratio']:.2f} "
              f"| {med(name, 'dadavid')} | {med(name, 'kuzu')} | {med(name, 'ladybug')} "
              f"| {'yes' if agree[name] else 'NO'} |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--nodes", type=int, default=1_000_000)
    ap.add_argument("--edges", type=int, default=10_000_000)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--shapes", action="store_true",
                    help="the CALL queries with an aggregate and a top-k, beside both peers")
    ap.add_argument("--persons", type=int, default=100_000)
    ap.add_argument("--knows", type=int, default=1_000_000)
    ap.add_argument("--threads", type=int, default=0,
                    help="GraphBLAS threads for both programs (0: the module's default)")
    args = ap.parse_args()
    binary = os.path.join(args.build_dir, "bench", "bench_procedures")

    workdir = tempfile.mkdtemp(prefix="dadavid-bench-")
    try:
        (run_shapes if args.shapes else run)(args, binary, os.path.join(workdir, "db"))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def run(args, binary, path):
    size_gb = max(1, (args.edges * 400) // (1 << 30) + 1)
    db = dadavid.DadavID(path, map_size_gb=size_gb)
    if args.threads:
        db.set_thread_count(args.threads)
    print(f"writing {args.nodes} nodes / {args.edges} edges", file=sys.stderr)
    t = time.perf_counter()
    src, dst = write_graph(db, args.nodes, args.edges, 1)
    print(f"  written in {time.perf_counter() - t:.1f} s", file=sys.stderr)
    g = igraph.Graph(n=args.nodes, edges=list(zip(src, dst)), directed=True)
    undirected = g.as_undirected(mode="collapse")
    # A pair with a path between them: the source's out-neighbours' out-neighbour.
    s = src[0]
    t_node = g.neighborhood(s, order=3, mode="out")[-1]

    procedures = [
        # PRPACK takes seconds already at 20k nodes; ARPACK is igraph's other solver.
        ("pageRank", "PageRank, 20 iterations (igraph: ARPACK to convergence)",
         "CALL dadavid.pageRank()", lambda: g.pagerank(damping=0.85, implementation="arpack")),
        ("wcc", "weakly connected components", "CALL dadavid.wcc()",
         lambda: g.connected_components(mode="weak")),
        ("scc", "strongly connected components", "CALL dadavid.scc()",
         lambda: g.connected_components(mode="strong")),
        ("shortestPath", "shortest path, one pair", f"CALL dadavid.shortestPath({s}, {t_node})",
         lambda: g.get_shortest_path(s, t_node, mode="out")),
        ("triangleCount", "triangles (igraph: undirected list)",
         "CALL dadavid.triangleCount()", lambda: undirected.list_triangles()),
    ]
    for _, label, text, _ in procedures:  # snapshot, matrices and tiers, untimed
        t = time.perf_counter()
        db.query(text)
        print(f"  first {label}: {time.perf_counter() - t:.1f} s", file=sys.stderr)

    python = {}
    for name, label, text, ig in procedures:
        ours, theirs = [], []
        for rep in range(args.reps):
            for side in ([0, 1] if rep % 2 == 0 else [1, 0]):
                if side == 0:
                    ours.append(timed(lambda: db.query(text)))
                else:
                    theirs.append(timed(ig))
        python[name] = (statistics.median(ours), statistics.median(theirs))
        print(f"  {label}: query {python[name][0]:.1f} ms, igraph {python[name][1]:.1f} ms",
              file=sys.stderr)

    env = dict(os.environ, DADAVID_BENCH_DB=path, DADAVID_BENCH_ROUNDS=str(args.reps),
               DADAVID_BENCH_SOURCE=str(s), DADAVID_BENCH_TARGET=str(t_node))
    if args.threads:
        env["DADAVID_NUM_THREADS"] = str(args.threads)
    cpp = run_cpp(binary, env)

    print(f"\n{args.nodes} nodes, {args.edges} edges; medians of {args.reps} runs "
          f"(alternating order), {os.cpu_count()} CPUs, "
          f"GraphBLAS threads {args.threads or 'default'}\n")
    print("| procedure | query (Python) ms | igraph ms | igraph / query | kernel ms "
          "| procedure ms | statement ms | statement + JSON ms | overhead | overhead with JSON |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, label, _, _ in procedures:
        q, ig = python[name]
        c = cpp[name]
        k, p, st, tx = c["kernel_ms"], c["procedure_ms"], c["statement_ms"], c["text_ms"]

        def over(x):
            return f"{(x - k) / k * 100:+.1f}%" if k else "-"

        print(f"| {label} | {q:.1f} | {ig:.1f} | {ig / q:.2f} | {k:.1f} | {p:.1f} | {st:.1f} "
              f"| {tx:.1f} | {over(st)} | {over(tx)} |")


if __name__ == "__main__":
    main()
