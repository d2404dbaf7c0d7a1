"""Ctrl-C during long work: a call either raises KeyboardInterrupt having
done nothing, or returns its result having done all of it, never both. A
stop asked for up to a commit leaves nothing (a write is rolled back, an
export or a backup leaves no file and the target as it was); past the
commit the call returns normally and the interrupt surfaces afterwards; a
multi-statement text stops between statements, keeping the ones before.

Each case runs in a child process that sends SIGINT to itself
(sigint_children.py). No case races a timer: work that must stop is sized
far beyond the signal's time, or held at a named point of the engine's
test-only hold (DADAVID_TEST_POINT) until the signal has come. How soon a
stop comes is measured in bench/bench_interrupt.py and bench_runaway.py."""

import random
import shutil

import pytest

import dadavid
from sigint_children import (GRAPH_STATE, all_or_nothing, random_sigints, run_child,
                             run_children, write_export)

# More than the large-stack thread's token threshold: the statement is
# parsed and run there.
LONG_TAIL = " + 0" * 400

# (query, database): each runs for far longer than the 0.3 s before its
# signal (tens of seconds to hours), so only the signal can end it.
LONG_QUERIES = [
    # A read: a cartesian product of 64 million rows.
    ("MATCH (a:N), (b:N), (c:N) WHERE a.i + b.i + c.i < 0 RETURN count(*)", "rows"),
    # Writes, each running for tens of seconds: every created node and set
    # property must be gone afterwards.
    ("UNWIND range(1, 40000) AS i UNWIND range(1, 100) AS j CREATE (:M {i: i})", "rows"),
    ("MATCH (a:N), (b:N), (c:N) WHERE c.i <= 20 SET a.i = b.i", "rows"),
    ("MATCH (a:N), (b:N), (c:N) WHERE c.i <= 20 REMOVE a.i", "rows"),
    ("FOREACH (i IN range(1, 1000000) | CREATE (:M {i: i}))", "rows"),
    # Loops inside one expression, each hours long.
    ("RETURN reduce(s = 0, i IN range(1, 10000000) | "
     "s + reduce(t = 0, j IN range(1, 10000000) | t + j))", "rows"),
    ("RETURN size([i IN range(1, 10000000) | size([j IN range(1, 10000000) WHERE j > i])])",
     "rows"),
    ("RETURN any(i IN range(1, 10000000) WHERE any(j IN range(1, 10000000) WHERE i + j < 0))",
     "rows"),
    ("MATCH (a:N {i: 1}) RETURN reduce(s = 0, i IN range(1, 10000000) | "
     "s + size([(a)-[]->(b) WHERE b.i > i | b.i]) + size([j IN range(1, 100) WHERE j > i]))",
     "rows"),
    # Rows of UNWIND over range() come batch by batch: memory stays flat.
    ("UNWIND range(1, 10000000) AS x UNWIND range(1, 10000000) AS y RETURN count(*)", "rows"),
    # On the large-stack thread: the caller relays the interrupt.
    ("UNWIND range(1, 10000000) AS x UNWIND range(1, 10000000) AS y RETURN count(*)" + LONG_TAIL,
     "rows"),
    ("FOREACH (i IN range(1, 1000000) | CREATE (:M {i: i + 0" + LONG_TAIL + "}))", "rows"),
    # Procedure kernels, whose sources are spread over worker threads.
    ("CALL dadavid.betweenness() YIELD nodeId RETURN count(*)", "graph"),
    ("CALL dadavid.harmonic() YIELD nodeId RETURN count(*)", "graph"),
    ("CALL dadavid.pageRank({iterations: 100000}) YIELD nodeId RETURN count(*)", "graph"),
    ("CALL dadavid.labelPropagation({maxIterations: 100000}) YIELD nodeId RETURN count(*)",
     "graph"),
]

