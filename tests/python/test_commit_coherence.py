"""What an open handle keeps in memory (property columns, adjacency snapshot
and matrices, vector index) follows every commit, whether this process or
another one made it, and a read-only query sees one committed state however
other threads write meanwhile."""

import json
import subprocess
import sys
import textwrap
import threading

import dadavid


def rows(db, text):
    return [r["values"] for r in json.loads(db.query(text))["records"]]


def one(db, text):
    (row,) = rows(db, text)
    return row


def run_child(script, *args):
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script), *map(str, args)],
        capture_output=True, text=True, timeout=300,
    )
    assert done.returncode == 0, done.stderr
    return done.stdout


def start_child(script, *args):
    return subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(script), *map(str, args)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )


def finish(child):
    out, errors = child.communicate(timeout=300)
    assert child.returncode == 0, errors
    return out


WRITE_QUERY = """
    import sys
    import dadavid
    dadavid.DadavID(sys.argv[1]).query(sys.argv[2])
"""


def warmed(db):
    """Makes the handle build what it caches: property columns of nodes and
    relationships, statistics, the adjacency snapshot."""
    db.materialize_property_columns()
    rows(db, "MATCH (n:C) RETURN max(n.v), count(n.seq), sum(n.v)")
    rows(db, "MATCH (:C)-[r:R]->(:C) RETURN max(r.w), count(*)")
    rows(db, "MATCH (g:C)-[:R]->(c:C) RETURN g.seq % 3, count(c)")


def chain(db, n):
    ids = db.add_nodes([("C", '{"v":0,"seq":%d}' % i) for i in range(n)])
    db.add_edges([(ids[i], ids[i + 1], "R", '{"w":1}') for i in range(n - 1)])
    return ids


def test_a_handle_reads_what_another_process_committed(db_path):
    db = dadavid.DadavID(db_path)
    ids = chain(db, 1000)
    warmed(db)
    run_child(WRITE_QUERY, db_path, "MATCH (n:C) SET n.v = 7")
    assert one(db, "MATCH (n:C) RETURN max(n.v), min(n.v)") == [7, 7]
    assert json.loads(db.get_node(ids[3]))["v"] == 7
    run_child(WRITE_QUERY, db_path, "MATCH (:C)-[r:R]->(:C) SET r.w = 5")
    assert one(db, "MATCH (:C)-[r:R]->(:C) RETURN max(r.w), min(r.w)") == [5, 5]

    # Nodes deleted and created elsewhere: no "node not found", no ghost.
    run_child(WRITE_QUERY, db_path,
              "MATCH (n:C) WHERE n.seq < 10 DETACH DELETE n "
              "WITH count(*) AS gone CREATE (:C {v: 8, seq: 2000})")
    assert one(db, "MATCH (n:C) RETURN count(n), count(n.seq), max(n.v)") == [991, 991, 8]
    # And the handle's own write afterwards builds on the other's state.
    db.query("MATCH (n:C) SET n.v = n.v + 1")
    assert one(db, "MATCH (n:C) RETURN sum(n.v)") == [990 * 8 + 9]


def test_text_filters_over_the_columns_follow_every_write(db_path):
    # Enough nodes that a filter reads the property columns, not records.
    db = dadavid.DadavID(db_path)
    db.add_nodes([("C", json.dumps({"name": "pkg-%d" % i, "seq": i})) for i in range(2000)])
    db.materialize_property_columns()
    contains = "MATCH (n:C) WHERE n.name CONTAINS 'new' RETURN n.seq ORDER BY n.seq"
    assert rows(db, contains) == []

    db.query("MATCH (n:C) WHERE n.seq IN [3, 5] SET n.name = 'brand-new'")
    assert rows(db, contains) == [[3], [5]]
    db.query("CREATE (:C {name: 'newest', seq: 4000})")
    assert rows(db, contains) == [[3], [5], [4000]]
    db.query("MATCH (n:C {seq: 5}) REMOVE n.name")
    db.query("MATCH (n:C {seq: 3}) SET n.name = 42")  # no text: never contains
    assert rows(db, contains) == [[4000]]
    db.query("MATCH (n:C {seq: 4000}) DELETE n")
    assert rows(db, contains) == []

    run_child(WRITE_QUERY, db_path, "MATCH (n:C {seq: 7}) SET n.name = 'renewed'")
    assert rows(db, contains) == [[7]]
    assert rows(db, "MATCH (n:C) WHERE n.name STARTS WITH 'pkg-199' RETURN count(n)") == [[11]]
    run_child(WRITE_QUERY, db_path, "MATCH (n:C) WHERE n.seq >= 1990 DETACH DELETE n")
    assert rows(db, "MATCH (n:C) WHERE n.name STARTS WITH 'pkg-199' RETURN count(n)") == [[1]]


def test_the_adjacency_follows_another_process(db_path):
    db = dadavid.DadavID(db_path)
    ids = chain(db, 50)
    warmed(db)
    before = {r[0]: r[1] for r in rows(db, "CALL dadavid.wcc()")}
    assert len(set(before.values())) == 1
    grouped = "MATCH (g:C)-[:R]->(c:C) WHERE g.seq < 5 RETURN g.seq, count(c) ORDER BY g.seq"
    assert rows(db, grouped) == [[i, 1] for i in range(5)]

    # Another process cuts the chain in two and adds a second edge from 0.
    run_child(WRITE_QUERY, db_path,
              "MATCH (a:C {seq: 24})-[r:R]->(:C {seq: 25}) DELETE r "
              "WITH count(*) AS cut MATCH (a:C {seq: 0}), (b:C {seq: 10}) CREATE (a)-[:R]->(b)")
    after = {r[0]: r[1] for r in rows(db, "CALL dadavid.wcc()")}
    assert len(set(after.values())) == 2
    assert after[ids[0]] == after[ids[24]] != after[ids[25]] == after[ids[49]]
    assert rows(db, grouped) == [[0, 2]] + [[i, 1] for i in range(1, 5)]
    assert one(db, "MATCH (:C)-[r:R]->(:C) RETURN count(r)") == [49]


