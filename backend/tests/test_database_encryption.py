"""The database encrypted with a key in the login keyring: switched on and off with
every row kept, never opened without its key, backed up, restored and compacted as an
encrypted file. A keyring double keeps the key for most tests; the last one stores it
in a real Secret Service on a private session bus."""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import subprocess
import zipfile
from pathlib import Path

import duckdb
import pandas as pd
import pytest
from fastapi.testclient import TestClient
from kit import extensions
from kit.waiting import wait_until

from orven_backend.core.secret_store import Keyring
from orven_backend.main import create_app
from orven_backend.runtime import db_key
from orven_backend.store import datasets, dbfile
from orven_backend.store.database import backup, backup_archive, compact, encryption, recovery
from orven_backend.store.database.integrity import read_through
from orven_backend.store.settings import legal
from tests.test_data_care import finished

MARKER = b"ZEBRA-MARKER-7731"


class FakeKeyring:
    def __init__(self, secret: bytes | None = None, reason: str | None = None) -> None:
        self.secret = secret
        self.reason = reason

    def reason_unavailable(self):
        return self.reason

    def get_bytes(self):
        return self.secret

    def put_bytes(self, secret):
        self.secret = secret

    def clear(self):
        self.secret = None


@pytest.fixture
def settings(settings):
    return extensions.seed(settings)


@pytest.fixture(autouse=True)
def ring(monkeypatch):
    fake = FakeKeyring()
    monkeypatch.setattr(db_key, "keyring", fake)
    return fake


@pytest.fixture
def marked(store, upload):
    rows = pd.DataFrame({"id": range(500), "note": [f"{MARKER.decode()}-{i}" for i in range(500)]})
    return upload(rows, "visits")


