"""The built-in procedures through `query`, each against an independent
computation on the same random graph: NetworkX and python-igraph where
their definitions are ours, and a few lines of numpy where ours are
narrower (single-precision PageRank that loses the rank of nodes without
outgoing edges, component numbers by dense index, the label-propagation
vote). The graphs carry self-loops, parallel edges of two types and holes
in the id range (deleted nodes), so dense indices and node ids differ."""

import json
import math
import random
import struct

import igraph
import networkx as nx
import numpy as np
import pytest

import dadavid

# (seed, edges): a dense graph, a sparse one of many components, one between.
SHAPES = [(3, 140), (11, 35), (29, 70)]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def rows(db, text, params=None):
    out = json.loads(db.query(text, None if params is None else json.dumps(params)))
    return [r["values"] for r in out["records"]]


class World:
    """One random multigraph, in the database and as a NetworkX MultiDiGraph
    with the same node ids; `ids` ascending, so a node's position in it is
    its dense index."""

    def __init__(self, path, seed, n=45, m=140):
        self.rng = random.Random(seed)
        self.db = dadavid.DadavID(path)
        ids = self.db.add_nodes([(["N"], "{}") for _ in range(n)])
        edges = []
        for _ in range(m):
            s = self.rng.choice(ids)
            # One edge in eight a self-loop, one in six a copy of an earlier edge.
            if edges and self.rng.random() < 1 / 6:
                s, t, _, _ = self.rng.choice(edges)
            elif self.rng.random() < 1 / 8:
                t = s
            else:
                t = self.rng.choice(ids)
            etype = self.rng.choice(["A", "B"])
            edges.append((s, t, etype, json.dumps({"weight": self.rng.randint(1, 9)})))
        self.db.add_edges(edges)
        gone = self.rng.sample(ids, 3)
        self.db.query("MATCH (n) WHERE id(n) IN $gone DETACH DELETE n", json.dumps({"gone": gone}))
        self.g = nx.MultiDiGraph()
        self.ids = sorted(set(ids) - set(gone))
        self.g.add_nodes_from(self.ids)
        for s, t, etype, props in edges:
            if s not in gone and t not in gone:
                self.g.add_edge(s, t, type=etype, weight=json.loads(props)["weight"])
        self.index = {v: i for i, v in enumerate(self.ids)}

    def igraph(self):
        return igraph.Graph(
            n=len(self.ids),
            edges=[(self.index[s], self.index[t]) for s, t in self.g.edges()],
            directed=True,
        )

    def by_node(self, text):
        got = rows(self.db, text)
        assert [r[0] for r in got] == self.ids, "one row per node, ascending ids"
        return {r[0]: r[1] for r in got}


@pytest.fixture(params=SHAPES, ids=lambda p: f"seed{p[0]}-m{p[1]}")
def world(request, tmp_path):
    seed, m = request.param
    w = World(str(tmp_path / "db"), seed, m=m)
    yield w
    del w.db


def pagerank_reference(w, iterations, damping):
    """The fixed number of single-precision steps x' = d P x + (1 - d) / N,
    P(t, s) = (edges s -> t) / (edges leaving s): what a node without
    outgoing edges holds is not handed on."""
    n = len(w.ids)
    P = np.zeros((n, n), dtype=np.float32)
    for s in w.ids:
        out = w.g.out_degree(s)
        for _, t in w.g.out_edges(s):
            P[w.index[t], w.index[s]] += np.float32(1.0) / np.float32(out)
    d = np.float32(damping)
    base = (np.float32(1.0) - d) / np.float32(n)
    x = np.full(n, np.float32(1.0) / np.float32(n), dtype=np.float32)
    for _ in range(iterations):
        x = (P @ x) * d + base
    return {v: float(x[i]) for i, v in enumerate(w.ids)}


@pytest.mark.parametrize("iterations,damping", [(20, 0.85), (0, 0.85), (7, 0.5), (3, 1.0)])
def test_page_rank_is_the_single_precision_iteration(world, iterations, damping):
    got = world.by_node(
        f"CALL dadavid.pageRank({{iterations: {iterations}, damping: {damping}}})")
    want = pagerank_reference(world, iterations, damping)
    for v in world.ids:
        assert got[v] == pytest.approx(want[v], rel=2e-6, abs=1e-9), v
    if iterations:
        unentered = [v for v in world.ids if world.g.in_degree(v) == 0]
        for v in unentered:
            assert got[v] == f32(f32(1 - f32(damping)) / f32(len(world.ids)))


