"""Linear regression on the analysis rows: least squares (weighted under a declared
survey weight), categorical predictors as indicator columns against a reference level, the
standard-error choices, an interaction tested against the main-effects model, and
comparison within groups by the within transformation."""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, Callable, Sequence

import numpy as np
import pandas as pd
from scipy import stats

from ...core.errors import Invalid
from . import regression_sums
from .common import finite
from .sums import plain

CONTROL_WORDS = ("control", "placebo", "baseline", "reference", "usual care", "standard",
                 "none", "untreated", "no treatment")
CLUSTER_FROM = 20
# Designs of up to this many columns are fitted from cross-product sums in the engine:
# their count grows with its square.
SUMS_TERMS = 40
SE_LABELS = {"classical": "Classical", "hc1": "Robust (HC1)", "hc3": "Robust (HC3)",
             "cluster": "Cluster-robust", "hac": "Time-series (HAC, Newey-West)"}


def reference_level(values: pd.Series, chosen: Any = None) -> str:
    """The chosen level, else a control-like one, else the most common (ties: the first
    in sort order)."""
    counts = values.value_counts()
    return reference_of({str(k): int(v) for k, v in counts.items()}, values.name, chosen)


def reference_of(levels: dict[str, int], name: Any, chosen: Any = None) -> str:
    """`reference_level` from each level's row count."""
    if chosen is not None:
        if str(chosen) not in levels:
            raise Invalid(f"{chosen} is not a value of {name}, so it cannot be the "
                          "reference level.", code="unknown_reference_level")
        return str(chosen)
    for level in sorted(levels):
        if level.strip().lower() in CONTROL_WORDS:
            return level
    top = max(levels.values())
    return sorted(v for v, c in levels.items() if c == top)[0]


def hac_lags(n: int) -> int:
    """Newey-West's rule of thumb: floor(4 (n/100)^(2/9))."""
    return int(math.floor(4 * (n / 100) ** (2 / 9)))


@dataclass
class Design:
    X: pd.DataFrame
    y: np.ndarray
    level_columns: dict[str, list[str]] = field(default_factory=dict)  # predictor -> its indicator columns
    references: dict[str, str] = field(default_factory=dict)
    level_counts: dict[str, int] = field(default_factory=dict)    # indicator column -> rows at that level
    interaction: list[str] = field(default_factory=list)          # the interaction's columns


def design(frame: pd.DataFrame, target: str, features: Sequence[str], categorical: Sequence[str],
           reference_levels: dict[str, Any], interaction: Sequence[str] | None) -> Design:
    """The model matrix (without the constant) of the features in order."""
    parts: dict[str, pd.Series] = {}
    d = Design(pd.DataFrame(index=frame.index), frame[target].to_numpy(float))
    for f in features:
        if f in categorical:
            col = frame[f].astype(str)
            ref = reference_level(col, reference_levels.get(f))
            d.references[f] = ref
            names = []
            for level in sorted(set(col) - {ref}):
                name = f"{f}[{level}]"
                parts[name] = (col == level).astype(float)
                d.level_counts[name] = int((col == level).sum())
                names.append(name)
            d.level_columns[f] = names
        else:
            parts[f] = frame[f].astype(float)
    if interaction:
        a, b = interaction
        cols_a = d.level_columns.get(a, [a])
        cols_b = d.level_columns.get(b, [b])
        for ca in cols_a:
            for cb in cols_b:
                name = f"{ca} x {cb}"
                parts[name] = parts[ca] * parts[cb]
                d.interaction.append(name)
    d.X = pd.DataFrame(parts, index=frame.index)
    return d


def require_estimable(d: Design, features: Sequence[str]) -> None:
    """Refuses a design whose coefficients cannot all be estimated, before a fit that
    would fail on a singular matrix or report meaningless numbers: a predictor that never
    varies (the intercept or the cut points already carry it; a category with one level
    has no indicator at all), or predictors that are exact combinations of each other."""
    values = d.X.to_numpy(float)
    constant = [f for f in features if not d.level_columns.get(f, [f])]
    constant += [c for i, c in enumerate(d.X.columns) if np.ptp(values[:, i]) == 0]
    if constant:
        raise Invalid(f"{', '.join(constant)} has the same value on every row used, so it "
                      "cannot be a predictor.", code="constant_predictor")
    with_intercept = np.column_stack([np.ones(len(values)), values])
    if np.linalg.matrix_rank(with_intercept) < with_intercept.shape[1]:
        raise Invalid("Some predictors are exact combinations of others (for example a "
                      "total and its parts), so their effects cannot be told apart. Drop one.",
                      code="collinear_predictors")


