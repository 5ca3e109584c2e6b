"""Automatic checks that need no outcome column: rows unusual across the number columns
together (scikit-learn's IsolationForest on a bounded, seeded sample) and number
columns whose values pile up on round numbers (digit heaping: last digits 0 and 5 far
more often than the one time in five a smooth measurement gives them, by a binomial
test)."""

from __future__ import annotations

from typing import Any, Callable

MIN_ROWS = 50
MAX_ROW_FINDINGS = 10
HEAPING_P = 1e-4
HEAPING_SHARE = 0.5
SEED = 0


def unusual_rows(frame: Any, check: Callable[[], None] = lambda: None) -> list[dict[str, Any]]:
    """The most unusual rows by IsolationForest over the number columns (each scaled by
    its median and interquartile range); `index` is the frame's index of the row."""
    import numpy as np
    import pandas as pd
    from sklearn.ensemble import IsolationForest

    numbers = frame.select_dtypes(include="number")
    numbers = numbers.loc[:, numbers.notna().mean() >= 0.5]
    numbers = numbers.loc[:, numbers.nunique() > 2]
    if numbers.shape[1] < 2 or len(numbers) < MIN_ROWS:
        return []
    centred = numbers - numbers.median()
    spread = (numbers.quantile(0.75) - numbers.quantile(0.25)).replace(0, np.nan)
    scaled = (centred / spread).fillna(0.0)
    check()
    forest = IsolationForest(n_estimators=200, contamination="auto", random_state=SEED)
    forest.fit(scaled.to_numpy())
    scores = pd.Series(forest.decision_function(scaled.to_numpy()), index=scaled.index)
    worst = scores[scores < -0.1].sort_values().head(MAX_ROW_FINDINGS)
    out = []
    for index, score in worst.items():
        z = scaled.loc[index].abs().sort_values(ascending=False)
        cols = [c for c in z.index[:3] if z[c] > 1.5] or [z.index[0]]
        out.append({"index": index, "score": float(score), "columns": [str(c) for c in cols]})
    return out


def digit_heaping(name: str, values: Any) -> dict[str, Any] | None:
    """A finding when a whole-number column's last digits are 0 or 5 far too often."""
    import numpy as np
    from scipy import stats

    v = np.asarray(values, dtype=float)
    v = v[np.isfinite(v)]
    if len(v) < MIN_ROWS or not np.all(v == np.round(v)) or np.ptp(v) < 20:
        return None
    last = np.abs(v).astype(np.int64) % 10
    heaped = int(np.isin(last, (0, 5)).sum())
    share = heaped / len(v)
    p = stats.binomtest(heaped, len(v), 0.2, alternative="greater").pvalue
    if share < HEAPING_SHARE or p > HEAPING_P:
        return None
    return {"kind": "digit_heaping", "columns": [name], "share": share, "p_value": float(p),
            "message": f"Values of {name} pile up on numbers ending in 0 or 5",
            "detail": f"{share:.0%} of {len(v):,} values end in 0 or 5, where about 20% "
                      "would for a measurement read exactly: they may have been rounded or "
                      "estimated."}
