"""What a killed export or backup leaves beside its target (the hidden
staging directory of an export, the temporary file of a backup) is removed
by the next export or backup of the same target, and what a live one in
another process is writing never is."""

import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

import pytest

import dadavid

# Runs one export or backup after another, counting them in its log.
REPEATS = textwrap.dedent(
    """
    import sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    op, target = sys.argv[2], sys.argv[3]
    with open(sys.argv[4], "a") as log:
        while True:
            if op.startswith("backup"):
                getattr(db, op)(target)
            else:
                db.query("EXPORT DATABASE '%s' WITH {format: '%s'}" % (target, op))
            log.write("done\\n")
            log.flush()
    """
)

OPS = ["jsonl", "csv", "parquet", "backup", "backup_compact"]


def run_op(db, op, target):
    if op.startswith("backup"):
        getattr(db, op)(str(target))
    else:
        db.query("EXPORT DATABASE '%s' WITH {format: '%s'}" % (target, op))


def staging(target):
    """The staging entries of `target` in its directory, by the names an
    export and a backup give them."""
    name = re.escape(target.name)
    pattern = re.compile(r"^(\.%s\.export-[0-9a-f]{16}|%s\.tmp\.[A-Za-z0-9]{6})$" % (name, name))
    return sorted(n for n in os.listdir(target.parent) if pattern.match(n))


def check_output(op, target, tmp_path, nodes):
    """The target holds a whole export or backup of `nodes` nodes."""
    dest = tempfile.mkdtemp(dir=tmp_path, prefix="check-")
    if op.startswith("backup"):
        dadavid.DadavID.restore(str(target), dest)
        check = dadavid.DadavID(dest)
    else:
        check = dadavid.DadavID(dest)
        check.query("IMPORT DATABASE '%s'" % target)
    assert json.loads(check.query("MATCH (n) RETURN count(n)"))["records"][0]["values"] == [nodes]


def filled(db, nodes=20000):
    ids = db.add_nodes([("P", '{"i":%d,"pad":"%s"}' % (i, "x" * 100)) for i in range(nodes)])
    db.add_edges([(ids[i], ids[(i * 7) % nodes], "R", '{"w":%d}' % i) for i in range(nodes)])
    return nodes


class Repeater:
    """A child process repeating `op` on `target`, which the test stops
    while one of its staging entries exists."""

    def __init__(self, db_path, op, target, log):
        self.log = log
        self.child = subprocess.Popen([sys.executable, "-c", REPEATS, db_path, op, str(target),
                                       str(log)], stderr=subprocess.PIPE, text=True)
        self.target = target

    def done(self):
        return self.log.read_text().count("done\n") if self.log.exists() else 0

    def stop_while_staging(self, after, locked=False):
        """Stops the child `after` seconds into the life of one of its
        staging entries (or later, if that one is gone by then) and returns
        the entries; a stopped writer cannot publish or remove them. With
        `locked`, only once the child holds its lock on the entry: a writer
        stopped between making the entry and locking it is one whose entry a
        sweep may take, and it makes another."""
        while True:
            assert self.child.poll() is None, self.child.stderr.read()
            if staging(self.target):
                time.sleep(after)
                self.child.send_signal(signal.SIGSTOP)
                held = staging(self.target)
                if held and (not locked or all(self.holds(name) for name in held)):
                    return held
                self.child.send_signal(signal.SIGCONT)
            time.sleep(0.001)

    def holds(self, name):
        """Whether the child holds a lock on the entry `name` (the kernel's
        list of locks names the process and the inode)."""
        try:
            inode = os.stat(self.target.parent / name, follow_symlinks=False).st_ino
        except FileNotFoundError:
            return False
        with open("/proc/locks") as f:
            for line in f:
                fields = line.split()
                if (fields[1:2] == ["FLOCK"] and fields[4] == str(self.child.pid)
                        and fields[5].rsplit(":", 1)[-1] == str(inode)):
                    return True
        return False

    def kill(self):
        self.child.send_signal(signal.SIGKILL)
        self.child.wait()
        self.child.stderr.close()


@pytest.mark.parametrize("op", OPS)
def test_the_next_run_removes_what_killed_runs_left(db, db_path, tmp_path, op):
    nodes = filled(db)
    target = tmp_path / "out"
    started = time.monotonic()
    run_op(db, op, target)
    took = time.monotonic() - started
    rng = random.Random(46)
    for k in range(3):
        repeater = Repeater(db_path, op, target, tmp_path / ("log%d" % k))
        # A random point of the run: its files partly written, being synced
        # or about to be renamed.
        left = repeater.stop_while_staging(rng.uniform(0, took))
        repeater.kill()
        # What the killed runs before left went with this one's first run.
        assert staging(target) == left
    run_op(db, op, target)
    assert staging(target) == []
    check_output(op, target, tmp_path, nodes)


@pytest.mark.parametrize("op", OPS)
def test_a_run_in_another_process_keeps_its_staging_through_a_run_of_the_same_target(
        db, db_path, tmp_path, op):
    nodes = filled(db)
    target = tmp_path / "out"
    repeater = Repeater(db_path, op, target, tmp_path / "log")
    try:
        held = repeater.stop_while_staging(0, locked=True)
        finished = repeater.done()
        run_op(db, op, target)
        # Only the stopped writer's entry is there, untouched.
        assert staging(target) == held
        check_output(op, target, tmp_path, nodes)
        repeater.child.send_signal(signal.SIGCONT)
        # The writer finishes the run it was stopped in, and publishes it.
        while repeater.done() == finished:
            assert repeater.child.poll() is None, repeater.child.stderr.read()
            time.sleep(0.001)
        assert held[0] not in staging(target)
    finally:
        repeater.kill()
    check_output(op, target, tmp_path, nodes)