def _demean(values: np.ndarray, groups: np.ndarray, weights: np.ndarray | None) -> np.ndarray:
    codes, inverse = np.unique(groups, return_inverse=True)
    w = np.ones(len(values)) if weights is None else weights
    out = np.array(values, dtype=float, copy=True)
    if out.ndim == 1:
        sums = np.bincount(inverse, weights=w * out, minlength=len(codes))
        out -= (sums / np.bincount(inverse, weights=w, minlength=len(codes)))[inverse]
        return out
    for j in range(out.shape[1]):
        out[:, j] = _demean(out[:, j], groups, weights)
    return out


def _fit(y, X, weights, se_type: str, clusters, lags: int | None, df_resid: float | None = None):
    import statsmodels.api as sm

    model = sm.WLS(y, X, weights=weights) if weights is not None else sm.OLS(y, X)
    if df_resid is not None:
        model.df_resid = df_resid
    if se_type == "classical":
        return model.fit()
    if se_type in ("hc1", "hc3"):
        return model.fit(cov_type=se_type.upper())
    if se_type == "cluster":
        codes = pd.factorize(pd.Series(clusters).astype(str))[0]
        return model.fit(cov_type="cluster", cov_kwds={"groups": codes}, use_t=True)
    return model.fit(cov_type="HAC", cov_kwds={"maxlags": lags}, use_t=True)


