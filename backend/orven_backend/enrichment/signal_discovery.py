"""Group discovery on a dataset: which columns it searches, against which outcomes, and
the automatic result the queue keeps after every import and change (a quick scan on a
sample first, then the full search)."""

from __future__ import annotations

import json
from dataclasses import dataclass
from typing import Any, Callable

from ..analysis import factor_rank, subgroups
from ..analysis.quality import column_kind
from ..core.errors import Invalid
from ..engine.chat_model import active_model
from ..jobs import JobContext
from ..ops.encoded import SUFFIX
from ..store import Store, columns, datasets, signals
from ..store.columns import column_facts
from ..store.datasets import agreements
from .registry import engine_user, register_kind

QUICK = "signal_discovery"
EXHAUSTIVE = "signal_discovery_exhaustive"
QUICK_SAMPLE_ROWS = 50_000
DEPTH_4_MAX_ROWS = 20_000
DEPTH_4_MAX_COLUMNS = 40
DEFAULT_DEPTH = 3
OUTCOME_LEVELS_SHOWN = 20
AUTOMATIC_SCOPE_NOTE = ("This automatic result covers every row of the dataset, not only "
                        "the rows your filter keeps.")


@dataclass(frozen=True)
class Request:
    target_column: str | None = None
    positive_level: Any = None
    max_depth: int = DEFAULT_DEPTH
    min_group_size: int | None = None
    include_missing_indicators: bool = False
    ignore_scope: bool = False

    def key(self, scope: Any) -> str:
        return json.dumps({**self.__dict__, "scope": scope}, sort_keys=True, default=str)


def check_depth(dataset: dict[str, Any], depth: Any) -> int:
    """The depth asked for, refused outside 2 to 4, and 4 on a dataset over its limits:
    a search that deep on a large table could run for hours."""
    if not isinstance(depth, int) or isinstance(depth, bool) or depth not in (2, 3, 4):
        raise Invalid("max_depth must be 2, 3 or 4.", code="invalid_depth")
    if depth == 4 and (dataset["row_count"] > DEPTH_4_MAX_ROWS
                       or dataset["col_count"] > DEPTH_4_MAX_COLUMNS):
        raise Invalid("Depth 4 is limited to smaller datasets (≤20,000 rows, ≤40 columns) to "
                      "keep runtime reasonable.", code="depth_over_limit")
    return depth


def _levels(store: Store, dataset: dict[str, Any], column: str) -> list[tuple[Any, int]]:
    found = column_facts.group_values(store, dataset, column, 10_000, apply_scope=False)
    return list(zip(found["values"], found["counts"], strict=True))


def _target(store: Store, dataset: dict[str, Any], name: str, info: dict[str, Any],
            level: Any, explicit: bool) -> tuple[subgroups.Target | None, dict[str, Any]]:
    """The outcome to search, or None with the meta fields saying why."""
    kind = info["kind"]
    if kind == "numeric" and info["distinct"] > 2 and level is None:
        measured = columns.measurement_levels(store, dataset["id"]).get(name, {}).get("level")
        if measured == "nominal":
            # Numbers that are only labels: no group can score "higher" on them.
            return None, {"note": "outcome_has_no_order"}
        return subgroups.Target(name, "number"), {}
    if kind not in ("numeric", "categorical", "boolean") or info["distinct"] < 2:
        if explicit:
            raise Invalid(f"'{name}' holds no outcome Patterns can search against.",
                          code="unsupported_target")
        return None, {}
    levels = _levels(store, dataset, name)
    values = [v for v, _ in levels]
    shown = {"column": name, "levels": [str(v) for v in values[:OUTCOME_LEVELS_SHOWN]],
             "truncated": len(values) > OUTCOME_LEVELS_SHOWN, "n_levels": len(values)}
    if level is not None:
        match = next((v for v in values if str(v) == str(level)), None)
        if match is None:
            raise Invalid(f"'{name}' holds no value {level!r}.", code="outcome_level_not_found")
        return subgroups.Target(name, "rate", match), {"outcome_levels": shown}
    if len(values) == 2:
        # The rarer value is the one whose rate is searched (True, or 1, when tied).
        rarer = sorted(levels, key=lambda lv: (lv[1], str(lv[0]) not in ("True", "1", "1.0")))[0]
        return subgroups.Target(name, "rate", rarer[0]), {"outcome_levels": shown}
    return None, {"note": "outcome_text_multilevel", "outcome_levels": shown}


