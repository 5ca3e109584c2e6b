"""Generalised linear mixed models for yes/no and count outcomes: a random intercept per
group fitted by maximum likelihood, the likelihood integrated over each group's intercept
with adaptive Gauss-Hermite quadrature (each group's nodes centred on the mode of its
integrand and scaled by its curvature there)."""

from __future__ import annotations

import math
import warnings
from typing import Any, Sequence

import numpy as np
import pandas as pd
import statsmodels.api as sm
from scipy import optimize, special, stats
from statsmodels.tools.numdiff import approx_hess3

from ...core.errors import Invalid
from .regression import design, require_estimable

NODES = 15
LOG_SD_FLOOR = -12.0
LATENT_LOGISTIC_VARIANCE = math.pi ** 2 / 3


class GroupedLikelihood:
    """The marginal log-likelihood of a random-intercept logit or log-link Poisson model.
    Rows are held sorted by group so each group's sums are one `reduceat`."""

    def __init__(self, y: np.ndarray, X: np.ndarray, groups: np.ndarray, family: str,
                 nodes: int = NODES) -> None:
        order = np.argsort(groups, kind="stable")
        self.y = np.asarray(y, float)[order]
        self.X = np.asarray(X, float)[order]
        codes = np.asarray(groups)[order]
        self.starts = np.flatnonzero(np.r_[True, codes[1:] != codes[:-1]])
        self.inverse = np.cumsum(np.r_[False, codes[1:] != codes[:-1]])
        self.family = family
        x, w = np.polynomial.hermite.hermgauss(nodes)
        self.x = x
        self.log_w = np.log(w) + x ** 2
        # The part of log f(y) that does not depend on the linear predictor.
        self.constant = -special.gammaln(self.y + 1) if family == "poisson" else np.zeros(len(self.y))

    def _sum(self, values: np.ndarray) -> np.ndarray:
        return np.add.reduceat(values, self.starts, axis=0)

    def _log_f(self, eta: np.ndarray) -> np.ndarray:
        y = self.y if eta.ndim == 1 else self.y[:, None]
        c = self.constant if eta.ndim == 1 else self.constant[:, None]
        if self.family == "binomial":
            return y * eta - np.logaddexp(0.0, eta) + c
        return y * eta - np.exp(eta) + c

    def _mean(self, eta: np.ndarray) -> np.ndarray:
        return special.expit(eta) if self.family == "binomial" else np.exp(eta)

    def modes(self, eta: np.ndarray, sd: float) -> tuple[np.ndarray, np.ndarray]:
        """Each group's mode of log f(y | b) + log phi(b; 0, sd^2) and the curvature
        -h''(mode), by damped Newton steps (the function is strictly concave)."""
        b = np.zeros(len(self.starts))
        prec = 1.0 / sd ** 2
        for _ in range(100):
            mu = self._mean(eta + b[self.inverse])
            grad = self._sum(self.y - mu) - b * prec
            info = self._sum(mu * (1 - mu) if self.family == "binomial" else mu) + prec
            step = np.clip(grad / info, -2.0, 2.0)
            b += step
            if np.max(np.abs(step)) < 1e-10:
                break
        mu = self._mean(eta + b[self.inverse])
        info = self._sum(mu * (1 - mu) if self.family == "binomial" else mu) + prec
        return b, info

    def loglik(self, beta: np.ndarray, sd: float) -> float:
        eta = self.X @ beta
        mode, info = self.modes(eta, sd)
        scale = math.sqrt(2.0) / np.sqrt(info)
        b = mode[:, None] + scale[:, None] * self.x[None, :]            # groups x nodes
        h = self._sum(self._log_f(eta[:, None] + b[self.inverse])) \
            - b ** 2 / (2 * sd ** 2) - 0.5 * math.log(2 * math.pi * sd ** 2)
        per_group = np.log(scale) + special.logsumexp(h + self.log_w[None, :], axis=1)
        return float(per_group.sum())


def _event_coding(y: np.ndarray, outcome: str) -> tuple[np.ndarray, Any]:
    values = np.unique(y)
    if len(values) != 2:
        raise Invalid(f"A yes/no mixed model needs an outcome with exactly 2 values; {outcome} "
                      f"has {len(values)} in the rows used.", code="not_binary")
    event = values.max()
    return (y == event).astype(float), event


