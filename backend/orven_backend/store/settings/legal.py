"""Acceptance of the Terms of Use."""

from __future__ import annotations

from datetime import datetime, timezone
from typing import Any

from .. import Store
from . import kv

# The version of the Terms of Use this release ships. Raising it asks every user
# to accept again.
CURRENT_TERMS_VERSION = "2026-01"


def accepted(store: Store) -> bool:
    """Whether this release's Terms are accepted: one read, for the check before
    every piece of new work."""
    return kv.get(store, "legal.accepted_version") == CURRENT_TERMS_VERSION


def status(store: Store) -> dict[str, Any]:
    accepted_version = kv.get(store, "legal.accepted_version")
    accepted = accepted_version == CURRENT_TERMS_VERSION
    has_data = bool(store.scalar("SELECT count(*) FROM projects"))
    return {
        "accepted": accepted,
        "accepted_version": accepted_version,
        "current_version": CURRENT_TERMS_VERSION,
        "accepted_at": kv.get(store, "legal.accepted_at"),
        "needs_reacceptance": bool(accepted_version) and not accepted,
        # Someone who already keeps data here may look at it read-only before agreeing.
        "existing_install": not accepted and has_data,
    }


def accept(store: Store, version: str) -> dict[str, Any]:
    kv.put(store, "legal.accepted_version", version)
    kv.put(store, "legal.accepted_at", datetime.now(timezone.utc).isoformat())
    return status(store)
