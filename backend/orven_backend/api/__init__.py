"""The one list of endpoint families."""

from fastapi import APIRouter

from . import (
    activity,
    agreements,
    charts,
    chat,
    codebook,
    column_facts,
    data_health,
    dataset_files,
    datasets,
    deidentify,
    drift,
    egress,
    encodings,
    enrichment,
    files,
    filters,
    flags,
    hardware,
    health,
    hints,
    insights,
    janitor,
    jobs,
    legal,
    libpack,
    links,
    materials,
    ollama,
    pii,
    projects,
    question_blocks,
    schema,
    scope,
    search,
    settings,
    sheet_reads,
    sheets,
    stats,
    system,
    taskbar,
    telemetry,
    upload,
)

api_router = APIRouter()
for module in (health, system, legal, settings, projects, datasets, janitor, schema, encodings,
               stats, jobs, activity, telemetry, hints, hardware, ollama, taskbar, egress,
               enrichment, scope, filters, agreements, search, insights, libpack, chat,
               data_health, upload, files, drift, charts, flags, sheets, links,
               dataset_files, pii, deidentify, materials,
               column_facts, codebook, question_blocks, sheet_reads):
    api_router.include_router(module.router)
    # A family's routes that create data or start work sit on a second router that
    # carries the Terms of Use check.
    work = getattr(module, "work", None)
    if work is not None:
        api_router.include_router(work)