def prepare(store: Store, dataset: dict[str, Any], request: Request) -> dict[str, Any]:
    """The attributes, outcomes and order column of a search, with the meta fields on
    what was left out. Raises Invalid for an unknown outcome or value."""
    types = column_facts.column_types(store, dataset)
    if request.target_column is not None and request.target_column not in types:
        raise Invalid(f"This dataset has no column named '{request.target_column}'.",
                      code="column_not_found")
    counts = signals.column_counts(store, dataset, list(types))
    roles = {c["column_name"]: c["classification"] for c in columns.list_columns(store, dataset["id"])}
    meta: dict[str, Any] = {"hidden_missing_indicators": 0, "left_out_derived": [],
                            "weight_column": None, "outcome_levels": None,
                            "llm_filter_degraded": True, "missing_codes_caveats": [],
                            "sampled": False}
    if request.target_column is not None:
        names = [request.target_column]
    else:
        names = [c for c, role in roles.items() if role == "outcome" and c in counts]
    targets: list[subgroups.Target] = []
    for name in names:
        target, extra = _target(store, dataset, name, counts[name], request.positive_level,
                                request.target_column is not None)
        for k, v in extra.items():
            if k == "note" or meta.get(k) is None:
                meta[k] = v
        if target is not None:
            targets.append(target)
    if not names:
        meta["note"] = "no_eligible_target"
    kept, _withheld = factor_rank.triage("", counts, roles)
    attributes: list[tuple[str, str, str]] = []
    twins = {f"{t.column}{SUFFIX}" for t in targets}
    for name, how in kept.items():
        if name in names:
            continue
        if name in twins:
            # The outcome's own coded copy would "explain" it perfectly.
            meta["left_out_derived"].append({"name": name, "label": name, "reason": "twin_of_outcome"})
            continue
        role = roles.get(name)
        if role == "calculated":
            meta["left_out_derived"].append({"name": name, "label": name, "reason": "calculated"})
            continue
        if role == "missing_indicator" and not request.include_missing_indicators:
            meta["hidden_missing_indicators"] += 1
            continue
        attributes.append((name, how, types[name]))
    declared = (agreements.get(store, dataset["id"]) or {}).get("weight_column")
    if declared in types and column_kind(types[declared]) == "numeric":
        meta["weight_column"] = declared
        attributes = [a for a in attributes if a[0] != declared]
    order = next((c for c, dtype in types.items() if column_kind(dtype) == "temporal"
                  and roles.get(c) != "identifier" and counts[c]["present"] > 0), None)
    meta["missing_codes_caveats"] = signals.missing_code_caveats(
        store, dataset["id"], [t.column for t in targets] + [a[0] for a in attributes])
    return {"attributes": attributes, "targets": targets, "types": types, "order": order,
            "meta": meta}


def run(store: Store, dataset: dict[str, Any], request: Request, *,
        sample_rows: int | None = None, check: Callable[[], None] = lambda: None,
        progress: Callable[[float, str], None] = lambda _p, _m: None) -> dict[str, Any]:
    plan = prepare(store, dataset, request)
    meta = dict(plan["meta"])
    sample = sample_rows if sample_rows is not None and dataset["row_count"] > sample_rows else None
    meta["sampled"] = sample is not None
    if not plan["targets"]:
        note = meta.get("note") or "no_eligible_target"
        return {"findings": [], "meta": {
            "n_tested": 0, "n_evaluated": 0, "n_rows": dataset["row_count"], "targets": [],
            "n_tested_by_target": {}, "holdout_validation_rows": None,
            "n_dropped_at_holdout": 0, "order_split_used": False, "order_split_column": None,
            "max_depth": request.max_depth, "duration_ms": 0, **meta, "note": note}}
    with signals.working_rows(store, dataset, apply_scope=not request.ignore_scope,
                              sample_rows=sample) as (rel, work):
        found = subgroups.discover(rel, plan["attributes"], plan["targets"], plan["types"],
                                   max_depth=request.max_depth, keep=work.keep,
                                   weight_column=meta["weight_column"],
                                   min_group_size=request.min_group_size,
                                   order_column=plan["order"], check=check, progress=progress)
    found["meta"] = {**meta, **found["meta"],
                     "note": found["meta"]["note"] or meta.get("note")}
    return found


