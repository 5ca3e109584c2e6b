"""/insights: what the factor and pattern finders verified, the pairs of columns that
move together (from the background pair scan), the link map drawn from them, and the
user's notes on pairs."""

from __future__ import annotations

from typing import Any

from fastapi import Query
from pydantic import Field

from ..core.errors import Invalid, NotFound
from ..enrichment.pair_discovery import MAP_ROLES
from ..runtime.replies import Envelope, ok
from ..store import datasets, insights
from ..store.datasets import agreements
from ._models import ApiModel
from ._routing import family_router
from .deps import ProjectScope, RuntimeDep, StoreDep, TermsAccepted
from .replies import insights as reply

router = family_router(prefix="/insights", tags=["insights"])
work = family_router(prefix="/insights", tags=["insights"], dependencies=[TermsAccepted])

PAIR_TYPES = ("pearson", "anova", "chi2")
NOTE_LIMIT = 2000


def _dataset(store, dataset_name: str | None, project_id: str | None,
             scope: str | None) -> dict[str, Any] | None:
    if not dataset_name:
        return None
    try:
        return datasets.resolve(store, name=dataset_name, project_id=project_id or scope)
    except NotFound:
        return None


def strength(measure: str | None, effect: float | None) -> str | None:
    if effect is None:
        return None
    e = abs(effect)
    if measure == "eta":
        return "strong" if e >= 0.37 else "moderate" if e >= 0.24 else "weak"
    return "strong" if e >= 0.5 else "moderate" if e >= 0.3 else "weak"


_describe = insights.describe_pair
_withheld = insights.pair_withheld

# The local model's verdict on each shown pair, kept per dataset and scan: True when it
# only restates what its columns mean. Asked while the Pairs list is read (the queue
# has no engine), at most SCREEN_PER_READ new pairs a read; the rest wait for the next.
SCREEN_PER_READ = 40


def _screen(store, runtime, dataset_id: str, scanned_at: str,
            pairs: list[dict[str, Any]]) -> dict[str, bool]:
    """The verdicts on this scan's pairs, after asking the local model about those it
    has not judged yet, when it answers."""
    # the operation log loads when first used, not at start
    from ..enrichment import signal_discovery as discovery

    verdicts = insights.screening(store, dataset_id, scanned_at)
    unscreened = [p for p in pairs if p["id"] not in verdicts]
    if not unscreened:
        return verdicts
    ask = discovery.engine_asker(store, getattr(runtime, "engine", None))
    if ask is None:
        return verdicts
    fresh: dict[str, bool] = {}
    try:
        for pair in unscreened[:SCREEN_PER_READ]:
            answer = ask(discovery.SCREEN_QUESTION.format(headline=pair["description"]))
            fresh[pair["id"]] = answer.strip().upper().startswith("YES")
    except Exception:  # noqa: BLE001 - an engine failure leaves the rest unscreened
        pass
    insights.save_screening(store, dataset_id, scanned_at, fresh)
    return {**verdicts, **fresh}


def _suppression(count: int) -> dict[str, Any]:
    notices = [f"{count} pair(s) rest on fewer rows than this dataset's data agreement allows, "
               "so they are not shown."] if count else []
    return {"withheld_count": count, "notices": notices}


@router.get("", response_model=Envelope[reply.ListInsights])
def list_insights(store: StoreDep, scope: ProjectScope, runtime: RuntimeDep,
                  dataset_name: str | None = Query(default=None, max_length=300),
                  project_id: str | None = Query(default=None, max_length=64)):
    recorded = [{**r, "insight_type": r["kind"], "description": r["title"]}
                for r in insights.list_insights(store, dataset_name=dataset_name,
                                                project_id=project_id)]
    reply: dict[str, Any] = {"insights": recorded, "hidden_pairs": 0, "filter_degraded": False,
                             "suppression": _suppression(0)}
    dataset = _dataset(store, dataset_name, project_id, scope)
    stored = insights.scan(store, dataset["id"]) if dataset else None
    if dataset is None or stored is None:
        return ok(reply)
    threshold = (agreements.get(store, dataset["id"]) or {}).get("small_cell_threshold")
    notes = insights.notes(store, dataset["display_name"], project_id)
    pairs, hidden, withheld = [], 0, 0
    for pair in stored["result"]["pairs"]:
        if not pair["significant"]:
            continue
        if pair["structural"]:
            hidden += 1
            continue
        if _withheld(threshold, pair):
            withheld += 1
            continue
        measure = pair["effect_measure"]
        pairs.append({
            "id": f"{pair['insight_type']}:{pair['col_a']}:{pair['col_b']}",
            "insight_type": pair["insight_type"], "col_a": pair["col_a"], "col_b": pair["col_b"],
            "statistic": pair["statistic"], "effect": pair["effect"],
            "effect_measure": None if measure in ("r", "weighted_r") else measure,
            "p_value": pair["p_value"], "p_adjusted": pair["p_adjusted"], "n": pair["n"],
            "groups_dropped": pair["groups_dropped"], "weighted": bool(pair.get("weighted")),
            "description": _describe(pair),
            "note": notes.get((pair["insight_type"], pair["col_a"], pair["col_b"])),
            "missing_codes_caveats": pair.get("missing_codes_caveats", []),
            "verified_at": stored["generated_at"],
            "low_n": pair["low_n"]})
    pairs.sort(key=lambda p: -abs(p["effect"]))
    verdicts = _screen(store, runtime, dataset["id"], stored["generated_at"], pairs)
    judged = [verdicts.get(p["id"]) for p in pairs]
    hidden += sum(1 for v in judged if v)
    unscreened = any(v is None for v in judged)
    pairs = [p for p, v in zip(pairs, judged, strict=True) if not v]
    # Pairs with an ID column are never tested: an ID goes with nothing by meaning.
    ids = stored["result"].get("identifiers_left_out", 0)
    hidden += ids * len(stored["result"]["nodes"]) + ids * (ids - 1) // 2
    reply.update(insights=pairs + recorded, hidden_pairs=hidden, filter_degraded=unscreened,
                 suppression=_suppression(withheld))
    return ok(reply)


