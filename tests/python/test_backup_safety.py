"""Backups that race, die or aim at a live database, and restores of files
that are no complete backup: a target is never left half written, no open
database is overwritten, and no restored copy can crash the process that
opens it."""

import json
import os
import random
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import dadavid


def fill(db, count, pad=200):
    return db.add_nodes([("A", '{"i":%d,"pad":"%s"}' % (i, "x" * pad)) for i in range(count)])


def restored(snapshot, dest):
    dadavid.DadavID.restore(str(snapshot), str(dest))
    return dadavid.DadavID(str(dest))


# Opens a restored copy in a child process and reads every node, so that a
# copy that would kill its reader fails the test instead of ending the run.
CHECK_COPY = textwrap.dedent(
    """
    import json, sys
    import dadavid

    dadavid.DadavID.restore(sys.argv[1], sys.argv[2])
    db = dadavid.DadavID(sys.argv[2])
    count = int(sys.argv[3])
    assert [json.loads(db.get_node(i))["i"] for i in range(count)] == list(range(count))
    """
)


def check_copy_in_child(snapshot, dest, count):
    done = subprocess.run(
        [sys.executable, "-c", CHECK_COPY, str(snapshot), str(dest), str(count)],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr


def test_concurrent_backups_to_one_path_each_leave_a_complete_copy(db, tmp_path):
    base = len(fill(db, 2000))
    target = tmp_path / "snap"
    stop = threading.Event()
    failures = []

    def writer():
        while not stop.is_set():
            db.add_nodes([("B", '{"pad":"%s"}' % ("y" * 300))] * 50)

    def backups(method):
        try:
            for _ in range(12):
                getattr(db, method)(str(target))
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(repr(e))

    def checker():
        # Whatever the target holds at any moment is a whole backup.
        for round in range(6):
            while not target.exists():
                time.sleep(0.001)
            try:
                copy = restored(target, tmp_path / ("check%d" % round))
                assert json.loads(copy.get_node(base - 1))["i"] == base - 1
                del copy
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(repr(e))

    workers = [threading.Thread(target=writer)]
    workers += [threading.Thread(target=backups, args=(m,)) for m in ("backup", "backup", "backup_compact")]
    workers.append(threading.Thread(target=checker))
    for w in workers:
        w.start()
    for w in workers[1:]:
        w.join()
    stop.set()
    workers[0].join()

    assert failures == []
    copy = restored(target, tmp_path / "final")
    assert [json.loads(copy.get_node(i))["i"] for i in range(base)] == list(range(base))
    # No temporary file is left behind by a backup that finished.
    assert not [n for n in os.listdir(tmp_path) if ".tmp." in n]


KEEPS_BACKING_UP = textwrap.dedent(
    """
    import sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    db.add_nodes([("A", '{"i":%d,"pad":"%s"}' % (i, "x" * 1000)) for i in range(int(sys.argv[3]))])
    db.backup(sys.argv[2])
    print("ready", flush=True)
    while True:
        db.backup(sys.argv[2])
    """
)


def test_a_backup_killed_midway_leaves_the_previous_copy(tmp_path):
    count = 20000
    target = tmp_path / "snap"
    child = subprocess.Popen(
        [sys.executable, "-c", KEEPS_BACKING_UP, str(tmp_path / "db"), str(target), str(count)],
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        assert child.stdout.readline() == "ready\n"
        threading.Event().wait(random.uniform(0.05, 0.3))
    finally:
        child.send_signal(signal.SIGKILL)
        child.wait()
        child.stdout.close()
    assert child.returncode == -signal.SIGKILL
    check_copy_in_child(target, tmp_path / "restored", count)


@pytest.mark.parametrize("name", ["data.mdb", "lock.mdb"])
@pytest.mark.parametrize("via", ["the file", "a symbolic link", "a hard link"])
def test_backup_onto_another_open_database_is_refused(db, tmp_path, name, via):
    fill(db, 100)
    other_dir = tmp_path / "other"
    other = dadavid.DadavID(str(other_dir))
    ids = fill(other, 300)
    live = other_dir / name
    before = (live.stat().st_ino, live.stat().st_size)
    target = {"the file": live, "a symbolic link": tmp_path / "soft", "a hard link": tmp_path / "hard"}[via]
    if via == "a symbolic link":
        target.symlink_to(live)
    elif via == "a hard link":
        os.link(live, target)

    for method in ("backup", "backup_compact"):
        with pytest.raises(RuntimeError) as e:
            getattr(db, method)(str(target))
        assert str(e.value) == (
            "storage: %s is a file of the database open at %s; back up to another file"
            % (target, os.path.realpath(other_dir))
        )
    assert (live.stat().st_ino, live.stat().st_size) == before
    assert json.loads(other.get_node(ids[-1]))["i"] == 299
    assert other.get_node(other.add_node("B", "{}")) == "{}"


def test_backup_through_a_symbolic_link_replaces_the_file_it_points_to(db, tmp_path):
    fill(db, 50)
    real = tmp_path / "real.mdb"
    real.write_bytes(b"old")
    link = tmp_path / "link"
    link.symlink_to(real)
    db.backup(str(link))
    assert link.is_symlink()
    copy = restored(real, tmp_path / "dest")
    assert json.loads(copy.get_node(49))["i"] == 49


# A file size limit makes the copy fail partway (EFBIG), after the target
# would already have been truncated if the copy were written in place.
FAILS_PARTWAY = textwrap.dedent(
    """
    import resource, signal, sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 10, resource.RLIM_INFINITY))
    try:
        db.backup(sys.argv[2])
    except RuntimeError as e:
        print(e)
    """
)


def test_a_failed_backup_leaves_the_target_as_it_was(tmp_path):
    db = dadavid.DadavID(str(tmp_path / "db"))
    fill(db, 2000)
    target = tmp_path / "snap"
    db.backup(str(target))
    before = target.read_bytes()
    del db
    done = subprocess.run(
        [sys.executable, "-c", FAILS_PARTWAY, str(tmp_path / "db"), str(target)],
        capture_output=True,
        text=True,
    )
    assert done.stdout == "storage: File too large (os error 27)\n", done.stderr
    assert target.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["db", "snap"]


def backup_bytes(db, tmp_path):
    snap = tmp_path / "good"
    db.backup(str(snap))
    return snap.read_bytes()


def patched(data, at, value):
    return data[:at] + value + data[at + len(value) :]


# Each case: what the source holds, given a sound backup, and how the
# refusal explains it.
BAD_BACKUPS = [
    ("empty", lambda good: b"", "it is empty"),
    ("one byte short", lambda good: good[:-1], "it is truncated: its current meta page records "),
    ("half of it", lambda good: good[: len(good) // 2], "it is truncated: "),
    ("the first page only", lambda good: good[:4096], "it ends before meta page 1"),
    ("no meta page", lambda good: patched(good, 10, b"\x00\x00"), "meta page 0 is not a meta page"),
    ("text", lambda good: b"hello " * 2000, "meta page 0 lacks the LMDB magic number"),
    ("wrong magic", lambda good: patched(good, 16, b"\x00\x00\x00\x00"), "meta page 0 lacks the LMDB magic number"),
    (
        "later version",
        lambda good: patched(good, 4096 + 20, (2).to_bytes(4, "little")),
        "meta page 1 has data format version 2, expected 1",
    ),
]


@pytest.mark.parametrize("make,reason", [c[1:] for c in BAD_BACKUPS], ids=[c[0] for c in BAD_BACKUPS])
def test_restore_refuses_what_is_no_complete_backup(db, tmp_path, make, reason):
    fill(db, 300)
    snap = tmp_path / "bad"
    snap.write_bytes(make(backup_bytes(db, tmp_path)))
    dest = tmp_path / "new" / "dest"
    with pytest.raises(RuntimeError) as e:
        dadavid.DadavID.restore(str(snap), str(dest))
    assert str(e.value).startswith(
        "invalid argument: %s is not a complete database backup: %s" % (snap, reason)
    )
    # Nothing is left at the destination, not even the directories.
    assert not (tmp_path / "new").exists()


def test_a_truncated_data_file_fails_to_open_instead_of_crashing(db, tmp_path):
    fill(db, 300)
    good = backup_bytes(db, tmp_path)
    dest = tmp_path / "cut"
    dest.mkdir()
    (dest / "data.mdb").write_bytes(good[: len(good) // 2])
    with pytest.raises(RuntimeError) as e:
        dadavid.DadavID(str(dest))
    assert str(e.value).startswith("storage: the data file of %s is truncated: " % dest)
    # The failed open leaves the directory free for a sound copy.
    (dest / "data.mdb").write_bytes(good)
    assert json.loads(dadavid.DadavID(str(dest)).get_node(299))["i"] == 299


# Holds a database open, writes when told and reports what it wrote.
HOLDER = textwrap.dedent(
    """
    import sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    print(db.add_node("Before", "{}"), flush=True)
    sys.stdin.readline()
    print(db.add_node("After", "{}"), flush=True)
    """
)


def test_backup_onto_a_database_open_in_another_process_is_refused(db, tmp_path):
    fill(db, 100)
    other = tmp_path / "other"
    child = subprocess.Popen(
        [sys.executable, "-c", HOLDER, str(other)],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        before = int(child.stdout.readline())
        for name in ("data.mdb", "lock.mdb"):
            with pytest.raises(RuntimeError) as e:
                db.backup(str(other / name))
            assert str(e.value) == (
                "storage: %s is a file of the database at %s, which another process has open;"
                " back up to another file" % (other / name, other)
            )
        child.stdin.write("\n")
        child.stdin.flush()
        after = int(child.stdout.readline())
    finally:
        child.stdin.close()
        child.wait(timeout=60)
        child.stdout.close()
    reopened = dadavid.DadavID(str(other))
    assert reopened.node_labels(before) == ["Before"]
    assert reopened.node_labels(after) == ["After"]


def test_backup_onto_a_closed_database_is_refused(db, tmp_path):
    fill(db, 100)
    other = tmp_path / "other"
    closed = dadavid.DadavID(str(other))
    kept = fill(closed, 10)
    del closed
    before = (other / "data.mdb").read_bytes()
    with pytest.raises(RuntimeError) as e:
        db.backup(str(other / "data.mdb"))
    assert str(e.value) == (
        "storage: %s is a file of the database at %s; back up to another file"
        % (other / "data.mdb", other)
    )
    assert (other / "data.mdb").read_bytes() == before
    assert json.loads(dadavid.DadavID(str(other)).get_node(kept[-1]))["i"] == 9


# Backups to, and restores from, things that are no regular file: each
# call must return at once. Run in a child so that a call that blocks fails
# the test by its timeout instead of hanging the run.
NOT_A_FILE = textwrap.dedent(
    """
    import os, sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    db.add_node("A", "{}")
    fifo = os.path.join(sys.argv[2], "fifo")
    os.mkfifo(fifo)
    calls = [
        ("backup", fifo, lambda: db.backup(fifo)),
        ("backup_compact", fifo, lambda: db.backup_compact(fifo)),
        ("backup", "/dev/null", lambda: db.backup("/dev/null")),
        ("backup", "/dev/zero", lambda: db.backup("/dev/zero")),
        ("restore", fifo, lambda: dadavid.DadavID.restore(fifo, os.path.join(sys.argv[2], "r1"))),
        ("restore", "/dev/zero",
         lambda: dadavid.DadavID.restore("/dev/zero", os.path.join(sys.argv[2], "r2"))),
    ]
    for method, path, call in calls:
        try:
            call()
            print(method, path, "succeeded")
        except RuntimeError as e:
            print(method, path, e)
    print("restored dirs:", sorted(n for n in os.listdir(sys.argv[2]) if n.startswith("r")))
    """
)


def test_backup_and_restore_refuse_what_is_no_regular_file(tmp_path):
    (tmp_path / "work").mkdir()
    done = subprocess.run(
        [sys.executable, "-c", NOT_A_FILE, str(tmp_path / "db"), str(tmp_path / "work")],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr
    fifo = tmp_path / "work" / "fifo"
    not_regular = "is not a regular file; back up to a regular file"
    source = "io: the source path is neither a regular file nor a symlink to a regular file"
    assert done.stdout.splitlines() == [
        "backup %s storage: %s %s" % (fifo, fifo, not_regular),
        "backup_compact %s storage: %s %s" % (fifo, fifo, not_regular),
        "backup /dev/null storage: /dev/null %s" % not_regular,
        "backup /dev/zero storage: /dev/zero %s" % not_regular,
        "restore %s %s" % (fifo, source),
        "restore /dev/zero %s" % source,
        "restored dirs: []",
    ]
