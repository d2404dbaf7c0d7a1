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


def writer_lock_word(db_dir):
    """LMDB keeps the mutex of its one writer in the lock file, after the
    first 64-byte line. A held mutex records its owner's thread id in the
    low bits of its first word and sets the top bit once another thread
    waits for it."""
    with open(os.path.join(db_dir, "lock.mdb"), "rb") as f:
        f.seek(64)
        return struct.unpack("<I", f.read(4))[0]


def writer_thread(db_dir):
    """The thread id that holds the database's one write transaction, in
    whatever process, or 0."""
    return writer_lock_word(db_dir) & 0x3FFFFFFF


def writer_waited_for(db_dir):
    """Whether a thread, in whatever process, waits for the writer."""
    return bool(writer_lock_word(db_dir) & 0x80000000)


def threads_of(pid):
    return {int(t) for t in os.listdir("/proc/%d/task" % pid)}
