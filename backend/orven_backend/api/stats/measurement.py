"""/stats: scale reliability, the correlation matrix, intraclass correlation, power,
crude rates, and the adjustment of logged p values."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Literal

from pydantic import ConfigDict, Field

from ...analysis.stats import planning, standardise
from ...core.errors import Invalid
from ...runtime.replies import Envelope, ok
from ...store import columns
from ...store.stats import stats_log, stats_rows
from ...store.stats.analysis_rows import AnalysisRows
from .._models import ApiModel
from ..deps import ProjectScope, StoreDep
from ..replies.stats import measurement as reply
from ._routers import work
from ._run import NAME, TestBody, clean, run_test

if TYPE_CHECKING:
    import numpy as np

Names = list[str]


class ReliabilityBody(TestBody):
    item_cols: Names = Field(min_length=2, max_length=200)
    reverse_cols: Names = Field(default_factory=list, max_length=200)
    scale_min: float | None = None
    scale_max: float | None = None


class CorrelateBody(TestBody):
    columns: Names = Field(min_length=2, max_length=200)
    method: Literal["pearson", "spearman"] = "pearson"


class FactorBody(TestBody):
    item_cols: Names = Field(min_length=3, max_length=200)
    rotation: str = Field(default="oblimin", max_length=40)
    n_factors: int | None = Field(default=None, ge=1, le=50)


class IccBody(TestBody):
    item_cols: Names = Field(min_length=2, max_length=50)
    design: Literal["test_retest", "inter_rater"] = "inter_rater"


class RateBody(TestBody):
    count_col: str = NAME
    population_col: str = NAME
    per: int = Field(default=100_000, gt=0, le=10_000_000)


class CollapsedBand(ApiModel):
    band: str = Field(min_length=1, max_length=200)
    from_age: int = Field(ge=0, le=150)
    to_age: int | None = Field(default=None, ge=0, le=150)


class OwnBand(ApiModel):
    band: str = Field(min_length=1, max_length=200)
    proportion: float


class OwnStandard(ApiModel):
    label: str = Field(default="Your own standard population", max_length=200)
    source: str | None = Field(default=None, max_length=1000)
    bands: list[OwnBand] = Field(min_length=1, max_length=200)


class StandardiseBody(TestBody):
    band_col: str = NAME
    count_col: str | None = Field(default=None, max_length=500)
    population_col: str | None = Field(default=None, max_length=500)
    outcome_col: str | None = Field(default=None, max_length=500)
    weight_col: str | None = Field(default=None, max_length=500)
    reference: str | OwnStandard = Field(default="us_2000")
    reference_collapse: list[CollapsedBand] | None = Field(default=None, max_length=200)
    per: int = Field(default=100_000, gt=0, le=10_000_000)


class PowerBody(ApiModel):
    model_config = ConfigDict(extra="ignore")
    test_type: str = Field(max_length=40)
    alpha: float = 0.05
    power: float | None = None
    n: float | None = None
    effect_size: float | None = None
    k_groups: int | None = None
    p1: float | None = None
    p2: float | None = None


class AdjustBody(ApiModel):
    model_config = ConfigDict(extra="ignore")
    dataset_id: str | None = Field(default=None, max_length=200)
    run_ids: Names = Field(min_length=1, max_length=10_000)
    method: Literal["holm", "bh"] = "holm"


def _distinct(names: list[str]) -> None:
    if len(set(names)) != len(names):
        raise Invalid("A variable is listed twice.", code="duplicate_column")


def _item_matrix(store, rows: AnalysisRows, items: list[str]):
    """The rows with every item answered, one column per item, beside the sample they
    came from."""
    import numpy as np

    stats_rows.require_numbers(rows, *items)
    vals = stats_rows.values(store, rows, items)
    return vals, np.column_stack([vals.columns[c] for c in items])


def _codes(labels: dict[str, str] | None) -> list[float]:
    out = []
    for key in labels or {}:
        try:
            out.append(float(key))
        except ValueError:
            continue
    return out


def _ranges(store, rows: AnalysisRows, x: np.ndarray, names: list[str], body: ReliabilityBody,
            reverse: list[str]) -> list[dict[str, Any]]:
    """The range each reversed item is reversed about: the stated one, else its value
    labels', else the range shared by the items observed."""
    import numpy as np

    labels = columns.value_labels(store, rows.dataset["id"])
    out = []
    unlabelled = [j for j, c in enumerate(names) if not _codes(labels.get(c))]
    pool = x[:, unlabelled] if unlabelled else x
    shared = (float(np.nanmin(pool)), float(np.nanmax(pool)))
    for c in reverse:
        if body.scale_min is not None and body.scale_max is not None:
            lo, hi, basis = body.scale_min, body.scale_max, "the range you stated"
        else:
            codes = _codes(labels.get(c))
            if codes:
                lo, hi, basis = min(codes), max(codes), "the range its value labels declare"
            else:
                lo, hi = shared
                basis = "lowest and highest answer across items with no declared labels"
        out.append({"item": c, "min": lo, "max": hi, "basis": basis})
    return out


