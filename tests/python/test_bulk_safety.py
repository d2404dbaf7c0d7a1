"""IMPORT and EXPORT under kills, full disks, concurrent readers and files
swapped under them: an import is one transaction (a reader or a killed
import sees all of it or none), an export publishes a complete directory
or leaves the earlier one, and a file swapped for a link is never read."""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import dadavid
from sigint_children import write_export

def state(db):
    """What an import changes: node and relationship counts and sums, and
    the full-text indexes."""
    def values(text):
        return json.loads(db.query(text))["records"][0]["values"]
    return (values("MATCH (n) RETURN count(n), sum(n.i)"),
            values("MATCH ()-[r]->() RETURN count(r), sum(r.w)"),
            json.loads(db.list_text_indexes()))


def base_db(path):
    """A database with data of its own, which every import keeps."""
    db = dadavid.DadavID(str(path))
    db.add_nodes([("Mine", json.dumps({"i": -k})) for k in range(1, 6)])
    return db


IMPORTER = textwrap.dedent(
    """
    import sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    print("go", flush=True)
    db.query("IMPORT DATABASE '%s'" % sys.argv[2])
    print("done", flush=True)
    """
)

EXPORTER = textwrap.dedent(
    """
    import sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    print("go", flush=True)
    db.query("EXPORT DATABASE '%s' WITH {format: 'csv'}" % sys.argv[2])
    print("done", flush=True)
    """
)