# The engine the queue's automatic searches screen their findings with; set by the
# runtime that starts the engine.
_engine: Any = None


def use_engine(engine: Any) -> None:
    global _engine
    _engine = engine


engine_user(use_engine)


def _automatic(store: Store, dataset_id: str, ctx: JobContext, quality: str) -> dict[str, Any]:
    dataset = datasets.get(store, dataset_id)
    request = Request(ignore_scope=True)
    result = run(store, dataset, request,
                 sample_rows=QUICK_SAMPLE_ROWS if quality == "fast" else None,
                 check=ctx.check, progress=lambda p, m: ctx.progress(p, m))
    ctx.check()
    ctx.progress(95, "Screening the patterns")
    result["findings"], degraded = screen(result["findings"], engine_asker(store, _engine))
    result["meta"]["llm_filter_degraded"] = degraded
    ctx.check()
    signals.save(store, dataset_id, signals.AUTOMATIC, dataset.get("data_version"), quality,
                 result)
    return {"findings": len(result["findings"]), "quality": quality}


@register_kind(QUICK, label="Looking for patterns (quick scan)", on_change=True,
               imports=("scipy.stats",))
def signal_discovery(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    return _automatic(store, dataset_id, ctx, "fast")


@register_kind(EXHAUSTIVE, label="Looking for patterns", on_change=True,
               imports=("scipy.stats",))
def signal_discovery_exhaustive(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    return _automatic(store, dataset_id, ctx, "full")


# -- screening with the local model -------------------------------------------------

SCREEN_SYSTEM = ("You review findings of an automatic search through a data table. Answer "
                 "with one word: YES or NO.")
SCREEN_QUESTION = ("Does this finding only restate what its columns mean by definition (for "
                   "example a total compared with one of its own parts), so that it tells the "
                   "reader nothing new? Finding: {headline}")


def screen(findings: list[dict[str, Any]],
           ask: Callable[[str], str] | None) -> tuple[list[dict[str, Any]], bool]:
    """The findings the local model does not call a restatement, and whether screening
    was unavailable (no model, or it failed part-way: then nothing is dropped)."""
    if ask is None:
        return findings, True
    kept = []
    try:
        for f in findings:
            answer = ask(SCREEN_QUESTION.format(headline=f.get("headline") or ""))
            if not answer.strip().upper().startswith("YES"):
                kept.append(f)
    except Exception:  # noqa: BLE001 - any engine failure leaves the findings unscreened
        return findings, True
    return kept, False


def engine_asker(store: Store, engine: Any, system: str = SCREEN_SYSTEM,
                 answer_format: Any = None) -> Callable[[str], str] | None:
    """A question-to-answer function over the local model engine's HTTP API (with
    `system` as its instructions, and the answer held to `answer_format` when one is
    given), or None when the engine or its chat model is not there."""
    model = active_model(store)
    try:
        if engine is None or not engine.running() or not engine.has_model(model):
            return None
    except Exception:  # noqa: BLE001 - an engine that cannot be asked is simply not used
        return None

    def ask(question: str) -> str:
        pieces = engine.client.chat(model, [{"role": "system", "content": system},
                                            {"role": "user", "content": question}],
                                    options={"temperature": 0},
                                    **({} if answer_format is None else {"format": answer_format}))
        return "".join((p.get("message") or {}).get("content", "") for p in pieces)
    return ask
