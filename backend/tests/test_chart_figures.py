"""Publication figures rendered offline at their size in inches, with their caption, and
first charts recommended for a user's picks."""

from __future__ import annotations

import base64
import io
import re
import xml.etree.ElementTree as ET

import pandas as pd
import pytest
from PIL import Image

from orven_backend.store import datasets

# The tests only read what each imports: they share one application.
pytestmark = pytest.mark.shared_app

SPEC = {"$schema": "https://vega.github.io/schema/vega-lite/v6.json",
        "title": {"text": "Waiting time by clinic"},
        "data": {"values": [{"x": "a", "y": 1.5}, {"x": "b", "y": 3.0}]},
        "mark": "bar",
        "encoding": {"x": {"field": "x", "type": "nominal"}, "y": {"field": "y", "type": "quantitative"}},
        "orven_meta": {"row_count": 5000, "total_rows": 80000, "sampled": True,
                       "filters": "clinic is not west"}}


def export(client, **body):
    return client.post("/charts/export-figure", json={"spec": SPEC, "format": "png", "width_in": 3.5,
                                                      **body})


def decoded(reply) -> bytes:
    assert reply.status_code == 200, reply.text
    return base64.b64decode(reply.json()["data"]["image_base64"])


@pytest.mark.parametrize("width_in,scale", [(3.5, 300 / 96), (7.2, 600 / 96), (1, 1)])
def test_png_width_is_inches_times_dpi(client, accepted, width_in, scale):
    image = Image.open(io.BytesIO(decoded(export(client, width_in=width_in, scale=scale))))
    assert abs(image.width - width_in * 96 * scale) <= 1


def test_pdf_page_is_inches_times_72_points(client, accepted):
    pdf = decoded(export(client, format="pdf", width_in=5))
    box = re.search(rb"/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", pdf)
    assert pdf.startswith(b"%PDF") and box
    assert float(box.group(3)) - float(box.group(1)) == pytest.approx(360, abs=0.5)


def test_svg_parses_and_has_the_width(client, accepted):
    reply = export(client, format="svg", width_in=2, caption_index=4)
    root = ET.fromstring(decoded(reply))
    assert root.tag.endswith("svg") and float(root.attrib["width"]) == pytest.approx(144)
    data = reply.json()["data"]
    assert data["mime"] == "image/svg+xml"
    assert data["caption"] == ("Figure 4. Waiting time by clinic. Drawn from a random sample of "
                               "5,000 of 80,000 rows. Rows where clinic is not west.")


def test_composed_figures_render(client, accepted):
    panel = {k: v for k, v in SPEC.items() if k not in ("$schema", "orven_meta")}
    composed = {"$schema": SPEC["$schema"], "concat": [panel, panel], "columns": 2}
    image = Image.open(io.BytesIO(decoded(export(client, spec=composed, width_in=7.2, scale=1))))
    assert abs(image.width - 7.2 * 96) <= 1


@pytest.mark.parametrize("body,reason", [
    ({"format": "gif"}, "format"),
    ({"width_in": 0.4}, "width"),
    ({"width_in": 21}, "width"),
    ({"spec": {"mark": "nonsense", "data": {"values": []}}}, "rendered"),
    ({"spec": {"mark": "point", "data": {"url": "http://example.org/x.csv"}}}, "rendered"),
    ({"spec": "text"}, "spec"),
    ({"caption_index": 0}, "figure number"),
])
def test_what_cannot_be_rendered_is_refused(client, accepted, body, reason):
    reply = export(client, **body)
    assert reply.status_code == 422, reply.text
    assert reason in reply.json()["error"]


KINDS = pd.DataFrame({"clinic": ["a", "b", "c", "a"] * 5, "wait": [1.0, 2, 3, 4] * 5,
                      "age": [20, 30, 40, 50] * 5, "seen": pd.date_range("2024-01-01", periods=20),
                      "lon": [1.0, 2, 3, 4] * 5, "lat": [50.0, 51, 52, 53] * 5})


@pytest.mark.parametrize("columns,chart_type,x,agg", [
    (["wait"], "histogram", "wait", ""),
    (["clinic"], "bar", "clinic", "count"),
    (["clinic", "wait"], "bar", "clinic", "mean"),
    (["wait", "clinic"], "bar", "clinic", "mean"),
    (["seen", "wait"], "line", "seen", "mean"),
    (["age", "wait"], "scatter", "age", ""),
    (["lon", "lat"], "map", "lon", ""),
])
def test_recommendation_by_kind_without_a_profile(client, store, ready_project, columns, chart_type,
                                                  x, agg):
    ds = datasets.import_frame(store, ready_project["id"], "kinds", KINDS)
    reply = client.post("/charts/recommend", json={"dataset_id": ds["id"], "columns": columns})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    assert (got["chart_type"], got["x"], got["agg"]) == (chart_type, x, agg)
    assert got["cardinality_unknown"] is True and got["profile_status"] == "not_profiled"


@pytest.mark.parametrize("columns", [[], ["nope"], ["a", "b", "c"], "wait"])
def test_recommendation_refuses_bad_picks(client, store, ready_project, columns):
    ds = datasets.import_frame(store, ready_project["id"], "kinds", KINDS)
    reply = client.post("/charts/recommend", json={"dataset_id": ds["id"], "columns": columns})
    assert reply.status_code == 422


@pytest.mark.parametrize("method", ["pearson", "spearman", "kendall", "other"])
def test_correlation_heatmap_matches_pandas(client, store, ready_project, method):
    frame = pd.DataFrame({"a": [1.0, 2, 3, 4, 5, 6, None, 8], "b": [2.0, 1, 4, 3, 6, 5, 7, None],
                          "c": [8.0, 6, 7, 5, 3, 4, 1, 2]})
    ds = datasets.import_frame(store, ready_project["id"], "corr", frame)
    reply = client.post("/charts/heatmap", json={"dataset_id": ds["id"], "columns": ["a", "b", "c"],
                                                 "method": method, "outcome_column": "c"})
    assert reply.status_code == 200, reply.text
    spec = reply.json()["data"]
    want = frame.corr(method=method if method != "other" else "pearson")
    cells = {(v["source"], v["target"]): v for v in spec["data"]["values"]}
    for a in "abc":
        for b in "abc":
            assert cells[(a, b)]["value"] == pytest.approx(want.loc[a, b])
    assert cells[("a", "b")]["n"] == 6
    assert spec["encoding"]["x"]["sort"][0] == "c"


@pytest.mark.parametrize("columns,code", [(["a"], "too_few_columns"), (["a", "name"], "not_numeric"),
                                          (["a", "zz"], "unknown_column"), ("a", "invalid_columns")])
def test_heatmap_refuses_bad_columns(client, store, ready_project, columns, code):
    frame = pd.DataFrame({"a": [1.0, 2, 3], "b": [3.0, 1, 2], "name": ["x", "y", "z"]})
    ds = datasets.import_frame(store, ready_project["id"], "corr", frame)
    reply = client.post("/charts/heatmap", json={"dataset_id": ds["id"], "columns": columns})
    assert reply.status_code == 422 and reply.json()["error_code"] == code
