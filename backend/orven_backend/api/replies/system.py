"""The replies of the system routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import ReplyDict
from .jobs import JobStatus


class Token(ReplyDict):
    token: str


class ShellPid(ReplyDict):
    committed: bool
    pid: int


class WorkUnderWay(ReplyDict):
    """Running work of one label and how many of it run."""
    label: str
    count: int


class InFlightWork(ReplyDict):
    in_flight: bool
    summary: list[WorkUnderWay]


class Shutdown(ReplyDict):
    accepted: bool
    stopping_work: list[WorkUnderWay]


class Checkpoint(ReplyDict):
    checkpointed: bool


class UpdatePreflightBackup(ReplyDict):
    name: str
    size_bytes: int
    created_at: str


class UpdatePreflight(ReplyDict):
    safe: bool
    # Why the update must not go ahead; null when it may.
    reason: str | None
    # The backup taken first; absent when none could be taken.
    backup: NotRequired[UpdatePreflightBackup]


class FirstRun(ReplyDict):
    first_run: bool


class ClientEvent(ReplyDict):
    recorded: bool


class RecoveryStatusLockHolder(ReplyDict):
    program: str
    pid: int


class RecoveryStatusNewestBackup(ReplyDict):
    name: str
    created_at: str
    size_bytes: int


class RecoveryStatus(ReplyDict):
    safe_mode: bool
    # Why the data is not in use, and what was found; null while it is in use.
    safe_mode_reason: str | None
    detail: str | None
    # The program that holds the database file, when another does.
    lock_holder: RecoveryStatusLockHolder | None
    kept_copies: list[str]
    keychain: str
    # Null without any snapshot to restore.
    newest_backup: RecoveryStatusNewestBackup | None


class RecoveryRecheckIntegrity(ReplyDict):
    ok: bool
    # Why the data is not in use, and the error that says so; null when it is.
    reason: str | None
    error: str | None


class RecoveryRecheck(ReplyDict):
    resumed: bool
    # Why the data is still not in use (already_resumed when it was in use already);
    # null once it is in use again.
    reason: str | None
    safe_mode: bool
    integrity: RecoveryRecheckIntegrity


class RecoveryRestored(ReplyDict):
    """The snapshot was put in place; `recovered` says whether the data opened from it,
    and `kept` names the copies of the files it replaced."""
    applied: Literal[True]
    recovered: bool
    resumed: bool
    restart_required: bool
    kept: list[str]
    integrity: RecoveryRecheckIntegrity


class RecoveryNotRestored(ReplyDict):
    """Nothing was changed, for the reason given."""
    applied: Literal[False]
    restart_required: bool
    reason: str


class ExportProject(ReplyDict):
    job_id: str
    status: JobStatus


class ProjectExportResult(ReplyDict):
    """What a finished project export made: the project file and how much it holds."""
    path: str
    size_bytes: int
    datasets: int
    format_version: int


class CapabilitiesValue(ReplyDict):
    present: bool
    installed_version: str | None
    required_version: str
    reason: str
    missing_members: list[str]
    simulated: bool


class ExtensionsDegradedItem(ReplyDict):
    name: str
    capability: str
    kind: str
    message: str
    error: str


class Extensions(ReplyDict):
    # The names of the extensions that loaded.
    loaded: list[str]
    degraded: list[ExtensionsDegradedItem]


RecoveryRestoreData = RecoveryRestored | RecoveryNotRestored


CapabilitiesData = dict[str, bool | CapabilitiesValue]