def ols(frame: pd.DataFrame, target: str, features: Sequence[str], *,
        categorical: Sequence[str] = (), reference_levels: dict[str, Any] | None = None,
        se_type: str = "classical", cluster_col: str | None = None,
        order_column: str | None = None, interaction: Sequence[str] | None = None,
        absorb_col: str | None = None, weight: str | None = None, alpha: float = 0.05,
        threshold: int | None = None) -> dict[str, Any]:
    """The fitted model's figures. `frame` holds the complete rows (and the weight
    column under `weight` when one is applied); with HAC it is in time order."""
    import statsmodels.api as sm

    reference_levels = reference_levels or {}
    d = design(frame, target, features, categorical, reference_levels, interaction)
    n = len(frame)
    weights = frame[weight].to_numpy(float) if weight else None
    notes: list[str] = []
    chosen = se_type
    if weights is not None and se_type == "classical":
        se_type = "hc1"
        notes.append("Standard errors are robust (HC1) because the data is weighted.")
    groups = frame[absorb_col].astype(str).to_numpy() if absorb_col else None
    n_groups = len(set(groups)) if groups is not None else 0
    if absorb_col and chosen == "classical":
        se_type = "cluster" if n_groups >= CLUSTER_FROM else "hc1"
        cluster_col = absorb_col if se_type == "cluster" else None
    clusters = frame[cluster_col].to_numpy() if se_type == "cluster" and cluster_col else None
    if se_type == "cluster" and clusters is None:
        raise Invalid("Pick the variable to cluster by.", code="cluster_col_required")
    lags = hac_lags(n) if se_type == "hac" else None

    X = d.X.copy()
    k = X.shape[1] + (0 if absorb_col else 1)
    df_resid = n - k - (n_groups if absorb_col else 0)
    if df_resid < 1 or X.shape[1] == 0:
        raise Invalid(f"There are too few complete rows ({n}) for {X.shape[1]} predictor terms.",
                      code="too_few_rows")
    constant = [c for c in X.columns if np.ptp(X[c].to_numpy()) == 0]
    if constant:
        raise Invalid(f"{', '.join(constant)} has the same value on every row used, so it "
                      "cannot be a predictor.", code="constant_predictor")
    y = d.y
    if absorb_col and groups is not None:
        ys = _demean(y, groups, weights)
        Xs = pd.DataFrame(_demean(X.to_numpy(), groups, weights), columns=X.columns)
        res = _fit(ys, Xs, weights, se_type, clusters, lags, df_resid=df_resid)
        r2 = float(res.rsquared)  # of the demeaned rows: the within R²
    else:
        Xs = sm.add_constant(X, has_constant="add")
        res = _fit(y, Xs, weights, se_type, clusters, lags)
        r2 = float(res.rsquared)
    if np.linalg.matrix_rank(Xs.to_numpy()) < Xs.shape[1]:
        raise Invalid("Some predictors are exact combinations of others (for example a "
                      "total and its parts), so their effects cannot be told apart. Drop one.",
                      code="collinear_predictors")

    sd_y = float(np.std(y, ddof=1))
    ci = res.conf_int(alpha).to_numpy()
    figures = Figures(
        names=list(Xs.columns), params=res.params.to_numpy(), bse=res.bse.to_numpy(),
        tvalues=res.tvalues.to_numpy(), pvalues=res.pvalues.to_numpy(), ci=ci, r2=r2,
        adj_r2=None if absorb_col else float(res.rsquared_adj),
        f_stat=np.asarray(res.fvalue).item(), f_p=np.asarray(res.f_pvalue).item(),
        df_model=float(res.df_model), df_resid=float(df_resid),
        residual_se=math.sqrt(float(res.ssr) / df_resid) if weights is None
        else math.sqrt(float(np.sum(weights * res.resid ** 2)) / df_resid),
        n=n, sd={c: float(np.std(X[c], ddof=1)) for c in X.columns}, sd_y=sd_y,
        clusters=len(set(map(str, clusters))) if clusters is not None else None)
    interaction_test = None
    if d.interaction:
        interaction_test = _interaction_test(res, d, Xs, y, weights, se_type, interaction,
                                             clusters, lags, absorb_col, groups, alpha)
    unweighted = None
    if weights is not None and not absorb_col:
        unweighted = sm.OLS(y, Xs).fit().params.to_numpy()
    return reply(figures, d, target, features, categorical, se_type=se_type, chosen=chosen,
                 cluster_col=cluster_col, lags=lags, order_column=order_column,
                 absorb_col=absorb_col, n_groups=n_groups, weighted=weights is not None,
                 notes=notes, alpha=alpha, threshold=threshold,
                 interaction_test=interaction_test, unweighted=unweighted)


@dataclass
class Figures:
    """What a fitted model reports, whichever way it was fitted: the terms with the
    constant first (when there is one) and their figures."""
    names: list[str]
    params: np.ndarray
    bse: np.ndarray
    tvalues: np.ndarray
    pvalues: np.ndarray
    ci: np.ndarray
    r2: float
    adj_r2: float | None
    f_stat: float
    f_p: float
    df_model: float
    df_resid: float
    residual_se: float
    n: int
    sd: dict[str, float]          # each design column's (unweighted) standard deviation
    sd_y: float
    clusters: int | None


