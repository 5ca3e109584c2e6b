"""Outcomes with several categories: ordinal logistic regression (proportional odds)
on an order the data states, and multinomial logistic regression against a reference
category."""

from __future__ import annotations

import math
from typing import Any, Sequence

import numpy as np
import pandas as pd
import statsmodels.api as sm
from statsmodels.miscmodels.ordinal_model import OrderedModel

from ...errors import Invalid
from .regression import design

KNOWN_SCALES = [
    ["strongly disagree", "disagree", "neutral", "agree", "strongly agree"],
    ["strongly disagree", "disagree", "neither agree nor disagree", "agree", "strongly agree"],
    ["never", "rarely", "sometimes", "often", "always"],
    ["very poor", "poor", "fair", "good", "very good", "excellent"],
    ["poor", "fair", "good", "very good", "excellent"],
    ["very low", "low", "medium", "high", "very high"],
    ["low", "medium", "high"],
    ["none", "mild", "moderate", "severe"],
]


def known_order(values: Sequence[str]) -> list[str] | None:
    """The values' order when they all belong to one known answer scale."""
    lowered = {v.strip().lower(): v for v in values}
    for scale in KNOWN_SCALES:
        if set(lowered) <= set(scale):
            return [lowered[s] for s in scale if s in lowered]
    return None


def _coef_rows(names, params, bse, pvalues, ci, ratio: str) -> list[dict[str, Any]]:
    return [{"term": n, "coef": float(params[i]), "se": float(bse[i]), "p_value": float(pvalues[i]),
             ratio: math.exp(params[i]), f"{ratio}_ci_low": math.exp(ci[i, 0]),
             f"{ratio}_ci_high": math.exp(ci[i, 1])} for i, n in enumerate(names)]


def ordinal(frame: pd.DataFrame, outcome: str, order: list[str], features: Sequence[str],
            categorical: Sequence[str], reference_levels: dict[str, Any],
            order_source: str) -> dict[str, Any]:
    y = frame[outcome].astype(str)
    unknown = set(y) - set(order)
    if unknown:
        raise Invalid(f"The order leaves out {', '.join(sorted(unknown))}.", code="bad_level_order")
    present = [v for v in order if v in set(y)]
    if len(present) < 2:
        raise Invalid("The outcome needs at least 2 different values in the rows used.",
                      code="outcome_one_value")
    d = design(frame.assign(**{outcome: 0.0}), outcome, features, categorical, reference_levels, None)
    codes = pd.Categorical(y, categories=present, ordered=True)
    model = OrderedModel(pd.Series(codes), d.X.astype(float), distr="logit")
    res = model.fit(method="newton", disp=False, maxiter=200)
    k = d.X.shape[1]
    params, bse, pvalues = (np.asarray(v) for v in (res.params, res.bse, res.pvalues))
    ci = np.asarray(res.conf_int())
    raw = params[k:]
    cuts = np.r_[raw[0], raw[0] + np.cumsum(np.exp(raw[1:]))]  # the model's increments as thresholds
    return {"outcome": outcome, "levels": present, "order_source": order_source,
            "coefficients": _coef_rows(list(d.X.columns), params[:k], bse[:k], pvalues[:k], ci[:k],
                                       "odds_ratio"),
            "thresholds": [{"between": f"{present[i]}|{present[i + 1]}", "value": float(c)}
                           for i, c in enumerate(cuts)],
            "n_per_level": {v: int((y == v).sum()) for v in present}, "n_obs": int(len(y)),
            "reference_levels": d.references, "p_value": min(float(p) for p in pvalues[:k]),
            "brant": None, "brant_reason": "The Brant test is not available yet."}


def multinomial(frame: pd.DataFrame, outcome: str, features: Sequence[str],
                categorical: Sequence[str], reference_levels: dict[str, Any],
                reference_category: Any, alpha: float = 0.05) -> dict[str, Any]:
    y = frame[outcome].astype(str)
    counts = y.value_counts()
    if len(counts) < 2:
        raise Invalid("The outcome needs at least 2 different values in the rows used.",
                      code="outcome_one_value")
    if reference_category is not None:
        ref = str(reference_category)
        if ref not in counts.index:
            raise Invalid(f"{ref} is not a value of {outcome}.", code="unknown_reference_category")
    else:
        top = counts.max()
        ref = sorted(str(v) for v in counts.index[counts == top])[0]
    others = sorted(v for v in counts.index if v != ref)
    codes = y.map({ref: 0, **{v: i + 1 for i, v in enumerate(others)}}).to_numpy()
    d = design(frame.assign(**{outcome: 0.0}), outcome, features, categorical, reference_levels, None)
    X = sm.add_constant(d.X, has_constant="add")
    res = sm.MNLogit(codes, X).fit(disp=0, maxiter=500)
    params, bse, pvalues = (np.asarray(v) for v in (res.params, res.bse, res.pvalues))
    ci = np.asarray(res.conf_int(alpha))  # (categories x terms) rows, lower and upper
    blocks = []
    k = X.shape[1]
    for j, cat in enumerate(others):
        block_ci = ci[j * k:(j + 1) * k]
        blocks.append({"category": cat, "reference": ref,
                       "coefficients": _coef_rows(list(X.columns), params[:, j], bse[:, j],
                                                  pvalues[:, j], block_ci, "rrr")})
    return {"outcome": outcome, "reference_category": ref, "contrasts": blocks,
            "n_obs": int(len(y)), "n_per_category": {str(k): int(v) for k, v in counts.items()},
            "reference_levels": d.references, "pseudo_r2": float(res.prsquared),
            "p_value": float(res.llr_pvalue)}
