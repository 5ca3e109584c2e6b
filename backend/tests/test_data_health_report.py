"""GET /data-health: the health report's figures against a second count made with
pandas on the same rows (the whole table, or the same seeded sample above the size
limit), its settings, and the score history a recorded check adds to."""

from __future__ import annotations

import datetime as dt

import numpy as np
import pandas as pd
import pytest

from orven_backend.enrichment.data_health import compute
from orven_backend.store import datasets, tables
from orven_backend.store.cleaning import uncleaned
from orven_backend.store.datasets import agreements
from orven_backend.store.health import data_health
from orven_backend.store.settings import kv, legal

# Each test reports on the datasets it imports: they share one application. One that
# finds a dataset by a name the others import too, counts over every dataset, or needs
# the Terms not accepted yet has its own.
pytestmark = pytest.mark.shared_app


def _frame() -> pd.DataFrame:
    rng = np.random.default_rng(7)
    n = 40
    wide = rng.normal(50.0, 10.0, n)
    wide[3], wide[17] = 400.0, -90.0          # far out on both sides
    wide[5] = np.nan
    counts = rng.integers(-2, 5, n).astype(float)
    counts[[1, 2, 8, 30]] = np.nan
    mostly_empty = [None] * n
    for i in (0, 9, 20):
        mostly_empty[i] = f"note {i}"
    frame = pd.DataFrame({
        "wide": wide,
        "counts": counts,
        "clinic": rng.choice(["north", "south", "east", "west", "", "  "], n),
        "mostly_empty": pd.Series(mostly_empty, dtype="object"),
        "same": ["x"] * n,
        "flag": rng.choice([True, False], n),
        "seen": [dt.date(2024, 1, 1) + dt.timedelta(days=int(d)) for d in rng.integers(0, 400, n)],
    })
    frame.iloc[11] = frame.iloc[10]                 # one repeated row
    frame.iloc[25] = frame.iloc[10]                 # and another copy of it
    return frame


def _reference(frame: pd.DataFrame, high_missing: float, method: str) -> dict:
    """The report's figures counted again with pandas, from the documented rules:
    NaN and None are empty; Tukey's 1.5 IQR fences (linear quartiles) or 3 sample
    standard deviations; 100 * (1 - 0.6 empty cells - 0.3 repeated rows - 0.1
    single-valued columns)."""
    rows, cols = frame.shape
    columns = {}
    for name in frame.columns:
        s = frame[name]
        present = s.dropna()
        entry = {"missing": int(s.isna().sum()), "unique": int(present.nunique()),
                 "constant": present.nunique() <= 1, "outliers": None, "negatives": None,
                 "empty_strings": None}
        if name in ("wide", "counts"):
            x = present.astype(float)
            entry["negatives"] = int((x < 0).sum())
            if method == "iqr":
                q1, q3 = np.percentile(x, [25, 75])
                low, high = q1 - 1.5 * (q3 - q1), q3 + 1.5 * (q3 - q1)
            else:
                low, high = x.mean() - 3 * x.std(ddof=1), x.mean() + 3 * x.std(ddof=1)
            entry["outliers"] = int(((x < low) | (x > high)).sum())
        if name in ("clinic", "mostly_empty", "same"):
            entry["empty_strings"] = int((present.astype(str).str.strip() == "").sum())
        columns[name] = entry
    missing = sum(c["missing"] for c in columns.values())
    duplicates = int(frame.duplicated().sum())
    constant = [n for n, c in columns.items() if c["constant"]]
    score = round(100 * (1 - 0.6 * missing / (rows * cols) - 0.3 * duplicates / rows
                         - 0.1 * len(constant) / cols), 1)
    high = [n for n, c in columns.items() if 100 * c["missing"] / rows > 100 * high_missing]
    return {"columns": columns, "missing_cells": missing, "duplicate_rows": duplicates,
            "constant_columns": constant, "score": score, "high_missing": high}


def _check(report: dict, expected: dict, rows: int) -> None:
    assert report["missing_cells"] == expected["missing_cells"]
    assert report["duplicate_rows"] == expected["duplicate_rows"]
    assert report["constant_columns"] == expected["constant_columns"]
    assert report["score"] == expected["score"]
    for col in report["columns"]:
        want = expected["columns"][col["name"]]
        got = {k: col[k] for k in want}
        assert got == want, col["name"]
        assert col["missing_pct"] == pytest.approx(100 * want["missing"] / rows, abs=1e-4)
    flagged = next((i["columns"] for i in report["issues"] if i["kind"] == "high_missing"), [])
    assert flagged == expected["high_missing"]


