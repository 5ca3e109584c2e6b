"""Difference-in-differences: treated x post by least squares, standard errors clustered
by unit when there is one (else HC1), and the four cell means."""

from __future__ import annotations

from typing import Any

import numpy as np
import pandas as pd
import statsmodels.api as sm

from ...errors import Invalid

LISTED_UNITS = 50


def switch_offs(frame: pd.DataFrame) -> list[Any]:
    """Units whose status goes from treated back to untreated over time."""
    out = []
    for unit, rows in frame.sort_values("time", kind="stable").groupby("unit", sort=True):
        s = rows["status"].to_numpy()
        if np.any((s[:-1] == 1) & (s[1:] == 0)):
            out.append(unit)
    return out


def did(frame: pd.DataFrame, *, clustered: bool, alpha: float = 0.05) -> dict[str, Any]:
    """`frame` has y, treated (0/1), post (0/1) and, when clustered, unit."""
    cells = frame.groupby(["treated", "post"])["y"].agg(["mean", "count"])
    missing = [(t, p) for t in (0, 1) for p in (0, 1) if (t, p) not in cells.index]
    if missing:
        names = {(0, 0): "control before", (0, 1): "control after", (1, 0): "treated before",
                 (1, 1): "treated after"}
        raise Invalid("Every group-by-period cell needs rows; these have none: "
                      + ", ".join(names[m] for m in missing) + ".", code="empty_cell")
    X = pd.DataFrame({"const": 1.0, "treated": frame.treated.astype(float),
                      "post": frame.post.astype(float)})
    X["treated_x_post"] = X.treated * X.post
    model = sm.OLS(frame.y.to_numpy(float), X)
    if clustered:
        codes = pd.factorize(frame.unit.astype(str))[0]
        res = model.fit(cov_type="cluster", cov_kwds={"groups": codes}, use_t=True)
        n_clusters = int(codes.max() + 1)
    else:
        res = model.fit(cov_type="HC1")
        n_clusters = None
    ci = np.asarray(res.conf_int(alpha))
    i = 3
    mean = {f"{'treated' if t else 'control'}_{'after' if p else 'before'}":
            {"mean": float(cells.loc[(t, p), "mean"]), "rows": int(cells.loc[(t, p), "count"])}
            for t in (0, 1) for p in (0, 1)}
    return {"estimate": float(res.params.iloc[i]), "se": float(res.bse.iloc[i]),
            "ci_low": float(ci[i, 0]), "ci_high": float(ci[i, 1]),
            "p_value": float(res.pvalues.iloc[i]), "cell_means": mean,
            "se_kind": "clustered" if clustered else "hc1", "n_clusters": n_clusters,
            "n_treated": int(frame.treated.sum()), "n_control": int(len(frame) - frame.treated.sum()),
            "n_obs": int(len(frame)), "effect_size": float(res.params.iloc[i]),
            "effect_kind": "did_estimate",
            "pre_trend": {"available": False,
                          "message": "The pre-trend check is not available for this result."}}
