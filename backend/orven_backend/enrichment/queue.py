"""The enrichment queue: background work per dataset, run when the user has left ORVEN
alone for a few seconds, or at once when asked. The power mode of Settings sets how
many items run at once and how nicely: "low" runs one at a time at a lowered priority,
"full" one per processor. Each item runs as a job of the one job system, so it reports
progress, can be cancelled, takes the dataset's write lock when its kind writes, and
leaves a job record behind."""

from __future__ import annotations

import contextlib
import contextvars
import logging
import os
import threading
import time
from collections import Counter
from datetime import datetime
from typing import Any, Callable, Iterator

from ..core import changes
from ..core.errors import Invalid
from ..jobs import CANCELLED, COMPLETE, PENDING, RUNNING, JobManager
from ..store import Store
from ..store import enrichment_queue as items_db
from ..store.health import data_health
from . import schedule
from .idle import Clock, UserActivity
from .leases import EditLeases
from .registry import QueueKind, get_kind, kinds_on_change

# The (dataset, kind) whose item runs in this thread: what it writes to its dataset
# queues the kinds that follow every change, but not that kind again.
_writer: contextvars.ContextVar[tuple[str, str] | None] = contextvars.ContextVar(
    "orven_enrichment_writer", default=None)

log = logging.getLogger("orven.enrichment")

IDLE_AFTER_S = 5.0
# How long the worker sleeps at most between two looks at its clock.
LOOK_EVERY_S = 1.0
# With nothing runnable, the queue is read again after this long even without news:
# a kind's blocking reason (an engine not yet ready) may have cleared by itself.
RECHECK_S = 30.0
# The most items one look starts; the power mode's limit is lower in practice.
LOOK_MANY = 64
# The reason a kind gives while the analysis-components pack is not installed.
PACK_REASON = "pack_not_ready"
# The nice value background work runs at in the low power mode.
LOW_POWER_NICE = 10
POWER_MODES = ("low", "full")


def power_plan(mode: str | None, cpus: int | None) -> tuple[int, int]:
    """How many items may run at once and the nice value their work runs at."""
    if mode == "full":
        return max(1, cpus or 1), 0
    return 1, LOW_POWER_NICE


def _no_model_wait() -> bool:
    return False


def _no_desktop_idle() -> float | None:
    return None


def _iso(value: Any) -> str | None:
    return value.isoformat() if value is not None else None