def reply(fig: Figures, d: Design, target: str, features: Sequence[str],
          categorical: Sequence[str], *, se_type: str, chosen: str, cluster_col: str | None,
          lags: int | None, order_column: str | None, absorb_col: str | None, n_groups: int,
          weighted: bool, notes: list[str], alpha: float, threshold: int | None,
          interaction_test: dict[str, Any] | None,
          unweighted: np.ndarray | None) -> dict[str, Any]:
    """The reply of a fitted linear model."""
    coefs = []
    for i, name in enumerate(fig.names):
        indicator = name in d.level_counts or any(name in v for v in d.level_columns.values())
        entry = {"term": "const" if name == "const" else name, "coef": fig.params[i],
                 "se": fig.bse[i], "t": fig.tvalues[i], "p_value": fig.pvalues[i],
                 "ci_low": fig.ci[i, 0], "ci_high": fig.ci[i, 1], "beta": None,
                 "is_indicator": indicator, "withheld": False}
        if name != "const" and not indicator and name not in d.interaction and fig.sd_y > 0:
            entry["beta"] = fig.params[i] * fig.sd[name] / fig.sd_y
        count = d.level_counts.get(name)
        if count is not None:
            entry["n"] = count
            if threshold is not None and count < threshold:
                entry.update(coef=None, se=None, t=None, p_value=None, ci_low=None,
                             ci_high=None, withheld=True)
        coefs.append(entry)

    out: dict[str, Any] = {
        "target": target, "features": list(features), "coefficients": coefs,
        "r2": fig.r2, "adj_r2": None if absorb_col else fig.adj_r2,
        "r2_label": "R² (within groups)" if absorb_col else "R²",
        "f_stat": finite(fig.f_stat), "f_p_value": finite(fig.f_p),
        "df_model": fig.df_model, "df_resid": fig.df_resid,
        "residual_se": fig.residual_se,
        "n_obs": fig.n, "se_type": se_type, "se_type_requested": chosen,
        "se_label": se_label(se_type, cluster_col, lags),
        "coef_df": (fig.clusters - 1) if fig.clusters is not None else None,
        "cluster_col": cluster_col if se_type == "cluster" else None,
        "hac_lags": lags, "order_column": order_column if se_type == "hac" else None,
        "reference_levels": d.references, "categorical_cols": [f for f in features if f in categorical],
        "absorb_col": absorb_col, "absorbed_groups": n_groups or None,
        "estimator": ("least squares within groups" if absorb_col else
                      "weighted least squares by the declared survey weight" if weighted
                      else "ordinary least squares"),
        "weighted": weighted, "se_notes": notes, "alpha": alpha,
        "beta_note": ("Standardised coefficients (beta) are not given for category indicator columns "
                      "or the interaction: a 0/1 variable has no meaningful standard deviation."
                      if d.level_counts or d.interaction else None),
    }
    out["significant"] = out["f_p_value"] is not None and out["f_p_value"] < alpha
    out["p_value"] = out["f_p_value"]
    if interaction_test is not None:
        out["interaction_test"] = interaction_test
    if weighted:
        out["unweighted"] = ({"coefficients": [{"term": "const" if c == "const" else c,
                                                "coef": unweighted[i]}
                                               for i, c in enumerate(fig.names)]}
                             if unweighted is not None else None)
    return out


def se_label(se_type: str, cluster_col: str | None, lags: int | None) -> str:
    if se_type == "cluster":
        return f"Cluster-robust (clustered by {cluster_col})"
    if se_type == "hac":
        return f"Time-series (HAC, Newey-West, {lags} lags)"
    return SE_LABELS[se_type]


def _interaction_test(res, d: Design, Xs: pd.DataFrame, y, weights, se_type, interaction,
                      clusters, lags, absorb_col, groups, alpha) -> dict[str, Any]:
    """The interaction against the model without it: a nested F with classical standard
    errors, else the robust Wald chi-square of its terms."""
    names = d.interaction
    q = len(names)
    n = len(y)
    if se_type == "classical":
        reduced_X = Xs.drop(columns=names)
        if absorb_col and groups is not None:
            reduced = _fit(_demean(y, groups, weights), reduced_X, weights, "classical", None, None,
                           df_resid=res.df_resid + q)
        else:
            reduced = _fit(y, reduced_X, weights, "classical", None, None)
        f = ((reduced.ssr - res.ssr) / q) / (res.ssr / res.df_resid)
        p = float(stats.f.sf(f, q, res.df_resid))
        stat = {"test": "Nested F test", "statistic": f, "df": q, "df_resid": res.df_resid,
                "kind": "F"}
    else:
        idx = [list(Xs.columns).index(c) for c in names]
        b = res.params.to_numpy()[idx]
        V = res.cov_params().to_numpy()[np.ix_(idx, idx)]
        chi2 = float(b @ np.linalg.solve(V, b))
        p = float(stats.chi2.sf(chi2, q))
        stat = {"test": "Wald chi-square test", "statistic": chi2, "df": q, "df_resid": None,
                "kind": "chi2"}
    return {**stat, "p_value": p, "significant": p < alpha, "n": n,
            "terms": [interaction[0], interaction[1]],
            "conclusion": ("the interaction improves on the main-effects model" if p < alpha
                           else "no clear improvement over the main-effects model")}


