"""Thread setting, backups and restore."""

import os
import stat

import pytest

import dadavid
from conftest import notes


@pytest.mark.parametrize("n", [0, 1, -3, 1000, 2**31 - 1, -(2**31), True])
def test_set_thread_count_accepts_the_i32_range(db, n):
    assert db.set_thread_count(n) is None


@pytest.mark.parametrize(
    "n,exc,message",
    [
        (2**31, OverflowError, "out of range integral type conversion attempted"),
        (-(2**31) - 1, OverflowError, "out of range integral type conversion attempted"),
        (2**63, OverflowError, None),
        (1.0, TypeError, None),
        ("4", TypeError, None),
    ],
)
def test_set_thread_count_errors(db, n, exc, message):
    with pytest.raises(exc) as e:
        db.set_thread_count(n)
    if message:
        assert str(e.value) == message
    assert notes(e) == ["while processing 'n'"]


@pytest.mark.parametrize("name", ["materialize_property_columns", "materialize_edge_statistics"])
def test_materialize_on_empty_and_changing_graphs(db, name):
    method = getattr(db, name)
    assert method() is None
    assert method() is None
    ids = fill(db, 50)
    db.add_edge(ids[2], ids[3], "U", "{}")
    assert method() is None
    db.update_node(ids[0], '{"i":"text now"}')
    db.delete_node(ids[1])
    assert method() is None
    # Reads are unaffected by what was built.
    assert db.get_node(ids[0]) == '{"i":"text now"}'
    assert db.get_node(ids[1]) is None


def fill(db, count=200):
    ids = db.add_nodes([("A", '{"i":%d,"pad":"%s"}' % (i, "x" * 200)) for i in range(count)])
    db.add_edge(ids[0], ids[1], "T", '{"w":1.5}')
    return ids


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.mark.parametrize("method", ["backup", "backup_compact"])
def test_backup_and_restore_round_trip(db, tmp_path, method):
    ids = fill(db)
    snap = str(tmp_path / "snap.mdb")
    getattr(db, method)(snap)
    assert mode(snap) & 0o077 == 0
    dest = tmp_path / "new" / "nested"
    assert dadavid.DadavID.restore(snap, str(dest)) is None
    assert os.listdir(dest) == ["data.mdb"]
    assert mode(dest / "data.mdb") & 0o077 == 0
    copy = dadavid.DadavID(str(dest))
    assert [copy.get_node(i) for i in ids] == [db.get_node(i) for i in ids]
    assert copy.get_edge(0) == db.get_edge(0)
    assert copy.node_labels(ids[5]) == ["A"]


def test_backup_replaces_an_existing_file(db, tmp_path):
    fill(db, 10)
    snap = tmp_path / "snap"
    snap.write_bytes(b"z" * 10_000_000)
    db.backup(str(snap))
    assert snap.stat().st_size < 10_000_000
    dest = tmp_path / "dest"
    dadavid.DadavID.restore(str(snap), str(dest))
    assert dadavid.DadavID(str(dest)).get_node(0) == db.get_node(0)


def test_backup_is_hot(db, tmp_path):
    fill(db, 10)
    db.backup(str(tmp_path / "snap"))
    # The handle goes on working after the copy.
    assert db.get_node(db.add_node("B", "{}")) == "{}"


def test_compact_backup_is_smaller_after_deletes(db, tmp_path):
    ids = fill(db, 2000)
    for i in ids[:1900]:
        db.delete_node(i)
    db.backup(str(tmp_path / "full"))
    db.backup_compact(str(tmp_path / "compact"))
    assert (tmp_path / "compact").stat().st_size < (tmp_path / "full").stat().st_size


@pytest.mark.parametrize("name", ["data.mdb", "lock.mdb"])
def test_backup_onto_the_live_files_is_refused(db, db_path, tmp_path, name):
    ids = fill(db, 50)
    live = os.path.join(db_path, name)
    size = os.path.getsize(live)
    link = tmp_path / "alias"
    link.symlink_to(live)
    for target in (live, str(link)):
        with pytest.raises(RuntimeError) as e:
            db.backup(target)
        assert str(e.value).startswith("storage: ")
    assert os.path.getsize(live) == size
    assert db.get_node(ids[-1]) is not None
    assert db.get_node(db.add_node("B", "{}")) == "{}"


def test_backup_into_a_missing_directory(db, tmp_path):
    with pytest.raises(RuntimeError) as e:
        db.backup(str(tmp_path / "missing" / "snap"))
    assert str(e.value) == "storage: No such file or directory (os error 2)"


@pytest.mark.parametrize("method", ["backup", "backup_compact"])
def test_backup_path_with_nul(db, tmp_path, method):
    with pytest.raises(ValueError) as e:
        getattr(db, method)(str(tmp_path / "snap\0x"))
    assert notes(e) == ["while processing 'path'"]
    assert os.listdir(tmp_path) == ["db"]


def test_restore_refuses_an_existing_database(db, db_path, tmp_path):
    snap = str(tmp_path / "snap")
    db.backup(snap)
    with pytest.raises(RuntimeError) as e:
        dadavid.DadavID.restore(snap, db_path)
    assert str(e.value) == (
        "invalid argument: " + db_path + " already contains a database (data.mdb); "
        "restore into a new or empty directory rather than overwriting it"
    )


def test_restore_from_a_directory_or_missing_file(tmp_path):
    with pytest.raises(RuntimeError) as e:
        dadavid.DadavID.restore(str(tmp_path), str(tmp_path / "d1"))
    assert str(e.value) == (
        "io: the source path is neither a regular file nor a symlink to a regular file"
    )
    with pytest.raises(RuntimeError) as e:
        dadavid.DadavID.restore(str(tmp_path / "nope"), str(tmp_path / "d2"))
    assert str(e.value).startswith("io: No such file or directory")


def test_restore_arguments(tmp_path):
    with pytest.raises(TypeError) as e:
        dadavid.DadavID.restore(str(tmp_path / "s"), 5)
    assert notes(e) == ["while processing 'destination_path'"]
    with pytest.raises(ValueError) as e:
        dadavid.DadavID.restore("a\0b", str(tmp_path / "d"))
    assert notes(e) == ["while processing 'snapshot_path'"]
    assert not (tmp_path / "d").exists()
    with pytest.raises(TypeError):
        dadavid.DadavID.restore(str(tmp_path / "s"))


def test_restore_into_an_empty_destination_means_the_current_directory(db, tmp_path, monkeypatch):
    db.add_node("A", '{"x":1}')
    snap = str(tmp_path / "snap")
    db.backup(snap)
    work = tmp_path / "cwd"
    work.mkdir()
    monkeypatch.chdir(work)
    dadavid.DadavID.restore(snap, "")
    assert os.listdir(work) == ["data.mdb"]
    assert dadavid.DadavID(str(work)).get_node(0) == '{"x":1}'


def test_restore_does_not_follow_a_dangling_link_at_the_data_path(db, tmp_path):
    snap = str(tmp_path / "snap")
    db.backup(snap)
    dest = tmp_path / "dest"
    dest.mkdir()
    elsewhere = tmp_path / "elsewhere.mdb"
    (dest / "data.mdb").symlink_to(elsewhere)
    with pytest.raises(RuntimeError) as e:
        dadavid.DadavID.restore(snap, str(dest))
    assert str(e.value).startswith("io: File exists")
    assert not elsewhere.exists()