class EnrichmentQueue:
    def __init__(self, store: Store, jobs: JobManager, *, clock: Clock = time.monotonic,
                 idle_after_s: float = IDLE_AFTER_S, start: bool = True) -> None:
        self.store = store
        self.jobs = jobs
        self.activity = UserActivity(clock)
        # Datasets being edited on the Clean page: their items wait.
        self.leases = EditLeases(clock)
        self.idle_after_s = idle_after_s
        # Whether no chat model is held and none is downloading; the runtime that
        # knows the engine sets it.
        self.model_missing: Callable[[], bool] = _no_model_wait
        # Local wall-clock time, for the schedule windows of Settings.
        self.wall: Callable[[], datetime] = datetime.now
        # The desktop's idle time in seconds, None when unknown; the runtime sets it.
        self.desktop_idle: Callable[[], float | None] = _no_desktop_idle
        self._cond = threading.Condition()
        # The datasets that changed, each with the kinds its changes do not queue.
        self._changed: dict[str, frozenset[str]] = {}
        self._budget = 0
        self._stop = False
        # Whether the queue may hold something runnable: set by every change, request
        # and finished item; cleared when a look found nothing to run.
        self._look_again = True
        self._recheck_at = 0.0
        # Running items: id -> (dataset id, whether its kind writes, its watcher thread).
        self._running: dict[str, tuple[str, bool, threading.Thread]] = {}
        # Blocks holding the queue (see `held`): nothing starts while any runs.
        self._holds = 0
        # The power mode asked for by a process-now, in force until its items started.
        self._pass_mode: str | None = None
        self._abandon = threading.Event()
        self.recovered_at_start = items_db.recover(store)
        # Datasets removed while nobody listened leave nothing behind here.
        items_db.drop_missing_datasets(store)
        data_health.forget_missing_datasets(store)
        self._remove_listener = changes.on_dataset_changed(self._dataset_changed)
        self._thread: threading.Thread | None = None
        if start:
            self._thread = threading.Thread(target=self._loop, name="orven-enrichment",
                                            daemon=True)
            self._thread.start()

    # -- hearing about changes ---------------------------------------------------
    def _dataset_changed(self, dataset_id: str, _reason: str) -> None:
        # Called by whoever committed the change, right after the commit: the items are
        # queued at once, so a reader that follows sees them. A caller still inside a
        # transaction of its own cannot open a second one; then the worker queues them.
        # A kind's own write (the encoded copies of the category mappings) does not
        # queue that kind again: its run already saw the data it wrote from.
        writer = _writer.get()
        own = frozenset([writer[1]]) if writer is not None and writer[0] == dataset_id \
            else frozenset()
        with self._cond:
            self._changed[dataset_id] = self._changed.get(dataset_id, own) & own
            self._look_again = True
        with contextlib.suppress(Exception):
            self.absorb_changes()
        with self._cond:
            self._cond.notify_all()

    def absorb_changes(self) -> None:
        """Queues the kinds that follow every change for the datasets that changed,
        and removes what belonged to datasets that are gone."""
        with self._cond:
            changed, self._changed = self._changed, {}
        gone = False
        left = sorted(changed)
        try:
            while left:
                dataset = items_db.dataset_record(self.store, left[0])
                if dataset is None:
                    gone = True
                else:
                    items_db.add_many(self.store, left[0], dataset["project_id"],
                                      [k for k in kinds_on_change() if k not in changed[left[0]]])
                left.pop(0)
        except BaseException:
            # What could not be queued now is queued on the next look.
            with self._cond:
                for d in left:
                    self._changed[d] = self._changed.get(d, changed[d]) & changed[d]
            raise
        if gone:
            items_db.drop_missing_datasets(self.store)
            data_health.forget_missing_datasets(self.store)

    # -- requests from the page -------------------------------------------------
    def enqueue(self, dataset: dict[str, Any], job_types: list[str]) -> list[dict[str, Any]]:
        unknown = [t for t in job_types if get_kind(t) is None]
        if unknown:
            raise Invalid(f"Unknown background job type: {', '.join(unknown)}.",
                          code="unknown_job_type")
        ids = [items_db.add(self.store, dataset["id"], dataset["project_id"], t)
               for t in dict.fromkeys(job_types)]
        self._wake()
        return [self._entry(items_db.get(self.store, i)) for i in ids]

    def list_items(self, project_id: str | None = None) -> list[dict[str, Any]]:
        rows = items_db.items(self.store, project_id)
        model_missing: bool | None = None
        if any(r["status"] == "pending" and r["pending_reason"] == PACK_REASON for r in rows):
            model_missing = self.model_missing()
        return [self._entry(r, model_missing=bool(model_missing)) for r in rows]

    def progress(self, project_id: str | None = None) -> dict[str, Any]:
        rows = items_db.items(self.store, project_id)
        counts = Counter(r["status"] for r in rows)
        remaining_rows = [r for r in rows if r["status"] in ("pending", "running")]
        per_dataset: dict[str, dict[str, Any]] = {}
        for r in rows:
            d = per_dataset.setdefault(r["dataset_id"], {
                "dataset_id": r["dataset_id"], "dataset_name": r["dataset_name"],
                "total": 0, "done": 0, "remaining": 0})
            d["total"] += 1
            d["done"] += r["status"] == "complete"
            d["remaining"] += r["status"] in ("pending", "running")
        eta, coverage = self._eta(remaining_rows)
        return {"total": len(rows), "done": counts["complete"], "remaining": len(remaining_rows),
                "running": counts["running"], "pending": counts["pending"],
                "errored": counts["error"], "cancelled": counts["cancelled"],
                "datasets": [d for d in per_dataset.values() if d["remaining"]],
                "eta_seconds": eta, "eta_coverage": coverage}

    def _eta(self, remaining: list[dict[str, Any]]) -> tuple[float | None, float | None]:
        """Seconds left, from how long finished items of the same kinds took; the
        coverage is the share of the remaining items that such a measure exists for."""
        if not remaining:
            return None, None
        took = items_db.mean_durations(self.store)
        known = [r for r in remaining if r["job_type"] in took]
        if not known:
            return None, 0.0
        now = time.time()
        seconds = 0.0
        for r in known:
            left = took[r["job_type"]]
            if r["status"] == "running" and r["started_at"] is not None:
                left -= now - r["started_at"].timestamp()
            seconds += max(0.0, left)
        return round(seconds, 1), round(len(known) / len(remaining), 4)

    def process(self, max_jobs: int | None = None,
                power_mode: str | None = None) -> dict[str, Any]:
        """Runs pending items now, without waiting for the user to be idle (also with
        "only when idle" set); failed items are tried again. `processed` tells how many
        start (at most `max_jobs`; None runs every runnable item); the reasons tell why
        the others wait. A
        `power_mode` holds for the items of this pass instead of the saved one."""
        if power_mode is not None and power_mode not in POWER_MODES:
            raise Invalid(f"Unknown power mode: {power_mode}.", code="power_mode")
        self.absorb_changes()
        items_db.retry_failed(self.store)
        runnable, reasons = self._classify(items_db.pending(self.store), asked=True)
        processed = len(runnable) if max_jobs is None else min(max_jobs, len(runnable))
        if len(runnable) > processed:
            reasons["pass_limit"] = reasons.get("pass_limit", 0) + len(runnable) - processed
        with self._cond:
            self._budget = max(self._budget, processed)
            if power_mode is not None:
                self._pass_mode = power_mode if self._budget else None
            self._look_again = True
            self._cond.notify_all()
        return {"processed": processed, "pending_reasons": reasons}

    def cancel_pending(self) -> int:
        return items_db.cancel_pending(self.store)

    # -- the worker -------------------------------------------------------------
    def due(self) -> bool:
        """Whether the worker may start an item now."""
        with self._cond:
            if self._stop:
                return False
        # Work the user started (an import, an analysis) runs alone: background work
        # on a large table beside it would compete for the same memory and disk.
        # A process-now waits for it too, keeping its count.
        if self.jobs.active():
            return False
        with self._cond:
            if self._budget > 0:
                return True
        return self.activity.idle_for() >= self.idle_after_s

    def plan(self) -> tuple[int, int]:
        """How many items may run at once now, and at which nice value."""
        with self._cond:
            mode = self._pass_mode if self._budget > 0 else None
        if mode is None:
            mode = schedule.read(self.store).get("power_mode")
        return power_plan(mode, os.cpu_count())

    def running_count(self) -> int:
        with self._cond:
            return len(self._running)

    def step(self) -> dict[str, Any] | None:
        """Takes in the changes, then runs the next runnable item here when the queue is
        due and the power mode leaves room for one more. Returns the finished item's
        entry, or None when nothing ran."""
        taken = self._take(1)
        if not taken:
            return None
        item, nice = taken[0]
        self._run(item, nice)
        return self._entry(items_db.get(self.store, item["id"]))

    def _take(self, at_most: int) -> list[tuple[dict[str, Any], int]]:
        """Marks as running up to `at_most` runnable items, as many as the power mode
        leaves room for; each comes with the nice value its work runs at."""
        self.absorb_changes()
        if not self.due():
            return []
        limit, nice = self.plan()
        with self._cond:
            if self._holds:
                return []
            room = min(at_most, limit - len(self._running))
            if room <= 0:
                return []
            if not self._look_again and self.activity.clock() < self._recheck_at:
                return []
            self._look_again = False
        with self._cond:
            asked = self._budget > 0
        runnable, _ = self._classify(items_db.pending(self.store), asked=asked)
        taken: list[tuple[dict[str, Any], int]] = []
        for item in runnable:
            if len(taken) >= room:
                break
            kind = get_kind(item["job_type"])
            writes = bool(kind is not None and kind.writes)
            with self._cond:
                # A second writer of the same dataset would only wait in its line.
                if writes and any(d == item["dataset_id"] and w
                                  for d, w, _ in self._running.values()):
                    continue
            if not items_db.mark_running(self.store, item["id"]):
                continue
            with self._cond:
                self._running[item["id"]] = (item["dataset_id"], writes,
                                             threading.current_thread())
                self._budget = max(0, self._budget - 1)
                if self._budget == 0:
                    self._pass_mode = None
            taken.append((item, nice))
        if not taken:
            with self._cond:
                if not self._running:
                    self._budget = 0
                    self._pass_mode = None
                self._recheck_at = self.activity.clock() + RECHECK_S
        return taken

    def _classify(self, pending: list[dict[str, Any]], *,
                  asked: bool = False) -> tuple[list[dict[str, Any]], dict[str, int]]:
        """Splits pending items into those that can run and the reasons of the rest,
        noting each item's reason so the queue shows why it waits. Items the user
        `asked` to run now ("Process now") do not wait for the user to be idle: that
        setting is about work starting by itself; the schedule windows still hold."""
        runnable: list[dict[str, Any]] = []
        reasons: Counter[str] = Counter()
        held = schedule.hold_reason(schedule.read(self.store), self.wall(),
                                    self.user_idle_s()) if pending else None
        if asked and held == "not_idle":
            held = None
        for item in pending:
            reason = self._blocked(item) or held
            if reason != item["pending_reason"] and (reason is not None or
                                                     item["pending_reason"] != "stopped"):
                items_db.set_reason(self.store, item["id"], reason)
            if reason is None:
                runnable.append(item)
            else:
                reasons[reason] += 1
        return runnable, dict(reasons)

    def user_idle_s(self) -> float:
        """How long the user has left the computer alone: the desktop's idle time when
        the desktop reports it, else the time since the last page request."""
        desktop = self.desktop_idle()
        return self.activity.idle_for() if desktop is None else desktop

    def _blocked(self, item: dict[str, Any]) -> str | None:
        kind = get_kind(item["job_type"])
        if kind is None:
            # A kind this release does not know (queued by a newer one).
            return "other"
        if not item["dataset_enabled"]:
            return "dataset_disabled"
        if self.leases.holds(item["dataset_id"]):
            return "editing"
        if kind.blocked is not None:
            return kind.blocked(self.store, {"id": item["dataset_id"],
                                             "project_id": item["project_id"],
                                             "display_name": item["dataset_name"],
                                             "table_name": item["dataset_table"]})
        return None

    def _run(self, item: dict[str, Any], nice: int = 0) -> None:
        try:
            self._watch(item, nice)
        finally:
            with self._cond:
                self._running.pop(item["id"], None)
                self._look_again = True
                self._cond.notify_all()

    def _watch(self, item: dict[str, Any], nice: int) -> None:
        kind = get_kind(item["job_type"])
        assert kind is not None
        dataset_id = item["dataset_id"]
        try:
            job = self.jobs.start(kind.name, kind.label,
                                  lambda ctx: self._run_kind(kind, dataset_id, ctx),
                                  project_id=item["project_id"], dataset_id=dataset_id,
                                  writes=kind.writes, background=True, job_id=item["id"],
                                  nice=nice, imports=kind.imports)
        except RuntimeError:
            # The backend is closing: the item waits for the next start.
            items_db.requeue(self.store, item["id"], "stopped")
            return
        while not job.done.wait(0.05):
            if self._abandon.is_set():
                # Closing, and the item did not stop when asked: it runs again next time.
                break
            if self.jobs.active() and not job.cancel_requested.is_set():
                # The user started work (an import, an analysis): background work gives
                # way and runs again once the queue is due.
                self.jobs.cancel(item["id"])
        if job.status == COMPLETE:
            items_db.finish(self.store, item["id"], "complete")
        elif job.status in (CANCELLED, PENDING, RUNNING):
            items_db.requeue(self.store, item["id"], "stopped")
        else:
            items_db.finish(self.store, item["id"], "error",
                            job.error or job.message or "The job stopped without finishing.")

    def _run_kind(self, kind: QueueKind, dataset_id: str, ctx: Any) -> Any:
        mark = _writer.set((dataset_id, kind.name))
        try:
            return kind.run(self.store, dataset_id, ctx)
        finally:
            _writer.reset(mark)

    def _loop(self) -> None:
        while True:
            with self._cond:
                if self._stop:
                    return
            try:
                self._start_items()
            except Exception:
                log.exception("the enrichment queue failed to start an item")
            wait = LOOK_EVERY_S
            left = self.idle_after_s - self.activity.idle_for()
            if left > 0:
                wait = min(wait, left)
            with self._cond:
                if self._stop:
                    return
                if not self._look_again and self._budget == 0:
                    # Nothing to look at before the next recheck: the worker sleeps until
                    # then, not a second at a time (an idle backend should cost nothing).
                    wait = min(RECHECK_S, max(wait, self._recheck_at - self.activity.clock()))
                # News (a change, a request to process, an item's end) wakes the worker early.
                self._cond.wait(wait)

    def _start_items(self) -> None:
        """Starts as many runnable items as the power mode leaves room for, each
        watched by a thread of its own."""
        for item, nice in self._take(LOOK_MANY):
            watcher = threading.Thread(target=self._run_logged, args=(item, nice),
                                       name=f"orven-enrichment-{item['id'][:8]}", daemon=True)
            with self._cond:
                self._running[item["id"]] = (*self._running[item["id"]][:2], watcher)
            watcher.start()

    def _run_logged(self, item: dict[str, Any], nice: int) -> None:
        try:
            self._run(item, nice)
        except Exception:
            log.exception("the enrichment queue failed to run an item")

    def _wake(self) -> None:
        with self._cond:
            self._look_again = True
            self._cond.notify_all()

    @contextlib.contextmanager
    def held(self, wait_s: float = 10.0) -> Iterator[None]:
        """Starts nothing while the block runs, and first stops what is running (its
        statement cut short): the items stopped wait, as pending, for the queue's next
        turn. For work on the database file as a whole, which background work must not
        hold up. After `wait_s` the block runs whatever still runs."""
        with self._cond:
            self._holds += 1
        try:
            deadline = time.monotonic() + wait_s
            while time.monotonic() < deadline:
                with self._cond:
                    running = list(self._running)
                if not running:
                    break
                for item_id in running:
                    job = self.jobs.cancel(item_id)
                    if job is not None and job.thread is not None:
                        self.store.interrupt(job.thread)
                time.sleep(0.05)
            yield
        finally:
            with self._cond:
                self._holds -= 1
                self._look_again = True
                self._cond.notify_all()

    def stop(self) -> None:
        """Tells the worker to start nothing more and stops hearing about changes."""
        self._remove_listener()
        with self._cond:
            self._stop = True
            self._cond.notify_all()

    def close(self, timeout_s: float = 8.0) -> None:
        """Stops the worker; an item that is running is cancelled and waits, as
        pending, for the next start."""
        self.stop()
        if self._thread is not None:
            # Started nothing more from here on.
            self._thread.join(timeout_s)
        with self._cond:
            running = dict(self._running)
        deadline = time.monotonic() + timeout_s
        for item_id in running:
            self.jobs.cancel(item_id)
        for item_id in running:
            job = self.jobs.get(item_id)
            if job is not None:
                job.done.wait(max(0.0, deadline - time.monotonic()))
        self._abandon.set()
        for _, _, watcher in running.values():
            if watcher is not threading.current_thread():
                watcher.join(max(0.0, deadline - time.monotonic()))

    # -- what the page reads ----------------------------------------------------
    def _entry(self, r: dict[str, Any] | None, *, model_missing: bool = False) -> dict[str, Any]:
        if r is None:
            return {}
        kind = get_kind(r["job_type"])
        pack_blocked = r["status"] == "pending" and r["pending_reason"] == PACK_REASON
        entry = {
            "job_id": r["id"], "job_type": r["job_type"], "status": r["status"],
            "dataset_id": r["dataset_id"], "dataset_name": r["dataset_name"],
            "project_id": r["project_id"], "error": r["error"],
            "pending_reason": r["pending_reason"] if r["status"] == "pending" else None,
            "pack_blocked": pack_blocked,
            "model_wait_no_download": pack_blocked and kind is not None and kind.needs_model
            and model_missing,
            "cancel_requested": bool(r["cancel_requested"]),
            "created_at": _iso(r["created_at"]), "started_at": _iso(r["started_at"]),
            "completed_at": _iso(r["completed_at"]), "progress": 0.0, "message": "",
            "step": None,
        }
        if r["status"] == "running":
            job = self.jobs.get(r["id"])
            if job is not None:
                entry["progress"], entry["message"] = job.progress, job.message
                entry["step"] = job.step_dict()
        elif r["status"] == "complete":
            entry["progress"] = 100.0
        return entry