@work.post("/reliability", response_model=Envelope[reply.Reliability])
def reliability(body: ReliabilityBody, store: StoreDep, scope: ProjectScope):
    # loads numpy when first used, not at start
    from ...analysis.stats import measurement

    _distinct(body.item_cols)
    unknown = [c for c in body.reverse_cols if c not in body.item_cols]
    if unknown:
        raise Invalid(f"{', '.join(unknown)} is not one of the scale's items.",
                      code="reverse_not_item")
    if (body.scale_min is None) != (body.scale_max is None):
        raise Invalid("State both the scale minimum and maximum, or neither.", code="half_range")
    if body.scale_min is not None and body.scale_max is not None \
            and body.scale_max <= body.scale_min:
        raise Invalid("The scale maximum must be greater than the minimum.", code="bad_range")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        vals, x = _item_matrix(store, rows, body.item_cols)
        if x.shape[0] < 3:
            raise Invalid("Fewer than 3 rows answer every item.", code="too_few_rows")
        original = None
        ranges: list[dict[str, Any]] = []
        if body.reverse_cols:
            original = measurement.reliability(body.item_cols, x)
            ranges = _ranges(store, rows, x, body.item_cols, body, body.reverse_cols)
            for r in ranges:
                j = body.item_cols.index(r["item"])
                outside = int(((x[:, j] < r["min"]) | (x[:, j] > r["max"])).sum())
                if outside:
                    raise Invalid(f"{r['item']} has {outside:,} values outside {r['min']:g} to "
                                  f"{r['max']:g}.", code="outside_range")
                x[:, j] = measurement.reversed_about(x[:, j], r["min"], r["max"])
        out = measurement.reliability(body.item_cols, x)
        # The ranges a reversal of the disagreeing items would use, for the offer to say.
        offer = [] if body.reverse_cols else _ranges(store, rows, x, body.item_cols, body,
                                                     out["negative_items"])
        out.update(offer_ranges=offer, rows_used=int(x.shape[0]), p_value=None, sample=vals.report(),
                   reversed=list(body.reverse_cols), ranges=ranges,
                   rule="Reversed as minimum + maximum - answer.",
                   original={k: original[k] for k in ("alpha", "alpha_ci", "alpha_label",
                                                      "omega", "items")} if original else None,
                   assumptions=["Every item measures the same single trait (unidimensional).",
                                "Items are scored on an interval scale.",
                                "Errors are uncorrelated between items."])
        return out
    return ok(run_test(store, scope, body, "reliability", body.item_cols, compute,
                       method="Cronbach's alpha (Feldt CI), McDonald's omega total",
                       library="scipy"))


@work.post("/correlate", response_model=Envelope[reply.Correlate])
def correlate(body: CorrelateBody, store: StoreDep, scope: ProjectScope):
    # loads numpy when first used, not at start
    from ...analysis.stats import measurement

    _distinct(body.columns)

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, *body.columns)
        if body.method == "pearson":
            # Pearson's r needs only sums: one streamed pass over every row.
            out = measurement.pearson_pairwise(
                body.columns, stats_rows.number_chunks(store, rows, body.columns))
            out.update(rows_used=max((p["n"] for p in out["pairs"]), default=0), p_value=None)
            return out
        cols = stats_rows.pairwise_values(store, rows, body.columns)
        out = measurement.correlate(body.columns, cols.columns, body.method)
        out.update(rows_used=max((p["n"] for p in out["pairs"]), default=0), p_value=None,
                   sample=cols.report())
        return out
    return ok(run_test(store, scope, body, "correlation", body.columns, compute,
                       method=f"{body.method.title()} correlation, pairwise complete, "
                              "Benjamini-Hochberg", library="scipy"))