def hierarchical(frame: pd.DataFrame, target: str, blocks: Sequence[Sequence[str]],
                 categorical: Sequence[str], reference_levels: dict[str, Any],
                 alpha: float = 0.05) -> dict[str, Any]:
    """Nested least-squares models, each adding a block, on the rows complete for every
    block: R², the change in R² and its F test against the model before."""
    import statsmodels.api as sm

    n = len(frame)
    y = frame[target].to_numpy(float)
    models = []
    previous = None
    entered: list[str] = []
    for i, block in enumerate(blocks):
        entered = [*entered, *block]
        d = design(frame, target, entered, categorical, reference_levels, None)
        X = sm.add_constant(d.X, has_constant="add")
        if n - X.shape[1] < 1:
            raise Invalid(f"There are too few complete rows ({n}) for the predictors of model {i + 1}.",
                          code="too_few_rows")
        res = sm.OLS(y, X).fit()
        r2 = float(res.rsquared)
        sd_y = float(np.std(y, ddof=1))
        coefs = []
        for j, name in enumerate(X.columns):
            # A 0/1 category indicator has no meaningful standard deviation: no beta.
            scaled = name != "const" and name not in d.level_counts and sd_y > 0
            coefs.append({"term": str(name), "coef": finite(res.params.iloc[j]),
                          "se": finite(res.bse.iloc[j]), "t": finite(res.tvalues.iloc[j]),
                          "p_value": finite(res.pvalues.iloc[j]),
                          "beta": finite(res.params.iloc[j] * float(np.std(d.X[name], ddof=1)) / sd_y)
                          if scaled else None, "is_indicator": name in d.level_counts})
        k_prev = previous.df_model if previous is not None else 0.0
        r2_prev = float(previous.rsquared) if previous is not None else 0.0
        df1 = int(round(res.df_model - k_prev))
        df2 = int(res.df_resid)
        delta = r2 - r2_prev
        f = (delta / df1) / ((1 - r2) / df2) if df1 > 0 and r2 < 1 else math.nan
        p = float(stats.f.sf(f, df1, df2)) if math.isfinite(f) else None
        models.append({"model": i + 1, "predictors": list(entered), "new": list(block),
                       "r2": r2, "adj_r2": float(res.rsquared_adj), "delta_r2": delta,
                       "f_change": finite(f), "df1": df1, "df2": df2, "p_value": p,
                       "significant": p is not None and p < alpha, "coefficients": coefs})
        previous = res
    last = models[-1]
    return {"target": target, "models": models, "n_obs": n, "p_value": last["p_value"],
            "r2": last["r2"]}


def sums_design(run: regression_sums.Run, where: str, features: Sequence[str],
                categorical: Sequence[str], reference_levels: dict[str, Any],
                interaction: Sequence[str] | None, numeric: Callable[[str], str],
                quote: Callable[[str], str]) -> tuple[dict[str, regression_sums.Column], Design]:
    """`design` as SQL expressions over the rows: each feature's columns in order, a
    category as indicators of its levels (the level counts read from the complete rows)
    against its reference level, then the interaction's products."""
    d = Design(pd.DataFrame(), np.empty(0))
    columns: dict[str, regression_sums.Column] = {}
    for f in features:
        if f not in categorical:
            columns[f] = regression_sums.Column(f, numeric(f), [])
            continue
        values: dict[str, list[Any]] = {}
        counts: dict[str, int] = {}
        for value, count in run(f"SELECT {quote(f)}, count(*) FROM __orven_rows WHERE {where} "
                                "GROUP BY 1", []):
            label = str(plain(value))
            values.setdefault(label, []).append(value)
            counts[label] = counts.get(label, 0) + int(count)
        if not counts:
            raise Invalid("There are no complete rows for these variables.", code="too_few_rows")
        ref = reference_of(counts, f, reference_levels.get(f))
        d.references[f] = ref
        names = []
        for level in sorted(set(counts) - {ref}):
            name = f"{f}[{level}]"
            marks = ", ".join("?" for _ in values[level])
            columns[name] = regression_sums.Column(
                name, f"CASE WHEN {quote(f)} IN ({marks}) THEN 1.0 ELSE 0.0 END", values[level])
            d.level_counts[name] = counts[level]
            names.append(name)
        d.level_columns[f] = names
    if interaction:
        a, b = interaction
        for ca in d.level_columns.get(a, [a]):
            for cb in d.level_columns.get(b, [b]):
                name = f"{ca} x {cb}"
                columns[name] = regression_sums.Column(
                    name, f"({columns[ca].sql}) * ({columns[cb].sql})",
                    [*columns[ca].params, *columns[cb].params])
                d.interaction.append(name)
    return columns, d


