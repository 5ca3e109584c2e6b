"""DuckDB shut in to the data folder: outside files only through staging, extensions
only from the seeded folder, and health telling the state in force."""

from __future__ import annotations

from dataclasses import replace
from pathlib import Path

import duckdb
import pytest
from fastapi.testclient import TestClient
from kit import extensions

from orven_backend.core.errors import NotFound
from orven_backend.ingest.staging import staged, staging_root
from orven_backend.main import create_app
from orven_backend.store import exports, lockdown


def sql_literal(path: Path | str) -> str:
    return "'" + str(path).replace("'", "''") + "'"


@pytest.fixture
def outside(settings):
    """A CSV beside the data folder, and one in a sibling whose name starts the same."""
    beside = settings.data_dir.parent
    beside.mkdir(parents=True, exist_ok=True)
    (beside / "outside.csv").write_text("a,b\n1,2\n")
    sibling = beside / "orven_data_other"
    sibling.mkdir(exist_ok=True)
    (sibling / "x.csv").write_text("a\n1\n")
    return beside


def q(path: Path | str) -> str:
    return sql_literal(path)


REFUSED = [
    lambda out, data: f"SELECT * FROM read_csv({q(out / 'outside.csv')})",
    lambda out, data: f"SELECT * FROM read_csv({q(str(data) + '/../outside.csv')})",
    lambda out, data: f"SELECT * FROM read_csv({q(out / 'orven_data_other' / 'x.csv')})",
    lambda out, data: "SELECT * FROM read_text('/etc/hostname')",
    lambda out, data: "SELECT * FROM glob('/etc/*')",
    lambda out, data: f"COPY (SELECT 1) TO {q(out / 'written.csv')}",
    lambda out, data: f"ATTACH {q(out / 'other.duckdb')} AS other",
    lambda out, data: "SET enable_external_access = true",
    lambda out, data: "SET allowed_directories = ['/']",
    lambda out, data: "SET autoinstall_known_extensions = true",
    lambda out, data: "SET allow_unsigned_extensions = true",
    lambda out, data: "SET extension_directory = '/tmp'",
]


# Each statement is refused and changes nothing: one application serves them all.
@pytest.mark.shared_app
@pytest.mark.parametrize("statement", REFUSED, ids=[
    "outside file", "dot-dot out of the data folder", "sibling with the same prefix", "system file",
    "listing a system folder", "writing outside", "attaching outside", "re-enabling access",
    "widening the folders", "turning auto-install on", "allowing unsigned extensions",
    "moving the extension folder"])
def test_sql_cannot_reach_outside_the_data_folder(store, settings, outside, statement):
    with pytest.raises(duckdb.Error):
        store.cursor().execute(statement(outside, settings.data_dir)).fetchall()
    assert not (outside / "written.csv").exists() and not (outside / "other.duckdb").exists()


def test_the_token_and_the_key_for_surrogates_are_beyond_the_engine(client, store, settings):
    from orven_backend.store.exports import deidentify
    deidentify.surrogate_key(settings.data_dir)
    secrets = [settings.token_path, settings.data_dir / deidentify.KEY_FOLDER / deidentify.KEY_FILE,
               settings.session_marker_path]
    cur = store.cursor()
    for path in secrets:
        assert path.is_file()
        for reader in ("read_blob", "read_text", "read_csv"):
            with pytest.raises(duckdb.PermissionException):
                cur.execute(f"SELECT * FROM {reader}({q(path)})").fetchall()
    # What DuckDB does need stays open to it: the folders of the data files.
    (settings.data_dir / "exports").mkdir(exist_ok=True)
    cur.execute(f"COPY (SELECT 1 AS a) TO {q(settings.data_dir / 'exports' / 'x.csv')}")
    assert cur.execute(f"SELECT * FROM read_csv({q(settings.data_dir / 'exports' / 'x.csv')})"
                       ).fetchall() == [(1,)]


def test_the_engine_fetches_no_extension_from_an_address(seeded, files):
    files.serve("/repo/v1.4.4/linux_amd64/inet.duckdb_extension.gz", b"not an extension")
    app = create_app(seeded)
    with TestClient(app, base_url="http://127.0.0.1:8000"):
        cur = app.state.runtime.store.cursor()
        assert "httpfs" in app.state.runtime.store.extensions_loaded
        for statement in (f"INSTALL inet FROM {q(files.url('/repo'))}",
                          f"FORCE INSTALL inet FROM {q(files.url('/repo'))}",
                          "SET http_proxy = ''"):
            with pytest.raises(duckdb.Error):
                cur.execute(statement)
        assert files.requests == []
        assert cur.execute("SELECT current_setting('autoinstall_known_extensions')").fetchone() == (False,)


def test_the_database_opened_again_after_a_fault_is_locked_again(client, store, outside):
    store.reopen()
    with pytest.raises(duckdb.Error):
        store.cursor().execute(f"SELECT * FROM read_csv({q(outside / 'outside.csv')})").fetchall()
    lock = client.get("/health").json()["data"]["external_access_lockdown"]
    assert (lock["armed"], lock["error"]) == (True, None)