GRAPH_SETUP = [
    ("set_thread_count", [4]),
    # The matrices are built before the call.
    ("query", ["CALL dadavid.degree() YIELD nodeId RETURN count(*)"]),
]


def copy_db(source, target):
    target.mkdir()
    shutil.copy(source / "data.mdb", target / "data.mdb")
    return target


@pytest.fixture(scope="module")
def query_dbs(tmp_path_factory):
    """Two databases each test works on a copy of: 400 :N nodes, and the
    same with a graph of 20,000 nodes and 80,000 relationships besides, on
    which every centrality runs for many seconds."""
    root = tmp_path_factory.mktemp("queries")
    for name in ("rows", "graph"):
        db = dadavid.DadavID(str(root / name))
        db.query("UNWIND range(1, 400) AS i CREATE (:N {i: i})")
        if name == "graph":
            ids = db.add_nodes([("G", "{}")] * 20000)
            rnd = random.Random(7)
            db.add_edges([(ids[rnd.randrange(len(ids))], ids[rnd.randrange(len(ids))], "R", "{}")
                          for _ in range(80000)])
        del db
    return root


@pytest.mark.parametrize("text,database", LONG_QUERIES, ids=[q[0][:60] for q in LONG_QUERIES])
def test_sigint_stops_a_running_query(tmp_path, query_dbs, text, database):
    db = copy_db(query_dbs / database, tmp_path / "db")
    report = run_child({"db": str(db), "method": "query", "args": [text], "delay": 0.3,
                        "setup": GRAPH_SETUP if database == "graph" else [],
                        "state": GRAPH_STATE})
    assert report["outcome"] == "interrupted", report
    assert report["runs"] == 1
    assert report["after"] == report["before"]
    assert report["usable"] == [{"values": [1]}]


NODES, EDGES = 100000, 200000


@pytest.fixture(scope="module")
def bulk(tmp_path_factory):
    """An export of 100,000 nodes and 200,000 relationships with a
    constraint, a relationship index and a full-text index; a database that
    imported it; and an earlier export and an earlier backup of another
    database, which a stopped export or backup must leave as they were."""
    root = tmp_path_factory.mktemp("bulk")
    write_export(root / "export", NODES, EDGES)
    db = dadavid.DadavID(str(root / "db"))
    db.query("IMPORT DATABASE '%s'" % (root / "export"))
    other = dadavid.DadavID(str(root / "other"))
    other.add_nodes([("Old", '{"i": 1}')] * 10)
    other.query("EXPORT DATABASE '%s' WITH {format: 'csv'}" % (root / "earlier-export"))
    other.backup(str(root / "earlier-backup"))
    del db, other
    return root


def bulk_job(work, tmp_path, bulk):
    """The spec of one piece of bulk work on a fresh copy of a database, and
    its target when it writes files (which holds an earlier export or
    backup)."""
    state = {"state": GRAPH_STATE, "text_indexes": True}
    empty = tmp_path / "db"
    target = None
    if work in ("copy", "import", "add_nodes"):
        dadavid.DadavID(str(empty))  # a database of its own, with nothing in it
        db = empty
    else:
        db = copy_db(bulk / "db", empty)
    if work == "copy":
        spec = {"method": "query", "args": ["COPY P FROM '%s'" % (bulk / "export" / "nodes.jsonl")]}
    elif work == "import":
        spec = {"method": "query", "args": ["IMPORT DATABASE '%s'" % (bulk / "export")]}
    elif work.startswith("export-"):
        target = tmp_path / "out"
        shutil.copytree(bulk / "earlier-export", target)
        spec = {"method": "query",
                "args": ["EXPORT DATABASE '%s' WITH {format: '%s'}" % (target, work[7:])]}
    elif work in ("backup", "backup_compact"):
        target = tmp_path / "snap"
        shutil.copy(bulk / "earlier-backup", target)
        spec = {"method": work, "args": [str(target)]}
    elif work == "add_nodes":
        spec = {"method": "add_nodes", "items": "nodes", "count": 300000}
    elif work == "add_edges":
        spec = {"method": "add_edges", "items": "edges", "count": 300000, "ids": [0, NODES - 1]}
    elif work == "create_text_index":
        spec = {"method": "create_text_index", "args": ["P", "i"]}
    else:
        raise AssertionError(work)
    spec.update(state, db=str(db))
    return spec, target


