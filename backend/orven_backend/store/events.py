"""Small local records: usage events (only with consent), feature use, outgoing
connections the app made, and the page's own diagnostics."""

from __future__ import annotations

import json
import uuid
from datetime import datetime, timezone
from typing import Any

from . import Store
from .settings import kv, legal

# The wording of the consent question the user answered. An answer given to older
# wording no longer counts: the user is asked again and nothing is kept meanwhile.
CONSENT_WORDING = "copy3"


def current_notice_version() -> str:
    return f"{legal.CURRENT_TERMS_VERSION}+{CONSENT_WORDING}"


def consent(store: Store) -> dict[str, Any]:
    stored = kv.get(store, "telemetry.consent") or {}
    consent_at = stored.get("consent_at")
    stale = consent_at is not None and stored.get("notice_version") != current_notice_version()
    return {
        "enabled": bool(stored.get("enabled")) and not stale,
        "consent_at": consent_at,
        "consent_stale": stale,
        "notice_version": stored.get("notice_version"),
    }


def usage_enabled(store: Store) -> bool:
    return consent(store)["enabled"]


def record_usage(store: Store, name: str, payload: Any, project_id: str | None) -> bool:
    """Keeps a usage event on this computer. Without the user's consent nothing is kept."""
    if not usage_enabled(store):
        return False
    with store.transaction() as cur:
        cur.execute("INSERT INTO usage_events VALUES (?, ?, ?, ?, ?)",
                    [uuid.uuid4().hex, name, json.dumps(payload), project_id,
                     datetime.now(timezone.utc)])
    return True


def set_usage_enabled(store: Store, enabled: bool, notice_version: str | None = None) -> None:
    kv.put(store, "telemetry.consent", {
        "enabled": enabled,
        "notice_version": notice_version or current_notice_version(),
        "consent_at": datetime.now(timezone.utc).isoformat(),
    })
    if not enabled:
        # Withdrawing consent also drops what was kept under it.
        with store.transaction() as cur:
            cur.execute("DELETE FROM usage_events")


def record_feature_use(store: Store, feature: str) -> int:
    now = datetime.now(timezone.utc)
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO feature_use VALUES (?, 1, ?, ?) ON CONFLICT (feature) DO UPDATE "
            "SET use_count = feature_use.use_count + 1, last_used_at = excluded.last_used_at",
            [feature, now, now])
    return int(store.scalar("SELECT use_count FROM feature_use WHERE feature = ?", [feature]))


def record_egress(store: Store, destination: str, outcome: str | None,
                  label: str | None = None) -> None:
    with store.transaction() as cur:
        cur.execute("INSERT INTO egress_log (id, destination, outcome, created_at, "
                    "destination_label) VALUES (?, ?, ?, ?, ?)",
                    [uuid.uuid4().hex, destination, outcome, datetime.now(timezone.utc), label])


def record_client_event(store: Store, event: dict[str, Any]) -> None:
    with store.transaction() as cur:
        cur.execute("INSERT INTO client_events VALUES (?, ?, ?, ?, ?, ?, ?)",
                    [uuid.uuid4().hex, event["code"], event.get("reason"), event.get("count"),
                     event.get("ms_late"), event.get("timeout_ms"), datetime.now(timezone.utc)])


def egress_log(store: Store, limit: int) -> list[dict[str, Any]]:
    """The newest outbound connections first."""
    return store.rows("SELECT destination, destination_label, outcome, created_at, "
                      "created_at AS ts FROM egress_log "
                      "ORDER BY created_at DESC LIMIT ?", [limit])


def usage_events(store: Store, limit: int) -> list[dict[str, Any]]:
    # No telemetry server is configured, so every event kept here is still queued.
    return store.rows("SELECT event_name, payload, created_at, created_at AS ts, "
                      "'queued' AS telemetry_state FROM usage_events "
                      "ORDER BY created_at DESC LIMIT ?", [limit])


def delete_usage(store: Store) -> int:
    """Removes every usage event and feature count kept on this computer."""
    with store.transaction() as cur:
        removed = cur.execute("SELECT count(*) FROM usage_events").fetchall()[0][0]
        cur.execute("DELETE FROM usage_events")
        cur.execute("DELETE FROM feature_use")
    return int(removed)


RETENTION_DEFAULT_DAYS = 90
RETENTION_RANGE = (7, 365)


def install_id(store: Store) -> str:
    """A random id for this install, made once; it names no person or machine."""
    found = kv.get(store, "telemetry.install_id")
    if isinstance(found, str) and found:
        return found
    made = uuid.uuid4().hex
    kv.put(store, "telemetry.install_id", made)
    return made


def retention_days(store: Store) -> int:
    found = kv.get(store, "telemetry.retention_days")
    low, high = RETENTION_RANGE
    return found if isinstance(found, int) and low <= found <= high else RETENTION_DEFAULT_DAYS


def prune_performance_logs(store: Store, days: int) -> int:
    """Removes usage events, client timing reports and chat answer timings older than
    `days` days; answers how many entries went."""
    # The cutoff is written into the statement (an int, so nothing else can be): this
    # runs at every start, and binding parameters here makes the driver load pandas.
    older = f"now() - INTERVAL {int(days)} DAY"
    pruned = 0
    with store.transaction() as cur:
        for table, column in (("usage_events", "created_at"), ("client_events", "created_at"),
                              ("answer_timings", "started_at")):
            # A DELETE answers how many rows it removed.
            pruned += cur.execute(f"DELETE FROM {table} WHERE {column} < {older}").fetchall()[0][0]
    return int(pruned)