def _get(client, dataset, **params):
    return client.get("/data-health", params={"dataset_id": dataset["id"], **params})


@pytest.mark.parametrize("options,high_missing,method", [
    ({}, 0.5, "iqr"),
    ({"high_missing_pct": 0.05, "outlier_method": "zscore"}, 0.05, "zscore"),
])
def test_report_matches_a_pandas_count(client, upload, options, high_missing, method):
    frame = _frame()
    dataset = upload(frame, "visits")
    reply = _get(client, dataset, **options)
    assert reply.status_code == 200, reply.text
    report = reply.json()["data"]
    assert (report["row_count"], report["col_count"]) == frame.shape
    assert (report["sampled"], report["analyzed_rows"]) == (False, len(frame))
    assert (report["high_missing_pct"], report["outlier_method"]) == (high_missing, method)
    _check(report, _reference(frame, high_missing, method), len(frame))
    assert {c["name"]: (c["kind"], c["analysed_as"]) for c in report["columns"]} == KINDS


# Each column of _frame(): its kind, and how the report counted it.
KINDS = {"wide": ("number", "numeric"), "counts": ("number", "numeric"),
         "clinic": ("text", "categorical"), "mostly_empty": ("text", "categorical"),
         "same": ("text", "categorical"), "flag": ("boolean", "boolean"),
         "seen": ("date", "temporal")}


def test_figures_kept_before_columns_sent_their_kind_read_as_new_ones(client, upload, store):
    dataset = upload(_frame(), "visits")
    report = compute(store, datasets.get(store, dataset["id"]))
    # As earlier versions kept them: the column's "kind" was how it was counted.
    older = [{**{k: v for k, v in c.items() if k != "analysed_as"}, "kind": c["analysed_as"]}
             for c in report["columns"]]
    data_health.save(store, dataset["id"], {**report, "columns": older, "score": 12.5}, 12.5,
                     report["grade"])
    got = _get(client, dataset).json()["data"]
    assert got["score"] == 12.5, "the kept figures are handed out, not counted again"
    assert {c["name"]: (c["kind"], c["analysed_as"]) for c in got["columns"]} == KINDS


def test_distributions_match_numpy_and_value_counts(client, upload):
    frame = _frame()
    dataset = upload(frame, "visits")
    columns = {c["name"]: c for c in _get(client, dataset).json()["data"]["columns"]}
    # Wide numbers: ten equal-width bins, as numpy draws them.
    counts, _edges = np.histogram(frame["wide"].dropna(), bins=10)
    assert [d["count"] for d in columns["wide"]["dist"]] == counts.tolist()
    # Few distinct numbers: one bar per value, in value order.
    values = frame["counts"].dropna().value_counts().sort_index()
    assert [(d["label"], d["count"]) for d in columns["counts"]["dist"]] == \
        [(str(int(v)), int(n)) for v, n in values.items()]
    # Text: the most common values first.
    top = frame["clinic"].value_counts()
    assert sorted((d["label"], d["count"]) for d in columns["clinic"]["dist"]) == \
        sorted(top.items())
    assert [d["count"] for d in columns["clinic"]["dist"]] == sorted(top.tolist(), reverse=True)
    # Dates spread over more than twelve days: ten bins over the whole range.
    assert sum(d["count"] for d in columns["seen"]["dist"]) == len(frame)


def test_a_large_table_is_counted_on_the_seeded_sample(client, upload, store, monkeypatch):
    monkeypatch.setattr(data_health, "SAMPLE_ABOVE_ROWS", 30)
    monkeypatch.setattr(data_health, "SAMPLE_ROWS", 25)
    frame = _frame()
    dataset = upload(frame, "visits")
    report = _get(client, dataset).json()["data"]
    assert (report["sampled"], report["analyzed_rows"], report["row_count"]) == (True, 25, 40)
    # The same rows the bounded sample reader picks for the same seed.
    picked = tables.sample(store, datasets.get(store, dataset["id"]), 25,
                           seed=data_health.SAMPLE_SEED).frame
    assert len(picked) == 25
    _check(report, _reference(picked, 0.5, "iqr"), 25)


@pytest.mark.parametrize("params", [
    {"high_missing_pct": 0}, {"high_missing_pct": 1.5}, {"high_missing_pct": "half"},
    {"outlier_method": "mad"},
])
def test_bad_settings_are_refused(client, upload, store, params):
    dataset = upload(_frame(), "visits")
    reply = _get(client, dataset, record=1, **params)
    assert reply.status_code == 422
    assert reply.json()["success"] is False
    assert data_health.score_history(store, dataset["id"]) == []


