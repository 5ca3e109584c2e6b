"""/export of a chat conversation: an HTML page, a PDF report from the page's sections,
a PowerPoint deck, and an analysis session file. The PDF and the deck are written by a
job keyed by the request's `export_id`, so /export/cancel/{export_id} stops them and
no partial file is left."""

from __future__ import annotations

import uuid
from pathlib import Path
from typing import Any, Callable

from fastapi.responses import Response
from pydantic import AliasChoices, Field

from ..chat import exports as chat_exports
from ..core.errors import Conflict, Invalid, NotFound
from ..jobs import CANCELLED, COMPLETE, JobCancelled, JobContext
from ..reports.full_report import files, render
from ..reports.full_report.sections import Section, summary
from ..runtime.replies import Envelope, file_reply, ok
from ._datasets import named_dataset
from ._models import ApiModel, JsonValue
from ._routing import family_router
from .deps import JobsDep, ProjectScope, StoreDep, TermsAccepted
from .replies import export as reply

router = family_router(prefix="/export", tags=["chat"], dependencies=[TermsAccepted])

MAX_MESSAGES = 5_000


class ChatMessage(ApiModel):
    """One message of the conversation as the page holds it; the writer reads these
    fields and passes over the rest. The page names the table and the SQL in its own
    spelling, other callers in the backend's: both are read."""
    role: str | None = Field(default=None, max_length=40)
    content: str | None = None
    verified: bool | None = None
    # The answer's table: its columns, and rows as lists or as objects keyed by column.
    table_data: dict[str, JsonValue] | None = Field(
        default=None, validation_alias=AliasChoices("table_data", "tableData"))
    sql_used: str | None = Field(default=None,
                                 validation_alias=AliasChoices("sql_used", "sqlUsed"))


class HtmlBody(ApiModel):
    messages: list[ChatMessage] = Field(max_length=MAX_MESSAGES)
    dataset_name: str | None = Field(default=None, max_length=500)
    export_id: str | None = Field(default=None, max_length=64)


class DeckBody(ApiModel):
    chat_history: list[ChatMessage] = Field(max_length=MAX_MESSAGES)
    dataset_name: str | None = Field(default=None, max_length=500)
    export_id: str | None = Field(default=None, max_length=64)


class ReportSection(ApiModel):
    """One question and its answer, as the page lays out a conversation for the PDF."""
    title: str | None = None
    content: str | None = None


class PdfBody(ApiModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    sections: list[ReportSection] = Field(max_length=MAX_MESSAGES)
    include_stats: bool = False
    export_id: str | None = Field(default=None, max_length=64)


class SessionBody(ApiModel):
    dataset_name: str = Field(min_length=1, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=100)
    project_id: str | None = Field(default=None, max_length=100)
    # The session's turns as the page holds them, written to the session file as sent.
    turns: list[dict[str, JsonValue]] = Field(max_length=MAX_MESSAGES)


@router.post("/html", response_model=Envelope[reply.ExportHtml])
def export_html(body: HtmlBody):
    messages = [m.model_dump() for m in body.messages]
    return ok({"html": chat_exports.html(messages, body.dataset_name),
               "export_id": body.export_id})


def _written(store: StoreDep, jobs: JobsDep, export_id: str | None, fmt: str, name: str,
             title: str, sections: Callable[[], list[Section]]) -> str:
    job_id = f"report-{export_id or uuid.uuid4()}"
    if jobs.get(job_id) is not None:
        raise Conflict("An export with this id was already started.", code="export_exists")

    def work(ctx: JobContext) -> dict[str, Any]:
        made = sections()
        if ctx.cancelled:
            raise JobCancelled()
        scratch = files.scratch(store.data_dir, fmt)
        try:
            render.write(made, title, fmt, scratch)
            if ctx.cancelled:
                raise JobCancelled()
            return {"file_path": str(files.place(scratch, store.data_dir, name))}
        finally:
            scratch.unlink(missing_ok=True)

    job = jobs.start("chat_export", f"Exporting the chat as {fmt.upper()}", work, job_id=job_id)
    job.done.wait()
    if job.status == CANCELLED:
        raise Conflict("The export was cancelled.", code="export_cancelled")
    if job.status != COMPLETE:
        raise Invalid(f"The export could not be written: {job.error}", code="export_failed")
    return str(job.result["file_path"])


@router.post("/pptx", response_model=Envelope[reply.ExportPptx])
def export_pptx(body: DeckBody, store: StoreDep, jobs: JobsDep):
    name = files.base_name(None, f"{body.dataset_name or 'chat'}_chat", "pptx")
    path = _written(store, jobs, body.export_id, "pptx", name,
                    f"Chat about {body.dataset_name or 'your data'}",
                    lambda: chat_exports.deck_sections(
                        [m.model_dump() for m in body.chat_history]))
    return ok({"file_path": path, "export_id": body.export_id})


@router.post("/pdf", responses=file_reply("application/pdf"))
def export_pdf(body: PdfBody, store: StoreDep, jobs: JobsDep, scope: ProjectScope):

    dataset = None
    if body.include_stats and body.dataset_name:
        try:
            dataset = named_dataset(store, name=body.dataset_name, dataset_id=None,
                                    project_id=None, scope=scope)
        except NotFound:
            dataset = None

    def sections() -> list[Section]:
        made = chat_exports.pdf_sections([s.model_dump() for s in body.sections])
        # The dataset's own summary, computed in DuckDB, follows the conversation.
        return made + [summary(store, dataset)] if dataset is not None else made

    name = files.base_name(None, f"{body.dataset_name or 'chat'}_report", "pdf")
    path = Path(_written(store, jobs, body.export_id, "pdf", name,
                         f"Chat report: {body.dataset_name or 'your data'}", sections))
    # The page saves the body itself; no copy stays behind.
    content = path.read_bytes()
    path.unlink(missing_ok=True)
    return Response(content, media_type="application/pdf",
                    headers={"Content-Disposition": f"attachment; filename=\"{path.name}\"",
                             "X-ORVEN-PDF-Fallback": "0"})


@router.post("/analysis-session", response_model=Envelope[reply.ExportSession])
def export_session(body: SessionBody, store: StoreDep, scope: ProjectScope):
    dataset_id = body.dataset_id
    if dataset_id is None:
        try:
            dataset_id = named_dataset(store, name=body.dataset_name, dataset_id=None,
                                       project_id=body.project_id, scope=scope)["id"]
        except NotFound:
            dataset_id = None
    return ok(chat_exports.analysis_session(body.dataset_name, dataset_id, body.turns))
