"""Background work obeys the schedule and idle rule saved in Settings: decisions with a
fixed wall clock and a fake idle clock, the queue holding its items back with the
reason, and the settings checked on the way in."""

from __future__ import annotations

from datetime import datetime

import pandas as pd
import pytest

from orven_backend.enrichment import EnrichmentQueue, schedule
from orven_backend.jobs import JobManager
from orven_backend.store import Store, datasets, kv, projects

HEALTH = "data_health_precompute"
NIGHT = [{"id": "a", "start": "01:00", "end": "05:30"}, {"id": "b", "start": "22:00", "end": "23:59"}]


def at(hhmm: str) -> datetime:
    h, m = map(int, hhmm.split(":"))
    return datetime(2026, 3, 2, h, m)


@pytest.mark.parametrize("windows, idle_only, minutes, now, idle_s, reason", [
    ([], False, 5, "12:00", 0, None),
    (NIGHT, False, 5, "12:00", 9999, "outside_window"),
    (NIGHT, False, 5, "01:00", 0, None),          # a window's start is inside it
    (NIGHT, False, 5, "05:30", 0, "outside_window"),  # its end is not
    (NIGHT, False, 5, "22:15", 0, None),
    ([], True, 5, "12:00", 299, "not_idle"),
    ([], True, 5, "12:00", 300, None),
    (NIGHT, True, 5, "03:00", 10, "not_idle"),
    (NIGHT, True, 5, "12:00", 10, "outside_window"),
])
def test_hold_reason(windows, idle_only, minutes, now, idle_s, reason):
    settings = {"idle_only": idle_only, "idle_minutes": minutes, "schedule_windows": windows}
    assert schedule.hold_reason(settings, at(now), idle_s) == reason


class FakeClock:
    def __init__(self) -> None:
        self.now = 1000.0

    def __call__(self) -> float:
        return self.now


def test_the_queue_waits_for_a_window_and_says_so(tmp_path):
    store = Store(tmp_path / "queue.duckdb")
    jobs = JobManager(store)
    clock = FakeClock()
    queue = EnrichmentQueue(store, jobs, clock=clock, idle_after_s=5.0, start=False)
    try:
        project = projects.create(store, "Clinic survey", None)
        dataset = datasets.import_frame(store, project["id"], "survey",
                                        pd.DataFrame({"a": [1, 2, 2]}))
        kv.put(store, schedule.SETTINGS_KEY, {"idle_only": False, "idle_minutes": 5,
                                              "power_mode": "low", "schedule_windows": NIGHT})
        queue.wall = lambda: at("12:00")
        queue.enqueue(dataset, [HEALTH])
        clock.now += 60
        assert queue.step() is None
        reply = queue.process()
        assert reply["processed"] == 0 and reply["pending_reasons"].get("outside_window", 0) >= 1
        assert {e["pending_reason"] for e in queue.list_items() if e["status"] == "pending"} == {
            "outside_window"}
        queue.wall = lambda: at("02:00")
        assert queue.process()["processed"] >= 1
    finally:
        queue.close()
        jobs.shutdown()
        store.close()


GOOD = {"idle_only": True, "idle_minutes": 10, "power_mode": "full",
        "schedule_windows": [{"id": "w1", "start": "08:00", "end": "09:30"}]}


@pytest.mark.parametrize("change", [
    {"idle_minutes": 0}, {"idle_minutes": 61}, {"idle_minutes": 2.5}, {"power_mode": "max"},
    {"schedule_windows": [{"id": "w1", "start": "09:30", "end": "08:00"}]},
    {"schedule_windows": [{"id": "w1", "start": "08:00", "end": "08:00"}]},
    {"schedule_windows": [{"id": "w1", "start": "8:00", "end": "09:00"}]},
    {"schedule_windows": [{"id": "w1", "start": "24:00", "end": "24:30"}]},
    {"schedule_windows": [{"id": "w", "start": "01:00", "end": "02:00"},
                          {"id": "w", "start": "03:00", "end": "04:00"}]},
])
def test_enrichment_settings_refuse_bad_values_and_keep_the_old(client, change):
    assert client.post("/settings/enrichment", json=GOOD).json()["data"] == GOOD
    reply = client.post("/settings/enrichment", json={**GOOD, **change})
    assert reply.status_code == 422 and reply.json()["error"]
    assert client.get("/settings/enrichment").json()["data"] == GOOD


def test_one_changed_field_keeps_the_others(client):
    client.post("/settings/enrichment", json=GOOD)
    reply = client.post("/settings/enrichment", json={"power_mode": "low"})
    assert reply.json()["data"] == {**GOOD, "power_mode": "low"}
    assert client.get("/settings/enrichment").json()["data"] == {**GOOD, "power_mode": "low"}
