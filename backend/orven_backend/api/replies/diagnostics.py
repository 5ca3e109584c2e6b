"""The replies of the diagnostics routes."""

from __future__ import annotations

from typing import Literal

from .._models import ReplyDict
from .enrichment import ItemStatus


class BundleManifestApp(ReplyDict):
    version: str
    channel: str


class BundleManifestHardware(ReplyDict):
    tier: Literal["nvidia", "amd", "cpu"]
    ram_gb: float
    # The accelerator's memory is not read on this system: always null.
    vram_gb: None
    threads: int
    gpu_acceleration: bool


class BundleManifestOllama(ReplyDict):
    reachable: bool
    model: str
    model_present: bool


class BundleManifestDatabase(ReplyDict):
    integrity_ok: bool
    # The kind of error a block's read failed with; null when every table read through.
    failure: str | None
    size_mb: float


class BundleManifestLastSession(ReplyDict):
    """What the previous session's marker file says of its end; each is null where the
    marker does not say (no marker, or a session that did not end cleanly)."""
    clean: bool | None
    intentional: bool | None
    exited_at: str | None
    exit_code: int | None
    last_screen: str | None


class BundleQueueCount(ReplyDict):
    type: str
    status: ItemStatus
    count: int


class BundleManifest(ReplyDict):
    created_at: str
    app: BundleManifestApp
    hardware: BundleManifestHardware
    ollama: BundleManifestOllama
    database: BundleManifestDatabase
    enrichment_queue: list[BundleQueueCount]
    last_session: BundleManifestLastSession
    includes_log: bool


class Bundle(ReplyDict):
    manifest: BundleManifest
    path: str


class DiagnosticsLog(ReplyDict):
    lines: list[str]
    total: int
    complete: bool


class GetLogLevel(ReplyDict):
    debug: bool
