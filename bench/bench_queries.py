"""End-to-end benchmark of `query`: the Cypher shapes users run, on a
generated social graph and a generated dependency graph, each beside the
same work on the embedded Cypher peers (`kuzu` and its maintained successor
`ladybug`, bench/requirements.txt) and, for the unbounded walk, sqlite3's
recursive CTE, over the same data, in the same run.

    PYTHONPATH=<build>/src/python python bench/bench_queries.py
        [--persons 100000] [--edges 1000000] [--packages 64000] [--deps 450000]
        [--runs 5] [--timeout 30] [--lookups 2000] [--write-batch 1000]

The graphs (bench/graph_data.py, fixed seeds): persons with a name, an age,
a city (one of them "Berlin"), an id and a score, and random KNOWS edges
without self-loops; packages with a name and a `virtual` flag (every 16th
is virtual) on a DAG with 20 high fan-in packages and deep dependency trees
under the highest-numbered ones. The data is written once to CSV files.

Each engine runs in child processes of its own (the two peers cannot be
imported in one process, a registered-type clash): a loader child builds
the engine's databases from the CSV files and exits (dadavid through
`add_nodes` / `add_edges` in batches, the peers by COPY, sqlite3 by
`executemany` into an indexed edge table), then a persistent child per
engine opens them and answers "run this text with these parameters" over a
pipe. dadavid answers twice: in that reopened process ("dadavid") and in
the process that loaded the data ("loading proc"), as a program that loads
a graph and queries it sees it. That child loads databases of its own the
way such a program does: `add_nodes` / `add_edges` in batches, then an
index on the persons' id (CREATE INDEX), 2,000 `upsert_vector` calls and
one `create_text_index`; the loader child does the same, so both hold the
same data (the loader also materializes the edge statistics, to time them;
they live in its memory only, so neither query child has them). The parent
drives the children run by run: every query runs once per engine to warm
up, then `--runs` times, the engines' order rotating from run to run, with
the same parameters for every engine in a run. What is timed (in the
child) is one call until the whole result is in Python's hands: `query`
and `json.loads` of its text, the peers' `execute` and `get_all()`,
sqlite3's `fetchall()`. A row marked "20 ids" times 20 such calls, one per
id (likewise "100 ids"). A run that takes more than `--timeout` seconds is
stopped (the child is killed and started again, the loading process's
child loading afresh) and the cell shows ">T s".

Tables: medians per engine; the loading process's median over the reopened
one's ("load/reop", goal at most 1.2); the ratio to the best peer (best
peer / ours, the reopened process: above 1 means we are faster); whether every engine gave the same answer on
every run, as multisets of rows, floats to 9 significant digits, and for a
top-k by a count whose ties at the boundary engines may break their own way,
the counts only. The vectorized executor's table times its shapes with it,
without it (a dadavid child started with DADAVID_VECTORIZED_OFF=1: the row
pipeline on the same optimized plan) and on the peers. Then the write row
(`--write-batch` persons per run by UNWIND ... CREATE, fresh names each
time), the point lookup latency (`--lookups` calls, each a different name,
median of one call; goal under 50 us) and each child's peak memory: the
resident set's high-water mark (VmHWM, which starts afresh at exec, where
getrusage's ru_maxrss would keep the parent's from before the fork) of the
loader and of the query child, which reports it with every answer (a child
stopped by the timeout counts with what it last reported).

Where an engine cannot express a shape, it runs its nearest equivalent
only if that does the same work, else the cell is "-":
- WCC and PageRank: dadavid's `CALL dadavid.wcc()` / `dadavid.pageRank()`;
  kuzu's `weakly_connected_components` / `page_rank` over a projected graph
  of Person and KNOWS (made once per child, not timed). Its PageRank stops
  at a tolerance where ours runs 20 iterations, so only the top 10 node ids
  are compared, not the scores. ladybug: "-", its algorithms are an
  extension it does not bundle (installing it downloads it).
- The unbounded walk: the peers bound `*` at 30 hops by default and walk
  every path, which on this DAG never ends with the bound raised; their
  `* SHORTEST 1..N` (N = the package count) is a breadth-first search that
  yields the same distinct endpoints, so they run that. sqlite3 runs a
  recursive CTE with UNION (which keeps each reached package once).
- The peers' Package table is keyed by an integer id, so that its name has
  no index there (the rows "unindexed name" and CONTAINS); their Person
  table is keyed by the name, as dadavid indexes the properties of
  labelled nodes.

Benchmark numbers taken on a shared machine are noisy; the ratios come from
one run with the engines alternating.
"""

import argparse
import csv
import json
import os
import random
import select
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_data import batches, make_dag, make_data, person_nodes  # noqa: E402

