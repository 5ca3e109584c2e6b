"""Boards worked out from today's rows (a failing panel confined to itself), one write
per board version when two windows save at once, and indicators measured in DuckDB."""

from __future__ import annotations

import json
import math
import threading

import pandas as pd
import pytest

from orven_backend.analysis.indicators import progress
from orven_backend.store import columns, datasets

# Each test makes its boards in a project of its own, over a survey of its own: they
# share one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def board(client, project, panels=(), name="Board"):
    reply = client.post("/dashboards", json={"project_id": project["id"], "name": name,
                                             "panels": list(panels)})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def number(column, stat, label=None):
    return {"kind": "number", "title": f"{stat} {column}",
            "number": {"dataset_name": "survey", "column": column, "stat": stat, "label": label},
            "layout": {"w": 3, "h": 2}}


def test_two_saves_on_one_version_give_one_write_and_one_409(client, ready_project):
    made = board(client, ready_project)
    url = f"/dashboards/{made['id']}"
    note = {"kind": "text", "text": {"body": "a"}, "layout": {"w": 6, "h": 3}}
    start = threading.Barrier(2)
    replies = []

    def save(body):
        start.wait()
        replies.append(client.put(url, json={"panels": [{**note, "text": {"body": body}}],
                                             "expected_version": 1}))
    threads = [threading.Thread(target=save, args=(b,)) for b in ("first", "second")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(r.status_code for r in replies) == [200, 409]
    [refused] = [r for r in replies if r.status_code == 409]
    assert refused.json()["detail"] == {"version": 2}
    [written] = [r.json()["data"] for r in replies if r.status_code == 200]
    stored = client.get(url).json()["data"]
    assert stored["version"] == 2 and stored["panels"] == written["panels"]


def test_render_computes_each_panel_from_todays_rows(client, ready_project, dataset, survey_frame,
                                                    store):
    chart = {"chart": {"dataset_name": "survey", "chart_type": "bar", "x": "clinic", "y": None,
                       "color": None, "color_mode": None, "agg": "count", "title": "By clinic",
                       "opts": {}}, "layout": {"w": 6, "h": 4}}
    panels = [chart, number("wait_minutes", "mean", "Average wait"), number("wait_minutes", "median"),
              number("age", "max"), number("clinic", "unique"), number("clinic", "top_freq"),
              number("age", "missing"),
              {"kind": "table", "table": {"dataset_name": "survey",
                                          "columns": ["wait_minutes", "clinic", "gone"]},
               "layout": {"w": 6, "h": 4}},
              {"kind": "text", "text": {"body": "  <b>Read me</b>  "}, "layout": {"w": 6, "h": 3}}]
    made = board(client, ready_project, panels)
    out = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    assert [p["error"] for p in out] == [None] * len(panels)
    bars = {r["x"]: r["y"] for r in out[0]["spec"]["data"]["values"]}
    assert bars == survey_frame["clinic"].value_counts().to_dict()
    values = [p["value"] for p in out[1:7]]
    assert values[0] == pytest.approx(survey_frame["wait_minutes"].mean())
    assert values[1] == pytest.approx(survey_frame["wait_minutes"].median())
    assert values[2:] == [survey_frame["age"].max(), survey_frame["clinic"].nunique(),
                          survey_frame["clinic"].value_counts().max(), 0]
    assert out[1]["label"] == "Average wait"
    table = out[7]["columns"]
    assert [c["column"] for c in table] == ["wait_minutes", "clinic"]
    assert table[0]["mean"] == pytest.approx(survey_frame["wait_minutes"].mean())
    assert (table[0]["min"], table[0]["max"]) == (survey_frame["wait_minutes"].min(),
                                                  survey_frame["wait_minutes"].max())
    assert (table[1]["unique"], table[1]["top"]) == (3, survey_frame["clinic"].value_counts().idxmax())
    assert out[8]["text"] == {"body": "<b>Read me</b>"}

    # The data changes: a column goes. Only the panels that read it fail.
    store.cursor().execute(f'ALTER TABLE "{dataset["table_name"]}" DROP COLUMN age')
    after = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    failed = [i for i, p in enumerate(after) if p["error"]]
    assert failed == [3, 6]
    assert "age" in after[3]["error"]
    assert after[1]["value"] == pytest.approx(survey_frame["wait_minutes"].mean())


def test_a_section_whose_dataset_is_gone_fails_alone_with_its_stored_body(client, ready_project):
    sections = [{"kind": kind, "origin": "auto", kind: {"dataset_id": "gone", "dataset_name": "old"},
                 "layout": {"w": 6, "h": 4}} for kind in ("kpi_row", "findings", "majority", "trend")]
    note = {"kind": "text", "text": {"body": "still here"}, "layout": {"w": 6, "h": 3}}
    made = board(client, ready_project, [*sections, note])
    out = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    assert [bool(p["error"]) for p in out] == [True] * len(sections) + [False]
    assert [p[p["kind"]] for p in out[:-1]] == [{"dataset_id": "gone", "dataset_name": "old"}] * len(sections)
    assert out[-1]["text"] == {"body": "still here"}


def test_number_on_category_codes_carries_a_caveat_and_hidden_columns_stay_hidden(
        client, ready_project, dataset, store):
    columns.set_measurement_level(store, dataset["id"], "satisfied", "ordinal", "user")
    store.cursor().execute("UPDATE column_meta SET hidden = true "
                           "WHERE dataset_id = ? AND column_name = 'age'", [dataset["id"]])
    chart = {"chart": {"dataset_name": "survey", "chart_type": "histogram", "x": "age", "y": None,
                       "color": None, "color_mode": None, "agg": None, "title": None, "opts": {}}}
    made = board(client, ready_project, [number("satisfied", "mean"), number("age", "mean"), chart])
    codes, hidden, drawn = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    assert codes["value"] == pytest.approx(0.7) and "category codes" in codes["caveat"]
    assert hidden["hidden"] is True and "value" not in hidden
    assert drawn["hidden"] is True and drawn["spec"] is None


def test_the_board_filter_narrows_the_datasets_own_panels_and_not_its_overview(
        client, ready_project, dataset, survey_frame, store):
    from orven_backend.store.datasets import scopes

    scopes.save(store, dataset, [{"column": "clinic", "op": "eq", "value": "north"}])
    kept = survey_frame[survey_frame["clinic"] == "north"]
    chart = {"chart": {"dataset_name": "survey", "chart_type": "bar", "x": "clinic", "y": None,
                       "color": None, "color_mode": None, "agg": "count", "title": None, "opts": {}}}
    table = {"kind": "table", "table": {"dataset_name": "survey", "columns": ["wait_minutes"]}}
    headline = {"kind": "kpi_row", "origin": "auto",
                "kpi_row": {"dataset_id": dataset["id"], "dataset_name": "survey"}}
    made = board(client, ready_project, [number("wait_minutes", "mean"), chart, table, headline])
    mean, bars, summary, tiles = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    assert mean["value"] == pytest.approx(kept["wait_minutes"].mean())
    assert {r["x"]: r["y"] for r in bars["spec"]["data"]["values"]} == {"north": len(kept)}
    assert summary["columns"][0]["max"] == kept["wait_minutes"].max()
    for panel in (mean, bars, summary):
        assert "clinic" in panel["scope_note"] and "north" in panel["scope_note"]
    # The generated headline numbers cover every row and carry no filter note.
    assert {t["id"]: t["value"] for t in tiles["tiles"]}["rows"] == len(survey_frame)
    assert tiles.get("scope_note") is None

    scopes.clear(store, dataset["id"])
    again = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    assert again[0]["value"] == pytest.approx(survey_frame["wait_minutes"].mean())
    assert again[0]["scope_note"] is None


def test_a_table_gives_a_yes_no_column_its_share_and_withholds_a_small_one(
        client, ready_project, dataset, survey_frame, store):
    from orven_backend.store.datasets import agreements

    table = {"kind": "table", "table": {"dataset_name": "survey", "columns": ["satisfied", "age"]}}
    made = board(client, ready_project, [table])
    url = f"/dashboards/{made['id']}/render"
    share, age = client.get(url).json()["data"]["panels"][0]["columns"]
    assert (share["binary"], share["positive_label"], share["count"]) == (True, "1", len(survey_frame))
    assert share["positive_count"] == int(survey_frame["satisfied"].sum())
    assert share["positive_pct"] == pytest.approx(100 * survey_frame["satisfied"].mean())
    assert "binary" not in age and age["mean"] == pytest.approx(survey_frame["age"].mean())
    # Three unsatisfied answers are fewer than the agreement lets be shown.
    agreements.update(store, dataset, {"small_cell_threshold": 4})
    share = client.get(url).json()["data"]["panels"][0]["columns"][0]
    assert (share["positive_pct"], share["positive_count"]) == (None, None)
    assert share["suppression_note"].startswith("Withheld")


def test_panels_say_which_declared_missing_codes_their_figures_leave_out(
        client, ready_project, dataset, store):
    from orven_backend.store.health import health_details

    health_details.save_missing_codes(store, dataset["id"], {"columns": [
        {"column": "age", "breakdown": [{"code": -99.0, "count": 3}, {"code": -98.0, "count": 1}]},
        {"column": "wait_minutes", "breakdown": [{"code": 999, "count": 1}]}]})
    table = {"kind": "table",
             "table": {"dataset_name": "survey", "columns": ["age", "clinic", "wait_minutes"]}}
    made = board(client, ready_project, [number("age", "mean"), number("clinic", "unique"), table])
    age, clinic, both = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    assert age["missing_codes_notice"] == ("4 cells held the file's declared missing-value codes -99, -98; "
                                           "they are left out of these statistics.")
    assert clinic["missing_codes_notice"] is None
    assert both["missing_codes_notice"] == (
        "age: 4 cells held the file's declared missing-value codes -99, -98; they are left out of these "
        "statistics. wait_minutes: 1 cell held the file's declared missing-value code 999; they are left "
        "out of these statistics.")


def test_set_default_leaves_one_default(client, ready_project):
    first, second = board(client, ready_project, name="A"), board(client, ready_project, name="B")
    assert client.post(f"/dashboards/{second['id']}/set-default").json()["data"]["is_default"]
    listed = client.get("/dashboards", params={"project_id": ready_project["id"]}).json()["data"]
    assert {b["id"]: b["is_default"] for b in listed} == {first["id"]: False, second["id"]: True}
    assert client.post("/dashboards/nope/set-default").status_code == 404
    assert client.get("/dashboards/nope/render").status_code == 404


LIMITS = [
    ("note too long", {"kind": "text", "text": {"body": "x" * 4001}}, "4,000"),
    ("empty note", {"kind": "text", "text": {"body": "   "}}, "needs some text"),
    ("13 columns", {"kind": "table", "table": {"dataset_name": "survey",
                                               "columns": [f"c{i}" for i in range(13)]}}, "12"),
    ("unknown stat", {"kind": "number", "number": {"dataset_name": "survey", "column": "age",
                                                   "stat": "mode"}}, "unknown statistic"),
]


@pytest.mark.parametrize("label,panel,text", LIMITS, ids=[c[0] for c in LIMITS])
def test_the_backend_holds_the_pages_limits(client, ready_project, label, panel, text):
    made = board(client, ready_project)
    reply = client.post(f"/dashboards/{made['id']}/panels", json={"panel": panel})
    assert reply.status_code == 422 and text in reply.text
    assert client.get(f"/dashboards/{made['id']}").json()["data"]["version"] == 1
    ok_note = {"kind": "text", "text": {"body": "x" * 4000}}
    assert client.post(f"/dashboards/{made['id']}/panels", json={"panel": ok_note}).status_code == 200


STATUSES = [
    # actual, baseline, target, direction, status, percent, mismatch
    (5, 0, 10, "up_is_good", "in_progress", 0.5, False),
    (10, 0, 10, "up_is_good", "on_track", 1.0, False),
    (12, 0, 10, "up_is_good", "on_track", 1.2, False),
    (-1, 0, 10, "up_is_good", "off_track", -0.1, False),
    (0, 0, 10, "up_is_good", "off_track", 0.0, False),
    (15, 20, 10, "down_is_good", "in_progress", 0.5, False),
    (25, 20, 10, "down_is_good", "off_track", -0.5, False),
    (5, 0, 10, "down_is_good", "in_progress", 0.5, True),
    (5, None, 10, "up_is_good", "no_baseline", None, False),
    (5, 0, None, "up_is_good", "no_target", None, False),
    (None, 0, 10, "up_is_good", "no_actual", None, False),
    (math.nan, 0, 10, "up_is_good", "no_actual", None, False),
    (5, 3, 3, "up_is_good", "no_movement_possible", None, False),
]


@pytest.mark.parametrize("actual,baseline,target,direction,status,share,mismatch", STATUSES)
def test_indicator_statuses(actual, baseline, target, direction, status, share, mismatch):
    got = progress(actual, baseline, target, direction)
    assert got["status"] == status and got["direction_mismatch"] is mismatch
    assert got["percent_complete"] == (pytest.approx(share) if share is not None else None)


def indicator(dataset, **fields):
    return {"project_id": dataset["project_id"], "dataset_id": dataset["id"], "name": "Wait",
            "metric_kind": "mean", "column_name": "wait_minutes", "definition": None, "unit": "min",
            "baseline_value": 10, "target_value": 20, "direction": "up_is_good", **fields}


def test_indicators_are_measured_in_duckdb(client, ready_project, dataset, survey_frame, store):
    mean = client.post("/indicators", json=indicator(dataset)).json()["data"]
    expected = survey_frame["wait_minutes"].mean()
    assert mean["actual"] == pytest.approx(expected)
    assert mean["percent_complete"] == pytest.approx((expected - 10) / (20 - 10))
    assert mean["status"] == "on_track" if expected >= 20 else "in_progress"
    count = client.post("/indicators", json=indicator(dataset, name="Rows", metric_kind="count",
                                                       column_name="clinic", baseline_value=0,
                                                       target_value=20)).json()["data"]
    assert (count["actual"], count["percent_complete"]) == (len(survey_frame), 0.5)

    patched = client.patch(f"/indicators/{mean['id']}",
                           json={"baseline_value": 30, "target_value": 40}).json()["data"]
    assert patched["status"] == "off_track" and patched["baseline_value"] == 30

    columns.set_measurement_level(store, dataset["id"], "satisfied", "ordinal", "user")
    ordinal = client.post("/indicators", json=indicator(dataset, column_name="satisfied")).json()["data"]
    assert "ordinal scale" in ordinal["measurement_caveat"]

    store.cursor().execute(f'ALTER TABLE "{dataset["table_name"]}" DROP COLUMN wait_minutes')
    listed = client.get("/indicators", params={"dataset_id": dataset["id"]}).json()["data"]
    assert [(i["name"], i["status"]) for i in listed] == [
        ("Wait", "error"), ("Rows", "in_progress"), ("Wait", "off_track")]
    assert "wait_minutes" in listed[0]["error_reason"]


BAD_INDICATORS = [
    ("unknown column", {"column_name": "nope"}, "no column named nope"),
    ("text average", {"column_name": "clinic"}, "does not hold numbers"),
    ("infinite target", {"target_value": math.inf}, "Infinity"),
    ("text baseline", {"baseline_value": "10"}, "finite"),
    ("unknown metric", {"metric_kind": "sum"}, "metric_kind"),
    ("unknown direction", {"direction": "sideways"}, "direction"),
    ("no name", {"name": "  "}, "name"),
]


@pytest.mark.parametrize("label,change,text", BAD_INDICATORS, ids=[c[0] for c in BAD_INDICATORS])
def test_bad_indicators_are_refused(client, ready_project, dataset, label, change, text):
    # Sent as text: an infinite number is JSON only by Python's reading of it.
    reply = client.post("/indicators", content=json.dumps(indicator(dataset, **change)),
                        headers={"content-type": "application/json"})
    assert reply.status_code == 422 and text in reply.text
    made = client.post("/indicators", json=indicator(dataset)).json()["data"]
    patched = client.patch(f"/indicators/{made['id']}", content=json.dumps(change),
                           headers={"content-type": "application/json"})
    assert patched.status_code == 422
    listed = client.get("/indicators", params={"dataset_id": dataset["id"]}).json()["data"]
    assert [i["column_name"] for i in listed] == ["wait_minutes"]
    assert listed[0]["baseline_value"] == 10
    assert client.patch("/indicators/nope", json={"target_value": 1}).status_code == 404


def test_exports_open_and_hold_every_panel(client, ready_project, dataset):
    import io
    import re

    from pptx import Presentation

    chart = {"title": "Waits by clinic", "layout": {"w": 6, "h": 4},
             "chart": {"dataset_name": "survey", "chart_type": "bar", "x": "clinic", "y": None,
                       "agg": "count", "opts": {}}}
    # Markup-like user text must reach the PDF as text, not break its paragraph reader.
    note = {"kind": "text", "title": "Note <b>", "text": {"body": "a < b & <font>c</para>"},
            "layout": {"w": 6, "h": 3}}
    made = board(client, ready_project, [chart, number("wait_minutes", "mean", "Average wait"),
                                         note, number("gone", "mean")], name="Clinic/board")
    pdf = client.get(f"/dashboards/{made['id']}/export")
    assert pdf.status_code == 200 and pdf.content.startswith(b"%PDF")
    assert 'filename="Clinic_board_dashboard.pdf"' in pdf.headers["content-disposition"]
    assert len(re.findall(rb"/Type /Page\b", pdf.content)) >= 1
    assert b"/Subtype /Image" in pdf.content
    pptx = client.get(f"/dashboards/{made['id']}/export", params={"format": "pptx"})
    assert pptx.status_code == 200
    deck = Presentation(io.BytesIO(pptx.content))
    titles = [s.shapes.title.text for s in deck.slides if s.shapes.title is not None]
    assert titles[0] == "Clinic/board"
    assert {"Waits by clinic", "mean wait_minutes", "Note <b>", "mean gone"} <= set(titles)
    assert any(shape.shape_type == 13 for s in deck.slides for shape in s.shapes)  # a picture
    assert client.get(f"/dashboards/{made['id']}/export", params={"format": "doc"}).status_code == 422
    assert client.get("/dashboards/nope/export").status_code == 404


def _pdf_pages(pdf: bytes, tmp_path) -> tuple[list[str], dict[int, list[tuple[int, int, int, int]]]]:
    """Each page's text, and each page's images as (pixel width, height, x ppi, y ppi),
    read back with poppler's tools."""
    import re
    import subprocess

    path = tmp_path / "board.pdf"
    path.write_bytes(pdf)
    pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(
        ["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout).group(1))
    texts = [subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), str(path), "-"],
                            capture_output=True, text=True, check=True).stdout
             for n in range(1, pages + 1)]
    images: dict[int, list[tuple[int, int, int, int]]] = {}
    listing = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True,
                             check=True).stdout.splitlines()[2:]
    for line in listing:
        f = line.split()
        if f[2] == "image":
            images.setdefault(int(f[0]), []).append((int(f[3]), int(f[4]), int(f[12]), int(f[13])))
    return texts, images


