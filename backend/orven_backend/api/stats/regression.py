"""/stats: linear regression, its diagnostics, the standard-error preview, and the
sensitivity rerun."""

from __future__ import annotations

from typing import Any, Literal

from pydantic import Field

from ...core.conditions import kind_of
from ...core.errors import Invalid, NotFound
from ...runtime.replies import Envelope, ok
from ...sql import ROW_KEY, quote_ident
from ...store.stats import stats_rows
from ...store.stats.analysis_rows import WEIGHT, AnalysisRows, read
from ...store.tables import table_columns
from .._datasets import named_dataset
from .._models import CellValue, JsonValue
from ..deps import ProjectScope, StoreDep
from ..replies.stats import regression as reply
from ._routers import work
from ._run import NAME, TestBody, run_test

SeType = Literal["classical", "hc1", "hc3", "cluster", "hac"]
OPTIONAL = Field(default=None, max_length=500)


class OlsBody(TestBody):
    target_col: str = NAME
    feature_cols: list[str] = Field(min_length=1, max_length=60)
    alpha: float = Field(default=0.05, gt=0, lt=1)
    se_type: SeType = "classical"
    cluster_col: str | None = OPTIONAL
    order_column: str | None = OPTIONAL
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=60)
    interaction: list[str] | None = Field(default=None, min_length=2, max_length=2)
    absorb_col: str | None = OPTIONAL
    # The rows the model reads: a row filter on top of the saved scope, and whether the
    # declared weight applies.
    # The condition compiler checks each condition's shape and words what is wrong.
    conditions: list[JsonValue] | None = Field(default=None, max_length=100)
    apply_weight: bool = True


def check_roles(body: OlsBody) -> list[str]:
    """Every column the model reads, after checking each plays one role."""
    features = list(body.feature_cols)
    if len(set(features)) != len(features):
        raise Invalid("Each feature variable can be picked only once.", code="same_column")
    if body.target_col in features:
        raise Invalid("The outcome cannot also be a feature variable.", code="same_column")
    if body.interaction:
        a, b = body.interaction
        if a == b or a not in features or b not in features:
            raise Invalid("The interaction needs two different picked predictors.",
                          code="bad_interaction")
    if body.se_type == "cluster" and not body.cluster_col and not body.absorb_col:
        raise Invalid("Pick the variable to cluster by.", code="cluster_col_required")
    if body.absorb_col and body.absorb_col in [body.target_col, *features]:
        raise Invalid("The group to compare within cannot also be the outcome or a feature.",
                      code="same_column")
    extra = [c for c in (body.cluster_col if body.se_type == "cluster" else None,
                         body.order_column if body.se_type == "hac" else None,
                         body.absorb_col) if c]
    return list(dict.fromkeys([body.target_col, *features, *extra]))


def order_column(store, scope, body: OlsBody) -> str | None:
    """HAC's time order: the named column, else the dataset's one date column."""
    if body.se_type != "hac":
        return None
    if body.order_column:
        return body.order_column
    try:
        dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                                project_id=None, scope=scope)
    except NotFound as exc:
        raise Invalid(exc.message, code="dataset_not_found") from exc
    dates = [c for c, t in table_columns(store, dataset["table_name"]).items()
             if kind_of(t) == "date"]
    if len(dates) != 1:
        raise Invalid("Time-series standard errors need the rows in time order: pick the "
                      "variable to order rows by" + (" (this dataset has no date variable)."
                                                     if not dates else
                                                     f" (this dataset has {len(dates)} date variables)."),
                      code="order_column_required")
    return dates[0]


def categorical_features(rows: AnalysisRows, body: OlsBody) -> list[str]:
    """The features read as categories: those asked for, and every one not holding
    numbers; the outcome must hold numbers."""
    stats_rows.require_numbers(rows, body.target_col)
    asked = set(body.categorical_cols or [])
    unknown = asked - set(body.feature_cols)
    if unknown:
        raise Invalid(f"{', '.join(sorted(unknown))} is not among the feature variables.",
                      code="unknown_column")
    return [f for f in body.feature_cols if f in asked or kind_of(rows.columns[f]) != "number"]