PEERS = ("kuzu", "ladybug")
REFERENCE = "sqlite3"
ROWS = "row pipeline"  # dadavid with the vectorized executor declined
LIVE = "loading proc"  # dadavid in the process that loaded its databases
OURS = ("dadavid", ROWS, LIVE)


class Q:
    """A shape: its label, graph ("social" or "dag"), text (the same for every
    engine unless `texts` names the engine: None there means it cannot run),
    parameters per run, and the columns the answer check compares."""

    def __init__(self, label, graph, text, params=None, columns=None, texts=None):
        self.label, self.graph, self.text = label, graph, text
        self.params, self.columns, self.texts = params, columns, texts or {}

    def text_for(self, engine):
        if engine == REFERENCE:  # only where a text for it is given
            return self.texts.get(REFERENCE)
        key = "dadavid" if engine in OURS else engine
        return self.texts.get(key, self.text)


WCC_PEER = "CALL weakly_connected_components('G') RETURN count(DISTINCT group_id)"
PAGERANK_PEER = ("CALL page_rank('G', dampingFactor := 0.85, maxIterations := 20) "
                 "RETURN node.id, rank ORDER BY rank DESC, node.id LIMIT 10")
WALK = "MATCH (p:Package {name: $n})-[:DEPENDS*]->(d) RETURN DISTINCT d.name"
WALK_PEER = "MATCH (p:Package {name: $n})-[:DEPENDS* SHORTEST 1..%d]->(d) RETURN DISTINCT d.name"
WALK_CTE = ("WITH RECURSIVE r(n) AS (SELECT dst FROM dep WHERE src = "
            "(SELECT id FROM pkg WHERE name = :n) "
            "UNION SELECT dep.dst FROM dep JOIN r ON dep.src = r.n) "
            "SELECT pkg.name FROM r JOIN pkg ON pkg.id = r.n")


def queries(packages):
    no_algo = {"ladybug": None}
    return [
        # The everyday shapes.
        Q("point lookup by name", "social", "MATCH (p:Person {name: $name}) RETURN p.age AS age",
          "name"),
        Q("one hop", "social", "MATCH (p:Person {name: $name})-[:KNOWS]->(f) RETURN f.name",
          "name"),
        Q("two hops, distinct", "social",
          "MATCH (p:Person {name: $name})-[:KNOWS]->()-[:KNOWS]->(f) RETURN DISTINCT f.name",
          "name"),
        Q("count by city", "social", "MATCH (p:Person) RETURN p.city AS city, count(*) AS c"),
        Q("top 10 by out-degree", "social",
          "MATCH (p:Person)-[:KNOWS]->() RETURN p.name AS name, count(*) AS deg "
          "ORDER BY deg DESC, name LIMIT 10"),
        Q("age range, order, limit", "social",
          "MATCH (p:Person) WHERE p.age >= 30 AND p.age < 40 "
          "RETURN p.name AS name, p.age AS age ORDER BY age DESC, name LIMIT 20"),
        Q("reachable in 1..3 hops", "social",
          "MATCH (p:Person {name: $name})-[:KNOWS*1..3]->(f) RETURN DISTINCT f.name", "name"),
        # Anchored walks, procedures, degree top-k, cycles, anti-join.
        Q("one hop count(b), 100 ids", "social",
          "MATCH (a:Person {id: $id})-[:KNOWS]->(b:Person) RETURN count(b)", "ids100"),
        Q("*1..3 count(DISTINCT), 20 ids", "social",
          "MATCH (a:Person {id: $id})-[:KNOWS*1..3]->(b:Person) RETURN count(DISTINCT b)",
          "ids20"),
        Q("wcc, count components", "social",
          "CALL dadavid.wcc() YIELD componentId RETURN count(DISTINCT componentId)",
          texts={"kuzu": WCC_PEER, **no_algo}),
        Q("pageRank top 10", "social",
          "CALL dadavid.pageRank() YIELD nodeId, score "
          "RETURN nodeId, score ORDER BY score DESC, nodeId LIMIT 10",
          columns=[0], texts={"kuzu": PAGERANK_PEER, **no_algo}),
        Q("degree top 10 (count(b))", "social",
          "MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a.id, count(b) AS deg "
          "ORDER BY deg DESC, a.id LIMIT 10"),
        Q("2 hops count(DISTINCT), 20 ids", "social",
          "MATCH (a:Person {id: $id})-[:KNOWS]->(:Person)-[:KNOWS]->(c:Person) "
          "RETURN count(DISTINCT c)", "ids20"),
        Q("3-cycles from Berlin", "social",
          "MATCH (a:Person)-[:KNOWS]->(b:Person)-[:KNOWS]->(c:Person)-[:KNOWS]->(a) "
          "WHERE a.city = 'Berlin' RETURN count(*)"),
        Q("anti-join, age < 30", "social",
          "MATCH (p:Person) WHERE p.age < 30 OPTIONAL MATCH (p)-[r:KNOWS]->() "
          "WITH p, count(r) AS c WHERE c = 0 RETURN count(p)"),
        Q("in-degree top 20 count(DISTINCT)", "social",
          "MATCH (p:Person)-[:KNOWS]->(d:Person) RETURN d.id, count(DISTINCT p) AS c "
          "ORDER BY c DESC, d.id LIMIT 20"),
        # The dependency graph.
        Q("DAG: unbounded walk, DISTINCT", "dag", WALK, "deep",
          texts={"kuzu": WALK_PEER % packages, "ladybug": WALK_PEER % packages,
                 REFERENCE: WALK_CTE}),
        Q("DAG: anti-join, virtual = false", "dag",
          "MATCH (p:Package) WHERE p.virtual = false OPTIONAL MATCH (p)-[r:DEPENDS]->() "
          "WITH p, count(r) AS c WHERE c = 0 RETURN count(p)"),
        Q("DAG: dependents, anchored", "dag",
          "MATCH (x:Package {name: $n})<-[:DEPENDS]-(p) RETURN p.name", "package"),
        Q("DAG: dependents, far-end label", "dag",
          "MATCH (p)-[:DEPENDS]->(x:Package {name: $n}) RETURN p.name", "package"),
        Q("DAG: dependents, second MATCH", "dag",
          "MATCH (x:Package {name: $n}) MATCH (p)-[:DEPENDS]->(x) RETURN p.name", "package"),
        Q("DAG: dependents, OPTIONAL MATCH", "dag",
          "MATCH (x:Package {name: $n}) OPTIONAL MATCH (x)<-[:DEPENDS]-(p) "
          "RETURN x.name, count(p)", "package"),
        Q("DAG: top 20 count(DISTINCT)", "dag",
          "MATCH (p:Package)-[:DEPENDS]->(d:Package) RETURN d.name, count(DISTINCT p) AS c "
          "ORDER BY c DESC, d.name LIMIT 20"),
        Q("DAG: count(DISTINCT p) by name", "dag",
          "MATCH (x:Package {name: $n})<-[:DEPENDS]-(p:Package) RETURN count(DISTINCT p)",
          "package"),
        Q("DAG: name CONTAINS, count", "dag",
          "MATCH (p:Package) WHERE p.name CONTAINS $s RETURN count(p)", "substring"),
    ]


