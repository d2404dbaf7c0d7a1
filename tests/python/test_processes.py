"""Several processes on one database: a process that grows the map past
another's, and a forked child, which must open the database itself and may
not use the handle it inherited."""

import gc
import json
import os
import select
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import dadavid
from conftest import threads_of, writer_thread

FORKED = (
    "storage: this handle was opened by the parent process before fork(); an environment "
    "cannot be used across fork, so open the database again in this process"
)

# Opens with a 1 GiB map and writes about 20 MiB, twice LMDB's default map.
GROWS_THE_MAP = textwrap.dedent(
    """
    import sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1], map_size_gb=1)
    ids = db.add_nodes([("Big", '{"pad":"%s"}' % ("x" * 100_000))] * 200)
    print(ids[-1])
    """
)


def test_a_map_grown_by_another_process_is_adopted(tmp_path):
    path = str(tmp_path / "db")
    # 0 keeps LMDB's default map of 10 MiB for a new database.
    db = dadavid.DadavID(path, map_size_gb=0)
    first = db.add_node("A", '{"i":0}')
    grown = subprocess.run(
        [sys.executable, "-c", GROWS_THE_MAP, path], capture_output=True, text=True
    )
    assert grown.returncode == 0, grown.stderr
    last = int(grown.stdout)
    assert os.path.getsize(os.path.join(path, "data.mdb")) > 10 << 20

    # Reads and writes go on without a reopen, and see the other's data.
    assert db.get_node(first) == '{"i":0}'
    assert len(json.loads(db.get_node(last))["pad"]) == 100_000
    assert db.node_labels(last) == ["Big"]
    after = db.add_node("A", '{"i":1}')
    assert after == last + 1
    db.backup(str(tmp_path / "snap"))
    dadavid.DadavID.restore(str(tmp_path / "snap"), str(tmp_path / "copy"))
    assert dadavid.DadavID(str(tmp_path / "copy")).get_node(after) == '{"i":1}'


def test_readers_and_a_writer_go_on_while_another_process_grows_the_map(tmp_path):
    path = str(tmp_path / "db")
    db = dadavid.DadavID(path, map_size_gb=0)
    ids = db.add_nodes([("A", '{"i":%d}' % i) for i in range(100)])
    stop = threading.Event()
    failures, calls = [], [0]

    def reader(k):
        while not stop.is_set():
            try:
                assert json.loads(db.get_node(ids[k]))["i"] == k
                calls[0] += 1
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(repr(e))
                return

    def writer():
        while not stop.is_set():
            try:
                db.add_node("W", "{}")
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(repr(e))
                return

    workers = [threading.Thread(target=reader, args=(k,)) for k in range(4)]
    workers.append(threading.Thread(target=writer))
    for w in workers:
        w.start()
    grown = subprocess.run(
        [sys.executable, "-c", GROWS_THE_MAP, path], capture_output=True, text=True
    )
    before = calls[0]
    # Long enough for every worker to meet the grown map.
    while calls[0] < before + 200 and not failures:
        threading.Event().wait(0.01)
    stop.set()
    for w in workers:
        w.join()
    assert grown.returncode == 0, grown.stderr
    assert failures == []
    assert db.node_labels(int(grown.stdout)) == ["Big"]


