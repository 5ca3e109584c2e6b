"""Suspect answers: rows whose recorded category of an outcome column the rest of the
row contradicts.

For each categorical outcome column a LightGBM classifier is trained on the other
columns with 5-fold cross-validation, so every row is scored by a model that never
saw it (out-of-fold class probabilities). A row is flagged when its recorded class is
improbable (below `RECORDED_BELOW`) while another class is likely (at least
`OTHER_AT_LEAST`). `similar_count` is the number of other rows the model also reads
as the suggested class, and `similar_agree_count` how many of those are recorded so.

Works on a bounded, seeded sample of rows (the caller reads it) keyed by row key.
"""

from __future__ import annotations

from typing import Any, Callable

RECORDED_BELOW = 0.10
OTHER_AT_LEAST = 0.70
MAX_CLASSES = 20
MIN_ROWS = 30
FOLDS = 5
SEED = 0


def usable_outcome(values: Any) -> bool:
    """A column with 2 to MAX_CLASSES classes, each with at least 2 rows."""
    counts = values.dropna().astype(str).value_counts()
    return 2 <= len(counts) <= MAX_CLASSES and int(counts.min()) >= 2


def _features(frame: Any, outcome: str, skip: set[str]) -> Any:
    import pandas as pd
    cols = {}
    for name in frame.columns:
        if name == outcome or name in skip:
            continue
        s = frame[name]
        if pd.api.types.is_bool_dtype(s):
            cols[name] = s.astype("float")
        elif pd.api.types.is_numeric_dtype(s):
            cols[name] = pd.to_numeric(s, errors="coerce").astype("float")
        elif pd.api.types.is_datetime64_any_dtype(s):
            cols[name] = s.astype("int64").astype("float").where(s.notna())
        else:
            text = s.astype("string")
            distinct = text.nunique(dropna=True)
            # Free text and identifiers say nothing a row shares with others.
            if distinct < 2 or distinct > max(50, len(s) // 5):
                continue
            cols[name] = text.astype("category")
    return pd.DataFrame(cols, index=frame.index)


def out_of_fold(frame: Any, outcome: str, skip: set[str],
                check: Callable[[], None] = lambda: None) -> tuple[Any, list[str]] | None:
    """Out-of-fold class probabilities (rows × classes) for the rows with a recorded
    class, and the class labels; None when the column cannot be audited."""
    import lightgbm as lgb
    import numpy as np
    from sklearn.model_selection import StratifiedKFold

    y_all = frame[outcome]
    present = y_all.notna()
    y = y_all[present].astype(str)
    if len(y) < MIN_ROWS or not usable_outcome(y):
        return None
    X = _features(frame.loc[present], outcome, skip)
    if X.shape[1] == 0:
        return None
    classes = sorted(y.unique())
    codes = y.map({c: i for i, c in enumerate(classes)}).to_numpy()
    folds = min(FOLDS, int(np.bincount(codes).min()))
    if folds < 2:
        return None
    probs = np.zeros((len(y), len(classes)))
    splitter = StratifiedKFold(n_splits=folds, shuffle=True, random_state=SEED)
    for train, test in splitter.split(X, codes):
        check()
        # Small, regularised trees: an over-fitted model is confidently wrong near the
        # boundary between classes, which would flag honest rows.
        model = lgb.LGBMClassifier(n_estimators=80, learning_rate=0.05, num_leaves=7,
                                   min_child_samples=20, reg_lambda=1.0, subsample=0.8,
                                   subsample_freq=1, random_state=SEED, verbose=-1,
                                   n_jobs=1)
        model.fit(X.iloc[train], codes[train])
        got: Any = model.predict_proba(X.iloc[test])
        # A fold's training rows may lack a class: place the columns by class id.
        for j, cls in enumerate(model.classes_):
            probs[test, int(cls)] = got[:, j]
    return (probs, y.index.to_numpy()), classes


def flagged(frame: Any, outcome: str, skip: set[str],
            check: Callable[[], None] = lambda: None) -> list[dict[str, Any]]:
    """The doubted rows of one outcome column: frame index, recorded and suggested
    class, the class probabilities and the similar-row counts."""
    import numpy as np
    got = out_of_fold(frame, outcome, skip, check)
    if got is None:
        return []
    (probs, index), classes = got
    recorded = frame.loc[index, outcome].astype(str).to_numpy()
    rec_idx = np.array([classes.index(r) for r in recorded])
    predicted = probs.argmax(axis=1)
    out = []
    for i in range(len(index)):
        p_rec = probs[i, rec_idx[i]]
        best = int(predicted[i])
        if best == rec_idx[i] or p_rec >= RECORDED_BELOW or probs[i, best] < OTHER_AT_LEAST:
            continue
        others = predicted == best
        others[i] = False
        similar = int(others.sum())
        agree = int((others & (rec_idx == best)).sum())
        out.append({
            "index": index[i], "recorded_label": recorded[i], "suggested_label": classes[best],
            "class_probs": [{"label": c, "prob": float(probs[i, j])}
                            for j, c in enumerate(classes)],
            "similar_count": similar, "similar_agree_count": agree,
            "reason": f"recorded as '{recorded[i]}', but the rest of the row reads like "
                      f"'{classes[best]}' ({probs[i, best]:.0%} against {p_rec:.0%})"})
    return out
