"""What /health tells the page about saving, the schema and the file-access lock."""

from __future__ import annotations

from pathlib import Path

import pytest
from fastapi.testclient import TestClient

from orven_backend.main import create_app
from orven_backend.store import checkpoints, lockdown, schema
from orven_backend.store.settings import kv


def health(client) -> dict:
    return client.get("/health").json()["data"]


@pytest.mark.parametrize("attempts, stalled, collision", [
    ([], None, None),
    ([False], None, None),
    ([True, False, False], 2, None),
    ([False, False, True], None, None),
    ([False, True, False, True, False], None, {"refused": 3, "sampled": 5}),
    ([True, True, False, True, False, True], None, None),
    ([False] * 25, 25, {"refused": 20, "sampled": 20}),
])
def test_stalls_and_collisions_are_read_from_recent_checkpoints(attempts, stalled, collision):
    log = checkpoints.CheckpointLog()
    for ok in attempts:
        log.note(ok)
    found = log.stalled(4096)
    assert (found["consecutive_failures"] if found else None) == stalled
    assert log.collision() == collision


def test_a_checkpoint_held_off_by_open_work_is_reported_until_one_succeeds(client, store, project):
    holder = store.cursor().cursor()
    holder.execute("BEGIN TRANSACTION")
    holder.execute("UPDATE projects SET goal = 'held' WHERE id = ?", [project["id"]])
    try:
        for _ in range(2):
            refused = client.post("/system/checkpoint")
            assert refused.status_code == 409 and refused.json()["error_code"] == "database_busy"
        stalled = health(client)["wal_stalled"]
        assert stalled["consecutive_failures"] == 2 and stalled["wal_bytes"] is not None
    finally:
        holder.execute("COMMIT")
        holder.close()
    assert client.post("/system/checkpoint").status_code == 200
    assert health(client)["wal_stalled"] is None


def test_a_failing_schema_step_is_rolled_back_and_the_app_runs_on_the_earlier_schema(
        settings, monkeypatch):
    applied = len(schema.MIGRATIONS)
    monkeypatch.setattr(schema, "MIGRATIONS", [
        *schema.MIGRATIONS,
        "CREATE TABLE half_made (x INTEGER); INSERT INTO half_made VALUES ('not a number');"])
    with TestClient(create_app(settings), base_url="http://127.0.0.1:8000") as client:
        client.headers["X-ORVEN-Token"] = client.app.state.runtime.token
        facts = health(client)
        assert facts["migration_ok"] is False
        assert facts["migration_failed_step"].startswith(f"{applied + 1}: CREATE TABLE half_made")
        assert "not a number" in facts["migration_error"]
        store = client.app.state.runtime.store
        assert store.schema_version == applied
        assert store.scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'half_made'") == 0
        assert client.get("/projects").status_code == 200
        assert facts["schema"]["missing_core_tables"] == []


def test_a_missing_core_table_is_named(client, store):
    assert health(client)["schema"]["missing_core_tables"] == []
    with store.transaction() as cur:
        cur.execute("DROP TABLE hints_dismissed")
    store.missing_core_tables(max_age_s=0)
    assert health(client)["schema"]["missing_core_tables"] == ["hints_dismissed"]


def test_the_lock_probe_tells_an_open_connection_from_a_shut_one(tmp_path: Path):
    import duckdb
    conn = duckdb.connect(str(tmp_path / "x.duckdb"))
    outside = Path(__file__)
    assert "could still read" in lockdown.probe(conn, outside)
    lockdown.arm(conn, tmp_path, None)
    assert lockdown.probe(conn, outside) is None


def test_health_reports_the_lock_armed(client):
    state = health(client)["external_access_lockdown"]
    assert (state["enabled"], state["armed"], state["error"]) == (True, True, None)


def test_the_launch_facts_agree_with_the_routes_that_hold_them(client):
    # The page decides its first screen from these; later it asks the routes themselves.
    def from_routes() -> dict:
        consent = client.get("/settings/telemetry").json()["data"]
        return {"terms": client.get("/legal/status").json()["data"],
                "first_run": client.get("/system/first-run").json()["data"]["first_run"],
                "usage_consent": {k: consent[k] for k in
                                  ("enabled", "consent_at", "consent_stale", "notice_version")}}

    before = health(client)["launch"]
    assert before == from_routes()
    version = before["terms"]["current_version"]
    for method, path, body in [("POST", "/legal/accept", {"version": version, "age_confirmed": True}),
                               ("POST", "/settings/telemetry", {"enabled": True}),
                               ("POST", "/system/first-run/complete", {})]:
        assert client.request(method, path, json=body).status_code == 200
        assert health(client)["launch"] == from_routes()
    after = health(client)["launch"]
    assert after["terms"]["accepted"] and not after["first_run"] and after["usage_consent"]["enabled"]


def test_settings_read_once_in_a_block_still_see_the_blocks_own_writes(store):
    # The liveness answer reads its settings in one statement: a change made behind
    # kv's back is not seen inside the block, one made through kv is, and after the
    # block every read is fresh again.
    kv.put(store, "probe.a", 1)
    with kv.read_once(store):
        assert kv.get(store, "probe.a") == 1
        store.cursor().execute("UPDATE settings SET value = '2' WHERE key = 'probe.a'")
        assert kv.get(store, "probe.a") == 1
        kv.put(store, "probe.b", 3)
        assert (kv.get(store, "probe.a"), kv.get(store, "probe.b")) == (2, 3)
        kv.delete(store, "probe.b")
        assert kv.get(store, "probe.b", "gone") == "gone"
    store.cursor().execute("UPDATE settings SET value = '4' WHERE key = 'probe.a'")
    assert kv.get(store, "probe.a") == 4