def in_forked_child(body):
    """Runs `body` in a fork()ed child and returns what it returned (JSON),
    or raises with the child's error."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            out, code = {"ok": body()}, 0
        except BaseException as e:  # noqa: BLE001 - carried to the parent
            out, code = {"error": repr(e)}, 1
        with os.fdopen(write_end, "w") as w:
            w.write(json.dumps(out))
        os._exit(code)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        out = json.loads(r.read() or '{"error": "no answer"}')
    os.waitpid(pid, 0)
    assert "error" not in out, out["error"]
    return out["ok"]


def test_a_forked_child_opens_the_database_itself(db_path):
    inherited = [dadavid.DadavID(db_path)]
    node = inherited[0].add_node("A", '{"x":1}')
    # Enough written items for a background rebuild to be running at the fork.
    inherited[0].add_nodes([("B", "{}")] * 5000)

    def child():
        db = inherited[0]
        refused = []
        for call in (lambda: db.get_node(node), lambda: db.add_node("C", "{}"),
                     lambda: db.backup(db_path + ".snap"), db.materialize_edge_statistics):
            with pytest.raises(RuntimeError) as e:
                call()
            refused.append(str(e.value))
        # Releasing the inherited handle touches nothing of the parent's.
        del db, call
        inherited.clear()
        gc.collect()
        own = dadavid.DadavID(db_path)
        return {"refused": refused, "read": own.get_node(node), "wrote": own.add_node("C", '{"y":2}')}

    got = in_forked_child(child)
    assert got["refused"] == [FORKED] * 4
    assert got["read"] == '{"x":1}'
    parent = inherited[0]
    # The parent's handle is untouched and sees the child's commit.
    assert parent.get_node(got["wrote"]) == '{"y":2}'
    assert parent.add_node("D", "{}") == got["wrote"] + 1
    assert not os.path.exists(db_path + ".snap")


def test_multiprocessing_fork_workers_open_the_database(db_path):
    import multiprocessing

    db = dadavid.DadavID(db_path)
    ids = db.add_nodes([("A", '{"i":%d}' % i) for i in range(100)])
    with multiprocessing.get_context("fork").Pool(2) as pool:
        got = pool.map(read_in_worker, [(db_path, i) for i in ids[::25]])
    assert got == [{"i": i} for i in ids[::25]]


def read_in_worker(args):
    path, node = args
    return json.loads(dadavid.DadavID(path).get_node(node))


def test_a_forked_child_starts_its_own_thread_team(db_path):
    # The parent's database started a thread team of two on this thread; a
    # fork copies the team's record but none of its threads, so a child
    # that used it would wait for them for ever. The child's first
    # statement starts a team of its own instead.
    db = dadavid.DadavID(db_path)
    db.set_thread_count(2)
    ids = db.add_nodes([("N", "{}")] * 50)
    db.add_edges([(ids[i], ids[(i * 7 + 1) % 50], "R", "{}") for i in range(50)])
    ranks = "CALL dadavid.pageRank() YIELD nodeId RETURN count(*) AS n"
    expected = db.query(ranks)

    def child():
        return dadavid.DadavID(db_path).query(ranks)

    # The child answers at once; the bound only keeps a hang from holding
    # the suite.
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            out = child()
        except BaseException as e:  # noqa: BLE001 - carried to the parent
            out = repr(e)
        os.write(write_end, out.encode())
        os._exit(0)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 300)
    if not ready:
        os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    got = os.read(read_end, 1 << 16).decode() if ready else "no answer: the child hangs"
    os.close(read_end)
    assert got == expected
    # The parent's own team came back after the fork.
    assert db.query(ranks) == expected


# Loads a file in one write transaction and reports the count it stored.
LOADS = textwrap.dedent(
    """
    import json, sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    if sys.argv[2] == "copy":
        db.query("COPY N FROM '%s'" % sys.argv[3])
    else:
        db.query("IMPORT DATABASE '%s'" % sys.argv[3])
    print(json.loads(db.query("MATCH (n) RETURN count(n)"))["records"][0]["values"][0])
    """
)

# Opens the database and reads it, as a read-only tool would.
READS = textwrap.dedent(
    """
    import json, sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    print(json.loads(db.query("MATCH (n) RETURN count(n)"))["records"][0]["values"][0])
    print(db.get_node(0))
    """
)


def load_source(tmp_path, how, rows):
    if how == "copy":
        path = tmp_path / "n.csv"
        path.write_text("i\n" + "".join("%d\n" % i for i in range(rows)))
        return path
    export = tmp_path / "export"
    export.mkdir()
    with open(export / "nodes.jsonl", "w") as f:
        f.writelines('{"_id":%d,"_labels":["N"],"i":%d}\n' % (i, i) for i in range(rows))
    (export / "edges.jsonl").write_text("")
    (export / "copy.cypher").write_text("COPY nodes FROM 'nodes.jsonl' WITH {format: 'jsonl'};\n"
                                        "COPY edges FROM 'edges.jsonl' WITH {format: 'jsonl'};\n")
    return export


@pytest.mark.parametrize("how", ["copy", "import"])
def test_an_open_and_a_read_never_wait_for_a_load_in_another_process(tmp_path, how):
    path = str(tmp_path / "db")
    db = dadavid.DadavID(path)
    db.add_nodes([("Before", '{"k":%d}' % k) for k in range(5)])
    del db
    gc.collect()
    rows = 300_000
    source = load_source(tmp_path, how, rows)
    loader = subprocess.Popen([sys.executable, "-c", LOADS, path, how, str(source)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # The loader is held, stopped, while it holds the write transaction:
        # whatever the reader does then happens before the load can commit.
        while True:
            owner = writer_thread(path)
            if owner and owner in threads_of(loader.pid):
                loader.send_signal(signal.SIGSTOP)
                if writer_thread(path) == owner:
                    break
                loader.send_signal(signal.SIGCONT)
            assert loader.poll() is None, "the load ended before it was seen holding the writer"
            time.sleep(0.001)
        reader = subprocess.run([sys.executable, "-c", READS, path],
                                capture_output=True, text=True, timeout=120)
        assert reader.returncode == 0, reader.stderr
        # It saw the state before the load, and the load is still uncommitted.
        assert reader.stdout.splitlines() == ["5", '{"k":0}']
        assert writer_thread(path) == owner
    finally:
        loader.send_signal(signal.SIGCONT)
        out, errors = loader.communicate(timeout=300)
    assert loader.returncode == 0, errors
    assert int(out) == rows + 5
