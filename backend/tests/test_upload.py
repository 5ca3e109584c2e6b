"""The upload road through the HTTP application: import as a job, the original kept,
name clashes, cancel, findings, and the settings the wizard reads."""

from __future__ import annotations

import hashlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pandas as pd
import pytest
from kit import readers
from kit.jobs import finished

import orven_backend.store as store_module
from orven_backend.ingest import formats
from orven_backend.ingest.formats import ColumnMeta
from orven_backend.ops import text_fixes
from orven_backend.store import datasets, tables
from orven_backend.store.cleaning import column_tools
from orven_backend.store.files import uploads

# Each test imports into a project of its own in the module's one application; a test
# that looks at every project's files or tables, or at the whole data folder, has its own.
pytestmark = pytest.mark.shared_app(own_project=True)


@pytest.fixture(autouse=True)
def _readers(monkeypatch):
    readers.ensure(".parquet", readers.ParquetReader())
    readers.ensure(".csv", readers.CsvReader())
    # Tests that swap a reader for one of their own do it on a copy.
    monkeypatch.setattr(formats, "_READERS", dict(formats._READERS))


def post_upload(client, path: Path, **fields):
    with open(path, "rb") as fh:
        return client.post("/janitor/upload", files={"file": (path.name, fh)},
                           data={k: v for k, v in fields.items() if v is not None})


def import_file(client, path: Path, **fields) -> dict:
    reply = post_upload(client, path, **fields)
    assert reply.status_code == 200, reply.text
    job = finished(client, reply.json()["job_id"])
    assert job["status"] == "complete", job
    return job["result"]


@pytest.fixture
def survey_files(tmp_path, survey_frame):
    csv = tmp_path / "survey.csv"
    survey_frame.to_csv(csv, index=False)
    parquet = tmp_path / "survey.parquet"
    survey_frame.to_parquet(parquet, index=False)
    return {"csv": csv, "parquet": parquet}


@pytest.mark.parametrize("kind", ["csv", "parquet"])
@pytest.mark.both_stores
def test_a_file_is_imported_as_a_job_and_its_original_kept_unchanged(
        kind, client, store, ready_project, survey_files, survey_frame):
    path = survey_files[kind]
    result = import_file(client, path, source_path=str(path))
    assert (result["dataset_name"], result["row_count"], result["col_count"]) == ("survey", 10, 4)
    dataset = datasets.get(store, result["dataset_id"])
    got = pd.DataFrame(tables.page(store, dataset, 0, 100)["rows"],
                       columns=list(survey_frame.columns))
    pd.testing.assert_frame_equal(got, survey_frame, check_dtype=False)

    record = uploads.file(store, dataset["file_id"])
    original = path.read_bytes()
    assert record["sha256"] == hashlib.sha256(original).hexdigest()
    assert record["source_path"] == str(path)
    copy = Path(record["stored_path"])
    assert copy.read_bytes() == original and copy.is_relative_to(store.data_dir / "projects")
    assert [s["sheet_name"] for s in uploads.sheets_of(store, record["id"])] == ["survey"]
    # The spool is gone; nothing else of the upload stays behind.
    assert not any((store.data_dir / "uploads").glob("*/*"))
    alerts = {a["check"] for a in result["validation"]["alerts"]}
    assert "constant_column" not in alerts


def test_labels_from_the_file_become_descriptions_and_value_labels(
        client, store, ready_project, survey_files, monkeypatch):
    reader = readers.ParquetReader(columns={
        "satisfied": ColumnMeta(label="Was the patient satisfied?", value_labels={0: "no", 1.0: "yes"}),
        "absent": ColumnMeta(label="not a column of the file")})
    monkeypatch.setitem(formats._READERS, ".parquet", reader)
    result = import_file(client, survey_files["parquet"])
    described = {c["column_name"]: c["description"] for c in
                 client.get("/janitor/columns", params={"dataset_id": result["dataset_id"]})
                 .json()["data"]["columns"]}
    assert described["satisfied"] == "Was the patient satisfied?"
    from orven_backend.store import columns
    assert columns.value_labels(store, result["dataset_id"]) == {"satisfied": {"0": "no", "1": "yes"}}