VECTORIZED = [
    Q("count in one city", "social", "MATCH (p:Person) WHERE p.city = 'Berlin' RETURN count(*)"),
    Q("count by city", "social", "MATCH (p:Person) RETURN p.city, count(*)"),
    Q("average by city, ordered", "social",
      "MATCH (p:Person) RETURN p.city AS city, avg(p.age) ORDER BY city"),
    Q("age range, top 10 by score", "social",
      "MATCH (p:Person) WHERE p.age >= 30 AND p.age <= 40 "
      "RETURN p.id, p.name, p.score ORDER BY p.score DESC, p.id LIMIT 10"),
    Q("top 10 by degree (collapse)", "social",
      "MATCH (a:Person)-[:KNOWS]->(b:Person) RETURN a.id, count(b) "
      "ORDER BY count(b) DESC LIMIT 10", columns=[1]),
    Q("two hops, grouped", "social",
      "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c) WHERE a.city = 'Berlin' "
      "RETURN c.city, count(*)"),
    Q("distinct city and age, first 10", "social",
      "MATCH (p:Person) RETURN DISTINCT p.city AS city, p.age AS age ORDER BY city, age LIMIT 10"),
    # The social graph has no FOLLOWS relationships, and the peers' schemas
    # no FOLLOWS table to name.
    Q("two hops over KNOWS|FOLLOWS, grouped (collapse)", "social",
      "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS|FOLLOWS]->(c:Person) WHERE a.city = 'Berlin' "
      "RETURN b.city, count(c)", texts={p: None for p in PEERS}),
    Q("two hops to older persons, grouped (collapse)", "social",
      "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c:Person) WHERE a.city = 'Berlin' "
      "AND c.age > 60 RETURN b.city, count(c)"),
]
WRITE = Q("UNWIND ... CREATE", "social",
          "UNWIND $rows AS r CREATE (:Person {name: r.name, age: r.age, city: r.city})")
LOOKUP = "MATCH (p:Person {name: $name}) RETURN p.age AS age"


# ---------------------------------------------------------------- the data

