"""Data quality: a health score for a whole data set and the unusual values in it."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

# numpy and pandas take a good part of a second to import. The backend answers its
# first requests without them, so they are imported where a computation needs them.
if TYPE_CHECKING:
    import pandas as pd


def health_score_from_counts(rows: int, cols: int, missing_cells: int, duplicate_rows: int,
                             constant_columns: int) -> dict[str, Any]:
    """0 to 100 from a table's counts: empty cells cost the most, then repeated rows,
    then columns that hold a single value. An empty table scores 0. The counts come
    from the database (store.data_health.measure), so no table is ever read whole."""
    if rows == 0 or cols == 0:
        return {"score": 0.0, "grade": "F", "missing_fraction": 0.0,
                "duplicate_fraction": 0.0, "constant_fraction": 0.0}
    missing = missing_cells / (rows * cols)
    duplicates = duplicate_rows / rows if rows > 1 else 0.0
    constant = constant_columns / cols
    score = round(max(0.0, 100.0 * (1.0 - 0.6 * missing - 0.3 * duplicates - 0.1 * constant)), 1)
    grade = "A" if score >= 90 else "B" if score >= 80 else "C" if score >= 70 else \
        "D" if score >= 60 else "F"
    return {"score": score, "grade": grade, "missing_fraction": round(missing, 4),
            "duplicate_fraction": round(duplicates, 4), "constant_fraction": round(constant, 4)}


def health_score(frame: pd.DataFrame) -> dict[str, Any]:
    """The same score for a frame that is already small (a bounded sample or a
    reduced table); whole tables are counted in SQL by store.data_health.measure."""
    rows, cols = frame.shape
    duplicates = int(frame.duplicated().sum()) if rows > 1 else 0
    constant = sum(int(frame[c].nunique(dropna=True) <= 1) for c in frame.columns)
    return health_score_from_counts(rows, cols, int(frame.isna().to_numpy().sum()),
                                    duplicates, constant)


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
