"""What a finished job's `result` holds, per kind of job, where a page reads it.

`GET /jobs/{job_id}` answers every kind of job, so its `result` is declared there as any
JSON value; the kinds named here declare their result apart. The API description lists
them as schemas of their own (the page's client types a result by them), and the tests'
reply check holds every complete job of these kinds to its declaration.
"""

from __future__ import annotations

from typing import Any

from .automl import MultiResult, QuickRunResult
from .data_care import BackupExportResult, BackupStageResult, ImportResult
from .forecast import ForecastResult
from .projects import ProjectDuplicateResult
from .sync import MergeResult, SyncExportResult
from .system import ProjectExportResult
from .templates import QuestionSetRunResult

RESULTS: dict[str, Any] = {
    "automl": QuickRunResult,
    "automl_multi": MultiResult,
    "backup_export": BackupExportResult,
    "backup_import": BackupStageResult,
    "forecast": ForecastResult,
    "project_duplicate": ProjectDuplicateResult,
    "project_import": ImportResult,
    "project_export": ProjectExportResult,
    "sync_import": MergeResult,
    "sync_export": SyncExportResult,
    "question_set": QuestionSetRunResult,
}
