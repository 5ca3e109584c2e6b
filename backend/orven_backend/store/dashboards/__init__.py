"""Dashboard boards of a project and their panel lists. Every change bumps the board's
version; a save of the panel list names the version it started from and is refused
when another window changed the board meanwhile."""

from __future__ import annotations

import json
import uuid
from datetime import datetime, timezone
from typing import Any

from ...core.errors import Conflict, Invalid, NotFound
from .. import Store, projects
from ..projects import journal

SECTIONS: tuple[tuple[str, str, int, int], ...] = (
    # kind, title, width, height
    ("kpi_row", "Headline numbers", 12, 2),
    ("findings", "Notable pairs", 6, 4),
    ("majority", "Most common answer", 6, 3),
    ("group_diff", "Group differences", 6, 4),
    ("relationship", "Strongest relationship", 6, 3),
    ("trend", "Trend over time", 12, 4),
    ("day_of_week", "Records by day of week", 6, 4),
    ("hour_of_day", "Records by hour of day", 6, 4),
    ("outliers", "Values outside the typical range", 6, 4),
    ("category_outliers", "Rare categories", 6, 4),
    ("missingness", "Missing data", 6, 4),
    ("table1", "Descriptive summary", 12, 5),
    ("signal_findings", "Groups that stand out", 12, 4),
)


SECTION_KINDS = frozenset(k for k, *_ in SECTIONS)

MAX_PANELS = 24
NAME_LIMIT = 120
PANEL_KINDS = frozenset({"chart", "number", "table", "text", "finding", "signal",
                         "result_table"}) | SECTION_KINDS
TEXT_LIMIT = 4000
TABLE_COLUMNS = 12
NUMBER_STATS = frozenset({"mean", "median", "min", "max", "count", "missing", "unique", "top_freq"})
FULL_TEXT = f"This dashboard is full ({MAX_PANELS} panels). Remove a panel before adding another."

_COLUMNS = "id, project_id, dataset_id, name, is_default, used_llm, panels, version"


def _shape(row: dict[str, Any]) -> dict[str, Any]:
    return {"id": row["id"], "name": row["name"], "project_id": row["project_id"],
            "dataset_id": row["dataset_id"], "is_default": bool(row["is_default"]),
            "version": int(row["version"]), "used_llm": row["used_llm"],
            "panels": json.loads(row["panels"])}


def _name(name: Any) -> str:
    if not isinstance(name, str) or not name.strip():
        raise Invalid("Give the board a name.")
    name = name.strip()
    if len(name) > NAME_LIMIT:
        raise Invalid(f"A board name has at most {NAME_LIMIT} characters.")
    return name


def check_panel(panel: Any, where: str = "The panel") -> dict[str, Any]:
    """A panel as it is stored: its own id (one is given when it has none), a known
    kind (a panel sent with only a chart is a chart panel), and a layout of whole
    numbers."""
    if not isinstance(panel, dict):
        raise Invalid(f"{where} must be an object.")
    panel = dict(panel)
    kind = panel.get("kind", "chart" if "chart" in panel else None)
    if kind not in PANEL_KINDS:
        raise Invalid(f"{where} has an unknown kind: {kind!r}.")
    panel["kind"] = kind
    if not isinstance(panel.get(kind), dict):
        raise Invalid(f"{where} of kind {kind} needs its {kind} object.")
    _check_body(kind, panel[kind], where)
    if panel.get("title") is not None and not isinstance(panel["title"], str):
        raise Invalid(f"{where}: title must be text.")
    layout = panel.get("layout") or {}
    if not isinstance(layout, dict):
        raise Invalid(f"{where}: layout must be an object.")
    w, h = layout.get("w", 6), layout.get("h", 4)
    for label, value, top in (("width", w, 12), ("height", h, 40)):
        if not isinstance(value, int) or isinstance(value, bool) or not 1 <= value <= top:
            raise Invalid(f"{where}: layout {label} must be a whole number from 1 to {top}.")
    panel["layout"] = {**layout, "w": w, "h": h}
    if not isinstance(panel.get("id"), str) or not panel["id"]:
        panel["id"] = uuid.uuid4().hex
    return panel


