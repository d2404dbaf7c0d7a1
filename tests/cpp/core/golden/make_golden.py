#!/usr/bin/env python3
"""Writes graph_kernels.json: seeded random multigraphs (self-loops and
parallel edges included) with the answers the C++ graph kernels must give,
computed here once with NetworkX and igraph, or, where a kernel's own
definition has no library counterpart (label propagation's tie rule, the
completion-order numbering of strongly connected components, the counting
of closed triangles and two-hop paths over distinct edges), by a direct
brute-force reading of that definition whose partitions NetworkX confirms.

    make_golden.py <output.json>

NetworkX and python-igraph are test-only tools, never runtime dependencies.
Nodes are named by position: the test database hands out ids 0, 1, ... in
insertion order, so position i is node id i and dense index i."""
import json
import random
import sys

import igraph
import networkx as nx

TYPES = ["A", "B"]


def random_graph(seed, n, m, dangling_ok=True):
    rng = random.Random(seed)
    edges = []
    for _ in range(m):
        s, t = rng.randrange(n), rng.randrange(n)
        edges.append((s, t))
    # Deliberate parallel edges and self-loops.
    for _ in range(max(1, m // 10)):
        edges.append(edges[rng.randrange(len(edges))])
    for _ in range(max(1, n // 8)):
        v = rng.randrange(n)
        edges.append((v, v))
    if not dangling_ok:
        outs = {s for s, _ in edges}
        for v in range(n):
            if v not in outs:
                edges.append((v, rng.randrange(n)))
    out = []
    for s, t in edges:
        w = rng.choice([1, 2, 3, 4.5, 7, 9, 0.25])
        out.append({"src": s, "dst": t, "type": rng.choice(TYPES), "weight": w})
    labels = [sorted(rng.sample(["L1", "L2", "L3"], rng.randrange(0, 3))) for _ in range(n)]
    return {"seed": seed, "n": n, "edges": out, "labels": labels}


def multidigraph(g):
    G = nx.MultiDiGraph()
    G.add_nodes_from(range(g["n"]))
    for k, e in enumerate(g["edges"]):
        G.add_edge(e["src"], e["dst"], key=k, type=e["type"], weight=e["weight"])
    return G


def simple_digraph(g):
    """Parallel edges collapsed, keeping the smallest weight."""
    D = nx.DiGraph()
    D.add_nodes_from(range(g["n"]))
    for e in g["edges"]:
        s, t, w = e["src"], e["dst"], e["weight"]
        if D.has_edge(s, t):
            D[s][t]["weight"] = min(D[s][t]["weight"], w)
        else:
            D.add_edge(s, t, weight=w)
    return D


def scc_completion_order(n, edges):
    """Tarjan from the lowest index, out entries in edge-id order; numbers
    components in the order they complete."""
    adj = [[] for _ in range(n)]
    for e in edges:  # edge ids ascend in list order
        adj[e["src"]].append(e["dst"])
    index, low, on, stack, comp = [None] * n, [0] * n, [False] * n, [], [None] * n
    counter = [0, 0]
    for root in range(n):
        if index[root] is not None:
            continue
        work = [(root, 0)]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on[root] = True
        while work:
            v, p = work[-1]
            if p < len(adj[v]):
                work[-1] = (v, p + 1)
                w = adj[v][p]
                if index[w] is None:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on[w] = True
                    work.append((w, 0))
                elif on[w]:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                u = work[-1][0]
                low[u] = min(low[u], low[v])
            if low[v] == index[v]:
                c = counter[1]
                counter[1] += 1
                while True:
                    w = stack.pop()
                    on[w] = False
                    comp[w] = c
                    if w == v:
                        break
    return comp


def label_propagation(n, edges, rounds):
    nbrs = [[] for _ in range(n)]
    for e in edges:
        nbrs[e["src"]].append(e["dst"])  # outgoing entry of src
    for e in edges:
        nbrs[e["dst"]].append(e["src"])  # incoming entry of dst
    labels = list(range(n))
    for r in range(1, rounds + 1):
        new = labels[:]
        changed = False
        for v in range(n):
            if not nbrs[v]:
                continue
            counts = {}
            for u in nbrs[v]:
                counts[labels[u]] = counts.get(labels[u], 0) + 1
            best = max(counts.items(), key=lambda kv: (kv[1], -kv[0]))[0]
            if best != labels[v]:
                new[v] = best
                changed = True
        labels = new
        if not changed:
            break
    return labels


def pagerank_f32_reference(n, edges, iterations, damping):
    """The fixed-iteration definition, without dangling redistribution."""
    outdeg = [0] * n
    for e in edges:
        outdeg[e["src"]] += 1
    x = [1.0 / n] * n
    for _ in range(iterations):
        nxt = [(1 - damping) / n] * n
        for e in edges:
            nxt[e["dst"]] += damping * x[e["src"]] / outdeg[e["src"]]
        x = nxt
    return x


def triangles(g, types=(None, None, None), labels=(None, None, None)):
    E = g["edges"]
    lab = g["labels"]
    by_src = {}
    for k, e in enumerate(E):
        by_src.setdefault(e["src"], []).append(k)
    total = 0
    for k1, e1 in enumerate(E):
        if types[0] and e1["type"] != types[0]:
            continue
        for k2 in by_src.get(e1["dst"], []):
            e2 = E[k2]
            if k2 == k1 or (types[1] and e2["type"] != types[1]):
                continue
            for k3 in by_src.get(e2["dst"], []):
                e3 = E[k3]
                if k3 in (k1, k2) or e3["dst"] != e1["src"]:
                    continue
                if types[2] and e3["type"] != types[2]:
                    continue
                corners = (e1["src"], e1["dst"], e2["dst"])
                if any(l and l not in lab[c] for l, c in zip(labels, corners)):
                    continue
                total += 1
    return total


def two_hop_paths(g, t1=None, t2=None):
    E = g["edges"]
    total = 0
    for k1, e1 in enumerate(E):
        if t1 and e1["type"] != t1:
            continue
        for k2, e2 in enumerate(E):
            if k2 != k1 and e2["src"] == e1["dst"] and (not t2 or e2["type"] == t2):
                total += 1
    return total


def answers(g):
    n = g["n"]
    G = multidigraph(g)
    D = simple_digraph(g)
    out = {}
    # Harmonic over outgoing distances: NetworkX sums over incoming ones,
    # so it is asked on the reversed graph.
    h = nx.harmonic_centrality(D.reverse())
    out["harmonic"] = [h[v] for v in range(n)]
    b = nx.betweenness_centrality(D, normalized=False)
    out["betweenness"] = [b[v] for v in range(n)]
    out["degree_out"] = [D.out_degree(v) for v in range(n)]
    out["degree_in"] = [D.in_degree(v) for v in range(n)]

    scc = scc_completion_order(n, g["edges"])
    parts = {frozenset(c) for c in nx.strongly_connected_components(D)}
    mine = {}
    for v, c in enumerate(scc):
        mine.setdefault(c, set()).add(v)
    assert {frozenset(s) for s in mine.values()} == parts
    out["scc"] = scc
    wcc = [0] * n
    for comp in nx.weakly_connected_components(D):
        lo = min(comp)
        for v in comp:
            wcc[v] = lo
    out["wcc"] = wcc
    out["label_propagation_20"] = label_propagation(n, g["edges"], 20)
    out["label_propagation_3"] = label_propagation(n, g["edges"], 3)
    out["pagerank_20"] = pagerank_f32_reference(n, g["edges"], 20, 0.85)

    # Paths from a few sources to every node.
    rng = random.Random(g["seed"] + 1)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(12)]
    out["paths"] = []
    for s, t in pairs:
        try:
            hops = nx.shortest_path_length(D, s, t)
        except nx.NetworkXNoPath:
            hops = None
        try:
            cost = nx.dijkstra_path_length(D, s, t, weight="weight")
        except nx.NetworkXNoPath:
            cost = None
        out["paths"].append({"src": s, "dst": t, "hops": hops, "cost": cost})

    seeds = [rng.randrange(n) for _ in range(3)]
    out["seed_expansion"] = []
    for hops in (0, 1, 2):
        reached = set()
        for s in seeds:
            reached |= set(nx.single_source_shortest_path_length(D, s, cutoff=hops))
        out["seed_expansion"].append({"seeds": seeds, "hops": hops, "nodes": sorted(reached)})

    out["triangles"] = [
        {"types": [None, None, None], "labels": [None, None, None], "count": triangles(g)},
        {"types": ["A", None, None], "labels": [None, None, None],
         "count": triangles(g, ("A", None, None))},
        {"types": ["A", "B", "A"], "labels": [None, None, None],
         "count": triangles(g, ("A", "B", "A"))},
        {"types": [None, None, None], "labels": ["L1", None, "L2"],
         "count": triangles(g, labels=("L1", None, "L2"))},
    ]
    out["two_hop"] = [
        {"t1": t1, "t2": t2, "count": two_hop_paths(g, t1, t2)}
        for t1, t2 in ((None, None), ("A", None), ("A", "B"), (None, "B"))
    ]
    return out


def closed_graph_pagerank(seed, n, m):
    """A graph where every node has an outgoing edge: there the iteration
    converges to igraph's PageRank (which only differs on dangling nodes)."""
    g = random_graph(seed, n, m, dangling_ok=False)
    ig = igraph.Graph(n=n, edges=[(e["src"], e["dst"]) for e in g["edges"]], directed=True)
    return {"graph": g, "iterations": 200, "damping": 0.85,
            "scores": ig.pagerank(damping=0.85, directed=True)}


def main():
    graphs = []
    for seed, n, m in ((11, 12, 30), (23, 40, 120), (37, 60, 150), (41, 80, 320)):
        g = random_graph(seed, n, m)
        g["expected"] = answers(g)
        graphs.append(g)
    doc = {"graphs": graphs, "pagerank_converged": closed_graph_pagerank(53, 50, 200)}
    with open(sys.argv[1], "w") as f:
        json.dump(doc, f, indent=None, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