@work.post("/factor", response_model=Envelope[reply.Factor])
def factor(body: FactorBody, store: StoreDep, scope: ProjectScope):
    # loads numpy when first used, not at start
    from ...analysis.stats import factor as factoring

    _distinct(body.item_cols)

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        vals, x = _item_matrix(store, rows, body.item_cols)
        out = factoring.factor(body.item_cols, x, body.rotation, body.n_factors)
        out.update(rows_used=int(x.shape[0]), sample=vals.report(), deletion="listwise")
        return out
    return ok(run_test(store, scope, body, "factor", body.item_cols, compute,
                       method="Exploratory factor analysis (minimum residual)",
                       library="factor_analyzer"))


def _plot_points(store, rows: AnalysisRows, a: str, b: str) -> dict[str, Any]:
    """The points of the Bland-Altman plot, and a note when they are a sample."""
    means, diffs, total, sampled = stats_rows.mean_difference_points(store, rows, a, b)
    note = (f"The plot shows a random sample of {len(means):,} of the {total:,} pairs (seed "
            f"{stats_rows.SAMPLE_SEED}); the bias and limits come from all the pairs analysed."
            if sampled else None)
    return {"columns": [a, b],
            "points": {"means": means, "diffs": diffs, "n_shown": len(means), "n_total": total,
                       "sampled": sampled, "seed": stats_rows.SAMPLE_SEED if sampled else None,
                       "note": note}}


@work.post("/icc", response_model=Envelope[reply.Icc])
def icc(body: IccBody, store: StoreDep, scope: ProjectScope):
    # loads numpy when first used, not at start
    from ...analysis.stats import measurement

    _distinct(body.item_cols)

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        vals, x = _item_matrix(store, rows, body.item_cols)
        if x.shape[0] < 3:
            raise Invalid("Fewer than 3 subjects have every measurement.", code="too_few_rows")
        out = measurement.icc(body.item_cols, x, body.design)
        out.update(rows_used=int(x.shape[0]), sample=vals.report())
        if out["bland_altman"] is not None:
            out["bland_altman"].update(_plot_points(store, rows, *body.item_cols))
        out["effect_size"], out["effect_kind"] = out["icc"], out["icc_form"]
        return out
    return ok(run_test(store, scope, body, "icc", body.item_cols, compute,
                       method="Intraclass correlation (Shrout & Fleiss; McGraw & Wong)",
                       library="pingouin"))


@work.post("/epi-rate", response_model=Envelope[reply.EpiRate])
def epi_rate(body: RateBody, store: StoreDep, scope: ProjectScope):

    if body.count_col == body.population_col:
        raise Invalid("Choose two different variables for the count and the population.",
                      code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.count_col, body.population_col)
        count, pop, n = stats_rows.sums(store, rows, body.count_col, body.population_col)
        if not n:
            raise Invalid("No row has both a count and a population.", code="no_rows")
        out = planning.crude_rate(count, pop, body.per)
        out.update(rows_used=n, p_value=None)
        return out
    return ok(run_test(store, scope, body, "epi_rate", [body.count_col, body.population_col],
                       compute, method="Crude rate, exact Poisson limits (Garwood)",
                       library="scipy"))