def sha(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def switch(client, enabled: bool):
    return client.post("/system/db-encryption", json={"enabled": enabled})


def rows_of(store, dataset) -> tuple[int, int]:
    """The dataset's row count and order-independent hash (the background work writes
    its own records meanwhile, so the whole database is not compared here)."""
    return read_through(store.cursor())[f'main.{dataset["table_name"]}']


def test_switching_on_and_off_keeps_every_row_and_hides_the_data(
        client, store, marked, ring, upload):
    db, wal = store.path, store.path.with_name(store.path.name + ".wal")
    before = rows_of(store, marked)
    state = client.get("/system/db-encryption").json()["data"]
    assert state["available"] and not state["enabled"] and state["keychain"]

    reply = switch(client, True)
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"]["enabled"] and store.encrypted and dbfile.is_encrypted(db)
    key = ring.secret
    assert key is not None and len(key) == 32
    assert key.hex() not in reply.text and key.hex() not in client.get("/system/db-encryption").text
    assert rows_of(store, marked) == before
    # New writes go to the encrypted log; neither file holds the marker, the kept
    # plaintext copy does.
    late = upload(pd.DataFrame({"note": [MARKER.decode() + "-late"]}), "late")
    assert wal.exists() and MARKER not in wal.read_bytes()
    store.checkpoint()
    assert MARKER not in db.read_bytes()
    bak = encryption.bak_path(db)
    assert MARKER in bak.read_bytes() and not dbfile.is_encrypted(bak)
    with pytest.raises(duckdb.Error):
        duckdb.connect(str(db), read_only=True)
    assert switch(client, True).status_code == 409

    after_on = rows_of(store, late)
    assert switch(client, False).status_code == 200
    assert not dbfile.is_encrypted(db) and rows_of(store, marked) == before
    assert rows_of(store, late) == after_on
    assert switch(client, False).status_code == 409
    assert client.post("/system/db-encryption/purge-plaintext").status_code == 409
    # On again: the same key is used, so copies encrypted earlier still open.
    assert switch(client, True).status_code == 200
    assert ring.secret == key and rows_of(store, marked) == before
    assert rows_of(store, late) == after_on
    state = client.get("/system/db-encryption").json()["data"]
    assert state["enabled"] and not state["mismatch"]


@pytest.mark.slow
def test_purge_removes_the_plaintext_copies_only(client, store, marked, runtime):
    plain_snapshot = backup.take(store, runtime.settings.backups_dir)["name"]
    assert switch(client, True).status_code == 200
    encrypted_snapshot = backup.take(store, runtime.settings.backups_dir)["name"]
    reply = client.post("/system/db-encryption/purge-plaintext")
    assert reply.status_code == 200, reply.text
    removed = reply.json()["data"]["removed"]
    assert sorted(removed) == sorted([encryption.bak_path(store.path).name, plain_snapshot])
    assert not encryption.bak_path(store.path).exists()
    backups = runtime.settings.backups_dir
    assert (backups / encrypted_snapshot).exists() and not (backups / plain_snapshot).exists()
    # The encrypted snapshot reads through with the key, and only with it. Read as the
    # backend reads its snapshots, through the seeded extension's cipher: without it the
    # engine falls back on a cipher of its own that takes seconds to read a small file.
    assert backup.check_snapshot(backups / encrypted_snapshot, store.key,
                                 store.extension_dir) is None
    assert backup.check_snapshot(backups / encrypted_snapshot) is not None


@pytest.mark.parametrize("stage", ["copy", "verify", "rename"])
def test_a_fault_mid_migration_leaves_the_plain_file_as_it_was(
        client, store, marked, monkeypatch, stage):
    store.checkpoint()
    digest = sha(store.path)
    expected = rows_of(store, marked)

    def broken(*args, **kwargs):
        raise OSError("injected fault")
    if stage == "copy":
        real = compact.copy_database

        def half(db_path, target, *args, **kwargs):
            real(db_path, target, *args, **kwargs)
            raise OSError("injected fault")
        monkeypatch.setattr(encryption, "copy_database", half)
    elif stage == "verify":
        monkeypatch.setattr(encryption, "verify", lambda *a: "main.datasets")
    else:
        monkeypatch.setattr(encryption.os, "replace", broken)
    reply = switch(client, True)
    assert reply.status_code == 500 and "unchanged" in reply.json()["error"]
    assert sha(store.path) == digest and not dbfile.is_encrypted(store.path)
    assert not store.encrypted and rows_of(store, marked) == expected
    leftovers = [p.name for p in store.path.parent.iterdir() if "rekey" in p.name]
    assert leftovers == []


def test_without_its_key_the_database_is_not_opened(settings, ring):
    app = create_app(settings)
    with TestClient(app, base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = app.state.runtime.token
        legal.accept(app.state.runtime.store, legal.CURRENT_TERMS_VERSION)
        assert switch(c, True).status_code == 200
    key = ring.secret
    for held, reason in [(None, recovery.ENCRYPTION_KEY_MISSING),
                         (os.urandom(32), recovery.ENCRYPTION_KEY_WRONG)]:
        ring.secret = held
        digest = sha(settings.db_path)
        app = create_app(settings)
        with TestClient(app, base_url="http://127.0.0.1:8000") as c:
            c.headers["X-ORVEN-Token"] = app.state.runtime.token
            status = c.get("/system/recovery-status").json()["data"]
            assert status["safe_mode_reason"] == reason and status["keychain"]
            assert app.state.runtime.store is None
            # Nothing was opened plainly or made in its place.
            assert sha(settings.db_path) == digest
            assert sorted(p.name for p in settings.data_dir.glob(settings.db_path.name + "*")) \
                == sorted([settings.db_path.name, encryption.bak_path(settings.db_path).name])
            # The key is put back: the same backend opens the data again.
            ring.secret = key
            assert c.post("/system/recovery/recheck").json()["data"]["resumed"] is True
            assert app.state.runtime.store.encrypted


@pytest.mark.slow
def test_an_encrypted_database_is_compacted_backed_up_and_restored(
        client, store, marked, ring, tmp_path, upload):
    assert switch(client, True).status_code == 200
    table = f'main.{marked["table_name"]}'
    live = read_through(store.cursor())[table]
    big = upload(pd.DataFrame({"x": range(200_000), "t": ["padding"] * 200_000}), "big")
    datasets.delete(store, big["id"])
    reply = client.post("/system/vacuum")
    assert reply.status_code == 200, reply.text
    assert dbfile.is_encrypted(store.path) and store.encrypted
    assert read_through(store.cursor())[table] == live
    assert upload(pd.DataFrame({"x": [9]}), "after")["row_count"] == 1

    job = finished(client, client.post("/system/export-backup", json={}))
    assert job["status"] == "complete", job["error"]
    path = Path(job["result"]["file_path"])
    with zipfile.ZipFile(path) as archive:
        manifest = json.loads(archive.read("manifest.json"))
        assert manifest["database_encrypted"] is True
        assert MARKER not in archive.read(backup_archive.DB_MEMBER)
    # Back to plain, as after a restart on a plain file: the backup still opens, with
    # the key from the keyring.
    assert switch(client, False).status_code == 200
    store.key = None
    job = finished(client, client.post("/system/import-backup",
                                       json={"zip_path": str(path), "confirmed": True}))
    assert job["status"] == "complete", job["error"]
    fresh = tmp_path / "fresh"
    fresh.mkdir()
    (store.data_dir / backup_archive.STAGED).rename(fresh / backup_archive.STAGED)
    assert backup_archive.apply_staged(fresh, fresh / "orven.duckdb", fresh / "backups")
    restored = fresh / "orven.duckdb"
    assert dbfile.is_encrypted(restored)
    with pytest.raises(dbfile.KeyMissing):
        dbfile.connect(restored, None, read_only=True)
    conn = dbfile.connect(restored, ring.secret, read_only=True, extension_dir=store.extension_dir)
    try:
        assert read_through(conn)[table] == live
    finally:
        conn.close()


def test_unavailable_without_the_keyring_or_the_module(client, accepted, store, ring, monkeypatch):
    ring.reason = "no session bus"
    found = client.get("/system/db-encryption").json()["data"]
    assert found["available"] is False and "no session bus" in found["reason"]
    assert switch(client, True).status_code == 409
    ring.reason = None
    monkeypatch.setattr(store, "extensions_loaded", [])
    found = client.get("/system/db-encryption").json()["data"]
    assert found["available"] is False and "httpfs" in found["reason"]
    assert switch(client, True).status_code == 409 and not dbfile.is_encrypted(store.path)


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


@pytest.fixture
def session_keyring(tmp_path, monkeypatch):
    """A private session bus with an unlocked login keyring on it; both processes are
    this fixture's own and are ended by their ids."""
    if not (shutil.which("dbus-daemon") and shutil.which("gnome-keyring-daemon")):
        pytest.skip("dbus-daemon and gnome-keyring-daemon are needed (scripts/install-system-deps.sh)")
    home = tmp_path / "home"
    (home / ".local" / "share").mkdir(parents=True)
    env = {**os.environ, "HOME": str(home), "XDG_DATA_HOME": str(home / ".local" / "share"),
           "XDG_RUNTIME_DIR": str(tmp_path)}
    # A bus of our own that starts no service by itself: only the daemon below answers.
    config = tmp_path / "bus.conf"
    config.write_text(BUS_CONFIG.format(folder=tmp_path))
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork",
                            "--print-address=1"], stdout=subprocess.PIPE, text=True, env=env)
    daemon = None
    try:
        assert bus.stdout is not None
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        daemon = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        assert daemon.stdin is not None
        # The password read from standard input unlocks the login keyring, made anew here.
        daemon.stdin.write(b"orven-test")
        daemon.stdin.close()
        for name in ("DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            monkeypatch.setenv(name, env[name])
        probe = Keyring("probe", "probe", "no keyring")
        wait_until(lambda: probe.reason_unavailable() is None, "the keyring to answer",
                   timeout_s=20)
        yield env
    finally:
        for proc in (daemon, bus):
            if proc is not None:
                proc.terminate()
                proc.wait(timeout=10)


def test_the_key_is_kept_in_a_real_login_keyring(session_keyring, monkeypatch):
    real = Keyring("ORVEN database key (test)", "database-key-test", "no keyring")
    monkeypatch.setattr(db_key, "keyring", real)
    assert real.reason_unavailable() is None
    key = db_key.read_or_make()
    assert len(key) == 32 and db_key.read() == key
    # Asked again, the same key comes back rather than a new one.
    assert db_key.read_or_make() == key
    real.clear()
    assert db_key.read() is None
