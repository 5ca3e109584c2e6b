"""The dataset's Overview board, rebuilt by the queue after every import and change."""

from __future__ import annotations

from typing import Any

from ..jobs import JobContext
from ..store import Store, overview_board
from .registry import register_kind

KIND = "dashboard_generation"


@register_kind(KIND, label="Building the Overview dashboard", on_change=True)
def dashboard_generation(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    ctx.progress(5, "Working out the Overview sections")
    board = overview_board.build(store, dataset_id, ctx.check)
    return {"dashboard_id": board["id"], "panels": len(board["panels"])}