def _hues(png: bytes) -> set[str]:
    """The colour families a picture holds in more than a few hundred pixels."""
    import colorsys
    import io

    from PIL import Image

    counts = {"brown": 0, "teal": 0, "blue": 0}
    for n, (r, g, b) in Image.open(io.BytesIO(png)).convert("RGB").getcolors(1 << 24):
        h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
        if s < 0.2 or v < 0.15:
            continue
        degrees = h * 360
        family = "brown" if 20 <= degrees < 60 else "teal" if 150 <= degrees < 195 else \
            "blue" if 195 <= degrees < 250 else None
        if family:
            counts[family] += n
    return {k for k, n in counts.items() if n > 300}


# The shipped data set is imported once per application, into the project that asks first.
@pytest.mark.shared_app(False)
def test_a_board_pdf_gives_each_panel_its_heading_colours_and_shape(client, ready_project,
                                                                    iris_dataset, tmp_path):
    import subprocess

    def chart(title, **c):
        return {"kind": "chart", "title": title, "layout": {"w": 6, "h": 4},
                "chart": {"dataset_name": "iris", "y": None, "color": None, "agg": None,
                          "opts": {}, **c}}
    panels = [chart("Petals by species", chart_type="scatter", x="petal length (cm)",
                    y="petal width (cm)", color="species"),
              chart("Sepal length by species", chart_type="box", x="species", y="sepal length (cm)"),
              {"kind": "number", "title": "Mean sepal",
               "number": {"dataset_name": "iris", "column": "sepal length (cm)", "stat": "mean",
                          "label": "Mean sepal length"}, "layout": {"w": 3, "h": 2}},
              {"kind": "text", "title": "About", "text": {"body": "Fisher's iris."},
               "layout": {"w": 6, "h": 3}},
              chart("Flowers per species", chart_type="bar", x="species", agg="count")]
    made = board(client, ready_project, panels, name="Iris board")
    pdf = client.get(f"/dashboards/{made['id']}/export")
    assert pdf.status_code == 200
    texts, images = _pdf_pages(pdf.content, tmp_path)
    headings = [p["title"] for p in panels]
    charts = {"Petals by species", "Sepal length by species", "Flowers per species"}
    on_page = [[h for h in headings if h in text] for text in texts]
    # The first page holds the title and a panel, not the title alone.
    assert "Iris board" in texts[0] and on_page[0]
    # Every heading once, in board order, on the page of its own chart: a page holds
    # as many pictures as chart headings.
    assert [h for page in on_page for h in page] == headings
    for n, page in enumerate(on_page, start=1):
        assert len(images.get(n, [])) == len([h for h in page if h in charts]), (n, page)
    # Pictures keep their shape (the same resolution across and down) and the board's:
    # a panel half the board wide is wider than tall.
    drawn = [i for page in sorted(images) for i in images[page]]
    assert all(x_ppi == y_ppi for _, _, x_ppi, y_ppi in drawn)
    assert all(width > height for width, height, _, _ in drawn)
    # The scatter keeps a colour per species.
    scatter_page = next(n for n, page in enumerate(on_page, start=1) if "Petals by species" in page)
    subprocess.run(["pdftoppm", "-f", str(scatter_page), "-l", str(scatter_page), "-r", "60",
                    "-png", "-singlefile", str(tmp_path / "board.pdf"), str(tmp_path / "scatter")],
                   check=True)
    assert _hues((tmp_path / "scatter.png").read_bytes()) == {"brown", "teal", "blue"}


