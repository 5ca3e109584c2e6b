"""The replies of the deidentify routes."""

from __future__ import annotations

from .._models import ReplyDict


class PreviewManifestDisclosure(ReplyDict):
    headline: str
    what_this_is: str
    what_orven_cannot_know: str


class PreviewManifestScan(ReplyDict):
    scanned: bool
    # where no rows could be sampled
    warning: str | None


class PreviewManifestSummary(ReplyDict):
    columns_total: int
    columns_dropped: int
    columns_generalised: int
    columns_surrogate: int
    columns_unchanged: int
    columns_retained_not_deidentified: int


class PreviewManifestSafeHarborChecklistItem(ReplyDict):
    number: int
    label: str
    coverage: str
    how: str
    columns: list[str]


class PreviewManifestColumn(ReplyDict):
    column_name: str
    # Null for a column the copy leaves out.
    csv_header: str | None
    free_text: bool
    note: str
    scan_result: str
    safe_harbor_identifiers: list[int]
    action: str
    method: str


class PreviewManifest(ReplyDict):
    disclosure: PreviewManifestDisclosure
    scan: PreviewManifestScan
    summary: PreviewManifestSummary
    safe_harbor_checklist: list[PreviewManifestSafeHarborChecklistItem]
    birth_year_cutoff: int
    columns: list[PreviewManifestColumn]


class DeidentifyPreview(ReplyDict):
    manifest: PreviewManifest


class DeidentifyExport(ReplyDict):
    csv_path: str
    manifest_html_path: str
    manifest: PreviewManifest