def contents(path):
    """A file's bytes, or a directory's files by name."""
    if path.is_dir():
        return {p.name: p.read_bytes() for p in path.iterdir()}
    return path.read_bytes()


# (work, the point it is held at until the signal has come): each stop comes
# before the work's commit, so nothing of it may stay.
HELD_BEFORE_COMMIT = [
    ("copy", "batch.finish"),  # the phase after the last chunk
    ("copy", "commit.before"),
    ("import", "batch.finish#2"),  # the relationships' final puts
    ("import", "commit.before"),
    ("add_nodes", "batch.finish"),
    ("add_nodes", "commit.before"),
    ("add_edges", "batch.finish"),
    ("create_text_index", "commit.before"),
    ("export-jsonl", "export.round#3"),
    ("export-csv", "export.round#3"),
    ("export-parquet", "export.round#3"),
    ("export-csv", "commit.before"),  # the rename that publishes it
    ("backup", "backup.copy"),
    ("backup", "backup.sync"),
    ("backup", "commit.before"),
    ("backup_compact", "backup.copy"),
    ("backup_compact", "backup.sync"),
]


@pytest.mark.parametrize("work,point", HELD_BEFORE_COMMIT,
                         ids=["%s-%s" % case for case in HELD_BEFORE_COMMIT])
def test_a_stop_before_the_commit_leaves_nothing(tmp_path, bulk, work, point):
    spec, target = bulk_job(work, tmp_path, bulk)
    earlier = contents(target) if target else None
    mark = tmp_path / "held"
    spec["file"] = str(mark)
    report = run_child(spec, "hold:%s:%s" % (point, mark))
    assert report["outcome"] == "interrupted", report
    assert report["runs"] == 1
    assert report["after"] == report["before"]
    assert report["usable"] == [{"values": [1]}]
    # Nothing of the work is left beside the target, which holds what it did.
    names = {"db", "held"} | ({target.name} if target else set())
    assert {p.name for p in tmp_path.iterdir()} == names
    if target:
        assert contents(target) == earlier


# Held just past the point of no return: the call must finish and return
# its result, and the interrupt surface only after it.
PAST_COMMIT = ["copy", "import", "add_nodes", "add_edges", "create_text_index", "export-csv",
               "backup", "create"]


@pytest.mark.parametrize("work", PAST_COMMIT)
def test_a_signal_during_the_commit_lets_the_call_return_its_result(tmp_path, bulk, work):
    held, unheld = tmp_path / "held", tmp_path / "unheld"
    held.mkdir()
    unheld.mkdir()
    jobs = []
    for where in (held, unheld):
        if work == "create":
            spec = {"db": str(where / "db"), "method": "query", "state": GRAPH_STATE,
                    "args": ["CREATE (:C {i: 7})-[:R {w: 8}]->(:C {i: 9})"]}
        else:
            spec, _ = bulk_job(work, where, bulk)
        jobs.append(spec)
    mark = held / "mark"
    jobs[0]["file"] = str(mark)
    jobs[1]["signal"] = False  # the same work run to its end, for comparison
    report, whole = run_children([(jobs[0], "hold:commit.begun:%s" % mark), (jobs[1], None)])
    assert whole["outcome"] == "returned"
    assert report["outcome"] == "returned", report
    assert report["result"] == whole["result"]
    # The handler ran once, after the call had returned.
    assert report["runs"] == 1 and report["error"] == ""
    if work == "backup":
        assert contents(held / "snap") != contents(bulk / "earlier-backup")
        dadavid.DadavID.restore(str(held / "snap"), str(held / "restored"))
        assert run_child({"db": str(held / "restored"), "method": "query", "signal": False,
                          "args": ["RETURN 1"], "state": GRAPH_STATE,
                          "text_indexes": True})["after"] == whole["after"]
    elif work.startswith("export"):
        assert contents(held / "out") == contents(unheld / "out")
    else:
        assert report["after"] == whole["after"] != report["before"]


