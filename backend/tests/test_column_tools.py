"""Recode into Groups, Convert Units, qPCR fold change and missing-value codes through
their routes; results checked against exact definitions, hand computations and pandas."""

from __future__ import annotations

import pandas as pd
import pytest

from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

FRAME = pd.DataFrame({
    "age": [17, 22, 35, 44, None, 70, -99, -99, 30, 999],
    "sex": ["f", "m", "f", "Other", "m", "f", "m", "", "f", "m"],
    "weight_lb": [150.0, 200.0, 0.0, 99.5, None, 120.0, 180.0, 130.0, 140.0, 160.0],
    "unit": ["lb", "pounds", "lb", "lb", None, "lbs", "lb", "lb", "lb", "lb"],
    "temp_f": [32.0, 212.0, -40.0, 98.6, 0.0, 50.0, 60.0, 70.0, 80.0, 90.0],
    "answer": ["yes", "no", "-99", "-99", "yes", "no", "yes", "no", "yes", "no"],
})


@pytest.fixture
def ds(upload):
    return upload(FRAME, "tools")


def post(client, path, ds, status=200, **body):
    reply = client.post(path, json={"dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()


def column(store, ds, name):
    d = datasets.get(store, ds["id"])
    return [r[0] for r in store.cursor().execute(
        f"SELECT {quote_ident(name)} FROM {quote_ident(d['table_name'])} "
        f"ORDER BY {quote_ident(ROW_KEY)}").fetchall()]


def version(store, ds):
    return datasets.get(store, ds["id"])["data_version"]


# -- Recode into Groups -------------------------------------------------------------

AGE_RULES = [{"op": "lt", "value": 18, "label": "child"},
             {"op": "lt", "value": 40, "label": "18-39"},
             {"op": "gte", "value": 40, "label": "40+"}]


@pytest.mark.parametrize("else_label, keep_empty, blank_gets", [
    (None, True, None), ("unknown", True, None), ("unknown", False, "unknown")])
def test_rules_in_order_first_match_wins(client, store, ds, else_label, keep_empty,
                                         blank_gets):
    body = dict(new_col_name="age_group", source_column="age", rules=AGE_RULES,
                else_label=else_label, keep_empty=keep_empty)
    before = version(store, ds)
    preview = post(client, "/janitor/bin-column", ds, preview=True, **body)["data"]
    assert version(store, ds) == before
    post(client, "/janitor/bin-column", ds, **body)
    got = column(store, ds, "age_group")
    want = ["child" if a < 18 else "18-39" if a < 40 else "40+" if a >= 40 else else_label
            for a in FRAME["age"].fillna(1e9).replace(1e9, float("nan"))]
    want[4] = blank_gets
    assert got == want and preview["sample_values"] == want


def test_text_rules_and_else(client, store, ds):
    post(client, "/janitor/bin-column", ds, new_col_name="is_f", source_column="sex",
         rules=[{"op": "eq", "value": "f", "label": "female"}], else_label="not female")
    assert column(store, ds, "is_f")[:4] == ["female", "not female", "female", "not female"]
    assert column(store, ds, "is_f")[7] is None


def test_top_levels_with_tie_and_an_existing_other(client, ds):
    got = post(client, "/janitor/bin-levels", ds, column="sex", n=2)["data"]
    assert [k["value"] for k in got["kept"]] == ["f", "m"]
    assert got["merged"] == [{"value": "Other", "count": 1}]
    assert got["else_label"] != "Other" and got["empty_count"] == 1
    tie = post(client, "/janitor/bin-levels", ds, column="age", n=1)["data"]
    # -99 is the only repeated value; the rest tie at one each.
    assert tie["kept"] == [{"value": -99, "count": 2}] and tie["tie_at_cutoff"] is False
    tie = post(client, "/janitor/bin-levels", ds, column="age", n=2)["data"]
    assert tie["kept"][1]["value"] == 17 and tie["tie_at_cutoff"] is True


# -- Convert Units ------------------------------------------------------------------

@pytest.mark.parametrize("source, from_unit, to_unit, convert", [
    ("weight_lb", "lb", "kg", lambda v: v * 0.45359237),
    ("temp_f", "F", "C", lambda v: (v - 32) * 5 / 9),
    ("temp_f", "F", "K", lambda v: (v - 32) * 5 / 9 + 273.15),
    ("weight_lb", "gal_us", "L", lambda v: v * 3.785411784),
    ("weight_lb", "in", "cm", lambda v: v * 2.54),
])
def test_units_by_exact_definition(client, store, ds, source, from_unit, to_unit, convert):
    post(client, "/janitor/convert-units", ds, new_col_name="out", source_column=source,
         from_unit=from_unit, to_unit=to_unit)
    for got, v in zip(column(store, ds, "out"), FRAME[source], strict=True):
        assert (got is None) if pd.isna(v) else got == pytest.approx(convert(v), rel=1e-12)


def test_unit_categories_and_refusals(client, store, ds):
    cats = client.get("/janitor/unit-categories").json()["data"]["categories"]
    assert {"length", "mass", "temperature", "volume"} <= set(cats) and "lb" in cats["mass"]
    before = version(store, ds)
    bad = post(client, "/janitor/convert-units", ds, 422, new_col_name="o",
               source_column="weight_lb", from_unit="lb", to_unit="C")
    assert bad["error_code"] == "units_mismatch"
    # Every spelling in the unit column means pounds: accepted.
    post(client, "/janitor/convert-units", ds, new_col_name="kg", source_column="weight_lb",
         from_unit="lb", to_unit="kg", unit_column="unit", preview=True)
    mixed = post(client, "/janitor/convert-units", ds, 422, new_col_name="o",
                 source_column="weight_lb", from_unit="kg", to_unit="lb", unit_column="unit")
    assert mixed["error_code"] == "mixed_units" and "mixes units" in mixed["error"]
    assert version(store, ds) == before


# -- qPCR -----------------------------------------------------------------------------

QPCR = pd.DataFrame({
    "target": [25.0, 25.4, 22.0, 22.6, 30.0, 29.0],
    "ref": [18.0, 18.2, 18.1, 18.3, 20.0, 19.5],
    "group": ["ctrl", "ctrl", "treated", "treated", "other", "other"],
})


def test_ddct_by_hand_and_descriptions(upload, client, store):
    ds = upload(QPCR, "qpcr")
    vals = client.get("/janitor/column-values", params={"dataset_id": ds["id"],
                                                        "column": "group"}).json()["data"]
    assert sorted(vals["values"]) == ["ctrl", "other", "treated"] and not vals["truncated"]
    # A list cut short still counts every distinct value.
    cut = client.get("/janitor/column-values", params={"dataset_id": ds["id"], "column": "group",
                                                       "limit": 2}).json()["data"]
    assert (len(cut["values"]), cut["truncated"], cut["total_distinct"]) == \
        (2, True, QPCR.group.nunique())
    body = dict(target_ct_col="target", reference_ct_col="ref", group_col="group",
                calibrator_group="ctrl")
    preview = post(client, "/janitor/qpcr-ddct", ds, preview=True, **body)["data"]
    assert "ddct_fold_change" in preview["sample"][0]
    got = post(client, "/janitor/qpcr-ddct", ds, **body)["data"]
    assert got["columns"] == ["ddct_delta_ct", "ddct_delta_delta_ct", "ddct_fold_change"]
    calib = ((25.0 - 18.0) + (25.4 - 18.2)) / 2
    for i, row in QPCR.iterrows():
        dct = row.target - row.ref
        assert column(store, ds, "ddct_delta_ct")[i] == pytest.approx(dct)
        assert column(store, ds, "ddct_delta_delta_ct")[i] == pytest.approx(dct - calib)
        assert column(store, ds, "ddct_fold_change")[i] == pytest.approx(2 ** -(dct - calib))
    meta = {r["column_name"]: r for r in client.get(
        "/janitor/columns", params={"dataset_id": ds["id"]}).json()["data"]["columns"]}
    assert "ctrl" in meta["ddct_fold_change"]["description"]


@pytest.mark.parametrize("rows,code", [
    (QPCR.assign(group=["ctrl", "ctrl", "treated", "treated", "other", None]),
     "too_few_replicates"),
    # Ct values typed as text: refused before anything reads them as numbers.
    (QPCR.assign(target=["25.0", "25.4", "n/a", "22.6", "30.0", "29.0"]), "not_numeric"),
])
def test_ddct_refusals(upload, client, store, rows, code):
    ds = upload(rows, "q1")
    for preview in (True, False):
        bad = post(client, "/janitor/qpcr-ddct", ds, 422, target_ct_col="target",
                   reference_ct_col="ref", group_col="group", calibrator_group="ctrl",
                   preview=preview)
        assert bad["error_code"] == code and version(store, ds) == 1


# -- Missing-value codes ------------------------------------------------------------

def test_scan_finds_sentinels_outside_the_column(client, store, ds):
    scan = client.get("/janitor/missing-codes/scan", params={"dataset_id": ds["id"]}).json()
    found = {c["column"]: c["candidates"] for c in scan["data"]["columns"]}
    assert [c["value"] for c in found["age"]] == [-99]
    assert found["age"][0]["count"] == 2 and found["age"][0]["share"] == pytest.approx(2 / 9)
    assert [c["value"] for c in found["answer"]] == ["-99"]
    # 999 appears once only: not a repeated code.
    assert scan["data"]["checked_numeric"] == 3 and scan["data"]["checked_text"] == 3

    got = post(client, "/janitor/missing-codes/apply", ds, column="age", value=-99)["data"]
    assert got["changed_rows"] == 2 and column(store, ds, "age")[6:8] == [None, None]
    history.undo(store, ds["id"])
    assert column(store, ds, "age")[6] == -99

    post(client, "/janitor/missing-codes/reject", ds, column="age", value=-99)
    scan = client.get("/janitor/missing-codes/scan", params={"dataset_id": ds["id"]}).json()
    assert "age" not in {c["column"] for c in scan["data"]["columns"]}


def test_declare_grid_and_text_code(client, store, ds):
    grid = post(client, "/janitor/missing-codes/preview-grid", ds, columns=["age", "sex"],
                values=[-99, 999, -99])["data"]
    assert grid["values"] == ["-99", "999"] and grid["columns"]["age"]["counts"] == {
        "-99": 2, "999": 1}
    assert "sex" in grid["skipped"]
    too_many = post(client, "/janitor/missing-codes/preview-grid", ds, 422, columns=["age"],
                    values=list(range(21)))
    assert too_many["error_code"] == "too_many_codes"
    done = post(client, "/janitor/missing-codes/declare-grid", ds,
                pairs={"age": [-99, 999], "temp_f": [0]})["data"]
    assert done["changed_rows"] == 4 and done["failed"] is None
    text = post(client, "/janitor/missing-codes/declare-string", ds, column="answer",
                value="-99")["data"]
    assert text["changed_rows"] == 2 and column(store, ds, "answer")[2] is None
    nothing = post(client, "/janitor/missing-codes/apply", ds, column="age", value=-99)["data"]
    assert nothing["changed_rows"] == 0
