"""A board as it looks today: every panel worked out from the current rows of its
dataset (charts through the chart builder, numbers and tables by DuckDB aggregates over
the dataset's scoped rows). A panel that cannot be worked out carries its own `error`;
the rest of the board is unaffected."""

from __future__ import annotations

import math
from datetime import datetime, timezone
from typing import Any, Callable

import duckdb

from ..core.conditions import kind_of
from ..core.errors import DomainError
from ..sql import quote_ident
from ..store import Store, columns, condition_text, dashboards, datasets, history, insights
from ..store.charts import chart_rows
from ..store.datasets import agreements, scopes
from ..store.health import health_details
from ..store.results import first_row
from ..texts import answers as text_answers
from . import overview_sections

CODES_CAVEAT = ("This column holds category codes, not a measurement. The number is the "
                "{stat} of the codes.")
_CODE_LEVELS = ("nominal", "ordinal")
_STAT_NAMES = {"mean": "average", "median": "median", "min": "minimum", "max": "maximum"}


def _finite(value: Any) -> Any:
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


class _Board:
    """What the panels of one board share: their datasets and those datasets' column
    facts, each read once per render."""

    def __init__(self, store: Store, project_id: str) -> None:
        self.store = store
        self.project_id = project_id
        self._datasets: dict[str, dict[str, Any]] = {}
        self._meta: dict[str, dict[str, dict[str, Any]]] = {}
        self._columns: dict[str, overview_sections.Columns] = {}
        self._scope_notes: dict[str, str | None] = {}
        self._declared: dict[str, dict[str, list[dict[str, Any]]]] = {}

    def codes_notice(self, dataset: dict[str, Any], names: list[str]) -> str | None:
        """The notice of the file's declared missing-value codes left out of the figures
        of these columns (each named when there are several)."""
        if dataset["id"] not in self._declared:
            self._declared[dataset["id"]] = health_details.declared_missing_codes(self.store, dataset["id"])
        declared = self._declared[dataset["id"]]
        found = [n for n in names if declared.get(n)]
        if len(names) == 1:
            return health_details.declared_codes_text(declared[found[0]]) if found else None
        return " ".join(f"{_label(self, dataset, n)}: {health_details.declared_codes_text(declared[n])}"
                        for n in found) or None

    def columns(self, dataset: dict[str, Any]) -> overview_sections.Columns:
        if dataset["id"] not in self._columns:
            self._columns[dataset["id"]] = overview_sections.read_columns(self.store, dataset)
        return self._columns[dataset["id"]]

    def dataset(self, name: str) -> dict[str, Any]:
        if name not in self._datasets:
            self._datasets[name] = datasets.resolve(self.store, name=name, project_id=self.project_id)
        return self._datasets[name]

    def scope_note(self, dataset: dict[str, Any]) -> str | None:
        """What the dataset's active filter keeps, said under the panels it narrows."""
        if dataset["id"] not in self._scope_notes:
            scope = scopes.stored(self.store, dataset["id"])
            note = None
            if scope is not None and scope["conditions"]:
                note = ("Uses only the rows the board filter keeps: "
                        f"{condition_text.describe(scope['conditions'])}.")
            self._scope_notes[dataset["id"]] = note
        return self._scope_notes[dataset["id"]]

    def meta(self, dataset: dict[str, Any]) -> dict[str, dict[str, Any]]:
        if dataset["id"] not in self._meta:
            levels = columns.measurement_levels(self.store, dataset["id"])
            self._meta[dataset["id"]] = {
                c["column_name"]: {"hidden": bool(c["hidden"]),
                                   "level": levels.get(c["column_name"], {}).get("level"),
                                   "display_name": c["display_name"] or c["column_name"]}
                for c in columns.list_columns(self.store, dataset["id"])}
        return self._meta[dataset["id"]]


def _chart(board: _Board, panel: dict[str, Any]) -> dict[str, Any]:
    # loads scipy when first used, not at start
    from ..analysis import charts

    config = panel["chart"]
    dataset = board.dataset(config["dataset_name"])
    meta = board.meta(dataset)
    if any(meta.get(config.get(k), {}).get("hidden") for k in ("x", "y", "color")
           if isinstance(config.get(k), str)):
        # A chart drawn from a column hidden from analysis shows nothing of it.
        return {"hidden": True, "spec": None}
    rows = chart_rows.for_chart(board.store, dataset, config.get("conditions"))
    spec = charts.build(rows.rel, rows.kinds, config, total_rows=rows.total_rows,
                        drawn_rows=rows.drawn_rows)
    return {"spec": spec}


