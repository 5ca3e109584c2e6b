"""The Deep Analysis defaults of Settings: saved, checked, and acted on by searches."""

from __future__ import annotations

import os
import threading
from pathlib import Path

import pytest
from kit import shipped
from test_predict_deep import backend, first_start, settled

from orven_backend.predict import deep_idle, deep_settings
from orven_backend.store.models import automl


def test_defaults_tiers_and_a_chosen_tier(client):
    data = client.get("/settings/deep-analysis").json()["data"]
    assert data["default_tier"] == "quick" and data["config"]["families"] == ["xgboost"]
    assert data["background_priority"] == "normal" and data["idle_resume_enabled"] is False
    assert set(data["tiers"]) == {"quick", "standard", "exhaustive"}
    assert data["unavailable_reasons"] == {"catboost": "CatBoost is not shipped with ORVEN."}

    saved = client.post("/settings/deep-analysis", json={"default_tier": "standard"}).json()["data"]
    assert saved["config"]["n_folds"] == 10 and saved["config"]["seeds"] == [42, 1, 2]
    custom = {"default_tier": "custom", "n_folds": 4, "max_trials": 10_000, "families": ["linear"],
              "seeds": [7, 8], "autofe": True}
    saved = client.post("/settings/deep-analysis", json=custom).json()["data"]
    assert saved["default_tier"] == "custom"
    assert {k: saved["config"][k] for k in deep_settings.SEARCH_KEYS} == \
        {"n_folds": 4, "max_trials": 10_000, "families": ["linear"], "seeds": [7, 8], "autofe": True}
    assert client.post("/settings/deep-analysis",
                       json={"background_priority": "low"}).json()["data"]["config"]["n_folds"] == 4


# A refusal leaves the application as it found it, for the next to take.
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("body", [
    {"n_folds": 1}, {"n_folds": 21}, {"n_folds": "5"}, {"n_folds": 2.5}, {"max_trials": 0},
    {"max_trials": 10_001}, {"families": ["bogus"]}, {"families": []}, {"seeds": ["a"]},
    {"seeds": []}, {"autofe": "yes"}, {"default_tier": "huge"}, {"background_priority": "high"},
    {"idle_resume_enabled": 1}, {"n_folds": 5, "something": 1}, {"default_tier": None},
])
def test_bad_settings_are_refused_and_change_nothing(client, body):
    before = client.get("/settings/deep-analysis").json()["data"]
    reply = client.post("/settings/deep-analysis", json=body)
    assert reply.status_code == 422, reply.text
    assert client.get("/settings/deep-analysis").json()["data"] == before


def test_a_search_started_without_settings_takes_the_saved_default(settings):
    dataset, _ = first_start(settings, shipped.arrow("diabetes"), "diabetes")
    with backend(settings) as (c, _store):
        c.post("/settings/deep-analysis", json={"default_tier": "custom", "n_folds": 3,
                                                "max_trials": 2, "families": ["linear"]})
        reply = c.post("/automl/deep", json={"dataset_id": dataset["id"], "target_column": "target",
                                             "feature_columns": ["age", "bmi", "bp"], "config": {}})
        run = settled(c, reply.json()["data"]["run_id"])
        assert run["config"]["n_folds"] == 3 and run["config"]["families"] == ["linear"]
        assert run["config"]["max_trials"] == 2


@pytest.mark.parametrize("priority,nice", [("low", 10), ("normal", 0)])
def test_search_threads_run_at_the_chosen_priority(store, priority, nice):
    deep_settings.save(store, {"background_priority": priority})
    seen: list[int] = []

    def search() -> None:
        deep_settings.lower_this_thread(store)
        seen.append(os.getpriority(os.PRIO_PROCESS, threading.get_native_id()))

    t = threading.Thread(target=search)
    t.start()
    t.join()
    assert seen == [os.getpriority(os.PRIO_PROCESS, 0) + nice]


@pytest.mark.parametrize("supplies,expected", [
    ({}, False),
    ({"AC": ("Mains", "Unknown"), "BAT0": ("Battery", "Charging")}, False),
    ({"BAT0": ("Battery", "Discharging")}, True),
    ({"BAT0": ("Battery", "Full"), "BAT1": ("Battery", "Discharging")}, True),
])
def test_on_battery_reads_the_power_supply_class(tmp_path: Path, supplies, expected):
    for name, (kind, status) in supplies.items():
        (tmp_path / name).mkdir()
        (tmp_path / name / "type").write_text(kind + "\n")
        (tmp_path / name / "status").write_text(status + "\n")
    assert deep_idle.on_battery(tmp_path) is expected


class FakeRunner:
    def __init__(self) -> None:
        self.live: set[str] = set()
        self.stopped: list[str] = []

    def alive(self, run_id: str) -> bool:
        return run_id in self.live

    def start(self, _store, _data_dir, run_id: str) -> bool:
        self.live.add(run_id)
        return True

    def stop(self, run_id: str) -> bool:
        self.stopped.append(run_id)
        self.live.discard(run_id)
        return True


def test_paused_search_resumes_while_idle_and_pauses_when_the_user_returns(store, tmp_path):
    run = automl.create_run(store, dataset_id="d1", project_id=None, target_column="y",
                            feature_columns=["x"], config={}, stages=[], data_version=1)
    automl.update_run(store, run["id"], status="paused")
    runner, idle, battery = FakeRunner(), [0.0], [False]
    ticker = deep_idle.IdleResume(lambda: store, lambda: runner, lambda: idle[0], tmp_path,
                                  battery=lambda: battery[0])

    idle[0] = 3600.0
    ticker.tick()
    assert not runner.live, "resumed although the setting is off"

    deep_settings.save(store, {"idle_resume_enabled": True})
    idle[0] = 60.0
    ticker.tick()
    assert not runner.live, "resumed before the idle minutes passed"

    idle[0], battery[0] = 3600.0, True
    ticker.tick()
    assert not runner.live, "resumed on battery"

    battery[0] = False
    ticker.tick()
    assert runner.live == {run["id"]}
    assert automl.get_run(store, run["id"])["status"] == "running"

    idle[0] = 2.0
    ticker.tick()
    assert runner.stopped == [run["id"]] and not runner.live
