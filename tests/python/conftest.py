"""Shared fixtures of the Python tests: a fresh database directory per test
and an open handle on it."""

import gc
import os
import struct
import threading

import pytest

import dadavid


ALREADY_OPEN = (
    "storage: environment already open in this program; release the handle that holds it "
    "(del db, and drop every other reference to it) to be able to open it again"
)


@pytest.fixture
def db_path(tmp_path):
    return str(tmp_path / "db")


@pytest.fixture
def db(db_path):
    handle = dadavid.DadavID(db_path)
    yield handle
    del handle
    gc.collect()


def reopen(path):
    """Opens `path` again after the previous handle was released. The release
    closes the environment before it returns (a background rebuild is
    stopped and waited for), so no retry is needed."""
    return dadavid.DadavID(path)


def notes(excinfo):
    return getattr(excinfo.value, "__notes__", [])


def run_threads(count, target):
    """Runs target(i) on `count` threads at once and fails with the first
    error any of them raised."""
    errors = []

    def guarded(i):
        try:
            target(i)
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def writer_thread(db_dir):
    """The thread id that holds the database's one write transaction, in
    whatever process, or 0. LMDB keeps its writer mutex in the lock file,
    after the first 64-byte line, and a held mutex records its owner's
    thread id in its first word."""
    with open(os.path.join(db_dir, "lock.mdb"), "rb") as f:
        f.seek(64)
        return struct.unpack("<i", f.read(4))[0] & 0x3FFFFFFF


def threads_of(pid):
    return {int(t) for t in os.listdir("/proc/%d/task" % pid)}