def test_page_rank_without_dangling_nodes_converges_to_networkx(tmp_path):
    # Every node has an outgoing edge, so no rank is lost and the fixed
    # point is the usual one; parallel edges weigh as often as they occur.
    db = dadavid.DadavID(str(tmp_path / "db"))
    rng = random.Random(5)
    ids = db.add_nodes([(["N"], "{}") for _ in range(30)])
    g = nx.MultiDiGraph()
    g.add_nodes_from(ids)
    edges = [(v, ids[(i + 1) % len(ids)]) for i, v in enumerate(ids)]
    edges += [(rng.choice(ids), rng.choice(ids)) for _ in range(60)]
    db.add_edges([(s, t, "R", "{}") for s, t in edges])
    g.add_edges_from(edges)
    got = {r[0]: r[1] for r in rows(db, "CALL dadavid.pageRank({iterations: 200})")}
    want = nx.pagerank(g, alpha=0.85, tol=1e-12, max_iter=1000)
    for v in ids:
        assert got[v] == pytest.approx(want[v], rel=1e-4), v


def test_weakly_connected_components_carry_the_first_dense_index(world):
    got = world.by_node("CALL dadavid.wcc()")
    assert got == world.by_node("CALL dadavid.connectedComponents()")
    for comp in nx.weakly_connected_components(world.g):
        first = world.index[min(comp)]
        assert {got[v] for v in comp} == {first}
    membership = world.igraph().connected_components(mode="weak").membership
    pairs = {(membership[world.index[v]], got[v]) for v in world.ids}
    assert len(pairs) == len({p[0] for p in pairs}) == len({p[1] for p in pairs})


def test_strongly_connected_components_are_numbered_in_completion_order(world):
    got = world.by_node("CALL dadavid.scc()")
    assert got == world.by_node("CALL dadavid.stronglyConnectedComponents()")
    comps = list(nx.strongly_connected_components(world.g))
    assert set(got.values()) == set(range(len(comps)))
    for comp in comps:
        assert len({got[v] for v in comp}) == 1
    membership = world.igraph().connected_components(mode="strong").membership
    assert len({(membership[world.index[v]], got[v]) for v in world.ids}) == len(comps)
    # A component is completed before every component that reaches it.
    cond = nx.condensation(world.g, comps)
    for a, b in cond.edges():
        member_a = next(iter(cond.nodes[a]["members"]))
        member_b = next(iter(cond.nodes[b]["members"]))
        assert got[member_b] < got[member_a]


@pytest.mark.parametrize("direction", ["OUT", "in", "Both", None])
def test_degree_counts_distinct_neighbours(world, direction):
    config = "" if direction is None else f"{{direction: '{direction}'}}"
    got = world.by_node(f"CALL dadavid.degree({config})")
    for v in world.ids:
        out = len(set(world.g.successors(v)))
        inn = len(set(world.g.predecessors(v)))
        want = {"OUT": out, "IN": inn}.get((direction or "BOTH").upper(), out + inn)
        assert got[v] == want and isinstance(got[v], int), v


def test_harmonic_centrality_sums_reciprocal_out_distances(world):
    got = world.by_node("CALL dadavid.harmonic()")
    ig = world.igraph().harmonic_centrality(mode="out", normalized=False)
    for v in world.ids:
        lengths = nx.single_source_shortest_path_length(world.g, v)
        want = sum(1.0 / d for d in lengths.values() if d > 0)
        assert got[v] == pytest.approx(want, rel=1e-12), v
        assert got[v] == pytest.approx(ig[world.index[v]], rel=1e-12), v


def test_betweenness_counts_every_ordered_pair_unnormalised(world):
    got = world.by_node("CALL dadavid.betweenness()")
    # Parallel edges are one route, so the simple graph is the reference.
    want = nx.betweenness_centrality(nx.DiGraph(world.g), normalized=False)
    simple = world.igraph()
    simple.simplify()
    ig = simple.betweenness(directed=True)
    for v in world.ids:
        assert got[v] == pytest.approx(want[v], rel=1e-9, abs=1e-9), v
        assert got[v] == pytest.approx(ig[world.index[v]], rel=1e-9, abs=1e-9), v