def test_name_clashes(client, store, ready_project, survey_files, tmp_path, survey_frame):
    path = survey_files["parquet"]
    import_file(client, path, source_path=str(path))

    again = post_upload(client, path)
    assert again.status_code == 409
    detail = again.json()["detail"]
    assert detail["error"] == "dataset_exists"
    assert (detail["already_completed"], detail["has_tracked_file"]) == (True, True)

    other = tmp_path / "other" / "survey.parquet"
    other.parent.mkdir()
    survey_frame.head(3).to_parquet(other, index=False)
    taken = post_upload(client, other).json()["detail"]
    assert (taken["already_completed"], taken["has_tracked_file"]) == (False, True)

    assert import_file(client, other, rename_if_taken="true")["dataset_name"] == "survey (2)"
    assert import_file(client, other, rename_if_taken="true")["dataset_name"] == "survey (3)"
    names = [d["display_name"] for d in datasets.list_for_project(store, ready_project["id"])]
    assert sorted(names) == ["survey", "survey (2)", "survey (3)"]


def test_uploads_of_one_file_at_once_make_one_dataset_or_distinct_names(client, store,
                                                                        ready_project, tmp_path):
    path = tmp_path / "same.csv"
    path.write_text("age,score\n34,1.5\n51,2.5\n")

    def at_once(**fields) -> list:
        with ThreadPoolExecutor(8) as pool:
            replies = list(pool.map(lambda _: post_upload(client, path, **fields), range(8)))
        for reply in replies:
            if reply.status_code == 200:
                assert finished(client, reply.json()["job_id"])["status"] == "complete"
        return replies

    # As one after another: the first makes the dataset, the others are refused.
    replies = at_once()
    assert sorted(r.status_code for r in replies) == [200] + [409] * 7
    assert {r.json()["detail"]["error"] for r in replies if r.status_code == 409} == {"dataset_exists"}
    # Asked to take another name when theirs is taken, each gets a name of its own.
    assert all(r.status_code == 200 for r in at_once(rename_if_taken="true"))
    names = [d["display_name"] for d in datasets.list_for_project(store, ready_project["id"])]
    assert sorted(names) == sorted(["same"] + [f"same ({n})" for n in range(2, 10)])


@pytest.mark.shared_app(False)
@pytest.mark.parametrize("name,body,status,code", [
    ("notes.pdf", b"%PDF-1.4", 422, "unsupported_format"),
    ("fake.parquet", b"this is text, not parquet", 200, "wrong_format"),
])
def test_a_file_that_cannot_be_read_stores_nothing(client, store, ready_project, name, body,
                                                   status, code):
    reply = client.post("/janitor/upload", files={"file": (name, body)})
    assert reply.status_code == status, reply.text
    if status == 200:
        job = finished(client, reply.json()["job_id"])
        assert job["status"] == "error" and "is not a Parquet file" in job["error"]
    else:
        assert reply.json()["error_code"] == code
    assert datasets.list_for_project(store, ready_project["id"]) == []
    assert store.rows("SELECT * FROM files") == []
    assert not list((store.data_dir / "projects").rglob("notes.pdf")) + \
        list((store.data_dir / "projects").rglob("fake.parquet"))


# Before the Terms are accepted.
@pytest.mark.shared_app(False)
def test_uploads_wait_for_the_terms(client, project, survey_files):
    client.headers["X-ORVEN-Project"] = project["id"]
    assert post_upload(client, survey_files["csv"]).status_code == 402