def _relation(board: _Board, dataset: dict[str, Any]) -> tuple[Any, dict[str, str]]:
    rel = scopes.scoped_relation(board.store, dataset, lazy=True)
    kinds = {n: kind_of(str(t)) for n, t in zip(rel.columns, rel.types, strict=True)}
    return rel, kinds


_NUMBER_SQL = {
    "mean": "avg(CAST({c} AS DOUBLE))", "median": "median(CAST({c} AS DOUBLE))",
    "min": "min(CAST({c} AS DOUBLE))", "max": "max(CAST({c} AS DOUBLE))",
    "count": "count({c})", "missing": "count(*) - count({c})", "unique": "count(DISTINCT {c})",
}


def _number(board: _Board, panel: dict[str, Any]) -> dict[str, Any]:
    config = panel["number"]
    dataset = board.dataset(config["dataset_name"])
    column, stat = config["column"], config["stat"]
    rel, kinds = _relation(board, dataset)
    meta = board.meta(dataset).get(column)
    if column not in kinds:
        return {"error": f"The column {column} is no longer in {dataset['display_name']}."}
    if meta and meta["hidden"]:
        return {"hidden": True}
    if stat in _STAT_NAMES and kinds[column] not in ("number", "boolean"):
        return {"error": f"{column} does not hold numbers, so it has no {_STAT_NAMES[stat]}."}
    c = quote_ident(column)
    if stat == "top_freq":
        top = rel.filter(f"{c} IS NOT NULL").aggregate("count(*) AS n", c) \
            .order("n DESC").limit(1).fetchall()
        value: Any = int(top[0][0]) if top else None
    else:
        value = first_row(rel.aggregate(_NUMBER_SQL[stat].format(c=c)))[0]
    weighted = False
    weight, problem = text_answers.weight_column(board.store, dataset)
    note = _unweighted_note(weight) if problem and stat == "mean" and weight != column else None
    if stat == "mean" and weight and not problem and weight != column and kinds.get(weight) == "number":
        # The declared survey weight: rows without a usable weight are left out.
        w = quote_ident(weight)
        value = first_row(rel.filter(f"{c} IS NOT NULL AND {w} > 0").aggregate(
            f"sum(CAST({c} AS DOUBLE) * CAST({w} AS DOUBLE)) / sum(CAST({w} AS DOUBLE))"))[0]
        weighted = True
        note = _weighted_note(_label(board, dataset, weight))
    caveat = None
    if stat in _STAT_NAMES and meta and meta["level"] in _CODE_LEVELS:
        caveat = CODES_CAVEAT.format(stat=_STAT_NAMES[stat])
    return {"value": _finite(float(value)) if isinstance(value, float) else value,
            "label": config.get("label") or f"{_STAT_NAMES.get(stat, stat)} of {column}",
            "weighted": weighted, "caveat": caveat, "weighting_note": note,
            "missing_codes_notice": board.codes_notice(dataset, [column])}


def _label(board: _Board, dataset: dict[str, Any], column: str) -> str:
    return board.meta(dataset).get(column, {}).get("display_name", column)


def _weighted_note(weight: str) -> str:
    return f"Means are weighted by {weight}; rows without a positive weight are left out of them."


def _binary(rel: Any, c: str, kind: str) -> Any:
    """The value counted as "yes" of a two-level column (true, or 1 of a 0/1 column),
    or None for any other column."""
    if kind == "boolean":
        return True
    if kind != "number":
        return None
    unique, low, high = first_row(rel.aggregate(f"count(DISTINCT {c}), min({c}), max({c})"))
    return 1 if (unique, low, high) == (2, 0, 1) else None


def _share(rel: Any, c: str, positive: Any, weight: str | None, threshold: int | None) -> dict[str, Any]:
    """The share of "yes" answers of a two-level column, as the descriptive summary gives
    it; a share resting on fewer rows than the data agreement allows on either side is
    withheld."""
    yes = f"{c} = {'true' if positive is True else '1'}"
    count, hits = first_row(rel.aggregate(f"count({c}), count(*) FILTER ({yes})"))
    count, hits = int(count), int(hits)
    out: dict[str, Any] = {"binary": True, "count": count, "positive_count": hits,
                           "positive_label": "true" if positive is True else "1",
                           "positive_pct": 100 * hits / count if count else None, "weighted": False}
    if weight:
        w = quote_ident(weight)
        share = first_row(rel.filter(f"{c} IS NOT NULL AND {w} > 0").aggregate(
            f"100 * sum(CASE WHEN {yes} THEN CAST({w} AS DOUBLE) ELSE 0 END) / sum(CAST({w} AS DOUBLE))"
        ))[0]
        out.update(weighted_positive_pct=_finite(share), weighted=True)
    if threshold and (hits < threshold or count - hits < threshold):
        out.update(positive_count=None, positive_pct=None, weighted_positive_pct=None,
                   suppression_note="Withheld: too few individuals in this cell")
        if not weight:
            out.pop("weighted_positive_pct")
    return out