def test_staged_copies_are_readable_and_removed_afterwards(store, settings, outside):
    source = outside / "outside.csv"
    with staged(settings.data_dir, source) as copy:
        assert copy != source and copy.is_relative_to(staging_root(settings.data_dir))
        rows = store.cursor().execute(f"SELECT * FROM read_csv({sql_literal(copy)})").fetchall()
        assert rows == [(1, 2)]
    assert not copy.exists() and source.exists()

    inside = settings.data_dir / "uploads" / "u1" / "inside.csv"
    inside.parent.mkdir(parents=True)
    inside.write_text("a\n7\n")
    with staged(settings.data_dir, inside) as path:
        assert path == inside.resolve()
    assert inside.exists()
    # A file beside the engine's folders (where the token lies) is copied, not read there.
    beside = settings.data_dir / "beside.csv"
    beside.write_text("a\n8\n")
    with staged(settings.data_dir, beside) as copy:
        assert copy.is_relative_to(staging_root(settings.data_dir))

    # A link inside the data folder to a file outside it is staged like the file.
    link = settings.data_dir / "link.csv"
    link.symlink_to(source)
    with staged(settings.data_dir, link) as copy:
        assert copy.is_relative_to(staging_root(settings.data_dir))

    with pytest.raises(NotFound):
        with staged(settings.data_dir, outside / "missing.csv"):
            pass


def test_exports_are_written_inside_the_data_folder(store, settings):
    rel = store.cursor().sql("SELECT 1 AS a, 'x' AS b")
    path = exports.write(store, rel, "../../escape.csv")
    assert path.name == "escape.csv" and path.is_relative_to(settings.data_dir / "exports")
    assert path.read_text().splitlines() == ["a,b", "1,x"]


@pytest.mark.parametrize("given, safe", [
    ("../../etc/passwd", "passwd"), ("a\\b.csv", "b.csv"), ("..", "export"),
    ("", "export"), ("\x00report\n.csv", "report.csv"), ("Results 2024.csv", "Results 2024.csv"),
])
def test_export_file_names_stay_one_file_in_one_folder(given, safe):
    assert exports.safe_file_name(given) == safe


def test_health_reports_the_lock_armed(client):
    lock = client.get("/health").json()["data"]["external_access_lockdown"]
    assert (lock["enabled"], lock["armed"], lock["error"]) == (True, True, None)
    assert lock["checked_at"]


def test_health_reports_a_lock_that_failed_to_arm(settings, monkeypatch):
    def refuse(*_args, **_kwargs):
        raise duckdb.InvalidInputException("no lock today")

    monkeypatch.setattr(lockdown, "arm", refuse)
    app = create_app(settings)
    with TestClient(app, base_url="http://127.0.0.1:8000") as c:
        lock = c.get("/health").json()["data"]["external_access_lockdown"]
        assert (lock["enabled"], lock["armed"], lock["error"]) == (True, False, "no lock today")


def test_health_reports_the_lock_off_when_a_developer_turned_it_off(settings, outside):
    app = create_app(replace(settings, external_access_lockdown=False))
    with TestClient(app, base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = app.state.runtime.token
        lock = c.get("/health").json()["data"]["external_access_lockdown"]
        assert (lock["enabled"], lock["armed"]) == (False, False)
        # The report is the engine's state: the outside file is readable now.
        store = app.state.runtime.store
        assert store.cursor().execute(
            f"SELECT * FROM read_csv({sql_literal(outside / 'outside.csv')})").fetchall() == [(1, 2)]


@pytest.fixture
def seeded(settings):
    return extensions.seed(settings)


def test_httpfs_loads_from_the_seeded_folder_and_nothing_else_is_fetched(seeded):
    app = create_app(seeded)
    with TestClient(app, base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = app.state.runtime.token
        store = app.state.runtime.store
        assert store.extensions_loaded == ["httpfs"] and store.extension_errors == {}
        cur = store.cursor()
        loaded = dict(cur.execute("SELECT extension_name, install_path FROM duckdb_extensions() "
                                  "WHERE loaded AND install_path <> '(BUILT-IN)'").fetchall())
        assert list(loaded) == ["httpfs"]
        assert Path(loaded["httpfs"]).is_relative_to(seeded.extension_dir)
        assert cur.execute("SELECT current_setting('allow_unsigned_extensions')").fetchone() == (False,)
        # No extension is installed or loaded on demand, and a plain INSTALL looks in
        # the seeded folder rather than on the network.
        with pytest.raises(duckdb.Error) as caught:
            cur.execute("INSTALL inet")
        assert "://" not in str(caught.value) and str(seeded.extension_dir) in str(caught.value)
        with pytest.raises(duckdb.Error):
            cur.execute("SELECT ST_Point(1, 2)")
        with pytest.raises(duckdb.Error):
            cur.execute("LOAD inet")
        # Persistent secrets are files too: they stay inside the data folder.
        cur.execute("CREATE PERSISTENT SECRET probe (TYPE s3, KEY_ID 'k', SECRET 's')")
        assert [p.name for p in (seeded.data_dir / "duckdb_secrets").iterdir()] == [
            "probe.duckdb_secret"]
        assert c.get("/health").json()["data"]["external_access_lockdown"]["armed"] is True


def test_a_tampered_extension_is_refused_and_the_start_goes_on(seeded):
    [file] = seeded.extension_dir.rglob("httpfs.duckdb_extension")
    data = bytearray(file.read_bytes())
    data[len(data) // 2] ^= 0xFF
    file.write_bytes(bytes(data))
    app = create_app(seeded)
    with TestClient(app, base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = app.state.runtime.token
        store = app.state.runtime.store
        assert store.extensions_loaded == [] and "httpfs" in store.extension_errors
        assert c.get("/health").json()["data"]["external_access_lockdown"]["armed"] is True
