"""Patterns anchored by the rows before them or by a key, on seeded
generated graphs of 2,000 and 20,000 nodes (tests/fuzz_queries/
anchored_graphs.py: types T0-T2, labels L0-L3 on random subsets, a unique
integer k): every scan of the plan is the driving one or a scan of a
variable the rows before it bind, which the join runs over those rows'
nodes alone, so the work follows the rows read; and every answer is the
brute force's (tests/fuzz_queries/anchored_brute.py). The timings are
bench/bench_anchored.py's."""

import json
import os
import random
import re
import sys

import pytest

import dadavid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz_queries"))

import anchored_brute as ab  # noqa: E402
import anchored_graphs  # noqa: E402
from anchored_brute import Chain, Hop, Match, Node, Return, With  # noqa: E402


def loaded(path, graph, setup=()):
    db = dadavid.DadavID(path)
    ids = db.add_nodes([(list(labels), json.dumps(props)) for labels, props in graph.nodes])
    db.add_edges([(ids[s], ids[d], t, json.dumps(props)) for s, d, t, props in graph.rels])
    for statement in setup:
        db.query(statement)
    return db


@pytest.fixture(scope="module")
def graph_2k(tmp_path_factory):
    graph = anchored_graphs.anchored_graph(random.Random(49), 2000, 10000)
    db = loaded(str(tmp_path_factory.mktemp("g2k") / "db"), graph, ["CREATE INDEX FOR (n:L1) ON (n.k)"])
    yield db, graph
    del db


@pytest.fixture(scope="module")
def graph_20k(tmp_path_factory):
    graph = anchored_graphs.anchored_graph(random.Random(50), 20000, 100000)
    db = loaded(str(tmp_path_factory.mktemp("g20k") / "db"), graph)
    yield db, graph
    del db


SCAN = re.compile(r"^\s*(LabelScan|NodeIndexScan|NodeRangeScan|NodeByIdSeek) (\w+)")


def scanned(plan):
    """The variables of the plan's scans and seeks."""
    return {m.group(2) for m in map(SCAN.match, plan.splitlines()) if m}


def key_of(graph, fits):
    """The k of the first node `fits` accepts (its labels, its index)."""
    for i, (labels, props) in enumerate(graph.nodes):
        if fits(labels, i):
            return props["k"]
    raise AssertionError("no node fits")


def check(db, graph, clauses, scans):
    """The plan scans none but the variables `scans`, and the answer is the
    brute force's."""
    text = ab.query_text(clauses)
    plan = db.explain(text)
    assert scanned(plan) <= set(scans), plan
    got = json.loads(db.query(text))["records"]
    assert [r["values"] for r in got] == ab.expected_records(ab.Graph(graph), clauses), text
    return got[0]["values"]


def optional_two_var_length(k):
    # MATCH (a {k})-->(b {v: 4}) OPTIONAL MATCH (a:L2)-[*0..2]-(c)-[r:T1*0..1]->(d:L1)
    return [Match([Chain([Node("a", props={"k": k}), Node("b", props={"v": 4})], [Hop()])]),
            Match([Chain([Node("a", ["L2"]), Node("c"), Node("d", ["L1"])],
                         [Hop(direction="-", lengths=(0, 2)), Hop("r", ["T1"], lengths=(0, 1))])], optional=True),
            Return([("min k", "d"), ("max size", "r"), ("count", "*")])]


def optional_after_count(counted, above):
    # MATCH (a:L0:L3)-[:T0|T1]->(a) WITH a, count(...) AS c WHERE c > n
    # OPTIONAL MATCH (a)-[r*0..2]->(b:L1)-[s:T1]-()
    return [Match([Chain([Node("a", ["L0", "L3"]), Node("a")], [Hop(types=["T0", "T1"])])]),
            With(["a"], count_above=above, counted=counted),
            Match([Chain([Node("a"), Node("b", ["L1"]), Node(None)],
                         [Hop("r", lengths=(0, 2)), Hop("s", ["T1"], direction="-")])], optional=True),
            Return([("min k", "a"), ("count distinct", "b"), ("count", "*")])]


