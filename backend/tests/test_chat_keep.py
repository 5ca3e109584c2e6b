"""What chat keeps: stored turns, remembered sessions, pins and the recheck of their
numbers against today's data, and the exports of a conversation."""

from __future__ import annotations

import io
import json
import subprocess

import duckdb
import pandas as pd
import pytest

from orven_backend.chat import sql as chat_sql
from orven_backend.store.settings import kv

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

MODEL = "qwen2.5:3b"

FRAME = pd.DataFrame({
    "clinic": ["north", "south", "north", "east", "south", "east", "north", "south"],
    "wait_minutes": [12.5, 30.0, 8.0, 22.5, 15.0, 18.0, 9.5, 25.0],
})
AVG_PLAN = {"intent": "aggregate", "measure": "wait_minutes", "aggregate": "avg",
            "group_by": [], "filters": [], "order": None, "limit": None}


def reference_mean(frame: pd.DataFrame) -> float:
    return duckdb.sql("SELECT avg(wait_minutes) FROM frame").fetchone()[0]


@pytest.fixture
def visits(client, engine, upload, store):
    kv.put(store, "settings.model", MODEL)
    return upload(FRAME, "visits")


def ask(client, engine, dataset, question="What is the average wait_minutes?"):
    engine.plans.append(AVG_PLAN)
    reply = client.post("/chat/query", json={"question": question, "dataset_id": dataset["id"]})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def recheck(client, claim):
    reply = client.post("/provenance/recheck", json={"claim": claim})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def recheck_after(client, claim, route, edit):
    reply = client.post(route, json=edit)
    assert reply.status_code == 200, reply.text
    return recheck(client, claim)


def test_a_pinned_number_rechecks_before_and_after_the_data_changes(client, engine, visits):
    answer = ask(client, engine, visits)
    claim = answer["provenance_claim"]
    assert claim["kind"] == "sql_rerun" and claim["dataset_id"] == visits["id"]
    made = client.post("/chat/pins", json={
        "dataset_id": visits["id"], "dataset_name": "visits", "question": answer["question"],
        "content": answer["answer"], "sql_used": answer["sql_used"],
        "provenance_claim": claim, "verified": True})
    assert made.status_code == 200, made.text
    pins = client.get("/chat/pins", params={"dataset_id": visits["id"]}).json()["data"]["pins"]
    assert [p["id"] for p in pins] == [made.json()["data"]["id"]]
    kept = pins[0]["provenance_claim"]

    same = recheck(client, kept)
    assert same["status"] == "reproduced"
    assert same["as_now"]["scalar"] == pytest.approx(reference_mean(FRAME))
    assert same["as_recorded"] == same["as_now"]

    # An edit that leaves the number alone still means the data behind it changed.
    same_number = recheck_after(client, kept, "/janitor/drop-columns",
                                {"dataset_id": visits["id"], "column_names": ["clinic"]})
    assert same_number["status"] == "changed"
    assert same_number["as_now"] == same_number["as_recorded"]
    assert "still gives the same result" in same_number["explanation"]

    # A Clean edit removes the first row: the number moves.
    edit = client.post("/janitor/drop-rows", json={"dataset_id": visits["id"],
                                                   "row_indices": [0]})
    assert edit.status_code == 200, edit.text
    moved = recheck(client, kept)
    assert moved["status"] == "changed"
    assert moved["as_recorded"]["scalar"] == pytest.approx(reference_mean(FRAME))
    assert moved["as_now"]["scalar"] == pytest.approx(reference_mean(FRAME.iloc[1:]))

    # Without the column the query cannot run at all.
    gone = client.post("/janitor/drop-columns", json={"dataset_id": visits["id"],
                                                      "column_names": ["wait_minutes"]})
    assert gone.status_code == 200, gone.text
    assert recheck(client, kept)["status"] == "cannot_rerun"


