"""/health fixes of the Clean page: a spelling map proposed for a column, a confirmed fix
applied (harmonising in place; dates and HTML clean-up into a new copy), and the
automatic checks that run in the background per data version."""

from __future__ import annotations

import importlib.util
import json
import re
from datetime import datetime, timezone
from typing import Any

from ..analysis import consolidate, deep_scan
from ..core.errors import Invalid
from ..core.model_json import loads as json_loads
from ..engine import EngineFailed, EngineUnavailable
from ..engine.chat_model import active_model
from ..ops.clean import is_text
from ..runtime.replies import Envelope, ok
from ..store import datasets, history
from ..store.cleaning import column_tools
from ..store.columns import encoded_copies
from ..store.health import label_audit as rows_store
from ..store.settings import kv
from ._datasets import named_dataset
from ._models import ApiModel
from ._routing import family_router
from .deps import JobsDep, ProjectScope, RuntimeDep, StoreDep, TermsAccepted
from .replies import health_fixes as reply

router = family_router(prefix="/health", tags=["health"])
work = family_router(prefix="/health", tags=["health"], dependencies=[TermsAccepted])

polarity = consolidate.polarity
without_polarity_crossing = consolidate.without_polarity_crossing


class SpellingBody(ApiModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    column: str | None = None


@work.post("/propose-spelling", response_model=Envelope[reply.ProposeSpelling])
def propose_spelling(body: SpellingBody, store: StoreDep, scope: ProjectScope, rt: RuntimeDep):
    """A map from each misspelt writing to the value it should read as: the rule-based
    groups, refined by the local model when it is there (the model may only drop or
    re-point entries to values the column already holds)."""
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=body.project_id, scope=scope)
    info = column_tools.table_info(store, dataset)
    column = info.require(body.column)
    if not is_text(info.dtype(column)):
        raise Invalid(f"'{column}' is not a text column.", code="not_text")
    counts, _ = column_tools.text_counts(store, dataset, column, 500)
    scale = consolidate.ordinal_scale(list(counts))
    pairs = consolidate.typo_pairs(counts, column_tools.spelling_pairs(store, dataset, column, 500))
    found, _ = consolidate.groups(counts, pairs, scale)
    mapping = {m: g["canonical"] for g in found for m in g["members"] if m != g["canonical"]}
    llm_used = False
    if mapping:
        prompt = ("A column holds these values with their counts:\n"
                  + "\n".join(f"{v}: {n}" for v, n in list(counts.items())[:300])
                  + "\n\nThis map corrects misspellings (JSON, old value to new value):\n"
                  + json.dumps(mapping)
                  + "\nAnswer with the corrected map as JSON only: remove entries that are "
                    "not the same answer, and point each entry to the right existing value.")
        try:
            text = "".join(str(p.get("response") or "") for p in rt.engine.client.generate(
                active_model(store), prompt, options={"temperature": 0}))
            refined = _json_object(text)
            if refined is not None:
                llm_used = True
                mapping = {k: v for k, v in refined.items() if isinstance(k, str)
                           and isinstance(v, str) and k in counts and v in counts and k != v}
        except (EngineUnavailable, EngineFailed):
            pass
    mapping, dropped = without_polarity_crossing(mapping)
    return ok({"column": column, "map": mapping, "llm_used": llm_used,
               "dropped_polarity_crossing": dropped, "spelling_rule": consolidate.TYPO_RULE})


def _json_object(text: str) -> dict[str, Any] | None:
    found = re.search(r"\{.*\}", text, re.S)
    if not found:
        return None
    try:
        value = json_loads(found.group())
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


class HealthFix(ApiModel):
    """The fix the user confirmed: values mapped to values, a date format (and kind), or
    the markup stripped."""

    action: str | None = None
    map: dict[str, str] | None = None
    format: str | None = None
    kind: str | None = None