def run_child(code, *args, kill_after=None, hold=None):
    """Runs `code` in a child process; with `kill_after`, SIGKILLs it that
    many seconds after it reports "go"; with `hold`, a point of the engine's
    test-only hold (DADAVID_TEST_POINT), SIGKILLs it once it waits there.
    Returns whether it reported "done" and how long the work took."""
    env = dict(os.environ)
    env.pop("DADAVID_TEST_POINT", None)
    mark = "%s.held" % args[0]
    if hold:
        env["DADAVID_TEST_POINT"] = "hold:%s:%s" % (hold, mark)
    child = subprocess.Popen([sys.executable, "-c", code, *map(str, args)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "go\n", child.stderr.read()
    start = time.monotonic()
    if hold:
        while not os.path.exists(mark) and child.poll() is None:
            time.sleep(0.001)
        assert os.path.exists(mark), child.stderr.read()
    elif kill_after is not None:
        time.sleep(kill_after)
    if hold or kill_after is not None:
        child.send_signal(signal.SIGKILL)
    out, errors = child.communicate(timeout=120)
    took = time.monotonic() - start
    if kill_after is None and not hold:
        assert child.returncode == 0, errors
    return out == "done\n", took


KILLS = 20


def kill_runs(code, fresh, took, held, seed):
    """SIGKILLs children running `code` on fresh arguments (`fresh(k)` makes
    the k-th child's), first one at each of the `held` points, while the
    work waits there, then the others at random times over `took`, several
    at once. The arguments, in that order."""
    rng = random.Random(seed)
    kills = [(p, None) for p in held] + [(None, rng.uniform(0, took))
                                         for _ in range(KILLS - len(held))]

    def one(k):
        args = fresh(k)
        point, after = kills[k]
        run_child(code, *args, kill_after=after, hold=point)
        return args

    with ThreadPoolExecutor(max_workers=4) as pool:
        return list(pool.map(one, range(len(kills))))


# Kills at the points of an import's last part: the final puts of each
# file, the last poll before the commit, and past it, before the commit
# itself. Each leaves the database as it was.
IMPORT_HOLDS = ["batch.finish#1", "batch.finish#2", "commit.before", "commit.begun"]


def test_a_killed_import_leaves_the_database_as_it_was_or_fully_imported(tmp_path):
    src = write_export(tmp_path / "export", nodes=20000, edges=40000)
    base = tmp_path / "base"
    before = state(base_db(base))
    # One import run to its end gives the state after, and its duration.
    full = tmp_path / "full"
    shutil.copytree(base, full)
    finished, took = run_child(IMPORTER, full, src)
    assert finished
    after = state(dadavid.DadavID(str(full)))
    assert after != before

    def fresh(k):
        target = tmp_path / ("kill%d" % k)
        shutil.copytree(base, target)
        return target, src

    runs = kill_runs(IMPORTER, fresh, took, IMPORT_HOLDS, seed=38)
    got = [state(dadavid.DadavID(str(target))) for target, _ in runs]
    assert got[:len(IMPORT_HOLDS)] == [before] * len(IMPORT_HOLDS)
    for k, g in enumerate(got):
        assert g in (before, after), (k, g)


# Kills while an export over an earlier one writes its rows, at the last
# poll before the rename that publishes it, and past it, before the rename:
# each leaves the earlier export.
EXPORT_HOLDS = ["export.round#2", "commit.before", "commit.begun"]


def test_an_export_killed_over_an_earlier_one_leaves_either_whole(tmp_path):
    db_path = tmp_path / "db"
    db = dadavid.DadavID(str(db_path))
    db.query("IMPORT DATABASE '%s'" % write_export(tmp_path / "src", nodes=20000, edges=40000))
    first = tmp_path / "first"
    db.query("EXPORT DATABASE '%s'" % first)
    old = {p.name: p.read_bytes() for p in first.iterdir()}
    del db
    target = tmp_path / "out"
    shutil.copytree(first, target)
    finished, took = run_child(EXPORTER, db_path, target)
    assert finished
    new = {p.name: p.read_bytes() for p in target.iterdir()}
    assert sorted(new) == ["copy.cypher", "edges.csv", "index.cypher", "nodes.csv",
                           "schema.cypher"]
    assert new["nodes.csv"].count(b"\n") == 20001 and new["edges.csv"].count(b"\n") == 40001

    def fresh(k):
        # Each export reads a database of its own and writes over a copy of
        # the earlier export.
        dbk, outk = tmp_path / ("db%d" % k), tmp_path / ("out%d" % k)
        shutil.copytree(db_path, dbk)
        shutil.copytree(first, outk)
        return dbk, outk

    runs = kill_runs(EXPORTER, fresh, took, EXPORT_HOLDS, seed=3838)
    got = [{p.name: p.read_bytes() for p in out.iterdir()} for _, out in runs]
    assert got[:len(EXPORT_HOLDS)] == [old] * len(EXPORT_HOLDS)
    for k, g in enumerate(got):
        assert g in (old, new), (k, sorted(g))


# Reads the graph over and over, each time in one statement, which reads one
# snapshot, and reports each state the first time it sees it; stops when
# told on its input.
READER = textwrap.dedent(
    """
    import json, os, select, sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    seen = set()
    while not select.select([sys.stdin], [], [], 0)[0]:
        out = db.query("MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN count(DISTINCT n), count(r)")
        state = tuple(json.loads(out)["records"][0]["values"])
        if state not in seen:
            seen.add(state)
            print(json.dumps(state), flush=True)
    """
)


def test_a_reader_in_another_process_never_sees_a_partial_import(tmp_path):
    src = write_export(tmp_path / "export", nodes=20000, edges=60000)
    db = base_db(tmp_path / "db")
    reader = subprocess.Popen([sys.executable, "-c", READER, str(tmp_path / "db")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    try:
        # The import starts once the reader has read the state before it,
        # and the reader is stopped once it has read a state after it.
        seen = [json.loads(reader.stdout.readline() or "null")]
        assert seen == [[5, 0]], reader.stderr.read()
        db.query("IMPORT DATABASE '%s'" % src)
        while seen[-1] != [20005, 60000]:
            line = reader.stdout.readline()
            assert line, reader.stderr.read()
            seen.append(json.loads(line))
    finally:
        reader.stdin.close()
        reader.wait(timeout=60)
    assert reader.returncode == 0, reader.stderr.read()
    # Nothing in between: the import was one transaction.
    assert seen == [[5, 0], [20005, 60000]]


def test_a_data_file_swapped_for_a_link_is_never_read(tmp_path):
    """Another process swaps the relationship file for a link to a file
    outside the directory, back and forth, while imports run: each import
    loads the real file or fails, and never loads the outside one."""
    d = write_export(tmp_path / "export", nodes=50, edges=50)
    (d / "schema.cypher").write_text("")  # the same nodes go in each time
    outside = tmp_path / "outside.jsonl"
    outside.write_text('{"_from":0,"_to":1,"_type":"STOLEN"}\n' * 50)
    real = d / "real.jsonl"
    shutil.copy(d / "edges.jsonl", real)
    link = d / "link.jsonl"
    os.symlink(outside, link)
    db = dadavid.DadavID(str(tmp_path / "db"))
    stop = threading.Event()

    def swap():
        while not stop.is_set():
            for source in (real, link):
                staged = d / "staged"
                if source == real:
                    os.link(real, staged)
                else:
                    os.symlink(outside, staged)
                os.rename(staged, d / "edges.jsonl")

    swapper = threading.Thread(target=swap)
    swapper.start()
    failures = set()
    try:
        for _ in range(40):
            try:
                db.query("IMPORT DATABASE '%s'" % d)
            except RuntimeError as e:
                failures.add(str(e))
    finally:
        stop.set()
        swapper.join()
    types = json.loads(db.query("MATCH ()-[r]->() RETURN DISTINCT type(r)"))["records"]
    assert types in ([], [{"values": ["R"]}])
    assert failures <= {"execution error: refused COPY of 'edges.jsonl' in copy.cypher: "
                        "'edges.jsonl' is a symbolic link, and an import follows none"}


FULL_DISK = textwrap.dedent(
    """
    import json, os, sys
    import dadavid

    mnt, src = sys.argv[1], sys.argv[2]
    out = {}
    db = dadavid.DadavID(os.path.join(mnt, "db"))
    db.add_nodes([("Mine", '{"i": -1}')] * 5)
    count = lambda: db.query("MATCH (n) RETURN count(n)")
    before = count()
    try:
        db.query("IMPORT DATABASE '%s'" % src)
        out["import"] = "finished"
    except RuntimeError as e:
        out["import"] = str(e)
    out["unchanged"] = count() == before
    out["text_indexes"] = json.loads(db.list_text_indexes())
    # Fill what is left, then ask for more.
    with open(os.path.join(mnt, "fill"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"x" * 65536)
        except OSError:
            pass
        try:
            while True:
                f.write(b"x" * 512)
        except OSError:
            pass
    try:
        db.query("EXPORT DATABASE '%s'" % os.path.join(mnt, "out"))
        out["export"] = "finished"
    except RuntimeError as e:
        out["export"] = str(e)
    try:
        dadavid.DadavID(os.path.join(mnt, "new"))
        out["open"] = "finished"
    except RuntimeError as e:
        out["open"] = str(e)
    out["left"] = sorted(n for n in os.listdir(mnt) if n not in ("db", "fill", "new"))
    out["unchanged_after"] = count() == before
    print(json.dumps(out))
    """
)


def test_import_export_and_open_on_a_full_file_system_fail_and_change_nothing(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a 64 MB tmpfs needs root")
    mnt = tmp_path / "mnt"
    mnt.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", str(mnt)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a tmpfs here: " + mounted.stderr.strip())
    try:
        src = write_export(tmp_path / "export", nodes=60000, edges=1000, pad=1200)
        done = subprocess.run([sys.executable, "-c", FULL_DISK, str(mnt), str(src)],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        out = json.loads(done.stdout)
    finally:
        subprocess.run(["umount", "-l", str(mnt)], check=False)
    assert "No space left on device" in out["import"], out
    assert out["unchanged"] and out["unchanged_after"] and out["text_indexes"] == []
    assert "No space left on device" in out["export"], out
    assert out["open"].startswith("storage: ") and "No space left on device" in out["open"], out
    # Neither the failed export nor its staging directory is left.
    assert out["left"] == [], out
