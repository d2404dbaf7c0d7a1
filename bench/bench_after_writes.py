"""Queries right after each kind of write, in the process that wrote and in
one that only reads the same database.

    PYTHONPATH=<build>/src/python python bench/bench_after_writes.py
        [--persons 20000] [--edges 200000] [--runs 9]

The writer loads the social graph of bench/graph_data.py the way a program
does (`add_nodes` / `add_edges` in batches, an index on the persons' id,
2,000 `upsert_vector` calls, one `create_text_index`), then makes one write
of each kind: every method that writes, and every kind of write statement.
After each write both processes run the same four queries (the counts of
bench_queries.py that a rebuilt view per query slowed down most): a warm-up
call, then `--runs` runs, the two processes alternating which goes first.
The reader opened the database once, before the writes; it sees each write
as a commit of another process, which it accounts for once, on its warm-up
call. Printed per write: the writer's and the reader's medians and their
ratio (writer / reader; the goal is at most 1.2), and whether both gave the
same answers.
"""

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_queries import index_vectors_text  # noqa: E402
from graph_data import load_social, make_data  # noqa: E402

QUERIES = [
    ("one hop count(b), 100 ids",
     "MATCH (a:Person {id: $id})-[:KNOWS]->(b:Person) RETURN count(b)", 100),
    ("2 hops count(DISTINCT), 20 ids",
     "MATCH (a:Person {id: $id})-[:KNOWS]->(:Person)-[:KNOWS]->(c:Person) "
     "RETURN count(DISTINCT c)", 20),
    ("*1..3 count(DISTINCT), 10 ids",
     "MATCH (a:Person {id: $id})-[:KNOWS*1..3]->(b:Person) RETURN count(DISTINCT b)", 10),
    ("degree top 10",
     "MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a.id, count(b) AS deg "
     "ORDER BY deg DESC, a.id LIMIT 10", 0),
]


def time_calls(db, text, params):
    """Seconds for the calls, and their answers."""
    answers = []
    start = time.perf_counter()
    for p in params:
        answers.append(json.loads(db.query(text, p))["records"])
    return time.perf_counter() - start, answers


def serve(path):
    """The reader: one request per line ("text", params list), one answer."""
    import dadavid
    db = dadavid.DadavID(path, map_size_gb=16)
    print(json.dumps({"ready": True}), flush=True)
    for line in sys.stdin:
        req = json.loads(line)
        if req.get("quit"):
            return
        seconds, answers = time_calls(db, req["text"], req["params"])
        print(json.dumps({"seconds": seconds, "answers": answers}), flush=True)


