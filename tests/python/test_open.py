"""Opening a database directory: what is created, the open parameters, the
process-wide refusal of a second open, and bad paths."""

import gc
import os
import stat

import pytest

import dadavid
from conftest import ALREADY_OPEN, notes, reopen


def test_open_creates_missing_parents_and_the_environment(tmp_path):
    path = tmp_path / "a" / "b" / "db"
    db = dadavid.DadavID(str(path))
    assert sorted(os.listdir(path)) == ["data.mdb", "lock.mdb"]
    for name in ("data.mdb", "lock.mdb"):
        assert stat.S_IMODE(os.stat(path / name).st_mode) & 0o077 == 0
    del db


def test_second_open_is_refused_under_any_form_of_the_path(tmp_path):
    path = tmp_path / "db"
    db = dadavid.DadavID(str(path))
    link = tmp_path / "link"
    link.symlink_to(path)
    for other in (str(path), str(path) + "/", str(link), str(path / ".." / "db")):
        with pytest.raises(RuntimeError) as e:
            dadavid.DadavID(other)
        assert str(e.value) == ALREADY_OPEN
    del db
    gc.collect()
    again = reopen(str(link))
    assert again.get_node(0) is None


def test_stale_snapshot_file_is_removed(db_path):
    os.makedirs(db_path)
    stale = os.path.join(db_path, "csr_snapshot.bin")
    with open(stale, "wb") as f:
        f.write(b"old")
    db = dadavid.DadavID(db_path)
    assert not os.path.exists(stale)
    del db


@pytest.mark.parametrize("size", [None, 0, 1, 2])
def test_map_sizes(tmp_path, size):
    path = str(tmp_path / "db")
    db = dadavid.DadavID(path, size) if size is not None else dadavid.DadavID(path, None)
    assert db.get_node(db.add_node("A", "{}")) == "{}"


def test_map_size_too_large_for_bytes_is_refused(db_path):
    with pytest.raises(RuntimeError, match="^storage: "):
        dadavid.DadavID(db_path, 2**34)
    # The refused open left nothing open behind.
    dadavid.DadavID(db_path, 1)


def test_full_map_fails_the_write_not_the_handle(db_path):
    # A 0 GiB map on a new environment is LMDB's small default size.
    db = dadavid.DadavID(db_path, 0)
    big = '{"s":"' + "x" * 200_000 + '"}'
    with pytest.raises(RuntimeError, match="^storage: "):
        for _ in range(100):
            db.add_node("A", big)
    assert db.get_node(0) is not None


def test_directory_that_cannot_be_created(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("x")
    with pytest.raises(RuntimeError) as e:
        dadavid.DadavID(str(blocker / "db"))
    assert str(e.value).startswith("io: ")


@pytest.mark.parametrize("bad", ["db\0other", "\0"])
def test_nul_inside_path_is_refused_not_truncated(tmp_path, bad):
    path = str(tmp_path / bad)
    with pytest.raises(ValueError) as e:
        dadavid.DadavID(path)
    assert notes(e) == ["while processing 'path'"]
    assert os.listdir(tmp_path) == []
