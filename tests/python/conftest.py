"""Shared fixtures of the Python tests: a fresh database directory per test
and an open handle on it."""

import gc
import time

import pytest

import dadavid


ALREADY_OPEN = (
    "storage: environment already open in this program; close it to be able "
    "to open it again with different options"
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


def reopen(path, timeout=10.0):
    """Opens `path` again once the previous handle is gone. A background
    rebuild may still hold the environment for a moment after the object is
    released, so the already-open refusal is retried until `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return dadavid.DadavID(path)
        except RuntimeError as e:
            if str(e) != ALREADY_OPEN or time.monotonic() > deadline:
                raise
            time.sleep(0.01)


def notes(excinfo):
    return getattr(excinfo.value, "__notes__", [])
