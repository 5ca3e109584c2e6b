"""The one list of endpoint families."""

from fastapi import APIRouter

from . import (
    activity,
    agreements,
    chart_pieces,
    clean,
    clean_exports,
    charts,
    chat,
    codebook,
    column_facts,
    compare,
    data_arrow,
    data_health,
    dataset_files,
    datasets,
    deidentify,
    demo,
    design,
    drift,
    egress,
    encodings,
    enrichment,
    entries,
    factors,
    file_detail,
    files,
    filters,
    flags,
    forecast,
    hardware,
    health,
    hints,
    history,
    insights,
    janitor,
    jobs,
    legal,
    libpack,
    links,
    materials,
    nlp,
    notes,
    ollama,
    pii,
    profile,
    projects,
    question_blocks,
    schema,
    scope,
    search,
    settings,
    sheets,
    stats,
    system,
    taskbar,
    telemetry,
    text_themes,
    upload,
)

api_router = APIRouter()
for module in (health, system, legal, settings, projects, datasets, janitor, schema, encodings,
               stats, jobs, activity, telemetry, hints, hardware, ollama, taskbar, egress,
               enrichment, scope, filters, agreements, search, insights, libpack, chat,
               data_health, upload, files, drift, charts, flags, sheets, links,
               dataset_files, pii, deidentify, materials, file_detail, entries, data_arrow,
               history, design, notes, column_facts, codebook, question_blocks, demo,
               profile, nlp, forecast, text_themes, factors, compare, chart_pieces,
               clean, clean_exports):
    api_router.include_router(module.router)
    # A family's routes that create data or start work sit on a second router that
    # carries the Terms of Use check.
    work = getattr(module, "work", None)
    if work is not None:
        api_router.include_router(work)
