"""Background work obeys the schedule and idle rule saved in Settings: decisions with a
fixed wall clock and a fake idle clock, the queue holding its items back with the
reason, and the settings checked on the way in."""

from __future__ import annotations

import shutil
import subprocess
import threading
from datetime import datetime

import pandas as pd
import pytest

from orven_backend.enrichment import EnrichmentQueue, desktop_idle, schedule
from orven_backend.jobs import JobManager
from orven_backend.store import datasets, projects
from orven_backend.store.settings import kv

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


def test_the_queue_waits_for_a_window_and_says_so(tmp_path, template_database):
    store = template_database.store(tmp_path / "queue.duckdb")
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
        # Kinds that wait for the model engine (not running here) say so instead.
        assert {e["pending_reason"] for e in queue.list_items() if e["status"] == "pending"
                and e["job_type"] == HEALTH} == {"outside_window"}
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


# The login manager's idle properties: microseconds of the monotonic clock.
@pytest.mark.parametrize("props, now, idle", [
    ({"IdleHint": True, "IdleSinceHintMonotonic": 400_000_000}, 1000.0, 600.0),
    ({"IdleHint": False, "IdleSinceHintMonotonic": 400_000_000}, 1000.0, 0.0),
    ({"IdleHint": True, "IdleSinceHintMonotonic": 0}, 1000.0, None),   # never reported
    ({"IdleHint": True, "IdleSinceHintMonotonic": 2_000_000_000}, 1000.0, 0.0),
    ({}, 1000.0, None),
    ({"IdleHint": 1, "IdleSinceHintMonotonic": 400_000_000}, 1000.0, None),
])
def test_desktop_idle_seconds(props, now, idle):
    assert desktop_idle.idle_seconds(props, now) == idle


def test_desktop_idle_reads_again_when_stale_and_leaves_a_failing_bus_alone():
    clock = FakeClock()
    answers: list = [{"IdleHint": True, "IdleSinceHintMonotonic": 900_000_000},
                     OSError("no system bus"),
                     {"IdleHint": False, "IdleSinceHintMonotonic": 990_000_000}]
    reads = []

    def read():
        reads.append(clock.now)
        answer = answers.pop(0)
        if isinstance(answer, Exception):
            raise answer
        return answer

    idle = desktop_idle.DesktopIdle(read, clock)
    assert idle() == 100.0
    clock.now += 2
    assert idle() == 102.0 and len(reads) == 1      # still fresh: the bus is not asked
    clock.now += desktop_idle.FRESH_S
    assert idle() is None and len(reads) == 2
    clock.now += desktop_idle.FRESH_S
    assert idle() is None and len(reads) == 2       # a failed bus is not asked every time
    clock.now += desktop_idle.RETRY_AFTER_S
    assert idle() == 0.0 and len(reads) == 3


def test_only_when_idle_is_on_by_default_and_process_now_does_not_wait_for_it(
        tmp_path, template_database):
    store = template_database.store(tmp_path / "queue.duckdb")
    jobs = JobManager(store)
    clock = FakeClock()
    queue = EnrichmentQueue(store, jobs, clock=clock, idle_after_s=5.0, start=False)
    try:
        assert schedule.read(store)["idle_only"] is True
        project = projects.create(store, "Clinic survey", None)
        dataset = datasets.import_frame(store, project["id"], "survey",
                                        pd.DataFrame({"a": [1, 2, 2]}))
        queue.enqueue(dataset, [HEALTH])
        clock.now += 60
        queue.desktop_idle = lambda: 60.0
        # A minute away is not the five minutes background work waits for by itself...
        assert queue.step() is None
        # ...but the user asking for it now is not a reason to wait.
        assert queue.process()["processed"] >= 1
        assert queue.step() is not None
    finally:
        queue.close()
        jobs.shutdown()
        store.close()


