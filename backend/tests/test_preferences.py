"""Settings, usage events and consent, hints, and the small records the frame sends."""

from __future__ import annotations

import time

import pytest

from orven_backend.main import create_app
from orven_backend.store.settings import legal


def test_settings_survive_a_restart(settings, app, client):
    offline = client.get("/settings/offline").json()["data"]
    assert offline["enabled"] is False and isinstance(offline["not_covered"], list)
    assert client.post("/settings/offline", json={"enabled": True}).json()["success"] is True
    assert client.get("/settings/templates").json()["data"] == {"enabled": False}
    assert client.put("/settings/templates", json={"enabled": True}).json()["data"] == {
        "enabled": True}
    client.post("/system/first-run/complete")
    client.__exit__(None, None, None)

    again = create_app(settings)
    from fastapi.testclient import TestClient
    with TestClient(again, base_url="http://127.0.0.1:8000") as second:
        second.headers["X-ORVEN-Token"] = again.state.runtime.token
        assert second.get("/settings/offline").json()["data"]["enabled"] is True
        assert second.get("/settings/templates").json()["data"] == {"enabled": True}
        assert second.get("/system/first-run").json()["data"] == {"first_run": False}


@pytest.mark.parametrize("method", ["POST", "PUT"])
def test_the_templates_switch_saves_what_it_is_sent_and_refuses_the_rest(client, method):
    for value in (True, False):
        reply = client.request(method, "/settings/templates", json={"enabled": value})
        assert reply.json()["data"] == {"enabled": value}
        assert client.get("/settings/templates").json()["data"] == {"enabled": value}
    refused = client.request(method, "/settings/templates", json={"enabled": "maybe"})
    assert refused.status_code == 422
    assert client.get("/settings/templates").json()["data"] == {"enabled": False}


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
def test_settings_carry_the_model_and_hardware_tier(client):
    data = client.get("/settings").json()["data"]
    assert isinstance(data["model"], str) and data["model"]
    assert data["hardware"]["tier"] in ("nvidia", "amd", "cpu")


def test_usage_events_are_kept_only_with_consent(client, store):
    event = {"event_name": "screen_enter", "payload": {"screen": "files", "nav_method": "initial"}}
    told = client.get("/settings/telemetry").json()["data"]
    assert told == {"enabled": False, "consent_at": None, "consent_stale": False,
                    "notice_version": None, "install_id": told["install_id"],
                    "ingest_configured": False}
    assert len(told["install_id"]) == 32
    assert client.get("/settings/telemetry").json()["data"]["install_id"] == told["install_id"]
    assert client.post("/telemetry/event", json=event).json()["data"] == {"stored": False}
    assert store.scalar("SELECT count(*) FROM usage_events") == 0

    notice = f"{legal.CURRENT_TERMS_VERSION}+copy3"
    saved = client.post("/settings/telemetry", json={"enabled": True, "notice_version": notice})
    assert saved.json()["enabled"] is True and saved.json()["data"]["consent_at"]
    assert client.post("/telemetry/event", json=event).json()["data"] == {"stored": True}
    assert store.scalar("SELECT event_name FROM usage_events") == "screen_enter"

    client.post("/settings/telemetry", json={"enabled": False, "notice_version": notice})
    assert store.scalar("SELECT count(*) FROM usage_events") == 0


def test_consent_to_older_wording_is_asked_again_and_keeps_nothing(client, store):
    client.post("/settings/telemetry", json={"enabled": True, "notice_version": "2025-01+copy2"})
    data = client.get("/settings/telemetry").json()["data"]
    assert data["consent_stale"] is True and data["enabled"] is False
    event = {"event_name": "timing", "payload": {"span": "page_load.files"}}
    assert client.post("/telemetry/event", json=event).json()["data"] == {"stored": False}


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("name", ["", "Screen", "drop table", "x" * 65])
def test_usage_event_names_are_checked(client, name):
    assert client.post("/telemetry/event", json={"event_name": name}).status_code == 422


def test_feature_use_counts(client):
    for expected in (1, 2):
        reply = client.post("/telemetry/feature-use", json={"feature": "help.files"}).json()
        assert reply["data"] == {"feature": "help.files", "count": expected}


def test_hints_dismiss_and_reset(client):
    assert client.get("/hints/dismissed").json()["data"] == {"dismissed": []}
    reply = client.post("/hints/dismiss", json={"ids": ["files-intro", "chat-tip", "files-intro"]})
    assert sorted(reply.json()["data"]["dismissed"]) == ["chat-tip", "files-intro"]
    assert client.post("/hints/reset").json()["success"] is True
    assert client.get("/hints/dismissed").json()["data"] == {"dismissed": []}


def test_update_records(client, store):
    assert client.post("/egress/record", json={"destination": "updates.example.org",
                                               "outcome": "ok"}).json()["success"] is True
    assert store.rows("SELECT destination, outcome FROM egress_log") == [
        {"destination": "updates.example.org", "outcome": "ok"}]
    check = client.post("/settings/update-check", json={"outcome": "failed"}).json()["data"]
    assert check["outcome"] == "failed"
    notes = client.post("/settings/release-notes/installed",
                        json={"version": "0.2.15", "notes": ""}).json()["data"]
    assert notes["version"] == "0.2.15"


# Refused or only read: hands its application on to the next while it leaves it unchanged.
@pytest.mark.seeded(reused=True)
def test_hardware_profile(client):
    data = client.get("/hardware").json()["data"]
    assert data["num_threads"] >= 1 and data["ram_gb"] > 0
    assert data["tier"] in ("nvidia", "amd", "cpu") and isinstance(data["ollama_env"], dict)


def test_taskbar_follows_running_jobs(client, runtime):
    assert client.get("/taskbar/state").json()["data"]["state"] == "none"
    import threading
    release = threading.Event()

    def work(ctx):
        ctx.progress(40, "halfway")
        release.wait(5)

    job = runtime.jobs.start("import", "importing a file", work)
    try:
        deadline = time.monotonic() + 5
        while runtime.jobs.get(job.id).progress < 40 and time.monotonic() < deadline:
            time.sleep(0.01)
        assert client.get("/taskbar/state").json()["data"] == {"state": "normal",
                                                               "progress": 40.0, "jobs": 1}
    finally:
        release.set()


def test_concurrent_writes_all_land(client):
    from concurrent.futures import ThreadPoolExecutor

    def use(i):
        assert client.post("/telemetry/feature-use", json={"feature": "palette"}).status_code == 200
        assert client.post("/hints/dismiss", json={"ids": [f"hint-{i}"]}).status_code == 200

    with ThreadPoolExecutor(max_workers=8) as pool:
        list(pool.map(use, range(80)))
    assert client.post("/telemetry/feature-use", json={"feature": "palette"}).json()[
        "data"]["count"] == 81
    assert len(client.get("/hints/dismissed").json()["data"]["dismissed"]) == 80