def model_frame(store, rows: AnalysisRows, body: OlsBody, order: str | None,
                also_complete: tuple[str, ...] = ()):
    """The complete rows of the model's columns, the weight under WEIGHT, in time order
    with HAC; and which features are categories."""
    import pandas as pd

    categorical = categorical_features(rows, body)
    numeric = [body.target_col, *[f for f in body.feature_cols if f not in categorical]]
    other = list(categorical)
    for c in (body.cluster_col if body.se_type == "cluster" else None, body.absorb_col, order,
              *also_complete):
        if c and c not in numeric and c not in other:
            other.append(c)
    if rows.weight_applied:
        numeric.append(WEIGHT)
    if rows.has_row_key:
        other.append(ROW_KEY)
    found = stats_rows.values(store, rows, numeric, other)
    frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, *other]})
    for c in categorical:
        frame[c] = frame[c].astype(str)
    if order:
        frame = frame.sort_values(order, kind="stable").reset_index(drop=True)
    return frame, categorical, found


def fit(store, rows: AnalysisRows, body: OlsBody, order: str | None,
        also_complete: tuple[str, ...] = ()) -> dict[str, Any]:
    """The model on the rows complete for its columns and for `also_complete`: on
    every row from sums in the engine, except for a design too wide for its
    cross-products to be summed quickly, which reads the rows (a seeded sample beyond
    the value cap)."""
    # loads scipy when first used, not at start
    from ...analysis.stats import regression

    out = fit_sums(store, rows, body, order, also_complete)
    if out is not None:
        return out
    frame, categorical, found = model_frame(store, rows, body, order, also_complete)
    for c in body.reference_levels or {}:
        if c not in categorical:
            raise Invalid(f"{c} is not a categorical predictor, so it has no reference level.",
                          code="unknown_reference_level")
    out = regression.ols(frame, body.target_col, body.feature_cols, categorical=categorical,
                         reference_levels=body.reference_levels or {}, se_type=body.se_type,
                         cluster_col=body.cluster_col, order_column=order,
                         interaction=body.interaction, absorb_col=body.absorb_col,
                         weight=WEIGHT if rows.weight_applied else None, alpha=body.alpha,
                         threshold=rows.threshold)
    total = int(rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0])
    out.update(rows_used=found.total, rows_in_table=total, sample=found.report(),
               weight_used=rows.weight_applied)
    return out


def fit_sums(store, rows: AnalysisRows, body: OlsBody, order: str | None,
             also_complete: tuple[str, ...] = ()) -> dict[str, Any] | None:
    # loads scipy when first used, not at start
    from ...analysis.stats import regression

    categorical = categorical_features(rows, body)
    for c in body.reference_levels or {}:
        if c not in categorical:
            raise Invalid(f"{c} is not a categorical predictor, so it has no reference level.",
                          code="unknown_reference_level")
    cluster = body.cluster_col if body.se_type == "cluster" else None
    complete = list(dict.fromkeys(c for c in (body.target_col, *body.feature_cols, cluster,
                                              body.absorb_col, order, *also_complete) if c))
    names = [quote_ident(c) for c in complete] + ([WEIGHT] if rows.weight_applied else [])
    where = " AND ".join(f"{c} IS NOT NULL" for c in names)
    out = regression.ols_sums(
        lambda sql, params: stats_rows.run(store, rows, sql, params), where, body.target_col,
        body.feature_cols, numeric=stats_rows.as_double, quote=quote_ident,
        categorical=categorical, reference_levels=body.reference_levels or {},
        se_type=body.se_type, cluster_col=cluster, interaction=body.interaction,
        absorb_col=body.absorb_col, weight=WEIGHT if rows.weight_applied else None, alpha=body.alpha,
        threshold=rows.threshold, order_column=order,
        # rows tied on the order column keep their order in the dataset
        order=[quote_ident(order), *([quote_ident(ROW_KEY)] if rows.has_row_key else [])]
        if order else ())
    if out is None:
        return None
    total = int(rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0])
    n = out["n_obs"]
    out.update(rows_used=n, rows_in_table=total, weight_used=rows.weight_applied,
               sample={"sampled": False, "sample_size": n, "seed": None, "total_rows": n},
               library="scipy")
    return out


@work.post("/ols", response_model=Envelope[reply.OlsData])
def ols(body: OlsBody, store: StoreDep, scope: ProjectScope):
    cols = check_roles(body)
    order = order_column(store, scope, body)
    if order and order not in cols:
        cols.append(order)
    return ok(run_test(store, scope, body, "regression", cols,
                       lambda rows: fit(store, rows, body, order),
                       method="Linear regression (least squares)", library="statsmodels",
                       row_key=order is not None))