def test_claims_without_a_record_or_a_query(client, engine, visits):
    claim = ask(client, engine, visits)["provenance_claim"]
    only_now = recheck(client, {k: v for k, v in claim.items() if k != "result"})
    assert only_now["status"] == "current_only" and only_now["as_recorded"] is None
    assert only_now["as_now"]["scalar"] == pytest.approx(reference_mean(FRAME))
    other = recheck(client, {"kind": "model_estimate", "reason": "A model's guess."})
    assert other["status"] == "not_reproducible" and other["explanation"] == "A model's guess."
    # A claim that does not say which version of the data it ran on cannot vouch that
    # the data is unchanged, even when the number comes out the same.
    unversioned = recheck(client, {k: v for k, v in claim.items() if k != "data_version"})
    assert unversioned["status"] == "current_only"
    assert unversioned["as_recorded"] == unversioned["as_now"]
    missing = recheck(client, {**claim, "dataset_id": "no-such-dataset"})
    assert missing["status"] == "cannot_rerun"


def test_a_partly_recorded_result_says_the_rest_was_not_compared(client, visits):
    view = chat_sql.view_name(visits)
    sql = f'SELECT wait_minutes FROM "{view}" ORDER BY wait_minutes'
    rows = duckdb.sql("SELECT wait_minutes FROM FRAME ORDER BY wait_minutes").fetchall()
    claim = {"kind": "sql_rerun", "sql": sql, "params": [], "dataset_id": visits["id"],
             "data_version": visits["data_version"],
             "result": {"columns": ["wait_minutes"], "rows": [list(r) for r in rows[:3]],
                        "row_count": len(rows)}}
    verdict = recheck(client, claim)
    assert verdict["status"] == "reproduced"
    assert verdict["rebuild_warnings"] == [
        f"Only the first 3 of {len(rows)} rows were recorded with this answer, so the rest "
        "were not compared."]
    # A recorded first row that differs is a change, whatever the rest holds.
    moved = {**claim, "result": {**claim["result"], "rows": [[99.0], *claim["result"]["rows"][1:]]}}
    assert recheck(client, moved)["status"] == "changed"


@pytest.mark.parametrize("make_sql", [
    lambda view, table, other, path: f"COPY (SELECT * FROM \"{view}\") TO '{path}'",
    lambda view, table, other, path: f"SELECT * FROM read_csv('{path}')",
    lambda view, table, other, path: f"ATTACH '{path}' AS x",
    lambda view, table, other, path: f"SELECT * FROM \"{other}\"",
    lambda view, table, other, path: (f"SELECT avg(wait_minutes) FROM \"{view}\"; "
                                      f"DROP TABLE \"{table}\""),
    lambda view, table, other, path: f"SELECT count(*) FROM \"{view}\" WHERE getenv('HOME') <> ''",
], ids=["copy", "read_csv", "attach", "another_table", "two_statements", "getenv"])
def test_unsafe_claims_are_refused_and_change_nothing(client, engine, visits, upload, store,
                                                      tmp_path, make_sql):
    other = upload(pd.DataFrame({"secret": [1, 2]}), "other")
    target = tmp_path / "out.csv"
    sql = make_sql(chat_sql.view_name(visits), visits["table_name"], other["table_name"], target)
    claim = {"kind": "sql_rerun", "sql": sql, "params": [], "dataset_id": visits["id"],
             "result": {"columns": ["x"], "rows": [[1]], "row_count": 1}}
    verdict = recheck(client, claim)
    # getenv is a scalar function DuckDB can refuse at run time rather than at the check:
    # either way nothing is read from outside and nothing is written.
    assert verdict["status"] == "cannot_rerun", verdict
    assert verdict["as_now"] is None
    assert not target.exists()
    rows = store.cursor().execute(f"SELECT count(*) FROM \"{visits['table_name']}\"").fetchone()
    assert rows[0] == len(FRAME)


