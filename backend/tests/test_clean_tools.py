"""The Clean page's tools through their routes, each result compared with the same
operation done independently in pandas on the same rows."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

FRAME = pd.DataFrame({
    "id": [1, 2, 2, 3, 4, 4, 5, 6],
    "age": pd.array([30, None, 41, 41, None, 25, 60, 33], dtype="Int64"),
    "score": [1.5, 2.0, None, 2.0, 9.0, None, 3.0, 3.5],
    "city": ["Oslo", "N/A", "Rome", "Rome", None, "  ", "-", "oslo"],
    "when": ["2024-01-02", "2024-02-03", None, "2024-03-04", "2024-04-05", "2024-05-06",
             "2024-06-07", "2024-07-08"],
})


@pytest.fixture
def ds(upload):
    return upload(FRAME, "people")


def table(store, dataset) -> pd.DataFrame:
    dataset = datasets.get(store, dataset["id"])
    ref = quote_ident(dataset["table_name"])
    frame = store.cursor().execute(f"SELECT * FROM {ref} ORDER BY {quote_ident(ROW_KEY)}").df()
    return frame.drop(columns=[ROW_KEY]).reset_index(drop=True)


def same(got: pd.DataFrame, want: pd.DataFrame) -> None:
    got = got.astype(object).where(got.notna(), None)
    want = want.reset_index(drop=True)
    want = want.astype(object).where(want.notna(), None)
    assert list(got.columns) == list(want.columns)
    for c in want.columns:
        for a, b in zip(got[c].tolist(), want[c].tolist(), strict=True):
            if isinstance(b, float) and a is not None:
                assert float(a) == pytest.approx(b), c
            else:
                assert a == b, (c, got[c].tolist(), want[c].tolist())


def post(client, path, dataset, **body):
    reply = client.post(path, json={"dataset_id": dataset["id"], **body})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def _blank(s: pd.Series) -> pd.Series:
    if pd.api.types.is_numeric_dtype(s):
        return s.isna()
    return s.isna() | s.astype(str).str.strip().eq("")


def _fill(col: str, how: str, value=None):
    def expected(df: pd.DataFrame) -> pd.DataFrame:
        out = df.copy()
        s = out[col].mask(_blank(out[col]))
        if how in ("mean", "median") or isinstance(value, float):
            s = s.astype(float)
        if how == "mean":
            out[col] = s.fillna(s.mean())
        elif how == "median":
            out[col] = s.fillna(s.median())
        elif how == "mode":
            out[col] = s.fillna(s.mode().sort_values().iloc[0])
        elif how == "forward_fill":
            out[col] = s.ffill()
        elif how == "backward_fill":
            out[col] = s.bfill()
        else:
            out[col] = s.fillna(value)
        return out
    return expected


FILL_CASES = [
    ("mean", "age", None),
    ("median", "score", None),
    ("mode", "age", None),               # 41 is the most common age
    ("mode", "city", None),              # ties between Oslo, Rome... go to the smallest text
    ("forward_fill", "city", None),      # a blank text cell is empty too
    ("backward_fill", "score", None),
    ("value", "score", 0),
    ("value", "age", 2.5),               # not whole: the column widens, nothing truncated
]


@pytest.mark.parametrize(("strategy", "column", "value"), FILL_CASES)
def test_fill_empty_matches_pandas(client, store, ds, strategy, column, value):
    result = post(client, "/janitor/fill-empty", ds, column_names=[column], strategy=strategy,
                  fill_value=value)
    assert result["op_id"]
    same(table(store, ds), _fill(column, strategy, value)(FRAME))
    if value == 2.5:
        assert result["dtype_changed"] == {"age": "DOUBLE"}
        assert dict(store.cursor().execute(
            f"DESCRIBE {quote_ident(datasets.get(store, ds['id'])['table_name'])}").fetchall()
            [i][:2] for i in range(6))["age"] == "DOUBLE"


def test_fill_with_text_turns_a_number_column_to_text_and_skips_dates(client, store, upload):
    frame = pd.DataFrame({"n": pd.array([1, None], dtype="Int64"),
                          "d": pd.to_datetime(["2024-01-01", None]).date})
    ds = upload(frame, "mixed")
    result = post(client, "/janitor/fill-empty", ds, column_names=["n", "d"], strategy="value",
                  fill_value="unknown")
    assert result["dtype_changed"] == {"n": "VARCHAR"} and result["skipped_columns"] == ["d"]
    assert table(store, ds)["n"].tolist() == ["1", "unknown"]


def _rows_where(col, pred):
    def expected(df):
        s = df[col]
        filled = ~_blank(s)
        return df[~(filled & pred(s).fillna(False).astype(bool))]
    return expected


WHERE_CASES = [
    ("age", "equals", "41", _rows_where("age", lambda s: s == 41)),
    ("age", "not_equals", "41", _rows_where("age", lambda s: s != 41)),   # empty never matches
    ("age", "less_than", "33", _rows_where("age", lambda s: s < 33)),
    ("age", "greater_than", "9", _rows_where("age", lambda s: s > 9)),    # numbers, not text
    ("city", "equals", "Oslo", _rows_where("city", lambda s: s == "Oslo")),
    ("city", "contains", "OSL", _rows_where("city", lambda s: s.str.lower().str.contains("osl"))),
    ("city", "not_equals", "Rome", _rows_where("city", lambda s: s != "Rome")),
    ("city", "is_one_of", ["Rome", " ", "-"], _rows_where("city", lambda s: s.isin(["Rome", "-"]))),
    ("id", "group_smaller_than", "2",
     _rows_where("id", lambda s: s.map(s.value_counts()) < 2)),
    ("age", "is_empty", "", lambda df: df[~df["age"].isna()]),
    ("city", "is_empty", "", lambda df: df[~_blank(df["city"])]),
]


@pytest.mark.parametrize(("column", "operator", "value", "expected"), WHERE_CASES)
def test_remove_rows_where_matches_pandas(client, store, ds, column, operator, value, expected):
    body = {"column": column, "operator": operator, "value": value}
    want = expected(FRAME)
    preview = post(client, "/janitor/remove-rows-where/preview", ds, **body)
    assert preview == {"matched": len(FRAME) - len(want), "total": len(FRAME),
                       "remaining": len(want)}
    before = table(store, ds)
    post(client, "/janitor/remove-rows-where", ds, **body)
    same(table(store, ds), want)
    post(client, "/janitor/undo", ds)
    same(table(store, ds), before)


DUP_CASES = [
    ([], "first", None),
    (["id"], "first", None),
    (["id"], "lowest", "score"),     # id 2: 2.0 vs empty -> the filled one
    (["id"], "highest", "age"),      # id 4: empty vs 25
    (["city"], "highest", "score"),
]


@pytest.mark.parametrize(("ids", "keep", "by"), DUP_CASES)
def test_remove_duplicates_matches_pandas(client, store, upload, ids, keep, by):
    # Without identifiers whole rows are compared: two rows appear twice.
    frame = FRAME if ids else pd.concat([FRAME, FRAME.iloc[[1, 3]]], ignore_index=True)
    ds = upload(frame, "people")
    want = frame
    if keep != "first":
        want = frame.sort_values(by, ascending=keep == "lowest", kind="stable", na_position="last")
    want = want.drop_duplicates(subset=ids or None, keep="first").sort_index()
    counted = client.get("/janitor/duplicate-count",
                         params={"dataset_id": ds["id"], "column": ids}).json()["data"]
    assert counted["duplicate_rows"] == len(frame) - len(want)
    result = post(client, "/janitor/remove-duplicates", ds, identifier_columns=ids, keep=keep,
                  keep_column=by)
    assert result["removed_rows"] == len(frame) - len(want)
    same(table(store, ds), want)


# The engine groups the rows on several threads.
@pytest.mark.engine_threads(2)
def test_remove_duplicates_keeps_first_rows_with_their_keys_and_undoes_exactly(client, store,
                                                                            upload):
    # Enough rows for the engine to group them on several threads, repeats far apart,
    # and empty cells, which match each other.
    rng = np.random.default_rng(7)
    n = 200_000
    frame = pd.DataFrame({"a": rng.integers(0, 40, n), "b": rng.choice(["x", "y", "z"], n),
                          "c": rng.integers(0, 30, n).astype(float)})
    frame.loc[rng.random(n) < 0.1, "c"] = np.nan
    frame.loc[rng.random(n) < 0.1, "b"] = None
    ds = upload(frame, "repeats")
    ref = quote_ident(datasets.get(store, ds["id"])["table_name"])

    def keyed() -> pd.DataFrame:
        return store.cursor().execute(f"SELECT * FROM {ref} ORDER BY {quote_ident(ROW_KEY)}").df()

    imported = keyed()
    want = imported.drop_duplicates(subset=["a", "b", "c"], keep="first").reset_index(drop=True)
    result = post(client, "/janitor/remove-duplicates", ds, identifier_columns=["gone"])
    assert result["removed_rows"] == n - len(want) > 0
    assert result["ignored_columns"] == ["gone"]
    pd.testing.assert_frame_equal(keyed(), want)
    # Nothing left to remove: no step is recorded and nothing changes.
    again = post(client, "/janitor/remove-duplicates", ds)
    assert again["no_change"] is True and again["removed_rows"] == 0
    assert [e["op"] for e in history.timeline(store, ds["id"])] == ["import", "remove_duplicates"]
    pd.testing.assert_frame_equal(keyed(), want)
    assert history.verify(store, ds["id"])["verified"] is True

    post(client, "/janitor/undo", ds)
    pd.testing.assert_frame_equal(keyed(), imported)
    post(client, "/janitor/redo", ds)
    pd.testing.assert_frame_equal(keyed(), want)
    assert history.verify(store, ds["id"])["verified"] is True
    post(client, "/janitor/undo", ds)
    pd.testing.assert_frame_equal(keyed(), imported)


def test_duplicate_count_reports_columns_that_are_gone(client, ds):
    counted = client.get("/janitor/duplicate-count",
                         params={"dataset_id": ds["id"], "column": ["id", "gone"]}).json()["data"]
    assert counted["ignored_columns"] == ["gone"] and counted["duplicate_rows"] == 2


def test_placeholders_split_merge_drop(client, store, ds):
    want = FRAME.copy()
    marked = want["city"].str.strip().str.lower().isin(["n/a", "-", ""])
    want.loc[marked.fillna(False), "city"] = None
    result = post(client, "/janitor/standardize-nulls", ds, column_names=[], source_values=[],
                  target="null")
    assert result["affected_cells"] == 3
    same(table(store, ds), want)
    again = post(client, "/janitor/standardize-nulls", ds, source_values=["N/A"], target="null")
    assert again["affected_cells"] == 0 and again["no_change"] is True

    parts = want["when"].str.split("-", n=1, expand=True)
    want["y"], want["md"] = parts[0], parts[1]
    post(client, "/janitor/split-column", ds, column_name="when", delimiter="-",
         new_col_names=["y", " md ", ""])
    same(table(store, ds), want)

    want["label"] = want[["city", "id"]].apply(
        lambda r: " / ".join(str(v) for v in r if pd.notna(v)) or None, axis=1)
    post(client, "/janitor/merge-columns", ds, column_names=["city", "id"], separator=" / ",
         new_col_name="label")
    same(table(store, ds), want)

    post(client, "/janitor/drop-columns", ds, column_names=["when", "y"])
    post(client, "/janitor/drop-rows", ds, row_indices=[0, 4, 5])
    same(table(store, ds), want.drop(columns=["when", "y"]).drop(index=[0, 4, 5]))


CAST_CASES = [
    # values, target, options, pandas reading
    (["1,5", "114,9", "103.7", "", "x"], "Decimal", {"decimal_comma": True},
     [1.5, 114.9, 103.7, None, None]),
    (["1,234", "12 345", "$7", "2.4k", "€3,5"], "Decimal",
     {"decimal_comma": True, "confirm_ambiguous": True, "expand_k": True},
     [1.234, 12345.0, 7.0, 2400.0, 3.5]),
    (["1,234", "2.4k", "5", "-3", "1,234.5"], "Decimal", {}, [1234.0, None, 5.0, -3.0, 1234.5]),
    (["1", "2.5", "3", None, "4"], "Whole number", {}, [1, None, 3, None, 4]),
    (["yes", "No", "TRUE", "0", "maybe"], "Yes / No", {}, [True, False, True, False, None]),
]


@pytest.mark.parametrize(("values", "target", "options", "want"), CAST_CASES)
def test_cast_column_matches_hand_reading(client, store, upload, values, target, options, want):
    ds = upload(pd.DataFrame({"v": values}), "cast")
    preview = post(client, "/janitor/cast-column/preview", ds, column_name="v", target_dtype=target,
                   **options)
    filled = sum(1 for v in values if v not in (None, ""))
    lost = sum(1 for v, w in zip(values, want, strict=True) if v not in (None, "") and w is None)
    assert (preview["total_values"], preview["nulls_introduced"]) == (filled, lost)
    result = post(client, "/janitor/cast-column", ds, column_name="v", target_dtype=target,
                  **options)
    assert result["nulls_introduced"] == lost
    same(table(store, ds), pd.DataFrame({"v": pd.Series(want, dtype=object)}))


def test_cast_preview_signals_and_ambiguity_refused(client, store, upload):
    ds = upload(pd.DataFrame({"v": ["1,234", "$5", "€6", "12 34", "2.4k"]}), "signals")
    preview = post(client, "/janitor/cast-column/preview", ds, column_name="v",
                   target_dtype="Decimal", decimal_comma=True)
    assert preview["ambiguous_count"] == 1 and preview["ambiguous_examples"] == ["1,234"]
    assert preview["currencies"] == ["$", "€"]
    assert preview["odd_spacing_count"] == 1 and preview["k_suffix_count"] == 1
    assert preview["k_suffix_examples"] == [{"from": "2.4k", "to": 2400.0}]
    version = history.data_version(store, ds["id"])
    refused = client.post("/janitor/cast-column", json={"dataset_id": ds["id"], "column_name": "v",
                                                        "target_dtype": "Decimal",
                                                        "decimal_comma": True})
    assert refused.status_code == 409 and refused.json()["error_code"] == "ambiguous_values"
    assert history.data_version(store, ds["id"]) == version


@pytest.mark.parametrize(("values", "reason", "result"), [
    (["2024-01-02", "2024-12-31"], None, ["2024-01-02", "2024-12-31"]),
    (["03/04/2026", "05/06/2026"], "same_value_multi_read", None),
    (["13/04/2026", "31/12/2026"], None, ["2026-04-13", "2026-12-31"]),
    (["2024-01-02", "2024-02-30"], "unreadable_values", None),
    (["Oct-91", "Nov-92"], "century", None),
])
def test_dates_are_never_guessed(client, store, upload, values, reason, result):
    ds = upload(pd.DataFrame({"d": values}), "dates")
    reply = post(client, "/janitor/cast-column", ds, column_name="d", target_dtype="Date")
    if reason is None:
        assert [pd.Timestamp(d).date().isoformat() for d in table(store, ds)["d"]] == result
        return
    assert reply["ambiguous"] is True and reply["reason"] == reason and reply["op_id"] is None
    assert all(0 < c["coverage"] <= 1 for c in reply["candidates"])
    if reason == "same_value_multi_read":
        chosen = next(c for c in reply["candidates"] if c["format"] == "%d/%m/%Y")
        post(client, "/janitor/cast-column", ds, column_name="d", target_dtype="Date",
             date_format=chosen["format"], date_kind=chosen["kind"])
        read = [pd.Timestamp(d).date().isoformat() for d in table(store, ds)["d"]]
        assert read == ["2026-04-03", "2026-06-05"]
    if reason == "century":
        kinds = {c["kind"] for c in reply["candidates"]}
        assert kinds == {"mon_yy_19", "mon_yy_20"}
        post(client, "/janitor/cast-column", ds, column_name="d", target_dtype="Date",
             date_format="%b-%y", date_kind="mon_yy_20")
        read = [pd.Timestamp(d).date().isoformat() for d in table(store, ds)["d"]]
        assert read == ["2091-10-01", "2092-11-01"]


def test_three_digit_years_are_read_as_minguo_only_when_chosen(client, store, upload):
    values = ["112/03/04", "113/02/29", "101/12/31"]
    ds = upload(pd.DataFrame({"d": values}), "minguo")
    version = history.data_version(store, ds["id"])
    reply = post(client, "/janitor/cast-column", ds, column_name="d", target_dtype="Date")
    assert reply["ambiguous"] is True and reply["reason"] == "calendar_offset"
    assert history.data_version(store, ds["id"]) == version
    chosen = next(c for c in reply["candidates"] if c["kind"] == "roc_ymd_slash")
    assert chosen["coverage"] == 1
    post(client, "/janitor/cast-column", ds, column_name="d", target_dtype="Date",
         date_format=chosen["format"], date_kind=chosen["kind"])
    # The Minguo year counts from 1912: year y is y + 1911 (113 is the leap year 2024).
    want = [f"{int(v[:3]) + 1911}-{v[4:6]}-{v[7:9]}" for v in values]
    assert [pd.Timestamp(d).date().isoformat() for d in table(store, ds)["d"]] == want


@pytest.mark.parametrize(("values", "fmt", "placeholders"), [
    (["Mar 2026", "Oct 2025", "N/A", None], "%b %Y", 1),
    (["2026-03", "2025-11", "-", "null"], "%Y-%m", 2),
    (["2026-03-04", "n/a", "2025-01-31"], "%Y-%m-%d", 1),
])
def test_date_reply_says_what_became_empty_and_month_year_readings(client, store, upload,
                                                                    values, fmt, placeholders):
    ds = upload(pd.DataFrame({"d": values}), "months")
    reply = post(client, "/janitor/cast-column", ds, column_name="d", target_dtype="Date")
    assert reply.get("ambiguous") is not True, reply
    assert reply["placeholders_emptied"] == placeholders and reply["nulls_introduced"] == 0
    assert reply["month_year"] is (fmt != "%Y-%m-%d")
    want = pd.to_datetime(pd.Series(values), format=fmt, errors="coerce")
    got = table(store, ds)["d"]
    assert [None if pd.isna(d) else pd.Timestamp(d).date() for d in got] == \
        [None if pd.isna(d) else d.date() for d in want]


def test_decimal_comma_columns_convert_as_one_batch(client, store, upload):
    ds = upload(pd.DataFrame({"a": ["1,5", "2"], "b": ["1.234,5", "7,25"], "c": ["x", "1,5"]}), "dc")
    found = post(client, "/janitor/decimal-comma-columns", ds)
    assert found == {"columns": [{"column": "a"}, {"column": "b"}]}
    result = post(client, "/janitor/cast-decimal-comma", ds)
    assert result["converted"] == ["a", "b"] and len(result["op_ids"]) == 2
    same(table(store, ds), pd.DataFrame({"a": [1.5, 2.0], "b": [1234.5, 7.25], "c": ["x", "1,5"]}))
    undone = post(client, "/janitor/undo", ds)
    assert undone["outcome"] == "done" and len(undone["op_ids"]) == 2


@pytest.mark.parametrize("errors", [
    ("/janitor/fill-empty", {"column_names": ["nope"], "strategy": "mean"}),
    ("/janitor/fill-empty", {"column_names": ["age"], "strategy": "guess"}),
    ("/janitor/remove-rows-where", {"column": "age", "operator": "like", "value": "1"}),
    ("/janitor/remove-rows-where", {"column": "age", "operator": "equals", "value": "old"}),
    ("/janitor/drop-rows", {"row_indices": [0, 8]}),
    ("/janitor/split-column", {"column_name": "city", "delimiter": ",", "new_col_names": ["age"]}),
    ("/janitor/merge-columns", {"column_names": ["city"], "new_col_name": "x"}),
    ("/janitor/cast-column", {"column_name": "age", "target_dtype": "Colour"}),
    ("/janitor/remediate-outliers", {"column": "city", "action": "cap", "indices": [0]}),
])
def test_bad_input_is_refused_and_changes_nothing(client, store, ds, errors):
    path, body = errors
    version = history.data_version(store, ds["id"])
    reply = client.post(path, json={"dataset_id": ds["id"], **body})
    assert reply.status_code == 422, reply.text
    assert history.data_version(store, ds["id"]) == version


# Before the Terms are accepted: an application of its own.
@pytest.mark.shared_app(False)
def test_writes_wait_for_the_terms(client, store, project, dataset):
    client.headers["X-ORVEN-Project"] = project["id"]
    reply = client.post("/janitor/fill-empty", json={"dataset_id": dataset["id"],
                                                     "column_names": ["age"], "strategy": "mean"})
    assert reply.status_code == 402 and reply.json()["error_code"] == "terms_required"


OUTLIER_AGES = [34, 51, 29, 42, 38, 45, 33, 40, 36, 300, -80]


@pytest.mark.parametrize("method", ["iqr", "z_score"])
def test_outliers_against_numpy(client, store, upload, method):
    ds = upload(pd.DataFrame({"age": OUTLIER_AGES}), "ages")
    a = np.array(OUTLIER_AGES, dtype=float)
    if method == "iqr":
        q1, q3 = np.percentile(a, [25, 75])
        lo, hi = q1 - 1.5 * (q3 - q1), q3 + 1.5 * (q3 - q1)
    else:
        lo, hi = a.mean() - 3 * a.std(ddof=1), a.mean() + 3 * a.std(ddof=1)
    found = client.get("/janitor/detect-outliers", params={"dataset_id": ds["id"], "column": "age",
                                                           "method": method}).json()["data"]
    want = [i for i, v in enumerate(a) if v < lo or v > hi]
    assert found["indices"] == want
    assert (found["bounds"]["lower"], found["bounds"]["upper"]) == pytest.approx((lo, hi))
    if not want:
        return
    stale = client.post("/janitor/remediate-outliers", json={
        "dataset_id": ds["id"], "column": "age", "action": "cap", "indices": want,
        "row_count": found["total_count"] + 1, "method": method})
    assert stale.status_code == 409 and stale.json()["error_code"] == "row_count_changed"
    capped = post(client, "/janitor/remediate-outliers", ds, column="age", action="cap",
                  indices=want, row_count=found["total_count"], method=method)
    assert capped["affected"] == len(want)
    expected = [min(max(v, np.ceil(lo)), np.floor(hi)) for v in a]
    assert table(store, ds)["age"].tolist() == expected
    post(client, "/janitor/undo", ds)
    post(client, "/janitor/remediate-outliers", ds, column="age", action="drop", indices=want,
         row_count=found["total_count"])
    assert table(store, ds)["age"].tolist() == [v for i, v in enumerate(OUTLIER_AGES) if i not in want]


def test_pinned_value_reads_quartiles_from_the_rest(client, upload):
    ds = upload(pd.DataFrame({"x": [0] * 14 + [5, 6, 7, 90]}), "pinned")
    found = client.get("/janitor/detect-outliers",
                       params={"dataset_id": ds["id"], "column": "x"}).json()["data"]
    q1, q3 = np.percentile([5, 6, 7, 90], [25, 75])
    assert found["fence_rule"] == "iqr_without_pinned_value"
    assert found["bounds"]["upper"] == pytest.approx(q3 + 1.5 * (q3 - q1))
    assert found["indices"] == [17]


def test_encoding_notice_names_columns_whose_encoded_copy_a_change_put_out_of_step(
        client, store, upload):
    import json
    ds = upload(pd.DataFrame({"city": ["Oslo", "Rome", None, "Oslo"], "n": [1.0, None, 3.0, 4.0]}),
                "mapped")
    with store.transaction() as cur:
        cur.execute("INSERT INTO encodings VALUES (?, ?, ?, false, false, now())",
                    [ds["id"], "city", json.dumps({"Oslo": 1, "Rome": 2})])
    assert client.post(f"/datasets/{ds['id']}/encoded-copies/retry").status_code == 200
    cases = [
        # A fill the mapping has no code for: the copy stays empty on that row.
        ("/janitor/fill-empty", {"column_names": ["city"], "strategy": "value",
                                 "fill_value": "Paris"}, "'city' has a category mapping, and 1 row"),
        ("/janitor/undo", {}, None),
        ("/janitor/redo", {}, "'city' has a category mapping, and 1 row"),
        ("/janitor/undo", {}, None),
        ("/janitor/fill-empty", {"column_names": ["n"], "strategy": "mean"}, None),
        ("/janitor/remove-rows-where", {"column": "city", "operator": "equals", "value": "Rome"},
         None),
        ("/janitor/standardize-nulls", {"column_names": ["city"], "source_values": ["Oslo"]},
         "'city' has a category mapping, and 2 rows"),
    ]
    for path, body, notice in cases:
        reply = post(client, path, ds, **body)
        if notice is None:
            assert reply["encoding_notice"] is None, (path, reply)
        else:
            assert reply["encoding_notice"].startswith(notice), (path, reply)
    # What the notice counts is what a rebuilt copy would change.
    table_now = table(store, ds)
    codes = table_now["city"].map({"Oslo": 1.0, "Rome": 2.0})
    assert int((codes.fillna(-1) != table_now["city_encoded"].fillna(-1)).sum()) == 2