@router.get("/network", response_model=Envelope[reply.Network])
def network(store: StoreDep, scope: ProjectScope,
            dataset_name: str | None = Query(default=None, max_length=300),
            project_id: str | None = Query(default=None, max_length=64)):
    dataset = _dataset(store, dataset_name, project_id, scope)
    if dataset is None:
        return ok({"state": "unknown_dataset", "reason": "ORVEN cannot find this file any more.",
                   "network": None})
    stored = insights.scan(store, dataset["id"])
    if stored is None:
        return ok({"state": "ready", "reason": None, "network": None})
    if stored["data_version"] != dataset.get("data_version"):
        return ok({"state": "stale", "reason": "This file changed since ORVEN last mapped it.",
                   "network": None})
    result = stored["result"]
    threshold = (agreements.get(store, dataset["id"]) or {}).get("small_cell_threshold")
    on_map = {n["column"]: n for n in result["nodes"] if n["role"] in MAP_ROLES}
    where, files = insights.column_sources(store, dataset, list(on_map))
    file_names = {f["source"]: f["display_name"] for f in files}
    nodes = [{"column": n["column"], "kind": n["kind"], "tested_as": n["tested_as"],
              "display_name": n["display_name"],
              "source": where[n["column"]], "source_file": file_names[where[n["column"]]]}
             for n in on_map.values()]
    verdicts = insights.screening(store, dataset["id"], stored["generated_at"])
    edges, withheld = [], 0
    for pair in result["pairs"]:
        if pair["col_a"] not in on_map or pair["col_b"] not in on_map:
            continue
        if _withheld(threshold, pair):
            withheld += 1
            continue
        measure = pair["effect_measure"]
        key = f"{pair['insight_type']}:{pair['col_a']}:{pair['col_b']}"
        restates = not pair["structural"] and verdicts.get(key) is True
        edges.append({
            "col_a": pair["col_a"], "col_b": pair["col_b"], "test": pair["insight_type"],
            "effect": pair["effect"], "measure": measure,
            "strength": strength(measure, pair["effect"]), "significant": pair["significant"],
            "direction": "negative" if measure in ("r", "weighted_r") and pair["effect"] < 0 else
            ("positive" if measure in ("r", "weighted_r") else "none"),
            "structural": pair["structural"] or restates,
            "structural_reason": "trivial_pair" if restates else pair["structural_reason"],
            "shared_parent": pair["shared_parent"], "low_n": pair["low_n"],
            "weighted": bool(pair.get("weighted")),
            "p_adjusted": pair["p_adjusted"], "n": pair["n"],
            "statistic": pair["statistic"], "groups_dropped": pair["groups_dropped"]})
    no_role = sum(1 for n in result["nodes"] if not n["role"])
    return ok({"state": "ready", "reason": None, "generated_at": stored["generated_at"],
               "network": {
                   "nodes": nodes, "edges": edges,
                   "source_files": files,
                   "weighting": {"weight_column": result.get("weight_column")},
                   "sampled": result["sampled"],
                   "hidden_counts": {"excluded_columns": {"no_role": no_role}},
                   "suppression": _suppression(withheld)}})


class NoteBody(ApiModel):
    dataset_name: str = Field(min_length=1, max_length=300)
    project_id: str | None = Field(default=None, max_length=64)
    insight_type: str = Field(min_length=1, max_length=40)
    col_a: str = Field(min_length=1, max_length=500)
    col_b: str | None = Field(default=None, max_length=500)
    note: str = Field(default="", max_length=NOTE_LIMIT)


@work.post("/note", response_model=Envelope[reply.SaveNote])
def save_note(body: NoteBody, store: StoreDep, scope: ProjectScope):
    if body.insight_type not in PAIR_TYPES:
        raise Invalid(f"insight_type must be one of {', '.join(PAIR_TYPES)}.",
                      code="invalid_insight_type")
    dataset = datasets.resolve(store, name=body.dataset_name, project_id=body.project_id or scope)
    note = insights.set_note(store, dataset["display_name"], body.project_id,
                             body.insight_type, body.col_a, body.col_b, body.note)
    return ok({"note": note, "insight_type": body.insight_type, "col_a": body.col_a,
               "col_b": body.col_b})