class FixBody(ApiModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    column: str | None = None
    fix: HealthFix | None = None


def _free_name(store, project_id: str, base: str) -> str:
    taken = {d["display_name"] for d in datasets.list_for_project(store, project_id)}
    name, i = base, 2
    while name in taken:
        name = f"{base} {i}"
        i += 1
    return name


@work.post("/apply-fix", response_model=Envelope[reply.ApplyFix])
def apply_fix(body: FixBody, store: StoreDep, scope: ProjectScope):
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=body.project_id, scope=scope)
    info = column_tools.table_info(store, dataset)
    column = info.require(body.column)
    fix = body.fix or HealthFix()
    action = fix.action
    if action == "harmonize":
        raw = fix.map
        if raw is None:
            raise Invalid("A harmonising fix maps values to values.", code="invalid_fix")
        mapping, dropped = without_polarity_crossing({k: v for k, v in raw.items() if k != v})
        if not mapping:
            return ok({"in_place": True, "op_id": None, "op_ids": [], "no_change": True,
                       "data_version": int(dataset.get("data_version") or 0),
                       "dataset_id": dataset["id"], "dropped_polarity_crossing": dropped,
                       "encoding_notice": None})
        result = encoded_copies.noticed(store, dataset["id"], lambda: history.apply(
            store, dataset["id"], "recode", {"col": column, "unmatched": "keep",
                                             "mapping": [[k, v] for k, v in mapping.items()]}))
        return ok({**result, "in_place": True, "dataset_id": dataset["id"],
                   "dropped_polarity_crossing": dropped})
    if action == "to_date":
        fmt = fix.format
        if fmt is None or "%" not in fmt:
            raise Invalid("Choose the date format.", code="invalid_fix")
        op, params = "cast_column", {"column_name": column, "target_dtype": "Date",
                                     "date_format": fmt}
        if fix.kind is not None:
            params["date_kind"] = fix.kind
        label = "dates"
    elif action in ("strip_html", "clean_html", "html"):
        op, params, label = "strip_html", {"column": column}, "cleaned"
    else:
        raise Invalid("ORVEN does not know this fix.", code="invalid_fix")
    name = _free_name(store, dataset["project_id"], f"{dataset['display_name']} ({label})")
    copy = datasets.fork(store, dataset["id"], name)
    result = history.apply(store, copy["id"], op, params)
    return ok({**result, "in_place": False, "new_name": name, "dataset_id": copy["id"],
               "dropped_polarity_crossing": 0, "encoding_notice": copy.get("encoding_notice")})


# -- the automatic checks -------------------------------------------------------------

def _pack_missing() -> bool:
    return importlib.util.find_spec("sklearn") is None


def _scan_job(store, dataset_id: str, version: int):
    def run(ctx) -> dict[str, Any]:
        from pandas.api.types import is_bool_dtype, is_numeric_dtype
        key = rows_store.scan_key(dataset_id)
        try:
            dataset = datasets.get(store, dataset_id)
            frame, sampled = rows_store.rows_for_audit(store, dataset)
            ctx.progress(20, "Looking for unusual rows")
            found: list[dict[str, Any]] = []
            rows = deep_scan.unusual_rows(frame, ctx.check)
            positions = rows_store.row_positions(store, dataset, [int(r["index"]) for r in rows])
            for r in rows:
                values = {str(k): _plain(v) for k, v in frame.loc[r["index"]].items()}
                found.append({"id": f"row-{int(r['index'])}",
                              "message": f"Row {positions[int(r['index'])]} is unusual "
                                         f"across its number columns",
                              "detail": "Its values are rare together, mostly in "
                                        + ", ".join(r["columns"]) + ".",
                              "columns": r["columns"], "row_index": positions[int(r["index"])],
                              "row_indices": [positions[int(r["index"])]],
                              "row_values": values, "score": r["score"]})
            ctx.progress(70, "Checking columns")
            for name in frame.columns:
                series = frame[name]
                if is_numeric_dtype(series) and not is_bool_dtype(series):
                    hit = deep_scan.digit_heaping(str(name), frame[name].dropna().to_numpy())
                    if hit:
                        found.append({"id": f"heaping-{name}", "message": hit["message"],
                                      "detail": hit["detail"], "columns": hit["columns"],
                                      "row_index": None, "row_indices": [],
                                      "row_values": None, "severity": "low"})
            kv.put(store, key, {"data_version": version, "running_version": version,
                                "status": "done", "findings": found,
                                "sampled": sampled,
                                "finished_at": datetime.now(timezone.utc).isoformat()})
            return {"findings": len(found)}
        except Exception as exc:
            kv.put(store, key, {"data_version": version, "running_version": version,
                                "status": "failed", "findings": [],
                                "error": str(exc)[:300]})
            raise
    return run


def _plain(value: Any) -> Any:
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return None if value != value else value
    return str(value)


@router.get("/deep-scan", response_model=Envelope[reply.DeepScanFindings])
def deep_scan_findings(store: StoreDep, jobs: JobsDep, scope: ProjectScope,
                       dataset_name: str | None = None, dataset_id: str | None = None,
                       project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    if _pack_missing():
        return ok({"status": "unavailable", "pack_missing": True, "findings": [],
                   "freshness": {"state": "unknown", "reason": None}})
    key = rows_store.scan_key(dataset["id"])
    saved = kv.get(store, key) or {}
    version = int(dataset["data_version"])
    if saved.get("data_version") != version and saved.get("running_version") != version:
        saved = {**saved, "running_version": version,
                 "status": "done" if saved.get("status") == "done" else "pending"}
        kv.put(store, key, saved)
        jobs.start("deep_scan", f"Automatic checks of {dataset['display_name']}",
                   _scan_job(store, dataset["id"], version), project_id=dataset["project_id"],
                   dataset_id=dataset["id"], background=True)
    stale = saved.get("data_version") is not None and saved.get("data_version") != version
    return ok({"status": saved.get("status", "pending"), "pack_missing": False,
               "findings": saved.get("findings", []),
               "freshness": {"state": "stale" if stale else "fresh",
                             "reason": "The data changed after these checks ran." if stale
                             else None}})