def test_an_overview_exports_its_tables_and_says_what_its_sections_did_not_find(
        client, ready_project, dataset, survey_frame, store):
    import io

    from pptx import Presentation

    from orven_backend.dashboards import overview_board

    board_id = overview_board.build(store, dataset["id"])["id"]
    deck = Presentation(io.BytesIO(client.get(f"/dashboards/{board_id}/export",
                                              params={"format": "pptx"}).content))
    slides = {s.shapes.title.text: s for s in deck.slides if s.shapes.title is not None}
    # The dataset has no dates: the time sections have nothing to draw and are left out.
    assert not {"Trend over time", "Records by day of week", "Records by hour of day"} & set(slides)

    def texts(title):
        shapes = slides[title].shapes
        cells = [[c.text for c in row.cells] for sh in shapes if sh.has_table for row in sh.table.rows]
        lines = [sh.text_frame.text for sh in shapes if sh.has_text_frame and sh != shapes.title]
        return cells, " ".join(lines)

    cells, _ = texts("Descriptive summary")
    rows = {r[0]: r for r in cells}
    wait = survey_frame["wait_minutes"]
    assert any(f"{wait.mean():,.2f} ({wait.std():,.2f})" in cell for cell in rows["wait_minutes"])
    _, words = texts("Notable pairs")
    assert "No notable findings yet for this dataset." in words
    _, words = texts("Groups that stand out")
    assert "latest Predict or Deep Analysis run" in words