@work.post("/ols-diagnostics", response_model=Envelope[reply.OlsDiagnostics])
def ols_diagnostics(body: OlsBody, store: StoreDep, scope: ProjectScope):
    # loads statsmodels when first used, not at start
    from ...analysis.stats import regression_checks

    cols = check_roles(body)
    if body.absorb_col:
        raise Invalid("Diagnostics are not run for a model compared within groups.",
                      code="diagnostics_not_available")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        frame, categorical, found = model_frame(store, rows, body, None)
        out = regression_checks.diagnostics(
            frame, body.target_col, body.feature_cols, categorical=categorical,
            reference_levels=body.reference_levels or {}, interaction=body.interaction,
            weight=WEIGHT if rows.weight_applied else None)
        keys = [r["row_index"] for r in out["influential_rows"] if r["row_index"] is not None]
        positions = stats_rows.row_positions(store, rows, keys)
        for r in out["influential_rows"]:
            r["row_index"] = positions.get(r["row_index"]) if r["row_index"] is not None else None
        out.update(rows_used=found.total, sample=found.report(), weight_used=rows.weight_applied)
        return out
    return ok(run_test(store, scope, body, "ols_diagnostics", cols, compute,
                       method="Regression diagnostics (Breusch-Pagan, VIF, Cook's distance)",
                       library="statsmodels", row_key=True))


class SePreviewBody(TestBody):
    absorb_col: str = NAME
    se_type: SeType = "classical"
    target_col: str | None = OPTIONAL
    feature_cols: list[str] | None = Field(default=None, max_length=60)


@work.post("/se-preview", response_model=Envelope[reply.SePreview])
def se_preview(body: SePreviewBody, store: StoreDep, scope: ProjectScope):
    """The standard errors a model compared within `absorb_col` will use."""
    # loads scipy when first used, not at start
    from ...analysis.stats import regression

    try:
        dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                                project_id=None, scope=scope)
    except NotFound as exc:
        raise Invalid(exc.message, code="dataset_not_found") from exc
    cols = list(dict.fromkeys(c for c in [body.absorb_col, body.target_col,
                                          *(body.feature_cols or [])] if c))
    rows = read(store, dataset, cols, weighted=True)
    groups = stats_rows.distinct_count(store, rows, body.absorb_col, cols)
    if body.se_type != "classical":
        kind = body.se_type
    else:
        kind = "cluster" if groups >= regression.CLUSTER_FROM else "hc1"
    label = regression.se_label(kind, body.absorb_col, None) if kind != "hac" else \
        regression.SE_LABELS["hac"]
    return ok({"se_type": kind, "label": label, "groups": groups})


class HierarchicalBody(TestBody):
    target_col: str = NAME
    blocks: list[list[str]] = Field(min_length=1, max_length=10)
    reference_levels: dict[str, CellValue] | None = None
    alpha: float = Field(default=0.05, gt=0, lt=1)


@work.post("/hierarchical-regression", response_model=Envelope[reply.HierarchicalRegression])
def hierarchical_regression(body: HierarchicalBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    # loads scipy when first used, not at start
    from ...analysis.stats import regression

    blocks = [list(b) for b in body.blocks if b]
    every = [c for b in blocks for c in b]
    if not every:
        raise Invalid("Put at least one predictor in a block.", code="empty_blocks")
    if len(set(every)) != len(every) or body.target_col in every:
        raise Invalid("Each predictor can be in one block only, and the outcome in none.",
                      code="same_column")
    cols = [body.target_col, *every]

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.target_col)
        categorical = [c for c in every if kind_of(rows.columns[c]) != "number"]
        where = " AND ".join(f"{quote_ident(c)} IS NOT NULL" for c in cols)
        out = regression.hierarchical_sums(
            lambda sql, params: stats_rows.run(store, rows, sql, params), where,
            body.target_col, blocks, categorical, body.reference_levels or {}, body.alpha,
            numeric=stats_rows.as_double, quote=quote_ident)
        if out is not None:
            n = out["n_obs"]
            out.update(rows_used=n, sample={"sampled": False, "sample_size": n, "seed": None,
                                            "total_rows": n}, library="scipy")
            return out
        # a design too wide to sum quickly: on the rows
        numeric = [body.target_col, *[c for c in every if c not in categorical]]
        found = stats_rows.values(store, rows, numeric, categorical)
        frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, *categorical]})
        for c in categorical:
            frame[c] = frame[c].astype(str)
        out = regression.hierarchical(frame, body.target_col, blocks, categorical,
                                      body.reference_levels or {}, body.alpha)
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "hierarchical_regression", cols, compute,
                       method="Hierarchical regression (nested least squares, F change)",
                       library="statsmodels"))
