"""Data quality: a health score for a whole data set and the unusual values in it."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

# numpy and pandas take a good part of a second to import. The backend answers its
# first requests without them, so they are imported where a computation needs them.
if TYPE_CHECKING:
    import pandas as pd


def health_score(frame: pd.DataFrame) -> dict[str, Any]:
    """0 to 100: empty cells cost the most, then repeated rows, then columns that hold
    a single value. An empty table scores 0."""
    import numpy as np

    rows, cols = frame.shape
    if rows == 0 or cols == 0:
        return {"score": 0.0, "grade": "F", "missing_fraction": 0.0,
                "duplicate_fraction": 0.0, "constant_fraction": 0.0}
    missing = float(frame.isna().to_numpy().mean())
    duplicates = float(frame.duplicated().mean()) if rows > 1 else 0.0
    constant = float(np.mean([frame[c].nunique(dropna=True) <= 1 for c in frame.columns]))
    score = round(max(0.0, 100.0 * (1.0 - 0.6 * missing - 0.3 * duplicates - 0.1 * constant)), 1)
    grade = "A" if score >= 90 else "B" if score >= 80 else "C" if score >= 70 else \
        "D" if score >= 60 else "F"
    return {"score": score, "grade": grade, "missing_fraction": round(missing, 4),
            "duplicate_fraction": round(duplicates, 4), "constant_fraction": round(constant, 4)}


def outlier_counts(frame: pd.DataFrame, fence: float = 3.0) -> dict[str, int]:
    """Per numeric column, how many values lie beyond `fence` interquartile ranges
    outside the middle half. Columns with fewer than 4 values are not judged."""
    import numpy as np
    import pandas as pd

    counts: dict[str, int] = {}
    for column in frame.columns:
        series = frame[column]
        if not pd.api.types.is_numeric_dtype(series) or pd.api.types.is_bool_dtype(series):
            continue
        values = series.dropna().astype(float)
        if len(values) < 4:
            continue
        q1, q3 = np.percentile(values, [25, 75])
        iqr = q3 - q1
        if iqr == 0:
            continue
        n = int(((values < q1 - fence * iqr) | (values > q3 + fence * iqr)).sum())
        if n:
            counts[str(column)] = n
    return counts


def infer_measurement_level(series: pd.Series) -> str:
    """scale for dates and most numbers, ordinal for up to seven whole numbers,
    nominal for text and two-valued columns."""
    import numpy as np
    import pandas as pd

    values = series.dropna()
    if pd.api.types.is_datetime64_any_dtype(series):
        return "scale"
    if pd.api.types.is_bool_dtype(series) or values.nunique() <= 2:
        return "nominal"
    if pd.api.types.is_numeric_dtype(series):
        whole = bool(np.all(np.mod(values.astype(float), 1) == 0))
        return "ordinal" if whole and values.nunique() <= 7 else "scale"
    return "nominal"