def glmm(frame: pd.DataFrame, outcome: str, group: str, features: Sequence[str],
         categorical: Sequence[str], reference_levels: dict[str, Any], family: str,
         alpha: float = 0.05) -> dict[str, Any]:
    """The random-intercept model's fixed effects (with odds or rate ratios), the group
    variance, the naive GLM standard errors, and for yes/no outcomes the latent-scale ICC."""
    groups = frame[group].astype(str).to_numpy()
    k = len(set(groups))
    if k < 2:
        raise Invalid("The grouping variable needs at least 2 groups in the rows used.",
                      code="too_few_groups")
    d = design(frame, outcome, features, categorical, reference_levels, None)
    require_estimable(d, features)
    X = sm.add_constant(d.X, has_constant="add")
    y = frame[outcome].to_numpy(float)
    event = None
    if family == "binomial":
        y, event = _event_coding(y, outcome)
    elif np.any(y < 0) or np.any(y != np.round(y)):
        raise Invalid(f"A count mixed model needs whole numbers of zero or more; {outcome} has "
                      "negative or fractional values.", code="not_counts")
    glm_family = sm.families.Binomial() if family == "binomial" else sm.families.Poisson()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        naive = sm.GLM(y, X, family=glm_family).fit()
    if not np.all(np.isfinite(naive.bse)):
        raise Invalid("The model cannot be fitted: the predictors separate the outcome "
                      "completely or overlap.", code="not_estimable")
    lik = GroupedLikelihood(y, X.to_numpy(float), groups, family)
    p = X.shape[1]

    def negative(theta: np.ndarray) -> float:
        value = -lik.loglik(theta[:p], math.exp(theta[p]))
        return value if math.isfinite(value) else 1e300

    start = np.r_[np.asarray(naive.params, float), math.log(0.5)]
    bounds = [(None, None)] * p + [(LOG_SD_FLOOR, 5.0)]
    fit = optimize.minimize(negative, start, method="L-BFGS-B", bounds=bounds,
                            options={"maxiter": 500, "ftol": 1e-12, "gtol": 1e-8})
    theta = fit.x
    at_floor = theta[p] <= LOG_SD_FLOOR + 1e-6
    sd = math.exp(theta[p])
    # At the floor the group variance is 0 and the fixed effects' curvature is taken with
    # it held there; otherwise over all parameters.
    if at_floor:
        hess = approx_hess3(theta[:p], lambda b: -lik.loglik(b, sd))
        cov = np.linalg.pinv(hess)
    else:
        hess = approx_hess3(theta, negative)
        cov = np.linalg.pinv(hess)[:p, :p]
    se = np.sqrt(np.clip(np.diag(cov), 0, None))
    z = theta[:p] / se
    pvals = 2 * stats.norm.sf(np.abs(z))
    crit = stats.norm.ppf(1 - alpha / 2)
    names = list(X.columns)
    ratio = "odds_ratio" if family == "binomial" else "irr"
    coefs = []
    for i, name in enumerate(names):
        b, s = float(theta[i]), float(se[i])
        coefs.append({"term": name, "coef": b, "se": s, "z": float(z[i]), "p_value": float(pvals[i]),
                      "ci_low": b - crit * s, "ci_high": b + crit * s,
                      ratio: math.exp(b), f"{ratio}_ci_low": math.exp(b - crit * s),
                      f"{ratio}_ci_high": math.exp(b + crit * s),
                      "naive_se": float(naive.bse.iloc[i])})
    var_group = 0.0 if at_floor else sd ** 2
    m_bar = len(y) / k
    icc = design_effect = None
    if family == "binomial":
        icc = var_group / (var_group + LATENT_LOGISTIC_VARIANCE)
        design_effect = 1 + (m_bar - 1) * icc
    out: dict[str, Any] = {
        "outcome": outcome, "group_col": group, "family": family, "coefficients": coefs,
        "n_obs": int(len(y)), "n_groups": k, "mean_group_size": m_bar,
        "variance_components": {"group": var_group,
                                "residual": LATENT_LOGISTIC_VARIANCE if family == "binomial" else None},
        "icc": icc, "icc_scale": "latent" if family == "binomial" else None,
        "design_effect": design_effect, "converged": bool(fit.success),
        "method": f"Maximum likelihood, adaptive Gauss-Hermite quadrature ({NODES} points)",
        "log_likelihood": -float(fit.fun), "ratio_kind": ratio,
        "reference_levels": d.references,
        "p_value": min((c["p_value"] for c in coefs[1:]), default=None),
    }
    if family == "binomial":
        out["event_value"] = event
        out["icc_note"] = ("ICC on the latent scale: the group variance over itself plus "
                           "pi^2/3, the variance of the logistic distribution.")
    else:
        out["icc_note"] = "An ICC is not measured for a count model: its row-level variance " \
                          "depends on the mean."
    if at_floor:
        out["caveats"] = ["The groups vary no more than chance would make them: the group "
                          "variance is estimated at 0, so this equals the ordinary model."]
    if not fit.success:
        out.setdefault("caveats", []).append("The fit did not fully converge; treat its "
                                              "figures with care.")
    return out
