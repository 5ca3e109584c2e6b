"""/settings: preferences kept in the database."""

from __future__ import annotations

from datetime import datetime, timezone

from fastapi import APIRouter
from pydantic import BaseModel, Field

from .. import hardware, model_catalogue, model_choice
from ..chat_model import active_model
from ..deps import RuntimeDep, StoreDep
from ..engine import EngineFailed, EngineUnavailable
from ..errors import Invalid, ok
from ..store import embed_limits, events, kv

router = APIRouter(prefix="/settings", tags=["settings"])


def _tier_and_ram() -> tuple[str, float]:
    profile = hardware.profile()
    return profile["tier"], profile["ram_gb"]


@router.get("")
def get_settings(store: StoreDep):
    tier, _ram = _tier_and_ram()
    return ok({
        "model": active_model(store),
        "temperature": kv.get(store, "settings.temperature", 0.7),
        "token_budget": kv.get(store, "settings.token_budget", 1200 if tier == "cpu" else 2000),
        "hardware": {"tier": tier},
        "offline_mode": kv.get(store, "settings.offline", False),
    })


class Enabled(BaseModel):
    enabled: bool


@router.get("/offline")
def get_offline(store: StoreDep):
    return ok({"enabled": kv.get(store, "settings.offline", False) is True})


@router.post("/offline")
def set_offline(body: Enabled, store: StoreDep):
    kv.put(store, "settings.offline", body.enabled)
    return ok({"enabled": body.enabled})


@router.get("/templates")
def get_templates(store: StoreDep):
    """The question-sets feature stays off until the user switches it on."""
    return ok({"enabled": kv.get(store, "settings.templates", False) is True})


# The page saves through the shared settings request, which posts; PUT names the same
# change for other callers.
@router.api_route("/templates", methods=["POST", "PUT"])
def set_templates(body: Enabled, store: StoreDep):
    kv.put(store, "settings.templates", body.enabled)
    return ok({"enabled": body.enabled})


@router.get("/telemetry")
def get_telemetry(store: StoreDep):
    current = events.consent(store)
    return ok(current, enabled=current["enabled"])


class Consent(BaseModel):
    enabled: bool
    notice_version: str | None = Field(default=None, max_length=100)


@router.post("/telemetry")
def set_telemetry(body: Consent, store: StoreDep):
    events.set_usage_enabled(store, body.enabled, body.notice_version)
    current = events.consent(store)
    return ok(current, enabled=current["enabled"])


class Outcome(BaseModel):
    outcome: str = Field(min_length=1, max_length=32)


@router.post("/update-check")
def update_check(body: Outcome, store: StoreDep):
    record = {"checked_at": datetime.now(timezone.utc).isoformat(), "outcome": body.outcome}
    kv.put(store, "updates.last_check", record)
    return ok(record)


class ReleaseNotes(BaseModel):
    version: str = Field(min_length=1, max_length=64)
    notes: str = Field(default="", max_length=100_000)


@router.post("/release-notes/installed")
def release_notes_installed(body: ReleaseNotes, store: StoreDep):
    record = {"version": body.version, "notes": body.notes,
              "installed_at": datetime.now(timezone.utc).isoformat()}
    kv.put(store, "updates.release_notes", record)
    return ok(record)


class ModelChoice(BaseModel):
    model: str = Field(min_length=1, max_length=200, pattern=r"^[A-Za-z0-9][A-Za-z0-9._:/-]*$")
    source: str = Field(default="user_switch", pattern="^(auto_recommended|user_switch)$")


@router.post("/model")
def set_model(body: ModelChoice, store: StoreDep, rt: RuntimeDep):
    """The chat model: one of the catalogue's, or one the engine already holds."""
    entry = model_catalogue.get(body.model)
    if entry is None or entry.embedding:
        try:
            held = {m.get("name") for m in rt.engine.client.tags(timeout_s=2.0)}
        except (EngineUnavailable, EngineFailed):
            held = set()
        if entry is not None or body.model not in held:
            raise Invalid(f"{body.model} is not a chat model ORVEN offers or one this computer "
                          "already has.", code="unknown_model")
    _tier, ram = _tier_and_ram()
    roles = model_choice.roles(body.model, ram)
    kv.put(store, "settings.model", body.model)
    kv.put(store, "settings.model_source", body.source)
    kv.put(store, "settings.model_roles", roles)
    return ok({"model": body.model, "source": body.source, "roles": roles})


HISTORY_MODES = ("edit_in_place", "keep_as_imported")


@router.get("/dataset-history-mode")
def dataset_history_mode(store: StoreDep):
    """How later cleaning keeps versions of a new dataset, unless the wizard says."""
    mode = kv.get(store, "settings.dataset_history_mode", "edit_in_place")
    return ok({"mode": mode if mode in HISTORY_MODES else "edit_in_place"})


DEFAULT_EMBED_ROW_LIMIT = embed_limits.DEFAULT


@router.get("/embed-row-limit")
def embed_row_limit(store: StoreDep):
    """How many rows of a dataset are prepared for Chat search: the user's setting, else
    the default."""
    chosen = kv.get(store, "settings.embed_row_limit", None)
    effective = chosen if isinstance(chosen, int) and chosen > 0 else DEFAULT_EMBED_ROW_LIMIT
    return ok({"effective": effective, "setting": chosen, "default": DEFAULT_EMBED_ROW_LIMIT},
              effective=effective)