class Reader:
    def __init__(self, path):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", path],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert json.loads(self.proc.stdout.readline())["ready"]

    def run(self, text, params):
        self.proc.stdin.write(json.dumps({"text": text, "params": params}) + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        return reply["seconds"], reply["answers"]

    def close(self):
        self.proc.stdin.write(json.dumps({"quit": True}) + "\n")
        self.proc.stdin.close()
        self.proc.wait()


def writes(work, persons):
    """(name, write) for every kind: the methods, then the statements."""
    rng = random.Random(3)
    some = lambda: rng.randrange(persons)  # noqa: E731
    state = {}

    def add_node(db):
        state["node"] = db.add_node("Person", json.dumps({"id": persons, "name": "new"}))

    def add_edge(db):
        state["edge"] = db.add_edge(some(), state["node"], "KNOWS", "{}")

    def copy_file():
        path = os.path.join(work, "more.csv")
        with open(path, "w") as f:
            f.write("id,name\n" + "".join("%d,copied-%d\n" % (persons + 10 + i, i)
                                         for i in range(100)))
        return path

    def import_small(db):
        import dadavid
        small = dadavid.DadavID(os.path.join(work, "small"))
        a, b = small.add_nodes([("Person", '{"id": -1}'), ("Person", '{"id": -2}')])
        small.add_edge(a, b, "KNOWS", "{}")
        out = os.path.join(work, "small-export")
        small.query("EXPORT DATABASE '%s'" % out)
        del small
        db.query("IMPORT DATABASE '%s'" % out)

    return [
        ("add_node", add_node),
        ("add_nodes", lambda db: db.add_nodes([("Person", '{"name": "batch"}')] * 10)),
        ("update_node", lambda db: db.update_node(some(), json.dumps({"id": 7, "age": 1}))),
        ("add_label", lambda db: db.add_label(some(), "VIP")),
        ("remove_label", lambda db: db.remove_label(some(), "VIP")),
        ("add_edge", add_edge),
        ("add_edges", lambda db: db.add_edges([(some(), some(), "KNOWS", "{}")] * 10)),
        ("update_edge", lambda db: db.update_edge(state["edge"], '{"w": 2}')),
        ("delete_edge", lambda db: db.delete_edge(state["edge"])),
        ("delete_node", lambda db: db.delete_node(state["node"])),
        ("upsert_vector", lambda db: db.upsert_vector(some(), [0.5] * 64)),
        ("remove_vector", lambda db: db.remove_vector(0)),
        ("configure_vector_index", lambda db: db.configure_vector_index("cosine", "float32")),
        ("create_text_index", lambda db: db.create_text_index("Person", "city")),
        ("drop_text_index", lambda db: db.drop_text_index("Person", "city")),
        ("CREATE", lambda db: db.query("CREATE (:Person {id: -5, name: 'created'})")),
        ("MERGE", lambda db: db.query("MERGE (p:Person {id: -6}) ON CREATE SET p.name = 'm'")),
        ("SET", lambda db: db.query("MATCH (p:Person {id: 11}) SET p.age = 3")),
        ("REMOVE", lambda db: db.query("MATCH (p:Person {id: 12}) REMOVE p.age")),
        ("DELETE", lambda db: db.query("MATCH (p:Person {id: -5}) DELETE p")),
        ("DETACH DELETE", lambda db: db.query("MATCH (p:Person {id: 13}) DETACH DELETE p")),
        ("FOREACH", lambda db: db.query("FOREACH (x IN [1, 2] | CREATE (:Person {id: -10 - x}))")),
        ("COPY", lambda db: db.query("COPY Person FROM '%s'" % copy_file())),
        ("IMPORT DATABASE", import_small),
        ("CREATE INDEX (relationship)",
         lambda db: db.query("CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.w)")),
        ("DROP INDEX (relationship)",
         lambda db: db.query("DROP INDEX FOR ()-[r:KNOWS]-() ON (r.w)")),
        ("CREATE CONSTRAINT",
         lambda db: db.query("CREATE CONSTRAINT ON (n:Tag) ASSERT n.k IS UNIQUE")),
        ("DROP CONSTRAINT",
         lambda db: db.query("DROP CONSTRAINT ON (n:Tag) ASSERT n.k IS UNIQUE")),
        ("SET matching nothing", lambda db: db.query("MATCH (n:Nobody) SET n.x = 1")),
    ]


def measure(db, reader, text, params, runs):
    """Medians of the writer and the reader, alternating who goes first,
    and whether their answers agreed on every run."""
    mine, theirs, same = [], [], True
    for r in range(-1, runs):
        order = [0, 1] if r % 2 == 0 else [1, 0]
        got = {}
        for who in order:
            got[who] = time_calls(db, text, params) if who == 0 else reader.run(text, params)
        same = same and got[0][1] == got[1][1]
        if r >= 0:
            mine.append(got[0][0])
            theirs.append(got[1][0])
    return statistics.median(mine), statistics.median(theirs), same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--persons", type=int, default=20_000)
    parser.add_argument("--edges", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--serve", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        serve(args.serve)
        return

    import dadavid
    work = tempfile.mkdtemp(prefix="dadavid-after-writes-")
    try:
        people, pairs = make_data(args.persons, args.edges)
        path = os.path.join(work, "social")
        db = dadavid.DadavID(path, map_size_gb=16)
        load_social(db, people, pairs, 10_000)
        index_vectors_text(db, len(people))
        rng = random.Random(9)
        params = {label: [json.dumps({"id": rng.randrange(args.persons)}) for _ in range(k)]
                  or [None] for label, _, k in QUERIES}
        reader = Reader(path)
        print(f"dadavid {dadavid.__version__}: {args.persons} persons, {args.edges} KNOWS edges; "
              f"median of {args.runs} runs after each write; writer = the process that wrote, "
              "reader = a process that opened the database before the writes")
        header = f"{'write':<30}" + "".join(f"{label[:23]:>24}" for label, _, _ in QUERIES)
        print(header)
        print(f"{'':<30}" + f"{'writer/reader ms':>24}" * len(QUERIES))
        print("-" * len(header))
        worst = 0.0
        for name, write in writes(work, args.persons):
            write(db)
            cells = []
            for label, text, _ in QUERIES:
                mine, theirs, same = measure(db, reader, text, params[label], args.runs)
                worst = max(worst, mine / theirs)
                cells.append(f"{mine * 1e3:.1f}/{theirs * 1e3:.1f} {mine / theirs:.2f}x"
                             + ("" if same else " NO"))
            print(f"{name:<30}" + "".join(f"{c:>24}" for c in cells))
        reader.close()
        print(f"worst writer/reader ratio: {worst:.2f}x; goal at most 1.2x: "
              f"{'met' if worst <= 1.2 else 'MISSED'} (NO marks answers that differ)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