def test_stored_turns_come_oldest_first_and_end_with_forget(client, engine, visits):
    ask(client, engine, visits, "What is the average wait_minutes?")
    second = ask(client, engine, visits, "And the average wait_minutes again?")
    turns = client.get("/chat/turns", params={"dataset_id": visits["id"]}).json()["data"]["turns"]
    assert [(t["role"], t["content"]) for t in turns[:1]] == [
        ("user", "What is the average wait_minutes?")]
    assert [t["role"] for t in turns] == ["user", "assistant", "user", "assistant"]
    assert turns[-1]["content"] == second["answer"] and turns[-1]["verified"] is True
    assert turns[-1]["provenance_claim"]["sql"] == second["provenance_claim"]["sql"]
    last_two = client.get("/chat/turns", params={"dataset_id": visits["id"], "limit": 2})
    assert [t["id"] for t in last_two.json()["data"]["turns"]] == [t["id"] for t in turns[2:]]

    cleared = client.delete("/chat/memory", params={"dataset_name": "visits"})
    assert cleared.status_code == 200
    after = client.get("/chat/turns", params={"dataset_id": visits["id"]}).json()["data"]
    assert after["turns"] == []


def test_a_remembered_session_holds_only_what_was_said(client, visits, ready_project):
    messages = [
        {"role": "user", "content": "What is the average wait?"},
        {"role": "assistant", "content": "The average wait is 17.56 minutes. It uses 8 rows.",
         "verified": True},
        {"role": "user", "content": "Why are waits long?"},
        {"role": "assistant", "content": "Perhaps 40 staff were off.", "verified": False},
    ]
    where = {"dataset_name": "visits", "project_id": ready_project["id"]}
    saved = client.post("/chat/memory/save", json={**where, "messages": messages,
                                                    "message_count": 4})
    assert saved.status_code == 200, saved.text
    summaries = client.get("/chat/memory", params=where).json()["data"]["summaries"]
    assert len(summaries) == 1
    text = summaries[0]
    assert "What is the average wait?" in text and "Why are waits long?" in text
    assert "The average wait is 17.56 minutes." in text
    # Unverified answers, and later sentences, are not carried into the summary.
    assert "40" not in text and "8 rows" not in text
    assert client.delete("/chat/memory", params=where).json()["data"]["sessions_forgotten"] == 1
    assert client.get("/chat/memory", params=where).json()["data"]["summaries"] == []


def test_pins_refuse_bad_input_and_unpin(client, visits):
    bad = client.post("/chat/pins", json={"dataset_id": visits["id"], "content": ""})
    assert bad.status_code == 422
    unknown = client.post("/chat/pins", json={"dataset_id": "nope", "content": "x"})
    assert unknown.status_code == 404
    assert client.delete("/chat/pins/nope").status_code == 404
    made = client.post("/chat/pins", json={"dataset_id": visits["id"], "content": "x"})
    pin_id = made.json()["data"]["id"]
    assert client.delete(f"/chat/pins/{pin_id}").status_code == 200
    assert client.get("/chat/pins", params={"dataset_id": visits["id"]}).json()["data"]["pins"] == []


CONVERSATION = [
    {"role": "user", "content": "<script>alert(1)</script> average?"},
    {"role": "assistant", "content": "The average is 17.56.", "verified": True,
     "table_data": {"columns": ["clinic", "n"], "rows": [["north", 3], ["south", 3]]}},
    {"role": "user", "content": "Which clinic is busiest?"},
    {"role": "assistant", "content": "Probably north.", "verified": False},
]


def test_html_export_escapes_every_text(client, ready_project):
    reply = client.post("/export/html", json={"messages": CONVERSATION, "dataset_name": "a<b>",
                                              "export_id": "e1"})
    assert reply.status_code == 200, reply.text
    page = reply.json()["data"]["html"]
    assert "<script>" not in page and "&lt;script&gt;alert(1)&lt;/script&gt;" in page
    assert "a&lt;b&gt;" in page and "<td>north</td>" in page
    # The page spells the answer's table and SQL its own way; both reach the page.
    as_page = [{"role": "user", "content": "How many?"},
               {"role": "assistant", "content": "Two.", "sqlUsed": "SELECT count(*) FROM t",
                "tableData": {"columns": ["n"], "rows": [[2]]}}]
    page = client.post("/export/html", json={"messages": as_page, "export_id": "e2"}
                       ).json()["data"]["html"]
    assert "<td>2</td>" in page and "<pre>SELECT count(*) FROM t</pre>" in page


