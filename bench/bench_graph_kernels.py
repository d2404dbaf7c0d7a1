#!/usr/bin/env python3
"""Graph kernels beside python-igraph on the same synthetic graph.

Writes a random directed multigraph (default 1M nodes and 10M edges, with
weights) and a small one for the centralities (default 10k nodes), then for
each kernel runs bench_graph_kernels (the C++ kernels) and the matching
igraph call alternately, and prints one table of medians and ratios.

    bench_graph_kernels.py <build dir> [--nodes N] [--edges M] [--small-nodes K]
                           [--small-edges L] [--reps R]

python-igraph is a benchmark-only dependency. The two sides do the same work
except where noted in the table: igraph's PageRank runs to convergence
(PRPACK) instead of exactly 20 iterations, and igraph lists undirected
triangles while the kernel counts closed directed three-cycles."""
import argparse
import array
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import igraph


def make_graph(path, n, m, seed):
    rng = random.Random(seed)
    src = array.array("I", (rng.randrange(n) for _ in range(m)))
    dst = array.array("I", (rng.randrange(n) for _ in range(m)))
    w = array.array("d", (1.0 + rng.randrange(100) / 10.0 for _ in range(m)))
    pairs = array.array("I", bytes(8 * m))
    pairs[0::2] = src
    pairs[1::2] = dst
    with open(path, "wb") as f:
        f.write(array.array("Q", [n, m]).tobytes())
        f.write(pairs.tobytes())
        f.write(w.tobytes())
    return src, dst, w


def igraph_of(n, src, dst, w):
    g = igraph.Graph(n=n, edges=list(zip(src, dst)), directed=True)
    if w is not None:
        g.es["weight"] = list(w)
    return g


def timed(fn):
    t = time.perf_counter()
    fn()
    return (time.perf_counter() - t) * 1000.0


def run_cpp(binary, env, name):
    out = subprocess.run(
        [binary, f"--benchmark_filter=^{name}/", "--benchmark_format=json"],
        env=env, check=True, capture_output=True, text=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    return bench["real_time"], {k: v for k, v in bench.items() if k.endswith("_mb")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--nodes", type=int, default=1_000_000)
    ap.add_argument("--edges", type=int, default=10_000_000)
    ap.add_argument("--small-nodes", type=int, default=10_000)
    ap.add_argument("--small-edges", type=int, default=50_000)
    ap.add_argument("--reps", type=int, default=3)
    args = ap.parse_args()
    binary = os.path.join(args.build_dir, "bench", "bench_graph_kernels")

    tmp = tempfile.mkdtemp(prefix="dadavid-bench-")
    big_path, small_path = os.path.join(tmp, "big.bin"), os.path.join(tmp, "small.bin")
    print(f"writing graphs: {args.nodes} nodes / {args.edges} edges, "
          f"{args.small_nodes} / {args.small_edges}", file=sys.stderr)
    bs, bd, bw = make_graph(big_path, args.nodes, args.edges, 1)
    ss, sd, _ = make_graph(small_path, args.small_nodes, args.small_edges, 2)
    env = dict(os.environ, DADAVID_BENCH_GRAPH=big_path, DADAVID_BENCH_SMALL=small_path)

    g = igraph_of(args.nodes, bs, bd, bw)
    small = igraph_of(args.small_nodes, ss, sd, None)
    undirected = g.as_undirected(mode="collapse")
    edge_pairs = list(zip(bs, bd))

    kernels = [
        ("matrix build (vs igraph graph build)", "BM_MatrixBuild",
         lambda: igraph.Graph(n=args.nodes, edges=edge_pairs, directed=True)),
        ("PageRank, 20 iterations (igraph: PRPACK)", "BM_PageRank20",
         lambda: g.pagerank(damping=0.85)),
        ("weakly connected components", "BM_WeaklyConnected",
         lambda: g.connected_components(mode="weak")),
        ("strongly connected components", "BM_StronglyConnected",
         lambda: g.connected_components(mode="strong")),
        ("triangles (igraph: undirected list)", "BM_Triangles",
         lambda: undirected.list_triangles()),
        ("BFS from one node", "BM_Bfs", lambda: g.bfs(0)),
        ("weighted distances from one node", "BM_WeightedDistances",
         lambda: g.distances(source=[0], weights="weight")),
        (f"harmonic, {args.small_nodes} nodes", "BM_Harmonic",
         lambda: small.harmonic_centrality(mode="out")),
        (f"betweenness, {args.small_nodes} nodes", "BM_Betweenness",
         lambda: small.betweenness(directed=True)),
    ]
    rows = []
    extra = {}
    for label, name, ig in kernels:
        ours, theirs = [], []
        for rep in range(args.reps):
            # Alternate which side goes first.
            order = [0, 1] if rep % 2 == 0 else [1, 0]
            for side in order:
                if side == 0:
                    ms, counters = run_cpp(binary, env, name)
                    ours.append(ms)
                    extra.update(counters)
                else:
                    theirs.append(timed(ig))
        a, b = statistics.median(ours), statistics.median(theirs)
        rows.append((label, a, b, b / a if a else float("inf")))
        print(f"  {label}: {a:.1f} ms vs {b:.1f} ms", file=sys.stderr)

    print(f"\n{args.nodes} nodes, {args.edges} edges; medians of {args.reps} runs "
          f"(alternating order), {os.cpu_count()} CPUs\n")
    print(f"| kernel | dadavid ms | igraph ms | igraph / dadavid |")
    print(f"|---|---:|---:|---:|")
    for label, a, b, r in rows:
        print(f"| {label} | {a:.1f} | {b:.1f} | {r:.2f} |")
    if extra:
        print("\nmatrix build process: " +
              ", ".join(f"{k} = {v:.0f}" for k, v in sorted(extra.items())))


if __name__ == "__main__":
    main()
