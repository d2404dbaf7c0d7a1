"""The counting and joining fast paths against the plain pipeline, on one
generated graph: each query runs with the default executors, with the
vectorized executor declined and with the row-only switch (the plain
pipeline, no rewrites), each way in a process of its own, the order
rotating from run to run. A fast path should never be slower than the
plain pipeline: the last column is the default's median over the plain
one's (below 1 is faster).

    python bench/bench_fast_paths.py [--nodes 20000] [--rels 100000] [--runs 5]

The graph is the fuzzer's large kind (tests/fuzz_queries/graphs.py) at the
size asked, a fixed seed; the answers of the three ways are checked equal.
"""

import argparse
import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fuzz_queries"))

import compare  # noqa: E402
import fuzz  # noqa: E402
import graphs  # noqa: E402

QUERIES = [
    ("path count, alternatives", "MATCH (a)-[:T0|T1]->(b)-[:T0|T1]->(c) RETURN count(*) AS n"),
    ("grouped degree, alternatives", "MATCH (a:L1)-[:T0|T1]->(b) RETURN a.k AS k, count(b) AS n"),
    ("degree top-k, alternatives",
     "MATCH (a)<-[:T0|T1]-(b) RETURN id(a) AS a, count(*) AS n ORDER BY n DESC, a LIMIT 10"),
    ("triangles, alternatives", "MATCH (a)-[:T0|T1]->(b)-[:T0|T1]->(c)-[:T0|T1]->(a) RETURN count(*) AS n"),
    ("4-cycles, labelled end",
     "MATCH (a)-[:T0]->(b)-[:T0]->(c)-[:T0]->(d:L2:L0)-[:T0]->(a) WHERE b.p IS NULL RETURN count(*) AS n"),
    ("optional, anchored", "MATCH (a:L2 {k: 1}) OPTIONAL MATCH (a)-[s]->()-[:T1|T2|T0*2]-(a) RETURN count(*) AS n"),
    ("count of a property, filtered scan", "MATCH (a)-->(b) WHERE a.k <= 2 RETURN a.name AS g, count(b.p) AS n"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=20000)
    parser.add_argument("--rels", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=120.0)
    args = parser.parse_args()

    graph = graphs.big_graph(random.Random(7), args.nodes, args.rels)
    graph.types = ["T0", "T1", "T2"]
    graph.rels = [(s, d, graph.types[i % 3], p) for i, (s, d, _, p) in enumerate(graph.rels)]
    workers = [fuzz.Worker(name, switches, 0) for name, switches in fuzz.MODES]
    load = graphs.load_message(graph)
    for w in workers:
        w.send(load)
    for w in workers:
        w.receive(None)

    names = [name for name, _ in fuzz.MODES]
    print("%-36s %12s %16s %12s %8s %6s" % ("query", *names, "def/row", "same"))
    try:
        for label, text in QUERIES:
            seconds = {name: [] for name in names}
            answers = {}
            for run in range(args.runs + 1):
                shift = run % len(workers)
                for w in workers[shift:] + workers[:shift]:
                    w.send({"op": "query", "text": text})
                    a = w.receive(time.monotonic() + args.timeout)
                    answers[w.name] = a
                    if run:  # the first run warms up
                        seconds[w.name].append(a.get("seconds", float("inf")))
            medians = {name: statistics.median(seconds[name]) for name in names}
            same = all("result" in answers[n] for n in names) and all(
                compare.differ(answers[n]["result"], answers[names[-1]]["result"], "ORDER BY" in text) is None
                for n in names)
            print("%-36s %11.3fs %15.3fs %11.3fs %8.2f %6s" % (
                label, *(medians[n] for n in names), medians[names[0]] / max(medians[names[-1]], 1e-9),
                "yes" if same else "NO"))
    finally:
        for w in workers:
            w.stop()


if __name__ == "__main__":
    main()
