"""The replies of the upload routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from ...dtypes import Kind
from .._models import CellValue, JsonValue, ReplyDict
from .janitor import ColumnRole
from .jobs import JobStatus
from .projects import DatasetValidation


class CancelUpload(ReplyDict):
    job_id: str
    status: JobStatus
    cancel_requested: bool


class Discard(ReplyDict):
    discarded: bool


class FileSheetsSheet(ReplyDict):
    """One importable part of a file: a worksheet, a database table, an archive entry."""
    name: str
    index: int
    # data can be imported; the others say why not, or that there is nothing to import.
    status: Literal["data", "header_only", "empty", "unsupported", "nested_archive", "system"]
    likely_data: bool
    hidden: bool
    kind: Literal["table", "system", "json_list", "archive_entry"]
    # Null where the file does not say without reading the part through.
    row_count: int | None
    row_count_exact: bool
    col_count: int | None
    # A database's table or view.
    object: NotRequired[Literal["table", "view"]]
    # An archive entry's size in bytes, and why it cannot be read.
    size: NotRequired[int]
    reason: NotRequired[str]


class FileSheets(ReplyDict):
    multi_sheet: bool
    sheets: list[FileSheetsSheet]


class PreviewColumn(ReplyDict):
    name: str
    dtype: str
    kind: Kind


class TypeOverrideWarning(ReplyDict):
    column: str
    # refused: values of another kind keep the column text; unchecked: no values to
    # check the chosen type against; read_as: how dates were read.
    level: Literal["refused", "unchecked", "read_as"]
    chosen: bool
    ambiguous: bool
    message: str


class QuestionRowExample(ReplyDict):
    name: str
    text: str


class QuestionRowProposal(ReplyDict):
    confirmed: bool
    examples: list[QuestionRowExample]


class PreviewNotice(ReplyDict):
    kind: Literal["encoding_notice", "undecodable_bytes", "missing_codes_notice", "type_refused"]
    message: str
    # encoding_notice: the encoding the text was read as.
    encoding: NotRequired[str]
    # undecodable_bytes: the characters replaced; type_refused: the values not numbers.
    count: NotRequired[int]
    # type_refused: the column kept as text.
    column: NotRequired[str]
    # missing_codes_notice: the cells set to missing, by column.
    counts: NotRequired[dict[str, int]]


class Preview(ReplyDict):
    """The first rows of a file (or one sheet of it) as an import with these settings
    would read them, and what the reader found on the way."""
    columns: list[PreviewColumn]
    sample_rows: list[dict[str, CellValue]]
    sample_row_count: int
    # Null where the file does not say how many rows it holds.
    row_count: int | None
    row_count_exact: bool
    col_count: int
    detected_header_rows: int
    header_rows_applicable: bool
    # Null for a file that is not text, or text without delimiters.
    encoding_detected: str | None
    detected_delimiter: str | None
    delimiter_editable: bool
    fixed_width_suspected: bool
    sentence_headers_detected: bool
    type_override_warnings: list[TypeOverrideWarning]
    # A row under the headers that holds each column's question; null without one.
    question_row_proposal: QuestionRowProposal | None
    null_word_columns: list[str]
    skipped_sheets: list[str]
    # Null for a file of one table.
    imported_sheet: str | None
    suggested_classifications: dict[str, ColumnRole]
    notices: list[PreviewNotice]
    # The header rows as read, one list of cells per row, when there are several.
    raw_headers: NotRequired[list[list[str]]]
    # A statistics file's column labels.
    labels: NotRequired[dict[str, str]]
    # The file read inside an archive.
    entry: NotRequired[str]
    # Present when the file is read turned round, its columns as rows.
    orientation: NotRequired[Literal["col-major"]]
    # Fixed-width text: the kind of layout it was cut by (a setup file's language, or widths).
    setup_kind: NotRequired[Literal["spss", "sas", "stata", "r", "widths"]]


class Upload(ReplyDict):
    job_id: str
    status: JobStatus
    dataset_name: str


class ConfirmReplace(ReplyDict):
    job_id: str
    status: JobStatus


class SetSummary(ReplyDict):
    dataset_id: str
    summary: str


class CheckSimilarSimilarItemScaleWarning(ReplyDict):
    column: str
    message: str


class CheckSimilarSimilarItem(ReplyDict):
    dataset_id: str
    display_name: str
    similarity: float
    row_count: int
    # Unknown (null) for a file too large to count before it is read.
    incoming_rows: int | None
    # Null where the rows were not compared (`duplicate_check` says why).
    duplicate_rows: int | None
    full_row_compare: bool
    shared_columns: list[str]
    looks_like_reupload: bool
    different_group: bool
    fuzzy_matches: list[list[str]]
    incoming_labels: dict[str, str]
    existing_labels: dict[str, str]
    only_in_new: list[str]
    only_in_existing: list[str]
    scale_warnings: list[CheckSimilarSimilarItemScaleWarning]
    duplicate_check: NotRequired[Literal["mapping_conflict", "skipped_too_large"]]


class CheckSimilarSameNameColumnDiff(ReplyDict):
    added: list[str]
    removed: list[str]


class CheckSimilarSameName(ReplyDict):
    replaceable: bool
    dataset_id: str
    display_name: str
    file_id: str
    matched_by: str
    row_count: int
    # Null where the file was not read whole to compare it.
    rows_after_cleaning: int | None
    preview_row_count: int | None
    column_diff: CheckSimilarSameNameColumnDiff
    refits_models: bool


class CheckSimilarPreview(ReplyDict):
    row_count: int | None
    row_count_exact: bool


class CheckSimilar(ReplyDict):
    similar: list[CheckSimilarSimilarItem]
    # The data set of the same name, which the file could replace; null when none.
    same_name: CheckSimilarSameName | None
    preview: CheckSimilarPreview
    job_id: str


class UploadReply(ReplyDict):
    success: Literal[True]
    data: Upload
    job_id: str


class UploadFixedWidthReply(ReplyDict):
    success: Literal[True]
    data: Upload
    job_id: str


class ConfirmReplaceReply(ReplyDict):
    success: Literal[True]
    data: ConfirmReplace
    job_id: str


class AppendReply(ReplyDict):
    success: Literal[True]
    data: ConfirmReplace
    job_id: str


class ImportSummary(ReplyDict):
    # An import caps no outliers: there is never a reason it skipped them.
    cap_outliers_skipped: None


class UploadedDataset(ReplyDict):
    """What a finished import made: the new dataset and the notes about its reading."""
    dataset_id: str
    dataset_name: str
    display_name: str
    file_id: str
    # The sheet the upload named; null when it named none.
    sheet: str | None
    row_count: int
    col_count: int
    indexing: bool
    encoding_notice: str | None
    missing_codes_notice: str | None
    summary: ImportSummary
    validation: DatasetValidation
    history_mode: str
    # Sent back as the upload gave them (not by a fixed-width upload).
    sibling_of_dataset_id: NotRequired[str | None]
    link_discovery_off: NotRequired[bool]
    sibling_similarity: NotRequired[float]


class CastAlert(ReplyDict):
    """Values of an appended column that did not fit the dataset's column's type."""
    check: Literal["cast_failed"]
    column: str
    severity: Literal["warning"]
    message: str


class AppendResult(ReplyDict):
    """What a finished append added to the dataset, and the columns it left alone."""
    dataset_id: str
    display_name: str
    dataset_name: str
    rows_appended: int
    rows_before: int
    new_total_rows: int
    missing_codes_notice: str | None
    # The dataset's columns the file had no values for, left empty in the new rows.
    left_blank_columns: list[str]
    # The file's columns the dataset has no column for, not added.
    skipped_columns: list[str]
    # Per column, the values that did not fit its type and were left empty.
    cast_failures: dict[str, int]
    alerts: list[CastAlert]
    # An append refits no prediction model: this stays empty.
    champion_refits: list[JsonValue]
