"""One embedded Cypher peer (`kuzu` or `ladybug`, named by the first
argument) in a process of its own, serving bench_procedures.py: the two
packages register the same native types and cannot share a process.

It loads the query benchmarks' graph (graph_data.make_data with the sizes
given) by COPY from CSV, projects it for the peer's algorithm functions,
prints one line "ready" (or "unavailable: <reason>" and exits), then
answers each line naming a work ("wcc" or "pagerank") with one JSON line:
{"ms": elapsed milliseconds, "answer": the rows}.

    procedure_peer.py <kuzu|ladybug> <persons> <edges>"""
import csv
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import make_data  # noqa: E402

WORK = {
    "wcc": "CALL weakly_connected_components('G') RETURN count(DISTINCT group_id)",
    "pagerank": "CALL page_rank('G') RETURN node.id, rank ORDER BY rank DESC, node.id LIMIT 10",
}


def main():
    engine, persons, edges = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    mod = __import__(engine)
    work = tempfile.mkdtemp(prefix="procedure-peer-")
    try:
        _, pairs = make_data(persons, edges)
        with open(os.path.join(work, "p.csv"), "w", newline="") as f:
            csv.writer(f).writerows((i,) for i in range(persons))
        with open(os.path.join(work, "k.csv"), "w", newline="") as f:
            csv.writer(f).writerows(pairs)
        db = mod.Database(os.path.join(work, "db"))
        conn = mod.Connection(db)
        conn.execute("CREATE NODE TABLE Person(id INT64, PRIMARY KEY(id))")
        conn.execute("CREATE REL TABLE KNOWS(FROM Person TO Person)")
        conn.execute("COPY Person FROM '%s'" % os.path.join(work, "p.csv"))
        conn.execute("COPY KNOWS FROM '%s'" % os.path.join(work, "k.csv"))
        try:
            conn.execute("CALL project_graph('G', ['Person'], ['KNOWS'])")
            for text in WORK.values():
                conn.execute(text).get_all()
        except RuntimeError as e:  # the algorithm extension is not there
            print("unavailable: " + str(e).splitlines()[0], flush=True)
            return
        print("ready", flush=True)
        for line in sys.stdin:
            text = WORK[line.strip()]
            t = time.perf_counter()
            rows = conn.execute(text).get_all()
            ms = (time.perf_counter() - t) * 1000.0
            print(json.dumps({"ms": ms, "answer": rows}), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