def hierarchical_sums(run: regression_sums.Run, where: str, target: str,
                      blocks: Sequence[Sequence[str]], categorical: Sequence[str],
                      reference_levels: dict[str, Any], alpha: float, *,
                      numeric: Callable[[str], str],
                      quote: Callable[[str], str]) -> dict[str, Any] | None:
    """`hierarchical` on every complete row (`where`), each model from sums DuckDB
    computes; None when the last model has more than SUMS_TERMS columns."""
    every = [c for b in blocks for c in b]
    columns, d = sums_design(run, where, every, categorical, reference_levels, None, numeric,
                             quote)
    if len(columns) > SUMS_TERMS:
        return None
    y = regression_sums.Column(target, numeric(target), [])
    models: list[dict[str, Any]] = []
    entered: list[str] = []
    previous: regression_sums.Fit | None = None
    for i, block in enumerate(blocks):
        entered = [*entered, *block]
        names = [n for f in entered for n in d.level_columns.get(f, [f])]
        try:
            res = regression_sums.fit(run, [columns[n] for n in names], y, where, [],
                                      weight=None, se_type="classical", cluster=None,
                                      interaction=(), alpha=alpha)
        except Invalid as exc:
            if exc.code == "too_few_rows":
                n = int(run(f"SELECT count(*) FROM __orven_rows WHERE {where}", [])[0][0])
                raise Invalid(f"There are too few complete rows ({n}) for the predictors of "
                              f"model {i + 1}.", code="too_few_rows") from exc
            raise
        coefs = []
        for j, name in enumerate(res.names):
            # A 0/1 category indicator has no meaningful standard deviation: no beta.
            scaled = name != "const" and name not in d.level_counts and res.sd_y > 0
            coefs.append({"term": name, "coef": finite(res.params[j]), "se": finite(res.bse[j]),
                          "t": finite(res.tvalues[j]), "p_value": finite(res.pvalues[j]),
                          "beta": finite(res.params[j] * res.sd[name] / res.sd_y) if scaled else None,
                          "is_indicator": name in d.level_counts})
        k_prev = previous.df_model if previous is not None else 0.0
        r2_prev = previous.r2 if previous is not None else 0.0
        df1 = int(round(res.df_model - k_prev))
        df2 = int(res.df_resid)
        delta = res.r2 - r2_prev
        f = (delta / df1) / ((1 - res.r2) / df2) if df1 > 0 and res.r2 < 1 else math.nan
        p = float(stats.f.sf(f, df1, df2)) if math.isfinite(f) else None
        models.append({"model": i + 1, "predictors": list(entered), "new": list(block),
                       "r2": res.r2, "adj_r2": res.adj_r2, "delta_r2": delta,
                       "f_change": finite(f), "df1": df1, "df2": df2, "p_value": p,
                       "significant": p is not None and p < alpha, "coefficients": coefs})
        previous = res
    last = models[-1]
    return {"target": target, "models": models, "n_obs": previous.n if previous else 0,
            "p_value": last["p_value"], "r2": last["r2"]}


