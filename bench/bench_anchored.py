"""Patterns expanded from where they are anchored: each query beside a
reference that gives the same answer written from its anchor (or as one
pattern), both in one worker process (the default executors), the order
alternating from run to run, medians printed with their ratio. A query
expanded from every node instead of from its bound rows shows as a ratio
far above 1, or as a run past the time bound or out of memory.

    python bench/bench_anchored.py [--runs 5] [--timeout 60] [--only NAME]

Graphs, each of a fixed seed: the fuzzer's large kind with a unique k per
node (tests/fuzz_queries/anchored_graphs.py) at 2,000 nodes and 10,000
relationships and at 20,000 and 100,000; 200,000 nodes with an index on
L.k; three nodes with 40 self-loops on one. The answers of query and
reference are checked equal.
"""

import argparse
import json
import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fuzz_queries"))

import anchored_graphs  # noqa: E402
import compare  # noqa: E402
import fuzz  # noqa: E402
import graphs  # noqa: E402


def hub_key(graph):
    """The k of the node holding the most relationships."""
    degree = [0] * len(graph.nodes)
    for s, d, _, _ in graph.rels:
        degree[s] += 1
        degree[d] += 1
    return graph.nodes[max(range(len(degree)), key=degree.__getitem__)][1]["k"]


def graph_2k():
    return anchored_graphs.anchored_graph(random.Random(11), 2000, 10000)


def graph_20k():
    return anchored_graphs.anchored_graph(random.Random(12), 20000, 100000)


def graph_200k():
    g = anchored_graphs.anchored_graph(random.Random(13), 200000, 400000, types=("T0",))
    # One label L on a fifth of the nodes, indexed on k.
    g.nodes = [(("L",) if i % 5 == 0 else (), p) for i, (_, p) in enumerate(g.nodes)]
    g.indexes = ["CREATE INDEX FOR (n:L) ON (n.k)"]
    return g


# (name, graph maker, query, reference, setup): HUB stands for the k of the
# node holding the most relationships, BOUND for the value the setup query
# returns (computed once, so that the reference starts from the same nodes).
CASES = [
    ("optional after a seek, no row", graph_2k,
     "MATCH (a {k: -1}) OPTIONAL MATCH (a)-[*1..3]-(c:L1) RETURN count(c) AS n",
     "MATCH (a {k: -1}) RETURN count(a) AS n", None),
    ("optional var-length from a hub", graph_2k,
     "MATCH (a {k: HUB})-->(b) OPTIONAL MATCH (a)-[*0..2]-(c)-[r:T1*0..1]->(d:L1) "
     "RETURN count(*) AS n, max(size(r)) AS m",
     "MATCH (a {k: HUB})-->(b) WITH a, b ORDER BY b.k OPTIONAL MATCH (a)-[*0..2]-(c)-[r:T1*0..1]->(d:L1) "
     "RETURN count(*) AS n, max(size(r)) AS m", None),
    ("optional after aggregate", graph_2k,
     "MATCH (a:L0)-[:T0|T1]->(x) WITH a, count(x) AS c1 WHERE c1 > 8 "
     "OPTIONAL MATCH (a)-[r*0..2]->(b:L1)-[s:T1]-() RETURN count(*) AS n, count(DISTINCT b) AS d",
     "MATCH (a:L0) WHERE a.k IN BOUND "
     "OPTIONAL MATCH (a)-[r*0..2]->(b:L1)-[s:T1]-() RETURN count(*) AS n, count(DISTINCT b) AS d",
     "MATCH (a:L0)-[:T0|T1]->(x) WITH a, count(x) AS c1 WHERE c1 > 8 RETURN collect(a.k)"),
    ("optional after a write", graph_2k,
     "MATCH (a {k: HUB}) SET a.seen = 1 WITH a OPTIONAL MATCH (a)-[*1..3]-(c:L1) RETURN count(c) AS n",
     "MATCH (a {k: HUB}) WITH a OPTIONAL MATCH (a)-[*1..3]-(c:L1) RETURN count(c) AS n", None),
    ("WITH LIMIT 1, MATCH var-length", graph_2k,
     "MATCH (a {k: HUB})-[r]->(b) WITH b ORDER BY b.k LIMIT 1 "
     "MATCH (b)-[s:T1|T2|T0]->(c)-[:T0*1..2 {w: 2}]-(d) RETURN count(*) AS n",
     "MATCH (b {k: BOUND})-[s:T1|T2|T0]->(c)-[:T0*1..2 {w: 2}]-(d) RETURN count(*) AS n",
     "MATCH (a {k: HUB})-[r]->(b) RETURN coalesce(min(b.k), -1)"),
    ("WITH LIMIT 1, no row, MATCH var-length", graph_2k,
     "MATCH (a {k: -1})-[r]->(b) WITH b ORDER BY b.k LIMIT 1 "
     "MATCH (b)-[s:T1|T2|T0]->(c)-[:T0*1..2 {w: 2}]-(d) RETURN count(*) AS n",
     "MATCH (a {k: -1})-[r]->(b) RETURN count(*) AS n", None),
    ("property map on var-length hop", graph_2k,
     "MATCH (c {k: HUB})-[*1..4 {w: 99}]-(d) RETURN count(*) AS n",
     "MATCH (c {k: HUB})-[r:T9*1..4]-(d) RETURN count(*) AS n", None),
    ("optional through two bound names", graph_2k,
     "MATCH (a {k: HUB})-->(b) OPTIONAL MATCH (n:L3)-[:T1*2..3]-(b)-[:T0*1..2]-(a) RETURN count(n) AS n",
     "MATCH (a {k: HUB})-->(b) OPTIONAL MATCH (a)-[:T0*1..2]-(b)-[:T1*2..3]-(n:L3) RETURN count(n) AS n", None),
    ("optional sharing no name, far end fixed", graph_2k,
     "MATCH (a {k: HUB}) OPTIONAL MATCH (n)-[*1..3]-(m:L3)-[*1..2]->(o {k: 7}) RETURN count(n) AS n",
     "MATCH (a {k: HUB}) OPTIONAL MATCH (o {k: 7})<-[*1..2]-(m:L3)-[*1..3]-(n) RETURN count(n) AS n", None),
    ("later MATCH through two bound names", graph_2k,
     "MATCH (a {k: 7})-[r]->(b) MATCH (b)-[*1..3]-(c)-[s]->(a) RETURN count(*) AS n",
     "MATCH (a {k: 7})-[r]->(b) MATCH (a)<-[s]-(c)-[*1..3]-(b) RETURN count(*) AS n", None),
    ("inner join, empty build side", graph_2k,
     "MATCH (a)-[*1..3]-(b) MATCH (c {k: -1}) RETURN count(*) AS n",
     "MATCH (c {k: -1}) RETURN count(*) AS n", None),
    ("WITH DISTINCT, MATCH var-length, 20k", graph_20k,
     "MATCH (a {k: HUB})-->(b) WITH DISTINCT b MATCH (b)-[*1..2]->(c) RETURN count(*) AS n",
     "MATCH (b)-[*1..2]->(c) WHERE b.k IN BOUND RETURN count(*) AS n",
     "MATCH (a {k: HUB})-->(b) RETURN collect(DISTINCT b.k)"),
    ("WITH DISTINCT, no row, MATCH, 20k", graph_20k,
     "MATCH (a {k: -1})-->(b) WITH DISTINCT b MATCH (b)-[*1..2]-(c)-->(d) RETURN count(*) AS n",
     "MATCH (a {k: -1})-->(b) RETURN count(*) AS n", None),
    ("WITH LIMIT, OPTIONAL var-length, 20k", graph_20k,
     "MATCH (a) WITH a ORDER BY a.k LIMIT 3 OPTIONAL MATCH (a)<-[*1..2]-(c) RETURN count(c) AS n",
     "MATCH (a) WHERE a.k < 3 OPTIONAL MATCH (a)<-[*1..2]-(c) RETURN count(c) AS n", None),
    ("far end anchored, 200k", graph_200k,
     "MATCH (a)-[*1..3]->(c:L {k: 5}) RETURN count(*) AS n",
     "MATCH (c:L {k: 5})<-[*1..3]-(a) RETURN count(*) AS n", None),
    ("far end anchored, 40 self-loops", anchored_graphs.self_loop_graph,
     "MATCH (a)-[*1..4]->(c {k: 2}) RETURN count(*) AS n",
     "MATCH (c {k: 2})<-[*1..4]-(a) RETURN count(*) AS n", None),
]