@pytest.mark.shared_app(False)
def test_cancel_mid_import_leaves_no_table_file_or_copy(client, store, ready_project, tmp_path,
                                                        monkeypatch):
    big = tmp_path / "big.parquet"
    pd.DataFrame({"x": range(50_000), "y": [1.5] * 50_000}).to_parquet(big, index=False)
    gate = readers.Gate()
    monkeypatch.setitem(formats._READERS, ".parquet", readers.GatedParquet(gate))
    tables_before = store.scalar("SELECT count(*) FROM duckdb_tables()")
    job_id = post_upload(client, big).json()["job_id"]
    assert gate.first_batch.wait(10)
    assert client.post(f"/janitor/upload/cancel/{job_id}").json()["data"]["cancel_requested"]
    gate.release()
    assert finished(client, job_id)["status"] == "cancelled"
    assert datasets.list_for_project(store, ready_project["id"]) == []
    assert store.rows("SELECT * FROM files") == []
    assert store.scalar("SELECT count(*) FROM duckdb_tables()") == tables_before
    assert not list((store.data_dir / "projects").rglob("big.parquet"))


def test_sheets_and_preview_describe_the_file(client, ready_project, survey_files):
    with open(survey_files["parquet"], "rb") as fh:
        sheets = client.post("/janitor/sheets", files={"file": ("survey.parquet", fh)}).json()["data"]
    assert sheets["multi_sheet"] is False
    assert (sheets["sheets"][0]["status"], sheets["sheets"][0]["row_count"]) == ("data", 10)
    with open(survey_files["csv"], "rb") as fh:
        preview = client.post("/janitor/preview", files={"file": ("survey.csv", fh)},
                              data={"config": '{"headerRows": 1}'}).json()["data"]
    assert [c["name"] for c in preview["columns"]] == ["age", "wait_minutes", "clinic", "satisfied"]
    assert preview["sample_rows"][0] == {"age": 34, "wait_minutes": 12.5, "clinic": "north",
                                         "satisfied": 1}
    assert (preview["row_count"], preview["row_count_exact"]) == (10, True)
    assert preview["detected_delimiter"] == "," and preview["header_rows_applicable"] is True
    # The page sends only the first 8 MiB of a larger text file: its count is a minimum.
    head = b"a,b\n" + b"1,2\n" * (2 << 20)
    partial = client.post("/janitor/preview", files={"file": ("big.csv", head)}).json()["data"]
    assert partial["row_count_exact"] is False and partial["row_count"] >= 1
    bad = client.post("/janitor/preview", files={"file": ("survey.csv", b"a\n1\n")},
                      data={"config": '{"headerRows": "many"}'})
    assert bad.status_code == 422


def test_findings_count_what_the_rows_hold(client, upload):
    frame = pd.DataFrame({"id": range(8), "empty": [None] * 8, "same": ["x"] * 8,
                          "mostly": [1.0, None, None, None, None, None, None, 2.0]})
    frame = pd.concat([frame, frame.iloc[[0]]], ignore_index=True)  # one repeated row
    dataset = upload(frame, "checks")
    found = client.get(f"/datasets/{dataset['id']}/findings").json()["data"]["findings"]
    by = {(f["column"], f["concern"]) for f in found}
    assert by == {("empty", "empty_column"), ("same", "constant_column"),
                  ("mostly", "mostly_empty"), (None, "duplicate_rows")}
    dup = next(f for f in found if f["concern"] == "duplicate_rows")
    assert dup["label"] == "1 duplicate row"
    assert int(frame.duplicated().sum()) == 1


def test_settings_limits_and_link_budget(client, store, ready_project, upload, survey_files):
    assert client.get("/settings/dataset-history-mode").json()["data"]["mode"] == "edit_in_place"
    assert client.get("/settings/embed-row-limit").json()["effective"] == 500
    limits = client.get("/hardware/limits").json()
    assert limits["max_upload_bytes"] == limits["data"]["max_upload_bytes"] > 0
    assert limits["max_upload_bytes"] <= limits["data"]["free_disk_bytes"] // 3

    url = f"/projects/{ready_project['id']}/links/budget-preview"
    empty = client.get(url, params={"rows": 10, "cols": 4}).json()["data"]
    assert empty["estimated_mb"] is None and "not available" in empty["reason"]
    upload(survey_files["csv"])
    size = survey_files["csv"].stat().st_size
    per_cell = size / 40
    data = client.get(url, params={"rows": 1_000_000, "cols": 100}).json()["data"]
    assert data["estimated_mb"] == round((40 + 100_000_000) * per_cell / 2**20, 1)
    assert data["over_budget"] is (data["estimated_mb"] > data["budget_mb"])