def after_limit(k):
    # MATCH (a:L1 {k})-[r]->(b) WITH b ORDER BY b.k LIMIT 1
    # MATCH (b)-[s:T1|T2|T0]->(c)-[:T0*1..2 {w: 2}]-(d)
    return [Match([Chain([Node("a", ["L1"], {"k": k}), Node("b")], [Hop("r")])]),
            With(["b"], order=True, limit=1),
            Match([Chain([Node("b"), Node("c"), Node("d")],
                         [Hop("s", ["T1", "T2", "T0"]), Hop(None, ["T0"], "-", (1, 2), {"w": 2})])]),
            Return([("count", "*"), ("max k", "d")])]


def optional_var_length(k):
    # MATCH (a {k}) OPTIONAL MATCH (a)-[*1..3]-(c:L1)
    return [Match([Chain([Node("a", props={"k": k})], [])]),
            Match([Chain([Node("a"), Node("c", ["L1"])], [Hop(direction="-", lengths=(1, 3))])], optional=True),
            Return([("count", "c"), ("count distinct", "c")])]


def two_bound_variables(k):
    # MATCH (a {k})-[r]->(b) MATCH (b)-[*1..3]-(c)-[s]->(a)
    return [Match([Chain([Node("a", props={"k": k}), Node("b")], [Hop("r")])]),
            Match([Chain([Node("b"), Node("c"), Node("a")], [Hop(direction="-", lengths=(1, 3)), Hop("s")])]),
            Return([("count", "*"), ("count distinct", "c")])]


def far_end_anchored(k):
    # MATCH (a)-[*1..3]->(c:L1 {k}), written from its unanchored end.
    return [Match([Chain([Node("a"), Node("c", ["L1"], {"k": k})], [Hop(lengths=(1, 3))])]),
            Return([("count", "*"), ("count distinct", "a")])]


def far_end_anchored_list(k):
    # MATCH (a)-[r:T0|T1*1..2]->(b)<-[s]-(c:L1 {k}): the walk turned round,
    # r's relationships still in the written order.
    return [Match([Chain([Node("a"), Node("b"), Node("c", ["L1"], {"k": k})],
                         [Hop("r", ["T0", "T1"], lengths=(1, 2)), Hop("s", direction="<-")])]),
            Return([("count", "*"), ("sum size", "r"), ("min k", "a")])]


def map_on_var_length(k, w, longest):
    # MATCH (c {k})-[*1..n {w}]-(d)
    return [Match([Chain([Node("c", props={"k": k}), Node("d")], [Hop(None, (), "-", (1, longest), {"w": w})])]),
            Return([("count", "*"), ("count distinct", "d")])]


def case_keys(graph):
    """Keys the cases start from, picked from the seeded graph: a node of
    label L1 with relationships out, a node without label L1, a hub."""
    degree = [0] * len(graph.nodes)
    for s, d, _, _ in graph.rels:
        degree[s] += 1
        degree[d] += 1
    l1_out = key_of(graph, lambda labels, i: "L1" in labels and degree[i] >= 3)
    not_l1 = key_of(graph, lambda labels, i: "L1" not in labels and degree[i] >= 3)
    hub = graph.nodes[max(range(len(graph.nodes)), key=degree.__getitem__)][1]["k"]
    return l1_out, not_l1, hub


CASES_2K = [
    # (name, the clauses for the keys of case_keys, the variables a scan
    # may bind: the driving one and those bound before the pattern)
    ("optional, two variable-length hops", lambda l1, other, hub: optional_two_var_length(392), {"a"}),
    ("optional, from a hub", lambda l1, other, hub: optional_two_var_length(hub), {"a"}),
    ("optional after a count that keeps no row", lambda l1, other, hub: optional_after_count("a", 3), {"a"}),
    ("optional after a count", lambda l1, other, hub: optional_after_count(None, 0), {"a"}),
    ("after LIMIT, no row binds b", lambda l1, other, hub: after_limit(other), {"a", "b"}),
    ("after LIMIT", lambda l1, other, hub: after_limit(l1), {"a", "b"}),
    ("optional var-length, no driving row", lambda l1, other, hub: optional_var_length(-1), {"a"}),
    ("optional var-length", lambda l1, other, hub: optional_var_length(other), {"a"}),
    ("two bound variables", lambda l1, other, hub: two_bound_variables(other), {"a", "b"}),
    ("far end anchored", lambda l1, other, hub: far_end_anchored(l1), {"c"}),
    ("far end anchored, a list in written order", lambda l1, other, hub: far_end_anchored_list(l1), {"c"}),
    ("property map on every hop, no walk", lambda l1, other, hub: map_on_var_length(5, 99, 4), {"c"}),
    ("property map on every hop", lambda l1, other, hub: map_on_var_length(hub, 2, 3), {"c"}),
]