def test_unknown_dataset_is_not_found(client, ready_project):
    reply = client.get("/data-health", params={"dataset_name": "nothing here"})
    assert reply.status_code == 404


@pytest.mark.shared_app(False)
def test_a_recorded_check_adds_to_the_score_history(client, upload, store):
    dataset = upload(_frame(), "visits")
    assert _get(client, dataset).json()["data"]["recorded"] is False
    assert data_health.score_history(store, dataset["id"]) == []
    first = _get(client, dataset, record=1).json()["data"]
    assert first["recorded"] is True
    client.get("/data-health", params={"dataset_name": "visits", "record": 1})
    history = data_health.score_history(store, dataset["id"])
    assert [(h["score"], h["grade"], h["triggered_by"]) for h in history] == \
        [(first["score"], first["grade"], "manual_refresh")] * 2
    assert history[0]["computed_at"] >= history[1]["computed_at"]
    # The history goes with its dataset.
    datasets.delete(store, dataset["id"])
    data_health.forget_missing_datasets(store)
    assert store.scalar("SELECT count(*) FROM data_health_history") == 0


@pytest.mark.shared_app(False)
def test_before_the_terms_the_report_reads_but_records_nothing(client, store, dataset):
    assert not legal.status(store)["accepted"]
    reply = _get(client, dataset, record=1)
    assert reply.status_code == 200
    assert reply.json()["data"]["recorded"] is False
    assert reply.json()["data"]["score"] > 0
    assert data_health.score_history(store, dataset["id"]) == []


def _sites() -> pd.DataFrame:
    site = ["north"] * 20 + ["south"] * 15 + ["east"] * 3
    return pd.DataFrame({"site": site, "arm": ["a", "b"] * 19})


@pytest.mark.parametrize("agreement,threshold", [
    ({"require_aggregation": True, "small_cell_threshold": 10}, 10),
    ({"require_aggregation": True}, 10),                     # the default minimum
    ({"require_aggregation": True, "small_cell_threshold": 3}, 3),
    ({"require_aggregation": False, "small_cell_threshold": 10}, None),
    (None, None),
])
def test_small_distribution_bars_are_withheld_under_the_agreement(client, upload, store,
                                                                   agreement, threshold):
    frame = _sites()
    dataset = upload(frame, "sites")
    if agreement is not None:
        agreements.update(store, dataset, agreement)
    report = _get(client, dataset).json()["data"]
    columns = {c["name"]: c for c in report["columns"]}
    expected_total = 0
    for name in ("site", "arm"):
        counts = frame[name].value_counts()
        kept = {k: int(n) for k, n in counts.items() if threshold is None or n >= threshold}
        hidden = len(counts) - len(kept)
        expected_total += hidden
        assert {d["label"]: d["count"] for d in columns[name]["dist"]} == kept
        assert columns[name]["suppression"]["suppressed_count"] == hidden
    assert expected_total == (1 if threshold == 10 else 0)
    message = f"1 group(s) suppressed: fewer than {threshold} rows." if expected_total else None
    assert report["suppression"] == {"suppressed_count": expected_total, "message": message}
    assert columns["site"]["suppression"]["message"] == message


@pytest.mark.parametrize("dismissed,codes", [
    ([], {-99: 3, 999: 2}),
    ([["score", "999"]], {-99: 3}),
    ([["score", "-99"], ["score", "999"]], {}),
])
def test_values_shaped_like_missing_codes_are_counted_per_column(client, upload, store,
                                                                   dismissed, codes):
    score = [float(v) for v in range(1, 11)] * 3 + [-99.0] * 3 + [999.0] * 2 + [np.nan]
    frame = pd.DataFrame({"score": score, "label": ["-99"] * 18 + ["x"] * 18,
                          "few": [1.0] * 35 + [-99.0]})
    dataset = upload(frame, "coded")
    kv.put(store, uncleaned.rejections_key(dataset["id"]), dismissed)
    columns = {c["name"]: c for c in _get(client, dataset).json()["data"]["columns"]}
    cells = int(frame["score"].isin(list(codes)).sum())
    assert columns["score"]["missing_codes_excluded"] == {"cells": cells}
    assert cells == sum(codes.values())
    assert columns["score"]["missing"] == 1          # the codes count as answers
    notice = columns["score"]["missing_codes_notice"]
    if codes:
        for code, n in codes.items():
            assert f"{code} ({n} cells)" in notice
        assert f"{cells} cells not counted as missing" in notice
    else:
        assert notice is None
    # A text column, and a lone -99 (a code needs two cells), count none.
    for name in ("label", "few"):
        assert columns[name]["missing_codes_excluded"] == {"cells": 0}
        assert columns[name]["missing_codes_notice"] is None