def timed(worker, text, timeout):
    worker.send({"op": "query", "text": text})
    answer = worker.receive(time.monotonic() + timeout)
    return answer, answer.get("seconds")


def shown(seconds, answer, timeout):
    if seconds is not None:
        return "%10.4fs" % seconds
    if "timeout" in answer:
        return "%11s" % (">%gs" % timeout)
    return "%11s" % ("error" if "error" in answer else "crashed")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--memory-mb", type=int, default=4096)
    parser.add_argument("--only", help="cases whose name holds this text")
    args = parser.parse_args()

    print("%-40s %11s %11s %8s %5s" % ("case", "query", "reference", "ratio", "same"))
    loaded = None
    worker = None
    try:
        for name, make_graph, text, reference, setup in CASES:
            if args.only and args.only not in name:
                continue
            if loaded is not make_graph or worker is None or not worker.alive():
                if worker:
                    worker.stop()
                graph = make_graph()
                worker = fuzz.Worker("default", {}, args.memory_mb)
                worker.send(graphs.load_message(graph))
                worker.receive(None)
                loaded = make_graph
                key = str(hub_key(graph))
            query, ref = text.replace("HUB", key), reference.replace("HUB", key)
            if setup:
                answer, _ = timed(worker, setup.replace("HUB", key), args.timeout)
                ref = ref.replace("BOUND", json.dumps(answer["result"]["records"][0]["values"][0]))
            times = {query: [], ref: []}
            answers = {}
            failed = None
            for run in range(args.runs + 1):
                for t in ([query, ref] if run % 2 else [ref, query]):
                    answer, seconds = timed(worker, t, args.timeout)
                    answers[t] = answer
                    if seconds is None:
                        failed = (t, answer)
                        break
                    if run:  # the first run warms up
                        times[t].append(seconds)
                if failed:
                    break
            if failed:
                if not worker.alive():
                    worker = None
                cells = [shown(None, failed[1], args.timeout) if failed[0] == t else "%11s" % "-"
                         for t in (query, ref)]
                print("%-40s %s %s %8s %5s" % (name, cells[0], cells[1], "-", "-"), flush=True)
                continue
            mq, mr = statistics.median(times[query]), statistics.median(times[ref])
            same = compare.differ(answers[query]["result"], answers[ref]["result"], False) is None
            print("%-40s %10.4fs %10.4fs %8.1f %5s" % (name, mq, mr, mq / max(mr, 1e-6), "yes" if same else "NO"),
                  flush=True)
    finally:
        if worker:
            worker.stop()


if __name__ == "__main__":
    main()