@work.post("/epi-standardize", response_model=Envelope[reply.EpiStandardize])
def epi_standardize(body: StandardiseBody, store: StoreDep, scope: ProjectScope):
    """Counts form (a band with its count and population) or respondents form (one row
    per person with a 0/1 outcome, optionally weighted)."""

    respondents = body.outcome_col is not None
    cols: list[str]
    if body.outcome_col is not None:
        if body.count_col or body.population_col:
            raise Invalid("Send either an outcome (one row per person) or a count and a "
                          "population (one row per age band), not both.", code="mixed_forms")
        cols = [body.band_col, body.outcome_col, *([body.weight_col] if body.weight_col else [])]
    else:
        if not body.count_col or not body.population_col:
            raise Invalid("Choose the variable that holds the count of events and the one "
                          "that holds the population.", code="missing_columns")
        cols = [body.band_col, body.count_col, body.population_col]
    _distinct(cols)
    reference = body.reference if isinstance(body.reference, str) else body.reference.model_dump()
    if body.reference_collapse is not None and not isinstance(body.reference, str):
        raise Invalid("Collapsing applies to a shipped standard, not to your own proportions.",
                      code="bad_reference")
    weights, label, source, ref_id = standardise.reference_weights(
        reference, [b.model_dump() for b in body.reference_collapse or []] or None)

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        if respondents:
            assert body.outcome_col is not None
            stats_rows.require_numbers(rows, body.outcome_col,
                                       *([body.weight_col] if body.weight_col else []))
            found, bad_outcome, bad_weight = stats_rows.band_outcome_sums(
                store, rows, body.band_col, body.outcome_col, body.weight_col)
            if bad_outcome:
                raise Invalid(f"{bad_outcome:,} rows of {body.outcome_col} are neither 0 nor 1. "
                              "The outcome must be coded 0 = no, 1 = yes.", code="outcome_not_01")
            if bad_weight:
                raise Invalid(f"{bad_weight:,} rows of {body.weight_col} have a negative weight.",
                              code="negative_weight")
            out = standardise.standardise_respondents({g: (n, s, y) for g, n, s, y in found},
                                                      weights, body.per)
            out.update(rows_used=sum(n for _, n, _, _ in found), weight_used=True)
            if rows.weight_column and not body.weight_col:
                out["caveats"] = [f"Each person counts once: the declared weight "
                                  f"{rows.weight_column} was not chosen here."]
                out["weight_used"] = True
        else:
            assert body.count_col is not None and body.population_col is not None
            stats_rows.require_numbers(rows, body.count_col, body.population_col)
            sums = stats_rows.grouped_sums(store, rows, body.band_col, body.count_col,
                                           body.population_col)
            out = standardise.standardise_counts({g: (d, n) for g, d, n in sums}, weights,
                                                 body.per)
            out["rows_used"] = len(sums)
        out.update(p_value=None, reference={"id": ref_id, "label": label, "source": source})
        return out
    return ok(run_test(store, scope, body, "epi_standardize", cols, compute,
                       method="Direct age standardisation", library="scipy"))


@work.post("/power", response_model=Envelope[reply.Power])
def power(body: PowerBody):
    """Planning needs no data: the reply is not tied to a dataset or its version."""

    out = planning.power(body.test_type, body.alpha, body.effect_size, body.power, body.n,
                         body.k_groups, body.p1, body.p2)
    return ok(clean({**out, "provenance": {"library": "statsmodels"}}))


@work.post("/log/adjust", response_model=Envelope[reply.Adjust])
def adjust(body: AdjustBody, store: StoreDep, scope: ProjectScope):

    found = {r["id"]: r for r in stats_log.logged(store, dataset_id=body.dataset_id,
                                                  project_id=None if body.dataset_id else scope)}
    missing = [i for i in body.run_ids if i not in found]
    if missing:
        raise Invalid(f"{len(missing)} of the runs sent are not in this log.", code="run_not_found")
    with_p = [i for i in dict.fromkeys(body.run_ids) if found[i]["p_value"] is not None]
    if not with_p:
        raise Invalid("None of the runs sent has a p value to adjust.", code="no_p_values")
    adjusted = planning.adjust([found[i]["p_value"] for i in with_p], body.method)
    skipped = len(set(body.run_ids)) - len(with_p)
    name = "Holm" if body.method == "holm" else "Benjamini-Hochberg"
    note = (f"{name} adjustment across {len(with_p)} test(s), over the p values stored when "
            "each test ran.")
    if skipped:
        note += f" {skipped} run(s) without a p value were left out."
    return ok({"method": body.method, "note": note,
               "runs": [{"run_id": i, "p_value": found[i]["p_value"], "p_adjusted": p}
                        for i, p in zip(with_p, adjusted, strict=True)]})