@pytest.mark.parametrize("count", [10, 3000])
@pytest.mark.parametrize("point,where,committed", [
    ("commit.next#3", "before statement 4", 3),
    ("commit.before#3", "in statement 3", 2),
])
def test_a_multi_statement_text_stops_between_statements(tmp_path, count, point, where,
                                                         committed):
    """3,000 statements are a long text, run on the large-stack thread; 10
    run on the calling thread."""
    text = tmp_path / "text.cypher"
    text.write_text(";".join(["CREATE (:MS)"] * count))
    mark = tmp_path / "mark"
    report = run_child({"db": str(tmp_path / "db"), "method": "query", "text_file": str(text),
                        "file": str(mark), "state": ["MATCH (n:MS) RETURN count(n)"]},
                       "hold:%s:%s" % (point, mark))
    assert report["outcome"] == "interrupted", report
    assert report["error"] == "interrupted %s of %s; %d committed" % (where, format(count, ","),
                                                                     committed)
    assert report["after"] == [[{"values": [committed]}]]
    assert report["runs"] == 1


# Signals per kind of work: half at random points of the whole call, half
# in its last part (from the start of the last batch's final puts to the
# end), where the commit lies. scripts/sigint_trials.py runs many more.
TRIALS = 12


@pytest.mark.parametrize("work,last_part", [("copy", "batch.finish"), ("import", "batch.finish#2")])
def test_sigints_at_random_points_leave_all_or_nothing(tmp_path, bulk, work, last_part):
    def make_spec(name):
        where = tmp_path / name
        where.mkdir()
        return bulk_job(work, where, bulk)[0], where

    whole, trials = random_sigints(make_spec, last_part, TRIALS, seed=46)
    for spec, report in trials:
        assert all_or_nothing(report, whole), (spec, report)
    print("%s: %s" % (work, [report["outcome"] for _, report in trials]))


# (hold point, outcome): a reindex stopped in its build or before the commit
# of its options keeps the earlier options; past the commit it returns.
REINDEX_STOPS = [("vector.build", "interrupted"), ("commit.before", "interrupted"),
                 ("commit.begun", "returned")]


@pytest.mark.parametrize("point,outcome", REINDEX_STOPS)
def test_a_reindex_stops_up_to_the_commit_of_its_options(tmp_path, point, outcome):
    db = dadavid.DadavID(str(tmp_path / "db"))
    rnd = random.Random(3)
    for node in db.add_nodes([("V", "{}")] * 64):
        db.upsert_vector(node, [rnd.random() for _ in range(8)])
    probe = [0.5] * 8
    before = db.vector_search(probe, 5)
    del db
    mark = tmp_path / "held"
    report = run_child({"db": str(tmp_path / "db"), "method": "configure_vector_index",
                        "args": ["l2", "float32", True], "file": str(mark),
                        "state": GRAPH_STATE}, "hold:%s:%s" % (point, mark))
    assert report["outcome"] == outcome, report
    assert report["runs"] == 1 and report["usable"] == [{"values": [1]}]
    db = dadavid.DadavID(str(tmp_path / "db"))
    kept, other = ("cosine", "l2") if outcome == "interrupted" else ("l2", "cosine")
    # Setting the stored options again changes nothing; others are refused
    # while vectors exist.
    db.configure_vector_index(kept)
    with pytest.raises(RuntimeError, match="already configured"):
        db.configure_vector_index(other)
    if outcome == "interrupted":
        assert db.vector_search(probe, 5) == before
