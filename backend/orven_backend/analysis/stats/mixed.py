"""Linear mixed model with a random intercept per group (REML): fixed effects beside the
naive least-squares standard errors, the variance components, the intraclass
correlation and the design effect 1 + (mean group size - 1) ICC."""

from __future__ import annotations

import warnings
from typing import Any, Sequence

import numpy as np
import pandas as pd
import statsmodels.api as sm
from statsmodels.regression.mixed_linear_model import MixedLM

from ...errors import Invalid
from .regression import design


def mixed(frame: pd.DataFrame, outcome: str, group: str, features: Sequence[str],
          categorical: Sequence[str], reference_levels: dict[str, Any]) -> dict[str, Any]:
    groups = frame[group].astype(str).to_numpy()
    k = len(set(groups))
    if k < 2:
        raise Invalid("The grouping variable needs at least 2 groups in the rows used.",
                      code="too_few_groups")
    d = design(frame, outcome, features, categorical, reference_levels, None)
    X = sm.add_constant(d.X, has_constant="add")
    y = frame[outcome].to_numpy(float)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        res = MixedLM(y, X, groups=groups).fit(reml=True)
    naive = sm.OLS(y, X).fit()
    var_group = float(np.asarray(res.cov_re)[0, 0])
    var_resid = float(res.scale)
    icc = var_group / (var_group + var_resid) if var_group + var_resid > 0 else None
    m_bar = len(y) / k
    ci = np.asarray(res.conf_int())
    names = list(X.columns)
    coefs = [{"term": n, "coef": float(res.fe_params.iloc[i]), "se": float(res.bse_fe.iloc[i]),
              "p_value": float(res.pvalues.iloc[i]), "ci_low": float(ci[i, 0]),
              "ci_high": float(ci[i, 1]), "naive_se": float(naive.bse.iloc[i])}
             for i, n in enumerate(names)]
    return {"outcome": outcome, "group_col": group, "family": "gaussian", "coefficients": coefs,
            "n_obs": int(len(y)), "n_groups": k, "mean_group_size": m_bar,
            "variance_components": {"group": var_group, "residual": var_resid},
            "icc": icc, "design_effect": 1 + (m_bar - 1) * icc if icc is not None else None,
            "converged": bool(res.converged), "method": "REML",
            "reference_levels": d.references,
            "p_value": min((c["p_value"] for c in coefs[1:]), default=None)}