def test_a_saved_result_says_when_its_data_was_replaced(client, ready_project, store, tmp_path):
    from kit.jobs import finished
    from test_upload import import_file

    from orven_backend.store import history

    path = tmp_path / "visits.parquet"
    pd.DataFrame({"wait": [1.0, 2, 3, 4]}).to_parquet(path, index=False)
    dataset_id = import_file(client, path, source_path=str(path))["dataset_id"]
    name = datasets.get(store, dataset_id)["display_name"]
    captured = "2000-01-01T00:00:00+00:00"
    result = {"kind": "result_table", "title": "Waits",
              "result_table": {"title": "Waits", "columns": ["Mean"], "rows": [[2.5]],
                               "dataset_id": dataset_id, "dataset_name": name,
                               "captured_at": captured},
              "layout": {"w": 6, "h": 5}}
    later = {**result, "result_table": {**result["result_table"], "captured_at": "2999-01-01T00:00:00Z"}}
    made = board(client, ready_project, [result, later])

    def shown(at=0):
        out = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"][at]
        assert out["error"] is None
        return out["result_table"]

    assert shown()["superseded"] is False
    pd.DataFrame({"wait": [9.0, 8, 7]}).to_parquet(path, index=False)
    file_id = datasets.get(store, dataset_id)["file_id"]
    job = finished(client, client.post(f"/files/{file_id}/refresh").json()["job_id"])
    assert job["status"] == "complete", job
    now = shown()
    assert now["superseded"] is True and now["superseded_dataset_id"] == dataset_id
    assert now["superseded_at"] > captured and now["rows"] == [[2.5]]
    assert shown(1)["superseded"] is False  # captured after the replacement

    # Taking the replacement back makes the snapshot match its data again.
    op = next(e["op_id"] for e in history.timeline(store, dataset_id)
              if e["op"] == "refresh_from_file" and not e["undone"])
    history.undo(store, dataset_id, op)
    assert shown()["superseded"] is False


def test_a_saved_result_of_a_removed_dataset_notes_the_new_upload_of_its_name(client, ready_project,
                                                                           store):

    frame = pd.DataFrame({"wait": [1.0, 2, 3]})
    first = datasets.import_frame(store, ready_project["id"], "visits", frame)
    panel = {"kind": "result_table", "title": "Waits",
             "result_table": {"columns": ["Mean"], "rows": [[2.0]], "dataset_id": first["id"],
                              "dataset_name": "visits", "captured_at": "2000-01-01T00:00:00Z"},
             "layout": {"w": 6, "h": 5}}
    made = board(client, ready_project, [panel])
    url = f"/dashboards/{made['id']}/render"
    datasets.delete(store, first["id"])
    gone = client.get(url).json()["data"]["panels"][0]
    assert gone["error"] is None and gone["result_table"]["superseded"] is False
    second = datasets.import_frame(store, ready_project["id"], "visits", frame)
    now = client.get(url).json()["data"]["panels"][0]["result_table"]
    assert (now["superseded"], now["superseded_dataset_id"]) == (True, second["id"])