def test_pdf_and_deck_exports_open(client, ready_project, settings, visits):
    sections = [{"title": "Q: What is the average?",
                 "content": "[Verified: sourced from your data]\nThe average is 17.56."},
                {"title": "Q: Which clinic is busiest?",
                 "content": "[Not independently verified]\nProbably north."}]
    pdf = client.post("/export/pdf", json={"dataset_name": "visits", "sections": sections,
                                           "include_stats": True, "export_id": "p1"})
    assert pdf.status_code == 200, pdf.text
    text = subprocess.run(["pdftotext", "-", "-"], input=pdf.content, capture_output=True,
                          check=True).stdout.decode()
    for line in ("Q: What is the average?", "Q: Which clinic is busiest?",
                 "[Verified: sourced from your data]", "[Not independently verified]",
                 # The dataset summary: its row count and the mean of the number column.
                 "visits: 8 rows", f"{FRAME.wait_minutes.mean():.2f}"):
        assert line in text
    # The PDF body is handed back; no copy or partial file stays in the exports folder.
    exports = settings.data_dir / "exports"
    assert not any(exports.glob("*")) if exports.exists() else True

    from pptx import Presentation

    deck = client.post("/export/pptx", json={"chat_history": CONVERSATION,
                                             "dataset_name": "visits", "export_id": "d1"})
    assert deck.status_code == 200, deck.text
    path = deck.json()["data"]["file_path"]
    titles = [s.shapes.title.text for s in Presentation(path).slides if s.shapes.title]
    assert "Q: Which clinic is busiest?" in titles
    assert "Q: <script>alert(1)</script> average?" in titles
    again = client.post("/export/pptx", json={"chat_history": CONVERSATION,
                                               "dataset_name": "visits", "export_id": "d1"})
    assert again.status_code == 409


def test_a_session_export_verifies(client, engine, visits):
    answer = ask(client, engine, visits)
    turns = [{"kind": "qa", "question": answer["question"], "answer": answer["answer"],
              "verified": True, "sql_used": answer["sql_used"],
              "provenance_claim": answer["provenance_claim"]},
             {"kind": "unanswered", "question": "Why?", "note": None}]
    reply = client.post("/export/analysis-session", json={"dataset_name": "visits",
                                                          "turns": turns})
    assert reply.status_code == 200, reply.text
    session = json.load(io.StringIO(json.dumps(reply.json()["data"])))
    assert session["format"] == "orven.analysis_session/1"
    assert session["dataset"] == {"name": "visits", "id": visits["id"]}
    assert (session["turn_count"], session["sql_verified_count"]) == (2, 1)
    assert recheck(client, session["turns"][0]["provenance_claim"])["status"] == "reproduced"


def test_suggested_questions_name_real_columns(client, visits, ready_project):
    reply = client.get("/chat/suggested-questions", params={"dataset_name": "visits"})
    assert reply.status_code == 200, reply.text
    sent = [q["send"] for q in reply.json()["data"]["questions"]]
    assert sent == ["What is the average wait_minutes?",
                    "How many rows are there for each clinic?",
                    "What is the average wait_minutes for each clinic?"]


def test_suggestions_treat_coded_numbers_as_groups():
    from orven_backend.chat.analysis.suggest import suggested

    cols = [{"name": "ward", "label": "ward", "kind": "number"},
            {"name": "a_very_long_measurement_name_indeed", "label":
             "a_very_long_measurement_name_indeed", "kind": "number"}]
    made = suggested(cols, {"ward": "nominal"})
    assert made[0] == {"display": "What is the average a_very_long_measurement_n…?",
                       "send": "What is the average a_very_long_measurement_name_indeed?"}
    assert made[1]["send"] == "How many rows are there for each ward?"


