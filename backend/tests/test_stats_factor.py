"""Factor analysis: KMO and Bartlett against their formulas in numpy, maximum-likelihood
varimax loadings against scikit-learn's FactorAnalysis, the rotation kappas, and the
adapter that lets factor-analyzer run on the scikit-learn we pin."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest


def two_factor_items(n=600, seed=5):
    rng = np.random.default_rng(seed)
    f = rng.standard_normal((n, 2))
    lam = np.array([[0.8, 0], [0.7, 0.1], [0.75, 0], [0, 0.8], [0.1, 0.7], [0, 0.65]])
    return f @ lam.T + rng.standard_normal((n, 6)) * 0.55


def test_the_pinned_scikit_learn_needs_the_adapter():
    from sklearn.utils import check_array

    with pytest.raises(TypeError):
        check_array(np.eye(3), force_all_finite=True)
    from orven_backend.analysis.stats.factor import factor

    assert factor(list("abcdef"), two_factor_items(), "varimax")["n_factors"] == 2


def test_kmo_and_bartlett_match_their_formulas():
    from orven_backend.analysis.stats.factor import factor

    x = two_factor_items()
    n, p = x.shape
    r = np.corrcoef(x, rowvar=False)
    inv = np.linalg.inv(r)
    partial = -inv / np.sqrt(np.outer(np.diag(inv), np.diag(inv)))
    off = ~np.eye(p, dtype=bool)
    kmo = (r[off] ** 2).sum() / ((r[off] ** 2).sum() + (partial[off] ** 2).sum())
    chi2 = -(n - 1 - (2 * p + 5) / 6) * np.log(np.linalg.det(r))
    got = factor(list("abcdef"), x, "oblimin")
    assert got["kmo"] == pytest.approx(kmo, rel=1e-9)
    assert got["bartlett_chi2"] == pytest.approx(chi2, rel=1e-9) and got["bartlett_df"] == 15
    assert got["kaiser_count"] == 2 and got["parallel_count"] == 2
    assert got["factor_correlation"] is not None and len(got["factor_correlation"]) == 2
    assert all(v is None or abs(v) >= 0.3 for row in got["loadings"] for v in row["shown"])


def test_ml_varimax_loadings_match_scikit_learn():
    from sklearn.decomposition import FactorAnalysis

    from orven_backend.analysis.stats.factor import factor

    x = two_factor_items(n=2000)
    got = np.array([row["loadings"] for row in
                    factor(list("abcdef"), x, "varimax", n_factors=2, method="ml")["loadings"]])
    z = (x - x.mean(0)) / x.std(0)
    ref = FactorAnalysis(n_components=2, rotation="varimax", random_state=0).fit(z).components_.T
    # The communalities do not depend on the rotation: they agree closely.
    assert (got ** 2).sum(1) == pytest.approx((ref ** 2).sum(1), abs=2e-3)
    # The loadings agree up to the order and sign of the factors; ours are rotated with
    # Kaiser's row normalisation, scikit-learn's without, hence the looser tolerance.
    for j in range(2):
        match = max(range(2), key=lambda m: abs(np.corrcoef(got[:, j], ref[:, m])[0, 1]))
        sign = np.sign(np.dot(got[:, j], ref[:, match]))
        assert got[:, j] == pytest.approx(sign * ref[:, match], abs=0.03)


@pytest.mark.parametrize("rotation,method,kappa,gamma", [
    ("equamax", "equamax", 2 / 12, 0), ("parsimax", "equamax", 1 / 6, 0),
    ("parsimony", "equamax", 1.0, 0), ("biquartimin", "oblimin", 0, 0.5),
])
def test_rotations_pass_their_kappa_and_gamma(rotation, method, kappa, gamma):
    from orven_backend.analysis.stats.factor import _rotator

    rot = _rotator(rotation, 2, 6)
    assert (rot.method, rot.kappa, rot.gamma) == (method, pytest.approx(kappa), gamma)


def test_factor_route_and_refusals(client, upload):
    x = two_factor_items()
    ds = upload(pd.DataFrame(x, columns=list("abcdef")), "items")
    got = client.post("/stats/factor", json={"dataset_id": ds["id"], "item_cols": list("abcdef"),
                                             "rotation": "promax"})
    assert got.status_code == 200, got.text
    assert got.json()["data"]["n_factors"] == 2 and got.json()["data"]["deletion"] == "listwise"
    for body in ({"item_cols": ["a", "b"]}, {"item_cols": list("abc"), "rotation": "spin"}):
        assert client.post("/stats/factor", json={"dataset_id": ds["id"], **body}).status_code == 422