def test_only_when_idle_follows_the_desktop_and_falls_back_to_page_requests(
        tmp_path, template_database):
    store = template_database.store(tmp_path / "queue.duckdb")
    jobs = JobManager(store)
    clock = FakeClock()
    queue = EnrichmentQueue(store, jobs, clock=clock, idle_after_s=5.0, start=False)
    try:
        project = projects.create(store, "Clinic survey", None)
        dataset = datasets.import_frame(store, project["id"], "survey",
                                        pd.DataFrame({"a": [1, 2, 2]}))
        kv.put(store, schedule.SETTINGS_KEY, {"idle_only": True, "idle_minutes": 5,
                                              "power_mode": "low", "schedule_windows": []})
        queue.enqueue(dataset, [HEALTH])
        # No page request for ten minutes, but the user types in another program.
        clock.now += 600
        queue.desktop_idle = lambda: 30.0
        assert queue.step() is None
        assert {e["pending_reason"] for e in queue.list_items()
                if e["status"] == "pending" and e["job_type"] == HEALTH} == {"not_idle"}
        # Away from the keyboard long enough (the queue looks again within its recheck time).
        queue.desktop_idle = lambda: 301.0
        clock.now += 31
        assert queue.step() is not None
        # A desktop that reports nothing: the page requests decide.
        queue.desktop_idle = lambda: None
        assert queue.user_idle_s() == queue.activity.idle_for() >= 600
    finally:
        queue.close()
        jobs.shutdown()
        store.close()


@pytest.fixture
def private_system_bus(tmp_path, monkeypatch):
    """A bus of our own standing in for the system bus."""
    daemon = shutil.which("dbus-daemon")
    if daemon is None:
        pytest.skip("dbus-daemon is not installed")
    config = tmp_path / "bus.conf"
    config.write_text(
        "<!DOCTYPE busconfig PUBLIC '-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN'"
        " 'http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd'>"
        f"<busconfig><type>session</type><listen>unix:path={tmp_path}/bus</listen>"
        "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
        "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>")
    proc = subprocess.Popen([daemon, f"--config-file={config}", "--nofork", "--print-address"],
                            stdout=subprocess.PIPE, text=True)
    assert proc.stdout is not None
    address = proc.stdout.readline().strip()
    monkeypatch.setenv("DBUS_SYSTEM_BUS_ADDRESS", address)
    yield address
    proc.terminate()
    proc.wait(timeout=10)


def test_the_login_managers_idle_hint_is_read_over_the_bus(private_system_bus):
    from jeepney import DBusErrorResponse, MessageType, new_error, new_method_return
    from jeepney.bus_messages import message_bus
    from jeepney.io.blocking import open_dbus_connection

    props = {"IdleHint": ("b", True), "IdleSinceHintMonotonic": ("t", 123_000_000)}
    served = threading.Event()
    with open_dbus_connection(bus=private_system_bus) as service:
        service.send_and_get_reply(message_bus.RequestName("org.freedesktop.login1"))

        def serve():
            while not served.is_set():
                try:
                    msg = service.receive(timeout=0.2)
                except TimeoutError:
                    continue
                if msg.header.message_type != MessageType.method_call:
                    continue
                interface, name = msg.body
                if interface == "org.freedesktop.login1.Manager" and name in props:
                    service.send(new_method_return(msg, "v", (props[name],)))
                else:
                    service.send(new_error(msg, "org.freedesktop.DBus.Error.UnknownProperty"))

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        try:
            assert desktop_idle.read_login_manager() == {"IdleHint": True,
                                                         "IdleSinceHintMonotonic": 123_000_000}
            assert desktop_idle.DesktopIdle(clock=lambda: 200.0)() == 77.0
            # A login manager without the monotonic hint: unknown, not a wrong number.
            del props["IdleSinceHintMonotonic"]
            with pytest.raises(DBusErrorResponse):
                desktop_idle.read_login_manager()
            assert desktop_idle.DesktopIdle()() is None
        finally:
            served.set()
            thread.join(timeout=5)