def test_the_chat_codebook_counts_each_column_in_duckdb(client, store, upload):
    frame = pd.DataFrame({"clinic": ["north", " ", None, "north", "east"],
                          "wait_minutes": [12.5, None, 8.0, 30.0, 8.0]})
    ds = upload(frame, "visits")
    reply = client.post("/export/codebook", json={"dataset_name": "visits", "project_id": "",
                                                  "fmt": "csv", "export_id": "cb-1"})
    assert reply.status_code == 200, reply.text
    import csv
    rows = {r["Column"]: r for r in csv.DictReader(io.StringIO(reply.content.decode("utf-8-sig")))}
    con = duckdb.connect()
    con.register("f", frame)
    # The same figures counted by a second route: a plain DuckDB query over the frame.
    filled, blank, distinct = con.execute(
        "SELECT count(*) FILTER (WHERE clinic IS NOT NULL AND trim(clinic) <> ''), "
        "count(*) FILTER (WHERE clinic IS NULL OR trim(clinic) = ''), "
        "count(DISTINCT clinic) FILTER (WHERE trim(clinic) <> '') "
        "FROM f").fetchone()
    assert (rows["clinic"]["Filled"], rows["clinic"]["Blank"]) == (str(filled), str(blank))
    # Distinct is DuckDB's estimate; on a handful of values it is exact.
    assert rows["clinic"]["Distinct (approx.)"] == str(distinct)
    assert (rows["clinic"]["Min"], rows["clinic"]["Max"]) == ("", "")
    low, high, n = con.execute("SELECT min(wait_minutes), max(wait_minutes), "
                               "count(wait_minutes) FROM f").fetchone()
    wait = rows["wait_minutes"]
    assert (float(wait["Min"]), float(wait["Max"])) == (low, high)
    assert (wait["Filled"], wait["Blank"], wait["Distinct (approx.)"]) == (str(n), "1", "3")
    assert ds["table_name"] not in reply.text


def test_a_cancelled_codebook_export_answers_cancelled(client, runtime, upload, monkeypatch):
    from orven_backend.store.columns import codebook_export

    upload(FRAME, "visits")
    counted = codebook_export.column_stats

    def cancel_then_count(*args, **kwargs):
        # The user presses Cancel while the columns are being counted.
        assert client.post("/export/cancel/cb-2").json()["data"]["cancelled"] is True
        return counted(*args, **kwargs)

    monkeypatch.setattr(codebook_export, "column_stats", cancel_then_count)
    reply = client.post("/export/codebook", json={"dataset_name": "visits", "export_id": "cb-2"})
    assert reply.status_code == 409 and "cancelled" in reply.text
    bad = client.post("/export/codebook", json={"dataset_name": "visits", "export_id": "../x"})
    assert bad.status_code == 422


@pytest.mark.parametrize("roles,third", [
    ({"score": "outcome"}, "Show me rows where score is above average"),
    # An outcome that is a coded grouping is no measure to compare with its average.
    ({"ward": "outcome"}, "How many rows are there for each ward?"),
    ({}, "How many rows are there for each ward?"),
])
def test_an_outcome_column_is_offered_by_its_above_average_rows(roles, third):
    from orven_backend.chat.analysis.suggest import suggested

    cols = [{"name": "ward", "label": "ward", "kind": "number"},
            {"name": "age", "label": "age", "kind": "number"},
            {"name": "score", "label": "score", "kind": "number"}]
    sent = [q["send"] for q in suggested(cols, {"ward": "nominal"}, roles)]
    assert sent[:3] == ["What is the average age?", "What is the highest score?", third]


def test_the_route_reads_the_outcome_role(client, store, visits, ready_project):
    from orven_backend.store import columns

    columns.set_roles(store, visits["id"], {"wait_minutes": "outcome"})
    reply = client.get("/chat/suggested-questions", params={"dataset_name": "visits"})
    sent = [q["send"] for q in reply.json()["data"]["questions"]]
    assert "Show me rows where wait_minutes is above average" in sent