def ols_sums(run: regression_sums.Run, where: str, target: str, features: Sequence[str], *,
             numeric: Callable[[str], str], quote: Callable[[str], str],
             categorical: Sequence[str] = (), reference_levels: dict[str, Any] | None = None,
             se_type: str = "classical", cluster_col: str | None = None,
             interaction: Sequence[str] | None = None, absorb_col: str | None = None,
             weight: str | None = None, alpha: float = 0.05, threshold: int | None = None,
             order_column: str | None = None, order: Sequence[str] = ()) -> dict[str, Any] | None:
    """`ols` on every complete row (`where`) of the rows `run` reads, from sums DuckDB
    computes: the same reply, without a row leaving the engine; with HAC errors the
    rows are taken in `order` (SQL ordering terms: `order_column`, then the row key).
    None when the design has more than SUMS_TERMS columns, whose cross-products are
    fitted faster on the rows."""
    columns, d = sums_design(run, where, features, categorical, reference_levels or {},
                             interaction, numeric, quote)
    if len(columns) > SUMS_TERMS:
        return None
    notes: list[str] = []
    chosen = se_type
    if weight is not None and se_type == "classical":
        se_type = "hc1"
        notes.append("Standard errors are robust (HC1) because the data is weighted.")
    if se_type == "cluster" and not cluster_col:
        raise Invalid("Pick the variable to cluster by.", code="cluster_col_required")
    fit = regression_sums.fit(
        run, list(columns.values()), regression_sums.Column(target, numeric(target), []), where,
        [], weight=weight, se_type=se_type,
        cluster=quote(cluster_col) if se_type == "cluster" and cluster_col else None,
        interaction=d.interaction, alpha=alpha,
        absorb=quote(absorb_col) if absorb_col else None, cluster_from=CLUSTER_FROM,
        order=list(order), lags_for=hac_lags)
    lags = hac_lags(fit.n) if se_type == "hac" else None
    if fit.se_type != se_type:
        # within groups, classical errors became robust ones
        se_type = fit.se_type
        cluster_col = absorb_col if se_type == "cluster" else None
    figures = Figures(names=fit.names, params=fit.params, bse=fit.bse, tvalues=fit.tvalues,
                      pvalues=fit.pvalues, ci=fit.ci, r2=fit.r2, adj_r2=fit.adj_r2,
                      f_stat=fit.f_stat, f_p=fit.f_p, df_model=fit.df_model,
                      df_resid=fit.df_resid, residual_se=math.sqrt(fit.ssr / fit.df_resid),
                      n=fit.n, sd=fit.sd, sd_y=fit.sd_y, clusters=fit.clusters)
    interaction_test = None
    if d.interaction:
        interaction_test = _interaction_from(fit, d, se_type, interaction, alpha)
    return reply(figures, d, target, features, categorical, se_type=se_type, chosen=chosen,
                 cluster_col=cluster_col, lags=lags, order_column=order_column,
                 absorb_col=absorb_col,
                 n_groups=fit.groups if absorb_col else 0, weighted=weight is not None,
                 notes=notes, alpha=alpha, threshold=threshold, interaction_test=interaction_test,
                 unweighted=fit.unweighted)


def _interaction_from(fit: regression_sums.Fit, d: Design, se_type: str,
                      interaction: Sequence[str] | None, alpha: float) -> dict[str, Any]:
    """`_interaction_test` from a fit on sums."""
    names = d.interaction
    q = len(names)
    if se_type == "classical" and fit.reduced_ssr is not None:
        f = ((fit.reduced_ssr - fit.ssr) / q) / (fit.ssr / fit.df_resid)
        p = float(stats.f.sf(f, q, fit.df_resid))
        stat = {"test": "Nested F test", "statistic": f, "df": q, "df_resid": fit.df_resid,
                "kind": "F"}
    else:
        idx = [fit.names.index(c) for c in names]
        b = fit.params[idx]
        V = fit.cov[np.ix_(idx, idx)]
        chi2 = float(b @ np.linalg.solve(V, b))
        p = float(stats.chi2.sf(chi2, q))
        stat = {"test": "Wald chi-square test", "statistic": chi2, "df": q, "df_resid": None,
                "kind": "chi2"}
    assert interaction is not None
    return {**stat, "p_value": p, "significant": p < alpha, "n": fit.n,
            "terms": [interaction[0], interaction[1]],
            "conclusion": ("the interaction improves on the main-effects model" if p < alpha
                           else "no clear improvement over the main-effects model")}
