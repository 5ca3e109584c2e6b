"""What a finished job's `result` holds, per kind of job, where a page reads it.

`GET /jobs/{job_id}` answers every kind of job, so its `result` is declared there as any
JSON value; the kinds named here declare their result apart. The API description lists
them as schemas of their own (the page's client types a result by them), and the tests'
reply check holds every complete job of these kinds to its declaration. A job that stops
to ask the user something (paused, or a schema change) holds what it asks about as its
result, declared in `HALTED` for the kinds that stop.
"""

from __future__ import annotations

from typing import Any

from .automl import MultiResult, QuickRunResult
from .clean_exports import QuickCleanResult
from .data_care import BackupExportResult, BackupStageResult, ImportResult
from .file_detail import SheetColumnsDiffer, SheetImportResult
from .files import RefreshResult, SchemaChange
from .forecast import ForecastResult
from .projects import ProjectDuplicateResult
from .signal import SignalDiscoveryResult
from .sync import MergeResult, SyncExportResult
from .system import ProjectExportResult
from .templates import QuestionSetRunResult
from .upload import AppendResult, UploadedDataset

RESULTS: dict[str, Any] = {
    "append": AppendResult,
    "automl": QuickRunResult,
    "automl_multi": MultiResult,
    "backup_export": BackupExportResult,
    "backup_import": BackupStageResult,
    "forecast": ForecastResult,
    "project_duplicate": ProjectDuplicateResult,
    "project_import": ImportResult,
    "project_export": ProjectExportResult,
    "quick_clean": QuickCleanResult,
    "sync_import": MergeResult,
    "sync_export": SyncExportResult,
    "question_set": QuestionSetRunResult,
    "refresh": RefreshResult,
    "sheet_import": SheetImportResult,
    "signal_discovery": SignalDiscoveryResult,
    "upload": UploadedDataset,
}

# What a halted job of these kinds asks about: a refresh whose file's columns changed,
# a worksheet read again whose columns came out different.
HALTED: dict[str, Any] = {
    "refresh": SchemaChange,
    "sheet_import": SheetColumnsDiffer,
}
