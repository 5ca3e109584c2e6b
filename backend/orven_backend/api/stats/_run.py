"""The one run pipeline of the hypothesis tests."""

from __future__ import annotations

import math
from importlib import metadata
from typing import Any, Callable, Sequence

from pydantic import ConfigDict, Field

from ...core.errors import Invalid, NotFound
from ...core.first_imports import load_library
from ...store import Store
from ...store.stats import stats_log
from ...store.stats.analysis_rows import AnalysisRows, read
from .._datasets import named_dataset
from .._models import ApiModel

ALPHA = 0.05
NAME = Field(min_length=1, max_length=500)


class TestBody(ApiModel):
    """The start of every test's body: which dataset."""

    model_config = ConfigDict(extra="ignore")
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=200)


# The versions found, by library: reading one parses the package's metadata file, some
# milliseconds of every test's reply. A library not found is looked for again, since
# one may be installed while ORVEN runs.
_VERSIONS: dict[str, str] = {}


def version_of(library: str) -> str | None:
    found = _VERSIONS.get(library)
    if found is None:
        try:
            found = metadata.version(library)
        except metadata.PackageNotFoundError:
            return None
        _VERSIONS[library] = found
    return found


def _finite(x: Any) -> float | None:
    if isinstance(x, bool) or not isinstance(x, (int, float)):
        return None
    return float(x) if math.isfinite(x) else None


def clean(value: Any) -> Any:
    """The reply as JSON can carry it: numpy numbers as plain ones, and a figure that is
    not finite as null."""
    if isinstance(value, dict):
        return {str(k): clean(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [clean(v) for v in value]
    if hasattr(value, "item") and not isinstance(value, (str, bytes)):
        try:
            value = value.item()
        except (ValueError, AttributeError):
            return str(value)
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def run_test(store: Store, scope: str | None, body: TestBody, test_type: str,
             columns: Sequence[str], compute: Callable[[AnalysisRows], dict[str, Any]],
             *, method: str, library: str | None, row_key: bool = False) -> dict[str, Any]:
    """Reads the rows of `columns`, computes, logs the run and answers the reply's data.
    `compute` answers the test's fields with `p_value`, `rows_used`, and optionally
    `effect_size`/`effect_kind`, `caveats`, `assumptions`, `checks` and `library`."""
    try:
        dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                                project_id=None, scope=scope)
    except NotFound as exc:
        raise Invalid(exc.message, code="dataset_not_found") from exc
    # A test whose body carries its own row filter or turns the weight off reads its
    # rows that way (the chart trend line fits the rows its chart draws).
    rows = read(store, dataset, list(columns), weighted=getattr(body, "apply_weight", True),
                with_key=row_key, conditions=getattr(body, "conditions", None))
    # Two first analyses at once must not each import half of the same library.
    load_library(library)
    data = compute(rows)
    # a test with two ways to compute names the one it took
    library = data.pop("library", library)
    caveats = list(data.pop("caveats", []))
    # Whether the test applied the weight is for this caveat only, never part of the reply.
    weight_used = data.pop("weight_used", False)
    if rows.weight_column and not weight_used:
        caveats.append(f"This test treats every row equally: the declared weight "
                       f"{rows.weight_column} is not applied to it.")
    p = _finite(data.get("p_value"))
    effect_size = data.pop("effect_size", None)
    effect_kind = data.pop("effect_kind", None)
    rows_used = data.get("rows_used")
    sample = data.pop("sample", None)
    if sample and sample.get("sampled"):
        caveats.append(f"Computed on a seeded sample of {sample['sample_size']:,} of the "
                       f"{sample['total_rows']:,} rows.")
    reply = {
        **data,
        "significant": data.get("significant", p is not None and p < ALPHA),
        "p_value": p,
        "caveats": caveats,
        "assumptions": data.get("assumptions", []),
        "checks": data.get("checks", []),
        "scope": rows.scope,
        "weighting": rows.weighting(),
        "provenance": {"method": method, "library": library,
                       "library_version": version_of(library) if library else None,
                       "rows_used": rows_used, "sample": sample},
    }
    reply = clean(reply)
    params = {k: v for k, v in body.model_dump().items() if k not in ("dataset_name",)}
    run_id = stats_log.record(
        store, dataset["id"], test_type, params, reply, dataset.get("project_id"),
        p_value=reply["p_value"], effect_size=_finite(effect_size), effect_kind=effect_kind,
        version=stats_log.dataset_version(store, dataset["id"]))
    reply["effect_size"] = _finite(effect_size)
    reply["effect_kind"] = effect_kind
    reply["_orven_stats_run_ref"] = {"id": run_id, "dataset_id": dataset["id"]}
    return reply