@pytest.mark.parametrize("name, clauses, scans", CASES_2K, ids=[c[0] for c in CASES_2K])
def test_anchored_patterns_expand_from_their_bindings(graph_2k, name, clauses, scans):
    db, graph = graph_2k
    check(db, graph, clauses(*case_keys(graph)), scans)


def test_the_cases_meet_rows_and_empty_sides(graph_2k):
    # The table above is worth its cases only when some answer rows and
    # some start from nothing.
    db, graph = graph_2k
    keys = case_keys(graph)
    counts = [json.loads(db.query(ab.query_text(c(*keys))))["records"][0]["values"][0] for _, c, _ in CASES_2K]
    assert any(counts) and not all(counts)


def test_an_empty_inner_join_side_means_no_work(graph_2k):
    # MATCH (a {k: -1}), (b)-[*1..3]-(c): the cross product's build side is
    # the empty one, and the probe side, every walk of the graph, never runs.
    db, graph = graph_2k
    text = "MATCH (a {k: -1}), (b)-[*1..3]-(c) RETURN count(*)"
    plan = db.explain(text).splitlines()
    join = next(i for i, line in enumerate(plan) if line.strip() == "HashJoin")
    depth = len(plan[join]) - len(plan[join].lstrip()) + 2
    sides = [i for i in range(join + 1, len(plan)) if len(plan[i]) - len(plan[i].lstrip()) == depth]
    build = "\n".join(plan[sides[1]:])
    assert "a.k = -1" in build, "\n".join(plan)
    assert json.loads(db.query(text))["records"] == [{"values": [0]}]


def test_a_write_before_the_optional_match(graph_2k):
    db, graph = graph_2k
    k = case_keys(graph)[2]
    clauses = optional_var_length(k)
    text = "MATCH (a {k: %d}) SET a.seen = true WITH a " % k + ab.query_text(clauses[1:])
    assert scanned(db.explain(text)) <= {"a"}
    got = json.loads(db.query(text))["records"]
    assert [r["values"] for r in got] == ab.expected_records(ab.Graph(graph), clauses)


CASES_20K = [
    # MATCH (a) WITH a ORDER BY a.k LIMIT 3 OPTIONAL MATCH (a)<-[*1..2]-(c)
    ("WITH LIMIT, optional var-length",
     [Match([Chain([Node("a")], [])]), With(["a"], order=True, limit=3),
      Match([Chain([Node("a"), Node("c")], [Hop(direction="<-", lengths=(1, 2))])], optional=True),
      Return([("count", "c"), ("max k", "c")])], {"a"}),
    # MATCH (a {k})-->(b) WITH DISTINCT b MATCH (b)-[*1..2]-(c)-->(d)
    ("WITH DISTINCT, MATCH var-length",
     [Match([Chain([Node("a", props={"k": 7}), Node("b")], [Hop()])]), With(["b"], distinct=True),
      Match([Chain([Node("b"), Node("c"), Node("d")], [Hop(direction="-", lengths=(1, 2)), Hop()])]),
      Return([("count", "*"), ("count distinct", "d")])], {"a", "b"}),
    ("WITH DISTINCT, no driving row",
     [Match([Chain([Node("a", props={"k": -1}), Node("b")], [Hop()])]), With(["b"], distinct=True),
      Match([Chain([Node("b"), Node("c"), Node("d")], [Hop(direction="-", lengths=(1, 2)), Hop()])]),
      Return([("count", "*")])], {"a", "b"}),
]


@pytest.mark.parametrize("name, clauses, scans", CASES_20K, ids=[c[0] for c in CASES_20K])
def test_limited_and_distinct_rows_expand_on_20000_nodes(graph_20k, name, clauses, scans):
    db, graph = graph_20k
    check(db, graph, clauses, scans)


def test_a_chain_written_from_its_unanchored_end_through_self_loops(tmp_path):
    # Three nodes, 40 self-loops on the first: from the unanchored end the
    # walks through the loops multiply; from the anchor they end at once.
    graph = anchored_graphs.self_loop_graph()
    db = loaded(str(tmp_path / "db"), graph)
    clauses = [Match([Chain([Node("a"), Node("c", props={"k": 2})], [Hop(lengths=(1, 4))])]),
               Return([("count", "*")])]
    assert check(db, graph, clauses, {"c"}) != [0]