def test_summary_is_saved_for_the_named_dataset(client, store, upload, survey_frame):
    dataset = upload(survey_frame, "survey")
    reply = client.patch("/janitor/summary", json={"dataset_name": "survey",
                                                  "summary": "Waiting times, one row a visit."})
    assert reply.status_code == 200
    assert uploads.summary(store, dataset["id"]) == "Waiting times, one row a visit."


def test_fixed_width_data_with_its_setup_file_carries_labels(client, store, ready_project):
    from test_ingest_fixed_width import DATA, PEOPLE, SPSS
    reply = client.post("/janitor/upload-fixedwidth",
                        files={"file": ("survey.dat", DATA.encode()),
                               "setup_file": ("survey.sps", SPSS.encode())})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply.json()["job_id"])
    assert job["status"] == "complete", job
    result = job["result"]
    assert (result["row_count"], result["col_count"]) == (len(PEOPLE), 5)
    assert result["missing_codes_notice"]
    from orven_backend.store import columns
    described = {c["column_name"]: c["description"]
                 for c in columns.list_columns(store, result["dataset_id"])}
    assert described["score"] == "Test score"
    labels = columns.value_labels(store, result["dataset_id"])
    assert labels["sex"] == {"1": "Male", "2": "Female"}
    record = uploads.file(store, datasets.get(store, result["dataset_id"])["file_id"])
    assert Path(record["stored_path"]).read_bytes() == DATA.encode()
    missing = client.post("/janitor/upload-fixedwidth", files={"file": ("x.dat", b"1")})
    assert missing.status_code == 422


@pytest.mark.shared_app(False)
def test_a_workbook_keeps_every_sheet_on_record_and_its_sheets_share_one_file(
        client, store, ready_project, tmp_path):
    from kit.workbooks import Sheet, write_xlsx
    book = write_xlsx(tmp_path / "clinic.xlsx", [
        Sheet("Visits", [["id", "wait"], [1, 12.5], [2, 30.0]]),
        Sheet("Notes", [["Read me first"], ["Collected in 2024"]], hidden=True),
        Sheet("Staff", [["name", "role"], ["Ann", "nurse"]]),
        Sheet("Blank", [])])
    with open(book, "rb") as fh:
        listed = client.post("/janitor/sheets", files={"file": (book.name, fh)}).json()["data"]
    assert listed["multi_sheet"] is True
    by = {s["name"]: s for s in listed["sheets"]}
    assert by["Notes"]["hidden"] is True and by["Blank"]["status"] != "data"
    with open(book, "rb") as fh:
        preview = client.post("/janitor/preview", files={"file": (book.name, fh)}).json()["data"]
    assert preview["imported_sheet"] == "Visits" and "Staff" in preview["skipped_sheets"]

    group = "7f1c"
    first = import_file(client, book, sheet="Visits", import_group=group)
    second = import_file(client, book, sheet="Staff", import_group=group)
    assert (first["dataset_name"], first["row_count"]) == ("clinic - Visits", 2)
    assert first["file_id"] == second["file_id"]
    on_record = {s["sheet_name"] for s in uploads.sheets_of(store, first["file_id"])}
    assert on_record == {"Visits", "Notes", "Staff", "Blank"}
    assert len(store.rows("SELECT * FROM files")) == 1
    [listed_file] = client.get(f"/projects/{ready_project['id']}/files").json()["data"]
    assert {(s["sheet_name"], s["imported"]) for s in listed_file["sheets"]} == {
        ("Visits", True), ("Notes", False), ("Staff", True), ("Blank", False)}
    missing = post_upload(client, book, sheet="Nope", rename_if_taken="true")
    assert (missing.status_code, missing.json()["error_code"]) == (422, "sheet_not_found")