def _unweighted_note(weight: str | None) -> str:
    return (f'The declared weight variable "{weight}" cannot be used (it is gone or does not '
            "hold numbers), so means here are unweighted.")


def _table(board: _Board, panel: dict[str, Any]) -> dict[str, Any]:
    config = panel["table"]
    dataset = board.dataset(config["dataset_name"])
    rel, kinds = _relation(board, dataset)
    meta = board.meta(dataset)
    present = [c for c in config["columns"] if c in kinds and not meta.get(c, {}).get("hidden")]
    if not present:
        return {"columns": [], "error": "None of this table's columns are available anymore."}
    summaries = []
    weight, problem = text_answers.weight_column(board.store, dataset)
    usable_weight = weight if weight and not problem and kinds.get(weight) == "number" else None
    threshold = agreements.small_cell_threshold(board.store, dataset["id"])
    for column in present:
        c = quote_ident(column)
        missing = int(first_row(rel.aggregate(f"count(*) - count({c})"))[0])
        binary = _binary(rel, c, kinds[column])
        summary: dict[str, Any]
        if binary is not None:
            summary = _share(rel, c, binary, usable_weight if usable_weight != column else None, threshold)
        elif kinds[column] == "number":
            mean, median, low, high = first_row(rel.aggregate(
                f"avg(CAST({c} AS DOUBLE)), median(CAST({c} AS DOUBLE)), "
                f"min(CAST({c} AS DOUBLE)), max(CAST({c} AS DOUBLE))"))
            summary = {"mean": _finite(mean), "median": _finite(median),
                                       "min": _finite(low), "max": _finite(high), "weighted": False}
            if usable_weight and usable_weight != column:
                w = quote_ident(usable_weight)
                weighted = rel.filter(f"{c} IS NOT NULL AND {w} > 0").aggregate(
                    f"sum(CAST({c} AS DOUBLE) * CAST({w} AS DOUBLE)) / sum(CAST({w} AS DOUBLE))")
                summary["mean"] = _finite(first_row(weighted)[0])
                summary["weighted"] = True
        else:
            unique = int(first_row(rel.aggregate(f"count(DISTINCT {c})"))[0])
            top = rel.filter(f"{c} IS NOT NULL") \
                .aggregate(f"CAST({c} AS VARCHAR) AS v, count(*) AS n", c) \
                .order("n DESC, v").limit(1).fetchall()
            summary = {"unique": unique, "top": top[0][0] if top else None}
        summaries.append({"column": column, "label": meta.get(column, {}).get("display_name", column),
                          "kind": kinds[column], "missing": missing, **summary})
    weighting_note = None
    if any(s.get("weighted") for s in summaries) and usable_weight:
        weighting_note = _weighted_note(_label(board, dataset, usable_weight))
    elif problem and any(s["kind"] == "number" for s in summaries):
        weighting_note = _unweighted_note(weight)
    return {"columns": summaries, "weighting_note": weighting_note,
            "missing_codes_notice": board.codes_notice(dataset, present)}


WITHHELD_NOTICE = ("This {what} rests on fewer than {threshold} rows, the smallest group this "
                   "dataset's data agreement allows to be shown, so it is not shown.")


def _pinned(board: _Board, panel: dict[str, Any]) -> dict[str, Any]:
    """A pinned pattern or pair is a snapshot: it says when its dataset changed since
    (with that change's sentence), and is withheld when it rests on fewer rows than the
    dataset's data agreement allows."""
    kind = panel["kind"]
    body = panel[kind]
    dataset_id, pinned_at = body.get("dataset_id"), body.get("data_version")
    out: dict[str, Any] = {}
    if dataset_id:
        threshold = agreements.small_cell_threshold(board.store, dataset_id)
        if kind == "finding":
            small = insights.pair_withheld(threshold, {"n": body.get("n") or 0, **body}) \
                if body.get("n") is not None else False
        else:
            size = (body.get("finding") or {}).get("group_size")
            small = bool(threshold and isinstance(size, int) and size < threshold)
        if small:
            what = "pattern" if kind == "signal" else "finding"
            out[kind] = {"withheld": True,
                         "withheld_notice": WITHHELD_NOTICE.format(what=what, threshold=threshold)}
    if not dataset_id or pinned_at is None:
        return out
    try:
        dataset = datasets.get(board.store, dataset_id)
    except DomainError:
        return {**out, "stale": True, "last_change": None}
    changed = dataset.get("data_version") != pinned_at
    change = history.last_change(board.store, dataset_id) if changed else None
    last = {"sentence": change["sentence"], "applied_at": change["applied_at"]} if change else None
    return {**out, "stale": changed, "last_change": last}