def write_social_csv(work, people, pairs):
    with open(os.path.join(work, "persons.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["name", "age", "city", "id", "score"])
        w.writerows(people)
    with open(os.path.join(work, "knows.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["from", "to"])
        w.writerows((people[s][0], people[d][0]) for s, d in pairs)


def write_dag_csv(work, packages, deps):
    with open(os.path.join(work, "packages.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["id", "name", "virtual"])
        w.writerows((i, "pkg-%d" % i, "true" if i % 16 == 15 else "false")
                    for i in range(packages))
    with open(os.path.join(work, "depends.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["from", "to"])
        w.writerows(deps)


def read_csv(work, name):
    with open(os.path.join(work, name), newline="") as f:
        rows = csv.reader(f)
        next(rows)
        return list(rows)


def read_social(work):
    people = [(n, int(a), c, int(i), float(s)) for n, a, c, i, s in read_csv(work, "persons.csv")]
    index = {p[0]: p[3] for p in people}
    pairs = [(index[s], index[d]) for s, d in read_csv(work, "knows.csv")]
    return people, pairs


def read_dag(work):
    packages = [(int(i), n, v == "true") for i, n, v in read_csv(work, "packages.csv")]
    deps = [(int(s), int(d)) for s, d in read_csv(work, "depends.csv")]
    return packages, deps


# ---------------------------------------------------------------- the engines

class Ours:
    """A dadavid database of the social graph, loaded through `add_nodes`
    and `add_edges` in batches; `load` holds the three phases' seconds (the
    statistics' 0 when not asked for)."""
    name = "dadavid"

    def __init__(self, path, people, pairs, batch, statistics=True):
        import dadavid
        self.db = dadavid.DadavID(path, map_size_gb=16)
        nodes = person_nodes(people)
        edges = [(s, d, "KNOWS", "{}") for s, d in pairs]
        ids = []
        t0 = time.perf_counter()
        for b in batches(nodes, batch):
            ids += self.db.add_nodes(b)
        t1 = time.perf_counter()
        assert ids == list(range(len(people))), "node ids are not the positions"
        for b in batches(edges, batch):
            self.db.add_edges(b)
        t2 = time.perf_counter()
        if statistics:
            self.db.materialize_edge_statistics()
        self.load = (t1 - t0, t2 - t1, time.perf_counter() - t2)


VECTORS = 2000  # upsert_vector calls of the load
VECTOR_DIM = 64


def index_vectors_text(db, persons):
    """What a user's program does after loading the persons: an index on
    their id, embeddings for the first of them, a text index on the names."""
    db.query("CREATE INDEX FOR (n:Person) ON (n.id)")
    rng = random.Random(5)
    for node in range(min(VECTORS, persons)):
        db.upsert_vector(node, [rng.random() for _ in range(VECTOR_DIM)])
    db.create_text_index("Person", "name")


def load_ours(db_dir, work, batch, statistics):
    """Both graphs into dadavid databases under `db_dir`: the open handles
    and the load's seconds by phase."""
    people, pairs = read_social(work)
    ours = Ours(os.path.join(db_dir, "social"), people, pairs, batch, statistics)
    t = time.perf_counter()
    index_vectors_text(ours.db, len(people))
    extras = time.perf_counter() - t
    del people, pairs
    t = time.perf_counter()
    dag = load_ours_dag(os.path.join(db_dir, "dag"), *read_dag(work), batch)
    nodes, edges, stats = ours.load
    seconds = {"add_nodes": nodes, "add_edges": edges,
               "index, vectors, text index": extras, "dag": time.perf_counter() - t}
    if statistics:
        seconds["statistics"] = stats
    return {"social": ours.db, "dag": dag}, seconds


def load_ours_dag(path, packages, deps, batch):
    import dadavid
    db = dadavid.DadavID(path, map_size_gb=16)
    ids = []
    for b in batches([("Package", json.dumps({"name": n, "virtual": v}))
                      for _, n, v in packages], batch):
        ids += db.add_nodes(b)
    assert ids == list(range(len(packages))), "node ids are not the positions"
    for b in batches([(s, d, "DEPENDS", "{}") for s, d in deps], batch):
        db.add_edges(b)
    return db


# Per graph: the peers' node table, relationship table and their CSV files.
PEER_TABLES = {
    "social": ("Person(name STRING, age INT64, city STRING, id INT64, score DOUBLE, "
               "PRIMARY KEY(name))", "KNOWS", "persons.csv", "knows.csv"),
    "dag": ("Package(id INT64, name STRING, virtual BOOLEAN, PRIMARY KEY(id))", "DEPENDS",
            "packages.csv", "depends.csv"),
}


def load_peer(module, path, work, graph):
    nodes, rel, nodes_csv, rels_csv = PEER_TABLES[graph]
    label = nodes.split("(")[0]
    conn = module.Connection(module.Database(path))
    conn.execute("CREATE NODE TABLE " + nodes)
    conn.execute("CREATE REL TABLE %s(FROM %s TO %s)" % (rel, label, label))
    conn.execute("COPY %s FROM '%s' (header=true)" % (label, os.path.join(work, nodes_csv)))
    conn.execute("COPY %s FROM '%s' (header=true)" % (rel, os.path.join(work, rels_csv)))
    return conn


class Peer:
    """A peer's database of the social graph, loaded by COPY from CSV files
    written into `work`."""
    name = "peer"

    def __init__(self, path, work, people, pairs, module=None):
        if module is None:
            import kuzu as module
        write_social_csv(work, people, pairs)
        self.conn = load_peer(module, path, work, "social")


def load_sqlite_dag(path, work):
    packages, deps = read_dag(work)
    sql = sqlite3.connect(path)
    sql.execute("CREATE TABLE pkg (id INTEGER PRIMARY KEY, name TEXT)")
    sql.execute("CREATE INDEX pkg_name ON pkg (name)")
    sql.execute("CREATE TABLE dep (src INTEGER, dst INTEGER)")
    sql.executemany("INSERT INTO pkg VALUES (?, ?)", ((i, n) for i, n, _ in packages))
    sql.executemany("INSERT INTO dep VALUES (?, ?)", deps)
    sql.execute("CREATE INDEX dep_src ON dep (src)")
    sql.commit()
    sql.close()


def peak_rss_mb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def load_engine(engine, work, batch):
    """The loader child: builds the engine's databases, returns the load's
    seconds by phase."""
    db = os.path.join(work, engine)
    os.makedirs(db, exist_ok=True)
    if engine == "dadavid":
        dbs, seconds = load_ours(db, work, batch, statistics=True)
        dbs["dag"].materialize_edge_statistics()
        return seconds
    if engine == REFERENCE:
        t = time.perf_counter()
        load_sqlite_dag(os.path.join(db, "dag.sqlite"), work)
        return {"dag": time.perf_counter() - t}
    module = __import__(engine)
    t = time.perf_counter()
    load_peer(module, os.path.join(db, "social"), work, "social")
    t1 = time.perf_counter()
    load_peer(module, os.path.join(db, "dag"), work, "dag")
    return {"COPY": t1 - t, "dag": time.perf_counter() - t1}


class Session:
    """The query child's open databases: `run` gives one call's rows. The
    loading process's child loads its own first (`load` holds the seconds),
    into a directory of its own, fresh each time the child starts."""

    def __init__(self, engine, work, packages, batch):
        db = os.path.join(work, "dadavid" if engine == ROWS else engine)
        self.engine, self.load = engine, None
        if engine == LIVE:
            db = os.path.join(work, "live-%d" % os.getpid())
            os.makedirs(db)
            self.dbs, self.load = load_ours(db, work, batch, statistics=False)
        elif engine in ("dadavid", ROWS):
            import dadavid
            self.dbs = {g: dadavid.DadavID(os.path.join(db, g), map_size_gb=16)
                        for g in ("social", "dag")}
        elif engine == REFERENCE:
            self.dbs = {"dag": sqlite3.connect(os.path.join(db, "dag.sqlite"))}
        else:
            module = __import__(engine)
            self.dbs = {g: module.Connection(module.Database(os.path.join(db, g)))
                        for g in ("social", "dag")}
            # The walk's search runs as deep as the DAG; the algorithms read
            # a projected graph, made once per connection.
            self.dbs["dag"].execute("CALL var_length_extend_max_depth=%d" % packages)
            if engine == "kuzu":
                self.dbs["social"].execute("CALL project_graph('G', ['Person'], ['KNOWS'])")

    def run(self, graph, text, params):
        db = self.dbs[graph]
        if self.engine in OURS:
            out = db.query(text, json.dumps(params) if params else None)
            return [r["values"] for r in json.loads(out)["records"]]
        if self.engine == REFERENCE:
            return db.execute(text, params or {}).fetchall()
        return db.execute(text, params or {}).get_all()

    def latency(self, graph, text, params_list):
        db = self.dbs[graph]
        texts = [json.dumps(p) for p in params_list]
        db.query(text, texts[0])
        times = []
        for p in texts:
            start = time.perf_counter()
            db.query(text, p)
            times.append(time.perf_counter() - start)
        return statistics.median(times)


def canonical(rows, columns):
    """A call's rows as the answer check compares them: a sorted list of
    JSON texts, floats to 9 significant digits."""
    out = []
    for row in rows:
        row = list(row)
        if columns is not None:
            row = [row[c] for c in columns]
        out.append(json.dumps([float("%.9g" % v) if isinstance(v, float) else v for v in row]))
    return sorted(out)


def serve(engine, work, packages, batch):
    """The query child: one JSON request per line on stdin, one JSON answer
    per line on the pipe that was stdout (stdout itself goes to stderr, so
    that an engine's own printing cannot garble the answers)."""
    answers = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)
    session = Session(engine, work, packages, batch)
    answers.write(json.dumps({"ready": True, "peak_mb": peak_rss_mb(),
                              "load": session.load}) + "\n")
    answers.flush()
    for line in sys.stdin:
        req = json.loads(line)
        try:
            if req["op"] == "quit":
                reply = {}
            elif req["op"] == "latency":
                reply = {"seconds": session.latency(req["graph"], req["text"], req["params"])}
            else:
                result = []
                start = time.perf_counter()
                for p in req["params"]:
                    result.append(session.run(req["graph"], req["text"], p))
                seconds = time.perf_counter() - start
                reply = {"seconds": seconds,
                         "answer": [canonical(r, req.get("columns")) for r in result]}
        except Exception as e:  # the cell shows it; the child keeps serving
            reply = {"error": "%s: %s" % (type(e).__name__, str(e).splitlines()[0][:200])}
        reply["peak_mb"] = peak_rss_mb()  # read after the timed calls
        answers.write(json.dumps(reply) + "\n")
        answers.flush()
        if req["op"] == "quit":
            return


# ---------------------------------------------------------------- the parent

def child_env(engine):
    env = dict(os.environ)
    env.pop("DADAVID_VECTORIZED_OFF", None)
    if engine == ROWS:
        env["DADAVID_VECTORIZED_OFF"] = "1"
    return env


class Child:
    """A persistent query child per engine; `ask` gives its answer, or None
    when it took longer than `timeout` (the child is then killed and started
    again over the same databases)."""

    def __init__(self, engine, work, packages, batch):
        self.engine, self.work, self.packages, self.batch = engine, work, packages, batch
        self.peak_mb = 0.0
        self.load = None  # the loading process's load seconds, by phase
        self._start()

    def _start(self):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--serve", self.engine, "--work",
             self.work, "--packages", str(self.packages), "--batch", str(self.batch)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=child_env(self.engine),
            text=True, start_new_session=True)
        ready = self.proc.stdout.readline()
        if not ready:
            raise RuntimeError("the %s child did not start" % self.engine)
        ready = json.loads(ready)
        self.peak_mb = max(self.peak_mb, ready["peak_mb"])
        self.load = self.load or ready["load"]

    def ask(self, request, timeout):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        readable, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not readable:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            self._start()
            return None
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the %s child ended" % self.engine)
        reply = json.loads(line)
        self.peak_mb = max(self.peak_mb, reply["peak_mb"])
        return reply

    def close(self):
        self.ask({"op": "quit"}, 60)
        self.proc.stdin.close()
        self.proc.wait()


def load_all(engines, work, batch):
    """Runs the loader children one after the other: per engine the load's
    seconds and the loader's peak memory."""
    loads = {}
    for engine in engines:
        proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--load", engine, "--work", work,
             "--batch", str(batch)],
            stdout=subprocess.PIPE, env=child_env(engine), text=True)
        out = proc.stdout.read()
        proc.wait()
        reply = json.loads(out.strip().splitlines()[-1])
        loads[engine] = (reply["seconds"], reply["peak_mb"])
    return loads


class Cell:
    """One engine's runs of one shape."""

    def __init__(self):
        self.times, self.answers = [], []
        self.timed_out = self.error = None

    def median(self):
        return statistics.median(self.times) if self.times else None


def measure(children, q, params_for_run, runs, timeout):
    """Every engine that can run `q`: warm-up, then `runs` runs, the order
    of the engines rotating from run to run."""
    cells = {e: Cell() for e, c in children.items() if q.text_for(e) is not None}
    names = list(cells)
    for r in range(-1, runs):
        params = params_for_run(r)
        k = r % len(names)
        for e in names[k:] + names[:k]:
            cell = cells[e]
            if cell.timed_out or cell.error:
                continue
            reply = children[e].ask({"op": "run", "graph": q.graph, "text": q.text_for(e),
                                     "params": params, "columns": q.columns}, timeout)
            if reply is None:
                cell.timed_out = timeout
            elif "error" in reply:
                cell.error = reply["error"]
            elif r >= 0:
                cell.times.append(reply["seconds"])
                cell.answers.append(reply["answer"])
    return cells


def check(cells):
    """Whether every engine that finished gave the same answers on every run."""
    done = [c for c in cells.values() if c.answers]
    if len(done) < 2:
        return "-"
    if all(c.answers == done[0].answers for c in done):
        rows = done[0].answers[-1]
        return "yes (%d rows)" % sum(len(a) for a in rows)
    return "NO"


def fmt_time(cell):
    if cell is None:
        return "-"
    if cell.error:
        return "error"
    if cell.timed_out:
        return ">%g s" % cell.timed_out
    s = cell.median()
    if s is None:
        return "-"
    return f"{s * 1e3:.2f} ms" if s < 1 else f"{s:.2f} s"


def ratio_to_best(cells, peers):
    ours = cells.get("dadavid")
    finished = [cells[p].median() for p in peers if p in cells and cells[p].median()]
    stopped = [cells[p].timed_out for p in peers if p in cells and cells[p].timed_out]
    if ours is not None and ours.median() and stopped and not finished:
        return ">%.2fx" % (min(stopped) / ours.median())
    if ours is None or not finished:
        return "-"
    best = min(finished)
    if ours.timed_out:
        return "<%.2fx" % (best / ours.timed_out)
    if not ours.median():
        return "-"
    return "%.2fx" % (best / ours.median())


def ratio(cells, slow, fast):
    a, b = cells.get(slow), cells.get(fast)
    if a is None or b is None or not a.median() or not b.median():
        return "-"
    return "%.2fx" % (a.median() / b.median())


# The loading process's median / the reopened one's.
LIVE_RATIO = ("load/reop", LIVE, "dadavid")
# The row pipeline's median / the vectorized executor's.
ROWS_RATIO = ("rows/vec", ROWS, "dadavid")


def print_table(title, columns, table, peers, ratios=(LIVE_RATIO,)):
    """`ratios`: columns of (title, engine, engine) giving the first's median
    over the second's."""
    print(title)
    header = (f"{'query':<34}" + "".join(f"{c:>13}" for c in columns)
              + "".join(f"{r[0]:>10}" for r in ratios) + f"{'best peer':>11}  same")
    print(header)
    print("-" * len(header))
    for label, cells in table:
        print(f"{label:<34}" + "".join(f"{fmt_time(cells.get(c)):>13}" for c in columns)
              + "".join(f"{ratio(cells, slow, fast):>10}" for _, slow, fast in ratios)
              + f"{ratio_to_best(cells, peers):>11}  {check(cells)}")
    for label, cells in table:
        for e, c in cells.items():
            if c.error:
                print(f"  {label}, {e}: {c.error}")
    print()


def params_maker(q, args, people, rng):
    """The parameters of each run (-1: the warm-up), the same for every
    engine; a list per run, one entry per call."""
    if q.params is None:
        return lambda r: [None]
    per_run = {}
    for r in range(-1, args.runs):
        if q.params == "name":
            per_run[r] = [{"name": people[rng.randrange(len(people))][0]}]
        elif q.params in ("ids20", "ids100"):
            per_run[r] = [{"id": rng.randrange(len(people))} for _ in range(int(q.params[3:]))]
        elif q.params == "deep":  # the three deepest trees in turn
            per_run[r] = [{"n": "pkg-%d" % (args.packages - 1 - (r + 1) % 3)}]
        elif q.params == "package":
            per_run[r] = [{"n": "pkg-%d" % rng.randrange(args.packages)}]
        else:
            per_run[r] = [{"s": "%d" % rng.randrange(100, 1000)}]
    return per_run.__getitem__


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--persons", type=int, default=100_000)
    parser.add_argument("--edges", type=int, default=1_000_000)
    parser.add_argument("--packages", type=int, default=64_000)
    parser.add_argument("--deps", type=int, default=450_000)
    parser.add_argument("--batch", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=30, help="seconds per run")
    parser.add_argument("--lookups", type=int, default=2000)
    parser.add_argument("--write-batch", type=int, default=1000)
    parser.add_argument("--dir", default=None, help="where the data and databases go")
    parser.add_argument("--only-vectorized", action="store_true",
                        help="only the vectorized executor's table")
    parser.add_argument("--load", help=argparse.SUPPRESS)
    parser.add_argument("--serve", help=argparse.SUPPRESS)
    parser.add_argument("--work", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.load:
        seconds = load_engine(args.load, args.work, args.batch)
        print(json.dumps({"seconds": seconds, "peak_mb": peak_rss_mb()}))
        return
    if args.serve:
        serve(args.serve, args.work, args.packages, args.batch)
        return

    import dadavid
    peers = []
    for p in PEERS:
        try:
            __import__(p)
            peers.append(p)
        except ImportError:  # its column shows "-"
            pass
    t_start = time.perf_counter()
    people, pairs = make_data(args.persons, args.edges)
    deps = make_dag(args.packages, args.deps)
    work = tempfile.mkdtemp(prefix="dadavid-queries-", dir=args.dir)
    rng = random.Random(11)
    children = {}
    try:
        write_social_csv(work, people, pairs)
        write_dag_csv(work, args.packages, deps)
        del pairs
        loads = load_all(["dadavid"] + peers + [REFERENCE], work, args.batch)
        for e in ["dadavid", LIVE] + peers + [REFERENCE]:
            children[e] = Child(e, work, args.packages, args.batch)

        main_table = []
        for q in ([] if args.only_vectorized else queries(args.packages)):
            cells = measure(children, q, params_maker(q, args, people, rng), args.runs,
                            args.timeout)
            main_table.append((q.label, cells))
            print("  measured: %s" % q.label, file=sys.stderr)

        children[ROWS] = Child(ROWS, work, args.packages, args.batch)
        vector_table = []
        vector_engines = {e: children[e] for e in ["dadavid", LIVE, ROWS] + peers}
        for q in VECTORIZED:
            cells = measure(vector_engines, q, lambda r: [None], args.runs, args.timeout)
            vector_table.append((q.label, cells))

        write_cells, lookups = None, {}
        if not args.only_vectorized:
            write_engines = {e: children[e] for e in ["dadavid", LIVE] + peers}
            counter = [0]

            def write_rows(_run):
                # Fresh names per call, so every engine creates the same
                # number of new persons.
                counter[0] += 1
                return [{"rows": [{"name": "new-%d-%d" % (counter[0], i), "age": 30, "city": "x"}
                                  for i in range(args.write_batch)]}]

            write_cells = measure(write_engines, WRITE, write_rows, args.runs, args.timeout)
            names = [{"name": people[rng.randrange(len(people))][0]} for _ in range(args.lookups)]
            for e in ("dadavid", LIVE):
                reply = children[e].ask({"op": "latency", "graph": "social", "text": LOOKUP,
                                         "params": names}, args.timeout * 10)
                lookups[e] = reply and reply.get("seconds")
    finally:
        for c in children.values():
            try:
                c.close()
            except (OSError, RuntimeError, ValueError):
                pass
        shutil.rmtree(work, ignore_errors=True)

    print(f"dadavid {dadavid.__version__}: {args.persons} persons, {args.edges} KNOWS edges; "
          f"{args.packages} packages, {len(deps)} DEPENDS edges; median of {args.runs} runs, "
          f"engines alternating, timeout {args.timeout:g} s per run")
    for e, (seconds, peak) in loads.items():
        print(f"load {e}: " + ", ".join(f"{k} {v:.2f} s" for k, v in seconds.items())
              + f"; loader peak {peak:.0f} MB")
    live = children.get(LIVE)
    if live is not None and live.load:
        print("load dadavid in its query child (the loading process): "
              + ", ".join(f"{k} {v:.2f} s" for k, v in live.load.items()))
    print()
    if main_table:
        print_table("queries (dadavid: the reopened process; load/reop: the loading process's "
                    "median / the reopened one's; best peer: the best peer's median / the "
                    "reopened process's, above 1 = we are faster)",
                    ["dadavid", LIVE] + list(PEERS) + [REFERENCE], main_table,
                    list(PEERS) + [REFERENCE])
    print_table("vectorized executor: with it, without it (the row pipeline on the same plan) "
                "and on the peers", ["dadavid", LIVE, ROWS] + list(PEERS), vector_table,
                list(PEERS), ratios=(LIVE_RATIO, ROWS_RATIO))
    if write_cells is not None:
        print_table("writes", ["dadavid", LIVE] + list(PEERS),
                    [(WRITE.label + " x%d" % args.write_batch, write_cells)], list(PEERS))
    for e, seconds in lookups.items():
        if seconds:
            us = seconds * 1e6
            print(f"point lookup by indexed name from Python ({e}), {args.lookups} calls: "
                  f"median {us:.1f} us per call; goal under 50 us: "
                  f"{'met' if us < 50 else 'MISSED'}")
    print("peak memory (resident high-water mark, as each child last reported it) of the "
          "query children: "
          + ", ".join(f"{e} {c.peak_mb:.0f} MB" for e, c in children.items()))
    missing = [p for p in PEERS if p not in peers]
    if missing:
        print("not installed (bench/requirements.txt), their columns show '-': "
              + ", ".join(missing))
    print(f"whole run: {time.perf_counter() - t_start:.0f} s")


if __name__ == "__main__":
    main()
