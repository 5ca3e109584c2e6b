"""The replies of the ollama routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import ReplyDict


class OllamaStop(ReplyDict):
    stopped: bool


class SetupStatusRoleErrors(ReplyDict):
    # Why the embedding model could not be pulled; the setup still ends ready.
    embedding: NotRequired[str]


class SetupStatus(ReplyDict):
    """Where the engine's setup stands: starting it, answering its status and
    cancelling it all answer this."""
    stage: Literal["idle", "ollama", "model", "ready", "error"]
    percent: float
    error: str | None
    detail: str | None
    current_model: str | None
    current_model_display_name: str | None
    model_role: Literal["chat", "embedding"] | None
    chat_model_ready: bool
    embed_error: str | None
    role_errors: SetupStatusRoleErrors
    cancelled: bool
    retryable: bool
    engine_starting: bool


class PullStatus(ReplyDict):
    """A model's download: starting one and asking after it answer this; idle for a
    model with no download to report."""
    model: str
    status: Literal["idle", "pulling", "done", "error", "cancelled"]
    progress: float
    completed: int
    total: int
    message: str
    done: bool
    error: str | None


class ModelsInstalledItemLicence(ReplyDict):
    name: str
    notice: str
    url: str
    non_commercial: bool


class ModelsInstalledItem(ReplyDict):
    name: str
    display_name: str
    # Size, family, tier and licence are null for a model the engine holds that is
    # not one of the offered ones and does not say.
    size: int | None
    size_gb: float | None
    digest: str | None
    family: str | None
    tier: int | None
    is_embedding: bool
    is_recommended: bool
    licence: ModelsInstalledItemLicence | None


class ModelsAvailableItem(ReplyDict):
    id: str
    display_name: str
    size_gb: float
    family: str


class Models(ReplyDict):
    reachable: bool
    installed: list[ModelsInstalledItem]
    recommended: str
    available: list[ModelsAvailableItem]


class OllamaStart(ReplyDict):
    outcome: Literal["started", "already_running", "setup_running"]
    started: bool


class Restart(ReplyDict):
    outcome: Literal["started", "already_running", "setup_running", "left_running"]
    restarted: bool


class DeleteModel(ReplyDict):
    deleted: str


class FreeSpace(ReplyDict):
    freed_bytes: int
    deleted: int
    # Why nothing was deleted: not the private engine's folder, a download under way,
    # no model's list of layers found, or one that could not be read (named in `manifest`).
    skipped: Literal["not_private", "busy", "no_manifests", "manifest_unreadable"] | None
    manifest: NotRequired[str]


class StopReply(ReplyDict):
    success: Literal[True]
    data: OllamaStop
    notice: NotRequired[str]


class StartReply(ReplyDict):
    success: Literal[True]
    data: OllamaStart
    notice: NotRequired[str]


class RestartReply(ReplyDict):
    success: Literal[True]
    data: Restart
    notice: NotRequired[str]
