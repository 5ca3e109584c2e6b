"""The liveness answer and the facts the page's status displays read.

Kept free of the web framework: the same answer is given by the `/health` route and,
while the application is still being built at start, by `StartingApp`.
"""

from __future__ import annotations

import contextlib
import ipaddress
import time
from typing import TYPE_CHECKING, Any

import duckdb

from .. import __version__
from ..core.envelope import failure_body, success_body
from ..engine.chat_model import active_model, best_model
from ..engine.port import base_url, engine_address
from ..engine.tuning import cached_mismatch
from ..store import DatabaseUnavailable, events
from ..store.settings import first_run, kv, legal

if TYPE_CHECKING:
    from ..store import Store
    from .boot import Runtime

SHUTTING_DOWN_TEXT = "ORVEN's engine is shutting down."


def health_reply(rt: Runtime) -> tuple[int, dict[str, Any]]:
    """The status and the envelope of the liveness answer."""
    if rt.shutdown.committed:
        # A backend on its way out must not be mistaken for a healthy one.
        return 503, failure_body(SHUTTING_DOWN_TEXT, "shutting_down")
    store = rt.store
    # The answer reads six settings; the settings table is read once for them.
    with kv.read_once(store) if store is not None else contextlib.nullcontext():
        return 200, success_body(health_facts(rt))


def health_facts(rt: Runtime) -> dict[str, Any]:
    engine_running = rt.engine.running()
    store = rt.store
    try:
        if store is None:
            # Safe mode: the data could not be opened; the settings live there too.
            raise DatabaseUnavailable("safe mode")
        model = active_model(store)
    except DatabaseUnavailable:
        # The liveness answer never waits on a database that cannot answer.
        model = best_model()
    failure = store.migration_failures[0] if store is not None and store.migration_failures else None
    missing: list[str] = []
    if store is not None and store.fault is None:
        try:
            missing = store.missing_core_tables()
        except (duckdb.Error, DatabaseUnavailable):
            missing = []
    return {
        "status": "ok",
        "version": __version__,
        "uptime_s": round(rt.uptime_s(), 1),
        "pid": rt.pid,
        "ollama_running": engine_running,
        "engine": engine_fact(rt, engine_running),
        "ollama_starting": False,
        "ollama_has_required_model": rt.engine.has_model(model) if engine_running else True,
        "ollama_model": model,
        "ollama_base_url": base_url(rt.settings.data_dir),
        "inference_backend": "ollama",
        "db_integrity": rt.recovery_reason() is None,
        "safe_mode": rt.safe_mode is not None,
        # Set while the database cannot take writes (a full disk) or any request.
        "database_error": store.fault if store is not None else None,
        "wal_stalled": store.checkpoints.stalled(store.wal_bytes()) if store is not None else None,
        "wal_set_aside": rt.wal_set_aside,
        "migration_ok": not failure,
        "migration_failed_step": failure["step"] if failure else None,
        "migration_error": failure["error"] if failure else None,
        "migration_ahead": store.migration_ahead if store is not None else False,
        "external_access_lockdown": store.lockdown_state() if store is not None else None,
        "wal_constant_collision": store.checkpoints.collision() if store is not None else None,
        "schema": {"busy": False, "missing_core_tables": missing},
        "ollama_supervisor": rt.installs.supervisor.report,
        "ollama_gpu_correction": rt.installs.supervisor.gpu_correction,
        "ollama_tuning_env": _tuning(rt) if engine_running else None,
        "save_pending": store.checkpoints.save_pending(store.wal_bytes())
        if store is not None else None,
        "launch": launch_facts(store),
    }


def launch_facts(store: Store | None) -> dict[str, Any] | None:
    """What the page's first screen depends on: the Terms, the first-run set-up and the
    usage-data question. They come with the liveness answer, which is given before the
    application is built, so the page can open its frame without waiting for the three
    routes that hold them; None when the data cannot be read."""
    if store is None or store.fault is not None:
        return None
    try:
        return {"terms": legal.status(store), "first_run": first_run.pending(store),
                "usage_consent": events.consent(store)}
    except (duckdb.Error, DatabaseUnavailable):
        return None


def engine_fact(rt: Runtime, running: bool) -> dict[str, Any]:
    """Running, startable, installable or not installable here: see `availability`."""
    offline = False
    store = rt.store
    if store is not None and store.fault is None:
        try:
            offline = kv.get(store, "settings.offline", False) is True
        except (duckdb.Error, DatabaseUnavailable):
            offline = False
    return rt.installs.engine.availability(running, offline)


def _tuning(rt: Runtime) -> dict[str, Any] | None:
    """The local engine's settings that differ from ORVEN's; an engine on another
    computer is not ORVEN's to tune."""
    _scheme, host, port = engine_address(rt.settings.data_dir)
    try:
        local = host == "localhost" or ipaddress.ip_address(host).is_loopback
    except ValueError:
        local = False
    return cached_mismatch(port, time.monotonic()) if local else None