def _check_body(kind: str, body: dict[str, Any], where: str) -> None:
    """The limits the page holds, held here too so that a direct request cannot store
    what the page never could."""
    if kind == "text":
        text = body.get("body")
        if not isinstance(text, str) or not text.strip():
            raise Invalid(f"{where}: a note needs some text.")
        if len(text.strip()) > TEXT_LIMIT:
            raise Invalid(f"{where}: a note has at most {TEXT_LIMIT:,} characters.")
        body["body"] = text.strip()
    elif kind == "table":
        columns = body.get("columns")
        if not isinstance(columns, list) or not columns \
                or not all(isinstance(c, str) and c for c in columns):
            raise Invalid(f"{where}: a table needs a list of column names.")
        if len(columns) > TABLE_COLUMNS:
            raise Invalid(f"{where}: a table shows at most {TABLE_COLUMNS} columns.")
    elif kind == "number":
        if not isinstance(body.get("column"), str) or not body["column"]:
            raise Invalid(f"{where}: a key number needs a column.")
        if body.get("stat") not in NUMBER_STATS:
            raise Invalid(f"{where}: unknown statistic {body.get('stat')!r}.")
    elif kind in SECTION_KINDS and (not isinstance(body.get("dataset_id"), str) or not body["dataset_id"]):
        raise Invalid(f"{where}: a generated section needs the dataset_id it describes.")
    if kind in ("chart", "number", "table") and not isinstance(body.get("dataset_name"), str):
        raise Invalid(f"{where}: dataset_name is required.")


def check_panels(panels: Any) -> list[dict[str, Any]]:
    if not isinstance(panels, list):
        raise Invalid("panels must be a list.")
    if len(panels) > MAX_PANELS:
        raise Invalid(f"A dashboard holds at most {MAX_PANELS} panels.", code="dashboard_full")
    checked = [check_panel(p, f"Panel {i + 1}") for i, p in enumerate(panels)]
    if len({p["id"] for p in checked}) != len(checked):
        raise Invalid("Two panels share one id.")
    return checked


def list_for_project(store: Store, project_id: str) -> list[dict[str, Any]]:
    projects.require(store, project_id)
    return [{"id": r["id"], "name": r["name"], "dataset_id": r["dataset_id"],
             "is_default": bool(r["is_default"]), "panel_count": int(r["panel_count"])}
            for r in store.rows(
                "SELECT id, name, dataset_id, is_default, json_array_length(panels) AS panel_count "
                "FROM dashboards WHERE project_id = ? ORDER BY created_at, id", [project_id])]


def get(store: Store, dashboard_id: str) -> dict[str, Any]:
    row = store.row(f"SELECT {_COLUMNS} FROM dashboards WHERE id = ?", [dashboard_id])
    if row is None:
        raise NotFound("That dashboard no longer exists.", code="dashboard_not_found")
    return _shape(row)


def create(store: Store, project_id: str, name: Any, panels: Any = None,
           dataset_id: str | None = None) -> dict[str, Any]:
    clean = _name(name)
    checked = check_panels(panels if panels is not None else [])
    projects.require(store, project_id)
    now = datetime.now(timezone.utc)
    board_id = uuid.uuid4().hex
    with store.transaction() as cur:
        # The project's first board is its default one.
        [(others,)] = cur.execute("SELECT count(*) FROM dashboards WHERE project_id = ?",
                                  [project_id]).fetchall()
        cur.execute(f"INSERT INTO dashboards ({_COLUMNS}, created_at, updated_at) "
                    "VALUES (?, ?, ?, ?, ?, NULL, ?, 1, ?, ?)",
                    [board_id, project_id, dataset_id, clean, others == 0,
                     json.dumps(checked, allow_nan=False), now, now])
        journal.record(cur, project_id, "dashboard", f"Dashboard {clean} created.",
                       link="/dashboards", at=now)
    return get(store, board_id)


