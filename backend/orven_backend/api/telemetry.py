"""/telemetry: usage events, kept on this computer and only with the user's consent."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter
from pydantic import BaseModel, Field

from ..deps import ProjectScope, StoreDep
from ..errors import ok
from ..store import events

router = APIRouter(prefix="/telemetry", tags=["telemetry"])


class UsageEvent(BaseModel):
    event_name: str = Field(pattern=r"^[a-z][a-z0-9_]{0,63}$")
    payload: dict[str, Any] = Field(default_factory=dict)


@router.post("/event")
def event(body: UsageEvent, store: StoreDep, scope: ProjectScope):
    stored = events.record_usage(store, body.event_name, body.payload, scope)
    return ok({"stored": stored})


class FeatureUse(BaseModel):
    feature: str = Field(min_length=1, max_length=100)


@router.post("/feature-use")
def feature_use(body: FeatureUse, store: StoreDep):
    return ok({"feature": body.feature, "count": events.record_feature_use(store, body.feature)})
