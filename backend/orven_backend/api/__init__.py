"""The one list of endpoint families."""

from fastapi import APIRouter

from . import (activity, datasets, egress, encodings, hardware, health, hints, janitor,
               jobs, legal, ollama, projects, schema, scope, settings, stats, system,
               taskbar, telemetry)

api_router = APIRouter()
for module in (health, system, legal, settings, projects, datasets, janitor, schema, encodings,
               stats, jobs, activity, telemetry, hints, hardware, ollama, taskbar, egress,
               scope):
    api_router.include_router(module.router)