def _write(store: Store, dashboard_id: str, change: Any) -> dict[str, Any]:
    """Runs `change(board)` on the stored board inside one write and stores the
    fields it returns with the next version."""
    with store.transaction() as cur:
        found = cur.execute(f"SELECT {_COLUMNS} FROM dashboards WHERE id = ?",
                            [dashboard_id]).fetchall()
        if not found:
            raise NotFound("That dashboard no longer exists.", code="dashboard_not_found")
        board = _shape(dict(zip(_COLUMNS.split(", "), found[0], strict=True)))
        fields = change(board)
        cur.execute("UPDATE dashboards SET name = ?, panels = ?, used_llm = ?, "
                    "version = version + 1, updated_at = ? WHERE id = ?",
                    [fields.get("name", board["name"]),
                     json.dumps(fields.get("panels", board["panels"]), allow_nan=False),
                     fields.get("used_llm", board["used_llm"]),
                     datetime.now(timezone.utc), dashboard_id])
    return get(store, dashboard_id)


def update(store: Store, dashboard_id: str, *, panels: Any = None,
           expected_version: Any = None, name: Any = None) -> dict[str, Any]:
    """Renames the board, or replaces its panel list when `expected_version` is the
    stored version (409 otherwise: another window changed the board)."""
    if panels is None and name is None:
        raise Invalid("Send panels with expected_version, or a name.")
    fields: dict[str, Any] = {}
    if name is not None:
        fields["name"] = _name(name)
    if panels is not None:
        if not isinstance(expected_version, int) or isinstance(expected_version, bool):
            raise Invalid("expected_version must be the version the panels were read at.")
        fields["panels"] = check_panels(panels)

    def change(board: dict[str, Any]) -> dict[str, Any]:
        if panels is not None and board["version"] != expected_version:
            raise Conflict("This board was changed in another tab or window.",
                           code="version_conflict", detail={"version": board["version"]})
        return fields
    return _write(store, dashboard_id, change)


def add_panel(store: Store, dashboard_id: str, panel: Any) -> dict[str, Any]:
    checked = check_panel(panel)
    pinned = checked[checked["kind"]]
    if checked["kind"] == "finding" and isinstance(pinned.get("dataset_id"), str) \
            and pinned.get("data_version") is None:
        # The data version the pair was pinned at tells the board when the data changed since.
        pinned["data_version"] = store.scalar("SELECT data_version FROM datasets WHERE id = ?",
                                              [pinned["dataset_id"]])

    def change(board: dict[str, Any]) -> dict[str, Any]:
        if len(board["panels"]) >= MAX_PANELS:
            raise Invalid(FULL_TEXT, code="dashboard_full")
        if any(p.get("id") == checked["id"] for p in board["panels"]):
            checked["id"] = uuid.uuid4().hex
        return {"panels": [*board["panels"], checked]}
    board = _write(store, dashboard_id, change)
    return {**board, "panel": checked}


def set_default(store: Store, dashboard_id: str) -> dict[str, Any]:
    """Makes the board its project's one default board."""
    with store.transaction() as cur:
        found = cur.execute("SELECT project_id FROM dashboards WHERE id = ?", [dashboard_id]).fetchall()
        if not found:
            raise NotFound("That dashboard no longer exists.", code="dashboard_not_found")
        cur.execute("UPDATE dashboards SET is_default = (id = ?) WHERE project_id = ?",
                    [dashboard_id, found[0][0]])
    return get(store, dashboard_id)


def pin_signal(store: Store, dataset: dict[str, Any], finding: Any) -> dict[str, Any]:
    """Appends a pattern panel to the dataset's Overview board, else the project's
    default board, else a new board "Dashboard". The panel keeps the finding as it was
    and the dataset version it was pinned at, so the board can tell when the data
    changed since."""
    if not isinstance(finding, dict) or not finding:
        raise Invalid("finding must be the pattern to pin.")
    project_id = dataset["project_id"]
    row = store.row(
        "SELECT id FROM dashboards WHERE project_id = ? ORDER BY "
        "(dataset_id = ? AND starts_with(name, 'Overview: ')) DESC NULLS LAST, is_default DESC, "
        "created_at "
        "LIMIT 1", [project_id, dataset["id"]])
    if row is None:
        board_id = create(store, project_id, "Dashboard")["id"]
    else:
        board_id = row["id"]
    title = finding.get("headline")
    panel = {"kind": "signal", "title": title if isinstance(title, str) else "Pattern",
             "signal": {"finding": finding, "dataset_id": dataset["id"],
                        "dataset_name": dataset["display_name"],
                        "data_version": dataset.get("data_version")},
             "layout": {"w": 6, "h": 5}}
    return add_panel(store, board_id, panel)