def label_propagation_reference(w, max_iterations):
    labels = {v: v for v in w.ids}
    for _ in range(max_iterations):
        nxt = dict(labels)
        for v in w.ids:
            # Every stored entry votes: outgoing then incoming, parallel
            # edges and both ends of a self-loop included.
            votes = [t for _, t in w.g.out_edges(v)] + [s for s, _ in w.g.in_edges(v)]
            if not votes:
                continue
            counts = {}
            for u in votes:
                counts[labels[u]] = counts.get(labels[u], 0) + 1
            top = max(counts.values())
            nxt[v] = min(label for label, c in counts.items() if c == top)
        if nxt == labels:
            break
        labels = nxt
    return labels


@pytest.mark.parametrize("rounds", [0, 1, 3, 20])
def test_label_propagation_follows_the_synchronous_vote(world, rounds):
    got = world.by_node(f"CALL dadavid.labelPropagation({{maxIterations: {rounds}}})")
    assert got == label_propagation_reference(world, rounds)


def test_communities_rank_members_by_page_rank(world):
    got = rows(world.db, "CALL dadavid.communities()")
    labels = label_propagation_reference(world, 20)
    ranks = world.by_node("CALL dadavid.pageRank()")
    want = []
    for community in sorted(set(labels.values())):
        members = sorted((v for v in world.ids if labels[v] == community),
                         key=lambda v: (-ranks[v], v))
        want += [[community, v, i + 1] for i, v in enumerate(members)]
    assert got == want
    top = rows(world.db, "CALL dadavid.communities({topPerCommunity: 2})")
    assert top == [r for r in want if r[2] <= 2]


def test_shortest_paths_have_the_fewest_edges_and_the_least_weight(world):
    simple = nx.DiGraph()
    simple.add_nodes_from(world.ids)
    for s, t, data in world.g.edges(data=True):
        if not simple.has_edge(s, t) or data["weight"] < simple[s][t]["weight"]:
            simple.add_edge(s, t, weight=data["weight"])
    distances = world.igraph().distances(mode="out")
    pairs = [(world.rng.choice(world.ids), world.rng.choice(world.ids)) for _ in range(25)]
    pairs.append((world.ids[0], world.ids[0]))
    for s, t in pairs:
        path = rows(world.db, "CALL dadavid.shortestPath($s, $t)", {"s": s, "t": t})
        weighted = rows(world.db, "CALL dadavid.dijkstra($s, $t)", {"s": s, "t": t})
        if not nx.has_path(simple, s, t):
            assert path == [] and weighted == [], (s, t)
            continue
        hops = [r[1] for r in path]
        assert [r[0] for r in path] == list(range(len(hops)))
        assert hops[0] == s and hops[-1] == t
        assert all(simple.has_edge(a, b) for a, b in zip(hops, hops[1:]))
        assert len(hops) - 1 == nx.shortest_path_length(simple, s, t)
        assert len(hops) - 1 == distances[world.index[s]][world.index[t]]
        nodes = [r[1] for r in weighted]
        total = nx.dijkstra_path_length(simple, s, t)
        assert nodes[0] == s and nodes[-1] == t
        assert sum(simple[a][b]["weight"] for a, b in zip(nodes, nodes[1:])) == total
        assert {r[2] for r in weighted} == {float(total)}


def triangles_by_edges(w, types=(None, None, None)):
    """Ordered triples of pairwise distinct edges a->b, b->c, c->a."""
    edges = [(s, t, k, d["type"]) for s, t, k, d in w.g.edges(keys=True, data=True)]
    out = {}
    for e in edges:
        out.setdefault(e[0], []).append(e)
    count = 0
    for e1 in edges:
        if types[0] and e1[3] != types[0]:
            continue
        for e2 in out.get(e1[1], []):
            if e2 == e1 or (types[1] and e2[3] != types[1]):
                continue
            for e3 in out.get(e2[1], []):
                if e3[1] == e1[0] and e3 not in (e1, e2) and not (types[2] and e3[3] != types[2]):
                    count += 1
    return count


def test_triangle_count_matches_closed_walks(world):
    got = rows(world.db, "CALL dadavid.triangleCount()")
    # The closed walks of length three, less those that reuse a self-loop.
    A = nx.to_numpy_array(world.g, nodelist=world.ids, dtype=np.int64, weight=None)
    walks = int(np.trace(A @ A @ A))
    loops = np.diag(A)
    reused = int(sum(k**3 - k * (k - 1) * (k - 2) for k in loops))
    assert got == [[walks - reused]]
    assert got == [[triangles_by_edges(world)]]
    for types in (["A"], [None, "B"], ["A", "B", "A"], ["NOSUCHTYPE"]):
        want = triangles_by_edges(world, tuple(types + [None] * (3 - len(types))))
        assert rows(world.db, "CALL dadavid.triangleCount({relTypes: $t})",
                    {"t": types}) == [[want]], types