QUESTIONS = ("id,age,How satisfied were you with the time you waited before seeing a doctor?\n"
             "Respondent number,How old are you?,Answer from 1 to 10 please\n"
             "1,34,7.5\n2,51,8\n3,29,6.5\n")


def test_the_readers_question_row_and_short_names_reach_the_dataset(client, store, ready_project):
    """The text reader proposes the question row and shortens sentence headers; the
    preview passes both on, and the import stores the texts as descriptions."""
    def preview(config: str) -> dict:
        return client.post("/janitor/preview", files={"file": ("q.csv", QUESTIONS.encode())},
                           data={"config": config}).json()["data"]

    plain = preview('{"headerRows": 1}')
    assert plain["question_row_proposal"]["confirmed"] is False
    assert plain["sentence_headers_detected"] is True
    short = plain["columns"][2]["name"]
    assert short != "How satisfied were you with the time you waited before seeing a doctor?"

    chosen = '{"headerRows": 1, "type_overrides": {"__question_row__": true}}'
    used = preview(chosen)
    assert used["question_row_proposal"]["confirmed"] is True
    assert used["sample_row_count"] == 3

    path = store.data_dir.parent / "q.csv"
    path.write_text(QUESTIONS)
    result = import_file(client, path, wizard_config=chosen)
    assert result["row_count"] == 3
    from orven_backend.store import columns
    meta = {c["column_name"]: c for c in columns.list_columns(store, result["dataset_id"])}
    assert meta["age"]["description"] == "How old are you?" and meta["age"]["dtype"] == "BIGINT"
    assert meta[short]["description"]


@pytest.mark.shared_app(False)
@pytest.mark.parametrize("kind", ["csv", "xlsx"])
def test_a_file_whose_columns_are_the_records_is_turned_round(
        kind, client, store, ready_project, survey_frame, tmp_path):
    from kit.workbooks import Sheet, write_xlsx
    # Each row a variable named in its first cell, each further column a record.
    grid = [[name, *survey_frame[name].tolist()] for name in survey_frame.columns]
    if kind == "csv":
        path = tmp_path / "by_variable.csv"
        pd.DataFrame(grid).to_csv(path, index=False, header=False)
    else:
        path = write_xlsx(tmp_path / "by_variable.xlsx", [Sheet("Data", grid)])
    config = '{"orientation": "col-major", "headerRows": 1}'
    sheet = {"sheet": "Data"} if kind == "xlsx" else {}
    with open(path, "rb") as fh:
        shown = client.post("/janitor/preview", files={"file": (path.name, fh)},
                            data={"config": config, **sheet}).json()["data"]
    assert [c["name"] for c in shown["columns"]] == list(survey_frame.columns)
    assert shown["row_count"] == len(survey_frame)

    result = import_file(client, path, wizard_config=config, **sheet)
    assert (result["row_count"], result["col_count"]) == (len(survey_frame), 4)
    dataset = datasets.get(store, result["dataset_id"])
    got = pd.DataFrame(tables.page(store, dataset, 0, 100)["rows"], columns=list(survey_frame.columns))
    pd.testing.assert_frame_equal(got, survey_frame, check_dtype=False)
    # Nothing of the turned copy stays behind.
    assert not any(p.name.startswith("spool-") for p in (store.data_dir).rglob("spool-*"))


@pytest.fixture
def small_memory(monkeypatch):
    """The store's DuckDB memory held to 64 MB, so that a check that does not fit in
    memory fails on a table a test can make quickly."""
    monkeypatch.setattr(store_module, "MEMORY_LIMIT", "64MB")


