"""The replies of the health routes."""

from __future__ import annotations

from typing import Literal

from .._models import ReplyDict
from .legal import LegalStatus


class HealthEngine(ReplyDict):
    """Whether the engine runs, can be started, can be installed, or cannot be installed
    here (with the reason)."""
    state: Literal["running", "not_running", "not_installed", "not_installable"]
    reason: str | None


class HealthWalStalled(ReplyDict):
    wal_bytes: int
    consecutive_failures: int


class HealthWalSetAside(ReplyDict):
    name: str
    size_bytes: int


class HealthExternalAccessLockdown(ReplyDict):
    enabled: bool
    armed: bool
    # Why the lockdown could not be armed or read; null when it could.
    error: str | None
    checked_at: str


class HealthWalCollision(ReplyDict):
    """Most recent checkpoints were refused: of the last `sampled`, `refused`."""
    refused: int
    sampled: int


class HealthSchema(ReplyDict):
    busy: bool
    missing_core_tables: list[str]


class HealthSupervisorReport(ReplyDict):
    """The engine supervisor's last word: another engine holds the port, the engine
    kept crashing, or it stopped and was restarted."""
    id: str
    action: Literal["foreign", "crash_loop", "restarted"]
    message: str
    first_observation: bool


class HealthGpuCorrection(ReplyDict):
    """The engine ran its models on the processor with an accelerator present: it was
    restarted onto the accelerator, it is not ours to restart, or restarting did not help."""
    action: Literal["corrected", "not_managed", "gave_up"]
    message: str | None


class HealthOllamaTuningEnvSettingsValue(ReplyDict):
    # Null where any value the user set is kept.
    expected: str | None
    # Null where the running engine does not set it.
    running: str | None


class HealthOllamaTuningEnv(ReplyDict):
    pid: int
    settings: dict[str, HealthOllamaTuningEnvSettingsValue]


class HealthSavePending(ReplyDict):
    # Null when no save has been confirmed since the start.
    last_confirmed_at: str | None


class HealthUsageConsent(ReplyDict):
    enabled: bool
    consent_at: str | None
    consent_stale: bool
    notice_version: str | None


class HealthLaunch(ReplyDict):
    """The answers of /legal/status, /system/first-run and /settings/telemetry that the
    page's first screen depends on."""

    terms: LegalStatus
    first_run: bool
    usage_consent: HealthUsageConsent


class Health(ReplyDict):
    status: Literal["ok"]
    version: str
    uptime_s: float
    pid: int
    ollama_running: bool
    engine: HealthEngine
    ollama_starting: bool
    ollama_has_required_model: bool
    ollama_model: str
    ollama_base_url: str
    inference_backend: Literal["ollama"]
    db_integrity: bool
    safe_mode: bool
    # The facts of the database are null in safe mode, where it is not open, and where
    # there is nothing to report.
    database_error: str | None
    wal_stalled: HealthWalStalled | None
    wal_set_aside: HealthWalSetAside | None
    migration_ok: bool
    migration_failed_step: str | None
    migration_error: str | None
    migration_ahead: bool
    external_access_lockdown: HealthExternalAccessLockdown | None
    wal_constant_collision: HealthWalCollision | None
    schema: HealthSchema
    ollama_supervisor: HealthSupervisorReport | None
    ollama_gpu_correction: HealthGpuCorrection | None
    ollama_tuning_env: HealthOllamaTuningEnv | None
    save_pending: HealthSavePending | None
    # what the first screen depends on; null when the database cannot be read
    launch: HealthLaunch | None