def _text(board: _Board, panel: dict[str, Any]) -> dict[str, Any]:
    return {}


_REPLACING_OPS = ("refresh_from_file", "sheet_reimport")


def _utc(value: Any) -> datetime | None:
    if isinstance(value, str):
        try:
            value = datetime.fromisoformat(value)
        except ValueError:
            return None
    if not isinstance(value, datetime):
        return None
    return value.astimezone(timezone.utc) if value.tzinfo else value.replace(tzinfo=timezone.utc)


def _result_table(board: _Board, panel: dict[str, Any]) -> dict[str, Any]:
    """A saved result is a snapshot that never updates; it says so when its data was
    replaced after it was captured: the dataset's rows read again from its file (a step
    still in effect), or the dataset removed and another of the same name uploaded."""
    body = panel.get("result_table") or {}
    captured = _utc(body.get("captured_at"))
    if captured is None:
        return {}
    replaced: tuple[str, datetime] | None = None
    dataset_id, name = body.get("dataset_id"), body.get("dataset_name")
    current: dict[str, Any] | None = None
    if dataset_id:
        try:
            current = datasets.get(board.store, dataset_id)
        except DomainError:
            current = None
    if current is not None:
        for e in history.timeline(board.store, current["id"]):
            at = _utc(e["applied_at"])
            if e["op"] in _REPLACING_OPS and not e["undone"] and at and at > captured:
                replaced = (current["id"], at)
    elif name:
        try:
            other = board.dataset(name)
        except DomainError:
            other = None
        at = _utc(other.get("ingested_at")) if other else None
        if other and other["id"] != dataset_id and at and at > captured:
            replaced = (other["id"], at)
    if replaced is None:
        return {"result_table": {"superseded": False}}
    return {"result_table": {"superseded": True, "superseded_dataset_id": replaced[0],
                             "superseded_at": replaced[1].isoformat()}}


def _section(board: _Board, panel: dict[str, Any]) -> dict[str, Any]:
    """A generated section of an Overview: from the last generation while the data is
    unchanged, else worked out now."""
    kind = panel["kind"]
    dataset = datasets.get(board.store, panel[kind]["dataset_id"])
    return overview_sections.section(board.store, dataset, kind, lambda: board.columns(dataset))


_RENDERERS: dict[str, Callable[[_Board, dict[str, Any]], dict[str, Any]]] = {
    "chart": _chart, "number": _number, "table": _table, "text": _text,
    "signal": _pinned, "finding": _pinned, "result_table": _result_table,
    **{kind: _section for kind in dashboards.SECTION_KINDS},
}


def render(store: Store, dashboard_id: str) -> dict[str, Any]:
    board = dashboards.get(store, dashboard_id)
    shared = _Board(store, board["project_id"])
    rendered = []
    for panel in board["panels"]:
        out: dict[str, Any] = {"id": panel["id"], "kind": panel["kind"], "title": panel.get("title"),
                               "layout": panel["layout"], "origin": panel.get("origin"),
                               "hidden": False, "error": None, panel["kind"]: panel.get(panel["kind"])}
        try:
            got = _RENDERERS[panel["kind"]](shared, panel)
            mine = got.get(panel["kind"])
            if isinstance(mine, dict) and isinstance(out[panel["kind"]], dict) and not mine.get("withheld"):
                # A renderer's fields for the kind's body join the stored ones; a withheld
                # snapshot sends none of its figures.
                got[panel["kind"]] = {**out[panel["kind"]], **mine}
            out.update(got)
        except DomainError as exc:
            out["error"] = exc.message
        except duckdb.Error as exc:
            out["error"] = f"This panel could not be computed: {str(exc).splitlines()[0]}"
        if panel["kind"] in ("chart", "number", "table") and not out["error"]:
            out["computed_at"] = datetime.now(timezone.utc).isoformat()
            out["source"] = "live"
            # Which dataset's changes make these figures out of date.
            source = shared.dataset(panel[panel["kind"]]["dataset_name"])
            out["dataset_id"] = source["id"]
            out["scope_note"] = shared.scope_note(source)
        rendered.append(out)
    return {"id": board["id"], "name": board["name"], "version": board["version"],
            "panels": rendered}