def test_the_vector_index_follows_another_process(db_path):
    db = dadavid.DadavID(db_path)
    ids = db.add_nodes([("V", "{}")] * 20)
    for i, node in enumerate(ids[:10]):
        db.upsert_vector(node, [float(i), 1.0, 0.0])
    near = lambda v: [h["node"] for h in json.loads(db.vector_search(v, 3))]  # noqa: E731
    assert near([2.0, 1.0, 0.0])[0] == ids[2]

    run_child(
        """
        import sys
        import dadavid
        db = dadavid.DadavID(sys.argv[1])
        db.remove_vector(int(sys.argv[2]))
        db.upsert_vector(int(sys.argv[3]), [2.0, 1.0, 0.01])
        """,
        db_path, ids[2], ids[15],
    )
    got = near([2.0, 1.0, 0.0])
    assert ids[2] not in got
    assert got[0] == ids[15]
    # The index still takes this handle's own writes on top.
    db.upsert_vector(ids[16], [2.0, 1.0, 0.0])
    assert near([2.0, 1.0, 0.0])[0] == ids[16]


# Writes of this handle that commit nothing: LMDB gives such a commit's
# transaction id to the next one, which here is another process's.
COMMITS_OF_NOTHING = [
    lambda db, node: db.query("MATCH (n:Nobody) SET n.v = 1"),
    lambda db, node: db.query("MERGE (n:C {seq: 0})"),
    lambda db, node: db.remove_vector(node),
    lambda db, node: db.drop_text_index("C", "missing"),
    lambda db, node: db.create_text_index("C", "name"),
]


def test_a_commit_of_nothing_hides_no_commit_of_another_process(db_path):
    db = dadavid.DadavID(db_path)
    ids = chain(db, 30)
    db.create_text_index("C", "name")
    warmed(db)
    for value, commit_nothing in enumerate(COMMITS_OF_NOTHING, start=1):
        commit_nothing(db, ids[0])
        run_child(WRITE_QUERY, db_path,
                  "MATCH (n:C) SET n.v = %d WITH count(*) AS c "
                  "MATCH (a:C {seq: 0}), (b:C {seq: %d}) CREATE (a)-[:R]->(b)" % (value, value + 1))
        assert one(db, "MATCH (n:C) RETURN max(n.v), min(n.v)") == [value, value]
        assert one(db, "MATCH (:C {seq: 0})-[:R]->(c:C) RETURN count(c)") == [value + 1]


COUNTER = """
    import sys
    import dadavid
    db = dadavid.DadavID(sys.argv[1])
    db.materialize_property_columns()
    for _ in range(int(sys.argv[2])):
        db.query("MATCH (c:C) SET c.v = c.v + 1")
        # Reads between the writes keep the handle's caches built.
        db.query("MATCH (c:C) RETURN max(c.v)")
    print("done")
"""


def test_two_processes_incrementing_one_counter_lose_nothing(db_path):
    db = dadavid.DadavID(db_path)
    db.add_node("C", '{"v":0}')
    db.add_nodes([("Other", '{"v":0}')] * 100)
    del db
    children = [start_child(COUNTER, db_path, 500) for _ in range(2)]
    for child in children:
        assert finish(child).strip() == "done"
    assert one(dadavid.DadavID(db_path), "MATCH (c:C) RETURN c.v") == [1000]


# Each gives two counts of one state: one row of two, or two rows of one.
READ_SHAPES = [
    "MATCH (n:C) RETURN count(n), count(n.seq)",
    "MATCH (n:C) RETURN count(n) AS c UNION ALL MATCH (n:C) RETURN count(n.seq) AS c",
    "MATCH (n:C) RETURN count(n), sum(n.seq) - sum(n.seq) + count(n.seq)",
    "MATCH (n:C) WHERE n.seq >= 0 RETURN count(*), count(n.seq)",
    "MATCH (n:C) WITH n ORDER BY n.seq RETURN count(n), count(n.seq)",
]


def two_counts(db, shape):
    return [value for row in rows(db, shape) for value in row]


def test_read_queries_see_one_state_while_another_thread_deletes(db):
    total = 3000
    ids = db.add_nodes([("C", '{"seq":%d}' % i) for i in range(total)])
    for shape in READ_SHAPES:
        assert two_counts(db, shape) == [total, total]
    stop = threading.Event()
    failures, counts = [], []

    def deleter():
        # One node per commit: every count from `total` down is a state that
        # some commit left behind.
        for node in ids[:1500]:
            if stop.is_set():
                return
            db.delete_node(node)

    def reader(k):
        last = total
        for i in range(2500):
            try:
                both = two_counts(db, READ_SHAPES[(i + k) % len(READ_SHAPES)])
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(repr(e))
                return
            # Both aggregates of one query come from one state, and states
            # only shrink.
            if both[0] != both[1] or not total - 1500 <= both[0] <= last:
                failures.append((both, last))
                return
            last = both[0]
            counts.append(both[0])

    workers = [threading.Thread(target=reader, args=(k,)) for k in range(4)]
    delete = threading.Thread(target=deleter)
    for w in workers:
        w.start()
    delete.start()
    for w in workers:
        w.join()
    stop.set()
    delete.join()
    assert failures == []
    assert len(counts) == 10000
    assert min(counts) < total, "the reads overlapped the deletes"