# Each of the engine's threads holds memory of its own.
@pytest.mark.engine_threads(2)
@pytest.mark.slow
def test_ticked_answers_are_looked_for_within_the_memory_limit(small_memory, store,
                                                                ready_project, upload):
    import duckdb
    # A long free-text column with a semicolon in every cell, and a question whose
    # fourth answer first appears far down the table.
    rows = duckdb.sql(
        "SELECT md5(CAST(range AS VARCHAR)) || ';' || md5(CAST(range * 7 AS VARCHAR)) AS note, "
        "CASE WHEN range = 1499999 THEN 'violet;red' WHEN range % 2 = 0 THEN 'red;blue' "
        "ELSE 'green' END AS colours FROM range(1500000)")
    dataset = upload(rows, "notes")
    found = column_tools.import_alerts(store, dataset, text_fixes.MARKER)
    assert [(a["column"], a["message"]) for a in found] == [
        ("colours", 'colours holds several answers in one cell, separated by ";" (4 options).')]


def test_suppression_markers_on_a_large_table_are_judged_on_every_row(store, ready_project,
                                                                      upload):
    import duckdb
    # More rows than the sample looks at first: a column of counts and markers alone,
    # one whose only other text is its last cell, and one of words and markers.
    rows = duckdb.sql(
        "SELECT CASE WHEN range % 10 = 3 THEN '<5' ELSE CAST(range AS VARCHAR) END AS cases, "
        "CASE WHEN range = 299999 THEN 'n/k' WHEN range % 10 = 3 THEN '*' "
        "ELSE CAST(range AS VARCHAR) END AS late, "
        "CASE WHEN range % 10 = 3 THEN 's' ELSE 'word' END AS words FROM range(300000)")
    dataset = upload(rows, "counts")
    assert dataset["row_count"] > column_tools.SAMPLE_ROWS
    found = column_tools.import_alerts(store, dataset, text_fixes.MARKER)
    assert [(a["check"], a["column"], a["message"]) for a in found] == [
        ("SUPPRESSION_MARKERS_DETECTED", "cases", 'cases holds numbers and 30,000 suppressed '
         'values (such as "<5" or "*"), so it was kept as text.')]


def test_an_import_raises_the_alerts_its_reshaping_actions_take(client, store, ready_project,
                                                                tmp_path):
    frame = pd.DataFrame({
        "id": [1, 2, 3, 4, 5],
        "cases": ["12", "<5", "7", "*", "30"],
        "colours": ["red;blue", "red", "green; blue", "", "blue"],
        "note": ["fine", "a;b;c;d", "x", "y", "z"],
        "code": ["A1", "s", "B2", "C3", "D4"],
    })
    path = tmp_path / "counts.csv"
    frame.to_csv(path, index=False)
    result = import_file(client, path)
    alerts = {(a["check"], a["column"]): a for a in result["validation"]["alerts"]}
    assert ("SUPPRESSION_MARKERS_DETECTED", "cases") in alerts
    assert ("VALUE_NOT_READ_AS_NUMBER", "cases") not in alerts
    # Text that is not a number beside the marker is not a suppressed count.
    assert ("SUPPRESSION_MARKERS_DETECTED", "code") not in alerts
    split = alerts[("MULTISELECT_DELIMITED", "colours")]
    assert split["delimiter"] == ";" and "(3 options)" in split["message"]
    # One cell with semicolons in free text is not a multiple-choice question.
    assert ("MULTISELECT_DELIMITED", "note") not in alerts
    # The alert row's actions take the alerts as they are.
    converted = client.post("/janitor/suppression-markers/convert",
                            json={"dataset_id": result["dataset_id"], "column": "cases"})
    assert converted.status_code == 200 and converted.json()["data"]["changed"] == 2
    made = client.post("/shape/split-multiselect", json={
        "dataset_id": result["dataset_id"], "column": "colours", "delimiter": split["delimiter"],
        "preview": True})
    assert made.status_code == 200, made.text