def forward_reach(w, seeds, hops):
    reached = set()
    for s in seeds:
        reached |= set(nx.single_source_shortest_path_length(w.g, s, cutoff=hops))
    return reached


@pytest.mark.parametrize("hops,max_distance", [(0, None), (1, 2.0), (2, 5.0), (1000, 1.0)])
def test_vector_retrieval_rows(world, hops, max_distance):
    world.db.configure_vector_index("l2")
    embedded = world.rng.sample(world.ids, 20)
    # Small integer components keep squared distances exact and make ties.
    vectors = {v: [world.rng.randint(0, 2) for _ in range(3)] for v in embedded}
    for v, vec in vectors.items():
        world.db.upsert_vector(v, [float(x) for x in vec])
    query = [1, 0.0, 2]
    config = {"k": len(embedded), "hops": hops}
    if max_distance is not None:
        config["maxDistance"] = max_distance
    got = rows(world.db, "CALL dadavid.retrieve.vector($q, $c)", {"q": query, "c": config})
    dist = {v: float(sum((a - b) ** 2 for a, b in zip(vec, query))) for v, vec in vectors.items()}
    cut = math.inf if max_distance is None else max_distance
    seeds = sorted((v for v in embedded if dist[v] <= cut), key=lambda v: (dist[v], v))
    others = sorted(forward_reach(world, seeds, min(hops, 255)) - set(seeds))
    assert got == [[v, dist[v]] for v in seeds] + [[v, None] for v in others]


def test_hybrid_retrieval_fuses_the_two_legs(world):
    words = ["graph", "store", "query", "vector", "index"]
    for v in world.ids:
        text = " ".join(world.rng.sample(words, 2))
        world.db.query("MATCH (n) WHERE id(n) = $v SET n.body = $t", json.dumps({"v": v, "t": text}))
    world.db.create_text_index("N", "body")
    world.db.configure_vector_index("l2")
    for v in world.rng.sample(world.ids, 15):
        world.db.upsert_vector(v, [world.rng.random(), world.rng.random()])
    query = [0.3, 0.6]
    for config in ({"hops": 1, "vectorK": 5, "textK": 6},
                   {"hops": 0, "vectorK": 4, "textK": 4, "fusion": {"rrfK": 2**32 + 7}},
                   {"hops": 1, "vectorK": 6, "textK": 3,
                    "fusion": {"vectorWeight": 0.7, "textWeight": 0.3, "rrfK": 10}}):
        got = rows(world.db, "CALL dadavid.retrieve.hybrid($q, 'graph query', $c)",
                   {"q": query, "c": config})
        vk, tk = config["vectorK"], config["textK"]
        vec = [h["node"] for h in json.loads(world.db.vector_search(query, vk))]
        txt = [h["node"] for h in json.loads(world.db.text_search("graph query", limit=tk))]
        fusion = config.get("fusion", {})
        v_rank = {v: p for p, v in enumerate(vec)}
        t_rank = {v: p for p, v in enumerate(txt)}
        scores = {}
        for v in set(vec) | set(txt):
            if "vectorWeight" in fusion:
                shares = [np.float32(wt) * (np.float32(k) - np.float32(p)) / np.float32(k)
                          if p is not None else np.float32(0) for wt, p, k in
                          [(fusion["vectorWeight"], v_rank.get(v), vk),
                           (fusion["textWeight"], t_rank.get(v), tk)]]
            else:
                rrf = np.float32(fusion.get("rrfK", 60) % 2**32)
                shares = [np.float32(1) / (np.float32(p) + rrf + np.float32(1))
                          if p is not None else np.float32(0)
                          for p in (v_rank.get(v), t_rank.get(v))]
            scores[v] = float(np.float32(shares[0] + shares[1]))
        seeds = sorted(scores, key=lambda v: (-scores[v], v))
        others = sorted(forward_reach(world, seeds, config["hops"]) - set(seeds))
        assert got == [[v, scores[v]] for v in seeds] + [[v, None] for v in others], config
