"""Chat answers end to end: the stand-in engine plans, the backend computes, and the
numbers are checked against pandas and a textbook formula."""

from __future__ import annotations

import json
import math
import threading
import time

import numpy as np
import pandas as pd
import pytest
from scipy import stats
from standin_engine import Script

from orven_backend.analysis import group_compare
from orven_backend.chat import sql as chat_sql
from orven_backend.chat.analysis import wording
from orven_backend.core.errors import Invalid
from orven_backend.store.settings import kv

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

MODEL = "qwen2.5:3b"

FRAME = pd.DataFrame({
    "clinic": ["north", "south", "north", "east", "south", "east", "north", "south", "east",
               "north", "south", "east"],
    "wait_minutes": [12.5, 30.0, 8.0, 22.5, 15.0, 18.0, 9.5, 25.0, 14.0, 16.0, 27.5, None],
    "age": [34, 51, 29, 42, 38, 45, 33, 40, 36, 30, 55, 47],
})


def plan(**fields):
    base = {"intent": "aggregate", "measure": None, "aggregate": None, "group_by": [],
            "filters": [], "order": None, "limit": None}
    return {**base, **fields}


@pytest.fixture
def chat(client, engine, upload, store):
    kv.put(store, "settings.model", MODEL)
    dataset = upload(FRAME, "visits")
    return dataset


def ask(client, question, dataset, **extra):
    reply = client.post("/chat/query", json={"question": question, "dataset_id": dataset["id"],
                                              **extra})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def stream(client, question, dataset, **extra):
    with client.stream("POST", "/chat/stream",
                       json={"question": question, "dataset_id": dataset["id"], **extra}) as r:
        assert r.status_code == 200
        lines = [line for line in r.iter_lines() if line.startswith("data: ")]
    return [line[6:] for line in lines]


@pytest.mark.parametrize("question, planned, expected", [
    ("What is the average wait_minutes?", plan(measure="wait_minutes", aggregate="avg"),
     lambda f: f["wait_minutes"].mean()),
    ("Total age where clinic is north?",
     plan(measure="age", aggregate="sum",
          filters=[{"column": "clinic", "op": "eq", "value": "North"}]),
     lambda f: f.loc[f.clinic == "north", "age"].sum()),
    ("How many rows with age over 40?",
     plan(intent="count", filters=[{"column": "age", "op": "gt", "value": "40"}]),
     lambda f: int((f.age > 40).sum())),
])
def test_single_numbers_match_pandas(client, chat, engine, question, planned, expected):
    engine.plans.append(planned)
    data = ask(client, question, chat)
    want = expected(FRAME)
    assert data["routed_to"] == "sql" and data["verified"] is True
    assert "suggested_questions" not in data
    rows = data["table_data"]["rows"]
    assert rows[0][0] == pytest.approx(want)
    assert wording.number(want) in data["answer"]
    # The shown SQL names the dataset's view and runs as shown.
    assert chat_sql.view_name(chat) in data["sql_used"]
    assert data["provenance_claim"]["kind"] == "sql_rerun"


def test_group_means_and_welch_anova_match_independent_computations(client, chat, engine):
    engine.plans.append(plan(measure="wait_minutes", aggregate="avg", group_by=["clinic"]))
    data = ask(client, "Average wait_minutes by clinic?", chat)
    assert data["routed_to"] == "group_comparison" and data["verified"] is True
    means = FRAME.groupby("clinic")["wait_minutes"].agg(["mean", "count"])
    got = {r[0]: (r[1], r[2]) for r in data["table_data"]["rows"]}
    for clinic, row in means.iterrows():
        assert got[clinic][0] == pytest.approx(row["mean"])
        assert got[clinic][1] == row["count"]
    # Welch's ANOVA by its textbook formula (Welch 1951).
    groups = [g.dropna().to_numpy() for _, g in FRAME.groupby("clinic")["wait_minutes"]]
    k = len(groups)
    n = np.array([len(g) for g in groups])
    m = np.array([g.mean() for g in groups])
    w = n / np.array([g.var(ddof=1) for g in groups])
    mw = (w * m).sum() / w.sum()
    tmp = ((1 - w / w.sum()) ** 2 / (n - 1)).sum()
    f = ((w * (m - mw) ** 2).sum() / (k - 1)) / (1 + 2 * (k - 2) / (k * k - 1) * tmp)
    p = stats.f.sf(f, k - 1, (k * k - 1) / (3 * tmp))
    test = data["answer_facts"]["test"]
    assert test["test"] == "welch_anova"
    assert test["statistic"] == pytest.approx(f) and test["p_value"] == pytest.approx(p)
    levene = stats.levene(*groups, center="median")
    got_levene = data["answer_facts"]["assumption_checks"]["levene"]
    assert got_levene["statistic"] == pytest.approx(levene.statistic)
    assert got_levene["p_value"] == pytest.approx(levene.pvalue)
    assert data["answer"].startswith("Average wait_minutes by clinic: east = ")


def test_two_groups_use_welch_t_and_hedges_g(private_connection):
    rng = np.random.default_rng(3)
    a, b = rng.normal(10, 2, 15), rng.normal(12, 4, 9)
    con = private_connection
    frame = pd.DataFrame({"g": ["a"] * 15 + ["b"] * 9, "x": np.concatenate([a, b])})
    con.register("f", frame)
    found = group_compare.compare(con.sql("SELECT * FROM f"), "g", "x")
    test = found["test"]
    se2 = a.var(ddof=1) / 15 + b.var(ddof=1) / 9
    t = (a.mean() - b.mean()) / math.sqrt(se2)
    df = se2 ** 2 / ((a.var(ddof=1) / 15) ** 2 / 14 + (b.var(ddof=1) / 9) ** 2 / 8)
    assert test["statistic"] == pytest.approx(t)
    assert test["df"] == pytest.approx(df)
    assert test["p_value"] == pytest.approx(2 * stats.t.sf(abs(t), df))
    sp = math.sqrt((14 * a.var(ddof=1) + 8 * b.var(ddof=1)) / 22)
    assert test["hedges_g"] == pytest.approx((a.mean() - b.mean()) / sp * (1 - 3 / (4 * 24 - 9)))
    shapiro = {s["group"]: s for s in found["assumption_checks"]["shapiro"]}
    assert shapiro["a"]["p_value"] == pytest.approx(stats.shapiro(a).pvalue)
    # Small groups are suppressed and kept out of the test.
    hidden = group_compare.compare(con.sql("SELECT * FROM f"), "g", "x", min_cell=10)
    assert hidden["suppression"]["suppressed_count"] == 1
    assert [g["mean"] for g in hidden["groups"]][1] is None and hidden["test"] is None


@pytest.mark.parametrize("dtype", ["DOUBLE", "BIGINT", "DECIMAL(9,3)"])
def test_the_comparisons_group_figures_are_the_average_querys_result(private_connection, dtype):
    # A chat answer shows the comparison's own means and counts as the result of its
    # GROUP BY query: on a random table, with a blank group and a group without values,
    # they agree with that query run by DuckDB.
    rng = np.random.default_rng(11)
    con = private_connection
    n = 3_000
    frame = pd.DataFrame({"g": rng.choice(["b", "a", "c", None], n),
                          "x": rng.normal(50, 20, n).round(3)})
    frame.loc[rng.random(n) < 0.1, "x"] = None
    frame.loc[frame.g == "c", "x"] = None
    con.register("raw", frame)
    con.execute(f"CREATE TABLE f AS SELECT g, CAST(x AS {dtype}) AS x FROM raw")
    found = group_compare.compare(con.sql("SELECT * FROM f"), "g", "x")["aggregates"]
    want = con.execute("SELECT g, avg(x), count(x) FROM f GROUP BY g ORDER BY g NULLS LAST"
                       ).fetchall()
    assert [(g, k) for g, _, k in found] == [(g, k) for g, _, k in want]
    assert found[2][1] is None and want[2][1] is None and found[3][0] is None
    del found[2], want[2]
    assert [m for _, m, _ in found] == pytest.approx([m for _, m, _ in want], rel=1e-9)


def test_a_named_value_missing_from_the_plan_is_not_verified(client, chat, engine, store):
    # The question names the clinic "south" but the plan averages over every row.
    engine.plans.append(plan(measure="wait_minutes", aggregate="avg"))
    data = ask(client, "What is the average wait_minutes for south?", chat)
    assert data["verified"] is False and data["routed_to"] == "sql_unverified"
    assert data["sql_used"]
    # Ways to ask again say what to do with the column left out; the chips are questions
    # this dataset can answer, each naming a real column.
    assert data["clarify_options"] == [{
        "label": "Only rows where clinic is south",
        "question": "What is the average wait_minutes for south? (only rows where clinic is south)"}]
    assert data["suggested_questions"] and all(
        any(c in q for c in FRAME.columns) for q in data["suggested_questions"])
    got = client.get("/audit/suggestions", params={"dataset_name": "visits"}).json()["data"]
    assert got["suggestions"][0]["column_name"] == "clinic"


def test_unknown_column_asks_and_bad_plan_gets_one_second_pass(client, chat, engine):
    engine.plans.append(plan(measure="waiting", aggregate="avg"))
    data = ask(client, "Average waiting?", chat)
    assert data["action"]["type"] == "clarify" and data["routed_to"] == "column_ambiguous"
    assert [o["label"] for o in data["clarify_options"]] == ["wait_minutes"]
    record = data["action"]["clarify"]
    assert record["options"] == ["wait_minutes"] and record["round"] == 1
    assert record["partial"] == "Average waiting?" and len(record["id"]) == 32
    # A malformed first plan, then a good one: escalated.
    engine.plans += ["not json", plan(measure="age", aggregate="max")]
    data = ask(client, "Oldest age?", chat)
    assert data["escalated"] is True and data["table_data"]["rows"][0][0] == 55
    # Two malformed plans: no numbers, a fallback. A plan nested deeper than any reader
    # follows is malformed too.
    nested = '{"intent": ' * 5000 + '"count"' + "}" * 5000
    for malformed in (["{}", "nope"], [nested, nested]):
        engine.plans += malformed
        data = ask(client, "Something?", chat)
        assert data["routed_to"] == "fallback" and data["sql_used"] is None
        # Nothing could be answered: it says so, and offers questions that can be.
        assert data["verified"] is False and "What is the average wait_minutes?" in data[
            "suggested_questions"] and data["clarify_options"] == []


def test_scope_applies_and_is_reported(client, chat, engine):
    put = client.put("/scope/visits", json={"dataset_id": chat["id"], "conditions": [
        {"column": "age", "op": "lt", "value": 40}]})
    assert put.status_code == 200, put.text
    engine.plans.append(plan(intent="count"))
    data = ask(client, "How many rows?", chat)
    assert data["table_data"]["rows"][0][0] == int((FRAME.age < 40).sum())
    assert data["scope"]["n"] == int((FRAME.age < 40).sum())
    assert data["scope"]["total_n"] == len(FRAME)
    # A group comparison keeps the same rows in its figures, its test and its audit.
    engine.plans.append(plan(measure="wait_minutes", aggregate="avg", group_by=["clinic"]))
    data = ask(client, "Average wait_minutes by clinic?", chat)
    kept = FRAME[FRAME.age < 40].groupby("clinic")["wait_minutes"].agg(["mean", "count"])
    assert data["routed_to"] == "group_comparison" and data["verified"] is True
    assert {r[0]: (pytest.approx(r[1]), r[2]) for r in data["table_data"]["rows"]} == \
        {c: (row["mean"], row["count"]) for c, row in kept.iterrows()}
    assert data["answer_facts"]["rows_used"] == int(kept["count"].sum())
    assert data["scope"]["n"] == int((FRAME.age < 40).sum())


@pytest.mark.parametrize("sql", [
    "SELECT * FROM read_csv('/etc/passwd')",
    "SELECT * FROM '/etc/passwd'",
    "COPY (SELECT 1) TO 'out.csv'",
    "ATTACH 'other.db'",
    "PRAGMA database_list",
    "SET enable_external_access = true",
    "SELECT 1 FROM {view}; DROP TABLE {table}",
    "SELECT * FROM datasets",
    "SELECT * FROM {view} WHERE age IN (SELECT 1 FROM projects)",
    "SELECT * FROM other_db.main.{table}",
    # A common table expression is a name only where it is declared.
    "WITH a AS (WITH projects AS (SELECT 1 AS name) SELECT * FROM projects) "
    "SELECT name FROM projects",
    "WITH {view} AS (SELECT name AS clinic FROM projects) SELECT * FROM {view}",
    # What the data holds today does not decide it: no age is 1 here.
    "SELECT * FROM {view} WHERE age IN (SELECT 1 FROM projects WHERE name IS NOT NULL)",
    "SELECT (SELECT count(*) FROM duckdb_settings()) FROM {view}",
    "SELECT * FROM {view}, range(2)",
    "SELECT * FROM duckdb_tables",
    "SELECT * FROM information_schema.tables",
])
def test_unsafe_sql_is_refused(store, chat, sql):
    text = sql.format(view=f'"{chat_sql.view_name(chat)}"', table=chat["table_name"])
    with pytest.raises(Invalid):
        chat_sql.check_select(store, text, chat)


def test_own_select_passes_the_check(store, chat):
    view = chat_sql.view_name(chat)
    chat_sql.check_select(store, f'WITH x AS (SELECT * FROM "{view}") SELECT avg(age) FROM x',
                          chat)
    chat_sql.check_select(store, f'SELECT clinic, (SELECT max(age) FROM "{view}") FROM "{view}" '
                          "WHERE age > ? UNION ALL SELECT 'all', 1", chat, [30])
    chat_sql.check_select(store, f'SELECT clinic, count(*) FROM "{chat["table_name"]}" '
                          "GROUP BY clinic", chat)


def test_the_check_plans_on_the_columns_the_dataset_has_now(store, chat):
    view = f'"{chat_sql.view_name(chat)}"'
    for _ in range(2):
        chat_sql.check_select(store, f"SELECT avg(age) FROM {view}", chat)
        with pytest.raises(Invalid):
            chat_sql.check_select(store, f"SELECT * FROM {view}, range(2)", chat)
    store.cursor().execute(f'ALTER TABLE "{chat["table_name"]}" RENAME COLUMN age TO years')
    chat_sql.check_select(store, f"SELECT avg(years) FROM {view}", chat)
    with pytest.raises(Invalid):
        chat_sql.check_select(store, f"SELECT avg(age) FROM {view}", chat)


def test_group_counts_refuse_a_foreign_table_and_rows_follow_counts(client, chat):
    bad = client.get(f"/datasets/{chat['id']}/group-counts",
                     params={"column": "clinic", "from_table": "read_csv('/etc/passwd')"})
    assert bad.status_code == 422 and bad.json()["error_code"] == "unsafe_sql"
    counts = client.get(f"/datasets/{chat['id']}/group-counts",
                        params={"column": "clinic", "measure": "wait_minutes"}).json()["data"]
    east = next(g for g in counts["groups"] if g["value"] == "east")
    assert (east["count"], east["measured"]) == (4, 3)
    rows = client.get(f"/datasets/{chat['id']}/group-rows",
                      params={"column": "clinic", "value": "east", "limit": 2}).json()["data"]
    assert rows["total_rows"] == 4 and len(rows["rows"]) == 2 and rows["truncated"]


def test_narration_check_lets_only_result_numbers_through():
    values = wording.result_numbers([[17.3456, 11]])
    assert wording.checked_narration("The mean is 17.35 across 11 visits.", values)
    assert not wording.checked_narration("The mean is 18.2 across 11 visits.", values)
    assert not wording.checked_narration("About 1,200 visits.", values)


@pytest.mark.parametrize("value, text", [
    (60171.5, "60171.50"),
    (0.5, "0.5"),
    (0.123456, "0.123"),
    (0.0000123456, "0.0000123"),
    (-0.000456789, "-0.000457"),
    (42.0, "42"),
])
def test_answer_numbers_are_written_out_never_in_exponent_form(value, text):
    written = wording.number(value)
    assert written == text
    # What the answer says still passes the check against the result it came from.
    assert wording.checked_narration(f"The mean is {written}.", [value])


def test_stream_chunks_come_in_order(client, chat, engine):
    engine.plans.append(plan(measure="age", aggregate="min"))
    chunks = stream(client, "Youngest age?", chat)
    assert chunks[-1] == "[DONE]"
    texts = [json.loads(c)["chunk"] for c in chunks[:-1]]
    assert texts[0].startswith("__ORVEN_STATUS__")
    status = json.loads(texts[0][len("__ORVEN_STATUS__"):])
    assert status["cold_model"] is True and status["eta_seconds"] >= 15
    meta_at = next(i for i, t in enumerate(texts) if t.startswith("__ORVEN_META__"))
    assert meta_at == len(texts) - 1
    body = "".join(t for t in texts if not t.startswith("__ORVEN_"))
    meta = json.loads(texts[meta_at][len("__ORVEN_META__"):])
    assert body == meta["answer"] and "29" in body and meta["verified"] is True


def test_engine_down_streams_an_error_chunk(client, no_engine, upload, store):
    kv.put(store, "settings.model", MODEL)
    dataset = upload(FRAME, "visits")
    chunks = stream(client, "Average age?", dataset)
    error = json.loads(chunks[0])["chunk"]
    assert error.startswith("__ORVEN_ERROR__")
    assert json.loads(error[len("__ORVEN_ERROR__"):])["ollama_down"] is True
    assert chunks[-1] == "[DONE]"


def test_closed_stream_stops_the_engine_request(client, chat, engine):
    from orven_backend.chat import answers as chat_answers
    engine.script("/api/chat", Script(stall_after=0))
    cancel = threading.Event()
    runtime = client.app.state.runtime
    lines = chat_answers.stream_lines(runtime.store, chat, runtime.engine.client, MODEL,
                                      "Average age?", cancel)
    first = next(lines)
    assert "__ORVEN_STATUS__" in first
    deadline = time.monotonic() + 5
    while "/api/chat" not in engine.paths() and time.monotonic() < deadline:
        time.sleep(0.02)
    lines.close()  # the connection went away
    assert engine.disconnected.wait(5)


def test_turns_are_stored_and_forgotten(client, chat, engine, store):
    engine.plans.append(plan(intent="count"))
    ask(client, "How many rows?", chat)
    assert store.scalar("SELECT count(*) FROM chat_turns WHERE dataset_id = ?", [chat["id"]]) == 1
    gone = client.delete("/chat/memory", params={"dataset_name": "visits"}).json()["data"]
    assert gone["forgotten"] == 1


def test_several_datasets_decline_only_when_another_ones_columns_are_named(client, chat, upload,
                                                                           engine):
    upload(pd.DataFrame({"salary": [1.0, 2.0]}), "staff")
    data = ask(client, "Average salary by clinic?", chat, dataset_names=["visits", "staff"])
    assert data["routed_to"] == "multi_dataset_declined"
    engine.plans.append(plan(measure="age", aggregate="avg"))
    data = ask(client, "Average age?", chat, dataset_names=["visits", "staff"])
    assert data["routed_to"] == "sql"


def test_rows_stay_hidden_when_the_agreement_requires_aggregates(client, chat, engine, store):
    from orven_backend.store.datasets import agreements
    agreements.update(store, chat, {"require_aggregation": True})
    engine.plans += [plan(intent="list"), plan(intent="search"), plan(intent="count")]
    for question in ("Show the rows", "What do they say?"):
        data = ask(client, question, chat)
        assert data["routed_to"] == "rows_barred_under_aggregation" and not data["table_data"]
    assert ask(client, "How many rows?", chat)["table_data"]["rows"][0][0] == len(FRAME)


def test_compare_groups_two_chosen_groups(client, chat):
    reply = client.post("/compare/groups", json={
        "dataset_name": "visits", "group_column": "clinic", "outcome_column": "age",
        "group_a": "north", "group_b": "south"}).json()["data"]
    north = FRAME.loc[FRAME.clinic == "north", "age"]
    south = FRAME.loc[FRAME.clinic == "south", "age"]
    expected = stats.ttest_ind(north, south, equal_var=False)
    assert reply["test"]["p_value"] == pytest.approx(expected.pvalue)
    assert [r[0] for r in reply["table_data"]["rows"]] == ["north", "south"]
    same = client.post("/compare/groups", json={
        "dataset_name": "visits", "group_column": "clinic", "outcome_column": "age",
        "group_a": "north", "group_b": "north"})
    assert same.status_code == 422


def test_should_clarify_until_a_summary_is_saved(client, chat):
    asked = client.get("/chat/should-clarify", params={"dataset_name": "visits"}).json()["data"]
    assert asked["should_clarify"] is True and asked["question"]
    client.patch("/janitor/summary", json={"dataset_name": "visits", "summary": "A visit."})
    asked = client.get("/chat/should-clarify", params={"dataset_name": "visits"}).json()["data"]
    assert asked["should_clarify"] is False


def test_query_times_out(store, chat):
    with pytest.raises(Exception) as caught:
        started = time.monotonic()
        chat_sql.run(store, chat, "SELECT count(*) FROM range(100000000000) a", [],
                     time_limit_s=0.2)
    assert time.monotonic() - started < 10
    assert "stopped" in str(caught.value)


def test_checks_on_a_large_group_use_a_fixed_bounded_sample(private_connection):
    rng = np.random.default_rng(5)
    frame = pd.DataFrame({"k": np.arange(12_100), "g": ["a"] * 12_000 + ["b"] * 100,
                          "x": rng.normal(0, 1, 12_100)})
    con = private_connection
    con.register("f", frame)
    first = group_compare.compare(con.sql("SELECT * FROM f"), "g", "x", key="k")
    again = group_compare.compare(con.sql("SELECT * FROM f"), "g", "x", key="k")
    tested = {s["group"]: s["n_tested"] for s in first["assumption_checks"]["shapiro"]}
    assert tested == {"a": 5_000, "b": 100}
    # The same values each time (their order inside a group may differ, the tests not).
    assert first["assumption_checks"]["levene"]["statistic"] == pytest.approx(
        again["assumption_checks"]["levene"]["statistic"])
    assert [s["statistic"] for s in first["assumption_checks"]["shapiro"]] == pytest.approx(
        [s["statistic"] for s in again["assumption_checks"]["shapiro"]])
    # The means and the test use every row, not the sample.
    assert first["groups"][0]["mean"] == pytest.approx(frame.x[:12_000].mean())
    # Every group large: the hash-filtered path, still 5,000 values each.
    both = frame.assign(g=["a", "b"] * 6_050)
    con.register("pair", both)
    found = group_compare.compare(con.sql("SELECT * FROM pair"), "g", "x", key="k")
    assert [s["n_tested"] for s in found["assumption_checks"]["shapiro"]] == [5_000, 5_000]
    # They are the values of each group's 5,000 lowest row-key hashes, whatever the
    # other groups' sizes (a third group of 5,600 rows changes no one else's sample).
    rows = con.execute("SELECT g, x, hash(k) AS h FROM pair").fetchnumpy()
    lowest = [rows["x"][rows["g"] == g][np.argsort(rows["h"][rows["g"] == g])][:5_000]
              for g in ("a", "b")]
    con.register("three", pd.concat([both, pd.DataFrame({
        "k": np.arange(12_100, 17_700), "g": "c", "x": rng.normal(0, 2, 5_600)})]))
    widened = group_compare.compare(con.sql("SELECT * FROM three"), "g", "x", key="k")
    for got in (found, widened):
        assert [s["statistic"] for s in got["assumption_checks"]["shapiro"][:2]] == pytest.approx(
            [stats.shapiro(v).statistic for v in lowest], rel=1e-12)
    assert found["assumption_checks"]["levene"]["statistic"] == pytest.approx(
        stats.levene(*lowest, center="median").statistic, rel=1e-12)
    # Told the groups' sizes, the comparison draws the sample in its own pass (told a
    # smaller group than there is, from more rows); told larger ones, the pass keeps
    # too few and it draws them again: the same values either way.
    for sizes in ({"a": 6_050, "b": 6_050}, {"a": 9_000, "b": 6_050}, {"a": 6_050, "b": 5_600},
                  {"a": 40_000}):
        hinted = group_compare.compare(con.sql("SELECT * FROM pair"), "g", "x", key="k",
                                       sizes=sizes)
        assert hinted["assumption_checks"] == found["assumption_checks"]
        assert hinted["groups"] == found["groups"]



def test_the_checks_on_samples_of_one_length_give_scipys_own_figures():
    # Lengths interleaved, so that a result handed to the wrong group would show.
    rng = np.random.default_rng(8)
    samples = [rng.normal(0, 1, n) for n in (5_000, 40, 5_000, 3, 40, 5_000, 40)]
    samples[2] = rng.exponential(1, 5_000)
    # One not all numbers, which scipy answers with blanks.
    samples[6][5] = np.nan
    expected = [(stats.shapiro(v).statistic, stats.shapiro(v).pvalue) for v in samples]
    found = group_compare._shapiro(samples)
    assert found[:6] == expected[:6]
    # Samples handed over sorted are tested as they are, with scipy's figures for them.
    ordered = [np.sort(v) for v in samples[:6]]
    assert group_compare._shapiro(ordered, ordered=True) == [
        (stats.shapiro(v).statistic, stats.shapiro(v).pvalue) for v in ordered]
    assert all(math.isnan(f) for f in found[6]) and all(math.isnan(f) for f in expected[6])
    # Levene's test on them gives scipy's figures too, blanks for the one not all numbers;
    # on sorted samples it reads the medians off the middle, with the same figures.
    # Groups whose values all lie as far from their median have no spread to compare.
    flat = [np.array([0.0, 2.0, 0.0, 2.0]), np.array([1.0, 3.0]), np.array([5.0, 9.0, 7.0])]
    for tested, ordered in ((samples[:6], False), (samples, False), (flat[:2], False),
                            ([np.sort(v) for v in samples[:6]], True),
                            ([np.sort(v) for v in flat], True)):
        with np.errstate(invalid="ignore"):
            want = stats.levene(*tested, center="median")
        got = group_compare._levene(tested, ordered=ordered)
        assert got == (want.statistic, want.pvalue) or \
            all(math.isnan(v) for v in (*got, want.statistic, want.pvalue))


COMMENTS = pd.DataFrame({
    "comment": ["Long wait at the desk", "Parking was hard, long wait", "Friendly nurse",
                "wait wait wait", "Clean rooms", None],
    "visits": [3, 7, 1, 2, 4, 5],
})


def test_keyword_search_ranks_rows_by_tf_idf(store, upload):
    dataset = upload(COMMENTS, "comments")
    found = chat_sql.keyword_search(store, dataset, "Why the long wait?", 3)
    # The same score by hand: term count in the row times log((1 + N) / (1 + df)) + 1.
    docs = [c.lower() if isinstance(c, str) else "" for c in COMMENTS.comment]
    terms = ["long", "wait"]
    idf = {t: math.log((1 + len(docs)) / (1 + sum(t in d for d in docs))) + 1 for t in terms}
    scores = [sum(d.count(t) * idf[t] for t in terms) for d in docs]
    expected = sorted((i for i in range(len(docs)) if scores[i] > 0), key=lambda i: (-scores[i], i))
    assert [r["comment"] for r in found["rows"]] == [COMMENTS.comment[i] for i in expected[:3]]
    assert [r["_score"] for r in found["rows"]] == pytest.approx([scores[i] for i in expected[:3]])


@pytest.mark.parametrize("summary, verified, unauditable", [
    ("Row [2] says parking was hard and the visit count was 7.", True, None),
    ("Row [2] mentions 9 visits.", False, None),
    ("Most patients complain about the long wait.", False, "aggregate"),
])
def test_open_question_summary_is_checked_against_cited_rows(client, engine, upload, store,
                                                             summary, verified, unauditable):
    kv.put(store, "settings.model", MODEL)
    dataset = upload(COMMENTS, "comments")
    engine.plans.append(plan(intent="search"))
    engine.reply_words = [summary]
    data = ask(client, "What do people say about the long wait?", dataset)
    assert data["routed_to"] == "rag" and data["citations"]
    assert data["verified"] is verified and data["unauditable"] == unauditable
    assert data["citations"][0]["_retrieval"] == "keyword"


@pytest.mark.parametrize("ram, datasets", [(0, 1), (6, 1), (12, 2), (24, 3), (64, 4)])
def test_chat_limits_follow_memory(ram, datasets):
    from orven_backend.core import model_catalogue
    from orven_backend.engine import hardware

    biggest = max(model_catalogue.chat_models(), key=lambda m: m.size_gb)
    found = hardware.chat_limits(ram, biggest.id)
    assert found["max_datasets"] == datasets
    if found["downgrade_model"]:
        down = model_catalogue.get(found["downgrade_model"])
        assert down is not None and down.size_gb < biggest.size_gb


def test_hardware_limits_carry_the_chat_limits(client):
    data = client.get("/hardware/limits").json()["data"]
    assert {"max_datasets", "max_total_mb", "reason", "slow_answer_offer_seconds",
            "max_upload_bytes"} <= set(data)


def test_sentiment_question_reads_the_text_with_vader(client, engine, upload, store):
    from vaderSentiment.vaderSentiment import SentimentIntensityAnalyzer

    kv.put(store, "settings.model", MODEL)
    dataset = upload(COMMENTS, "comments")
    engine.plans.append(plan(intent="sentiment", measure="comment"))
    data = ask(client, "How do people feel in their comments?", dataset)
    texts = [c for c in COMMENTS.comment if isinstance(c, str)]
    vader = SentimentIntensityAnalyzer()
    scores = [vader.polarity_scores(t)["compound"] for t in texts]
    positive = sum(s >= 0.05 for s in scores) / len(scores)
    assert data["routed_to"] == "nlp" and data["verified"] is True
    assert f"{round(positive * 100)}% positive" in data["answer"]
    assert f"mean compound score {sum(scores) / len(scores):.2f} over {len(texts)} answers" \
        in data["answer"]
    # A number column is no text to read: one second pass, then the fallback.
    engine.plans += [plan(intent="sentiment", measure="visits")] * 2
    assert ask(client, "Sentiment of visits?", dataset)["routed_to"] == "fallback"


def test_what_the_table_holds_comes_from_its_own_columns(client, chat, engine):
    engine.plans.append(plan(intent="columns"))
    data = ask(client, "What columns are there?", chat)
    assert data["routed_to"] == "dataset_shape" and data["sql_used"] is None
    assert data["answer"] == ("visits has 12 rows and 3 columns: clinic (text); "
                              "wait_minutes (numbers); age (numbers).")


def test_rows_asked_for_come_whole_as_a_table_answer_without_hidden_columns(client, engine,
                                                                           upload, store):
    from orven_backend.store.columns import column_edits

    kv.put(store, "settings.model", MODEL)
    dataset = upload(FRAME, "visits_rows")
    column_edits.set_hidden(store, dataset["id"], ["age"], True)
    engine.plans.append(plan(intent="list",
                             filters=[{"column": "clinic", "op": "eq", "value": "south"}]))
    data = ask(client, "Show the rows where clinic is south", dataset)
    south = FRAME[FRAME.clinic == "south"]
    assert data["is_table_mode"] is True and data["verified"] is True
    assert data["table_data"]["columns"] == ["clinic", "wait_minutes"]
    assert data["table_data"]["rows"] == south[["clinic", "wait_minutes"]].values.tolist()


@pytest.mark.parametrize("question, planned, route", [
    ("Average score by team?", plan(measure="score", aggregate="avg", group_by=["team"]),
     "group_comparison"),
    ("Total score by team?", plan(measure="score", aggregate="sum", group_by=["team"]), "sql"),
    ("How many rows by team?", plan(intent="count", aggregate="count", group_by=["team"]),
     "sql"),
])
def test_small_groups_are_withheld_everywhere_the_reply_carries_them(client, engine, upload,
                                                                     store, question, planned,
                                                                     route):
    from orven_backend.store.datasets import agreements
    kv.put(store, "settings.model", MODEL)
    frame = pd.DataFrame({"team": ["big"] * 6 + ["tiny"] * 3,
                          "score": [1.0, 2.0, 4.0, 3.0, 5.0, 6.0, 17.0, 19.0, 23.0]})
    dataset = upload(frame, "teams")
    agreements.update(store, dataset, {"small_cell_threshold": 5})
    engine.plans.append(planned)
    data = ask(client, question, dataset)
    assert data["routed_to"] == route
    assert "fewer than 5" in data["answer"]
    tiny_sum = str(int(frame.loc[frame.team == "tiny", "score"].sum()))
    for rows in (data["table_data"]["rows"], data["provenance_claim"]["result"]["rows"]):
        tiny = next(r for r in rows if r[0] == "tiny")
        # Neither its size (3) nor its figure survives, in the table or the recorded result.
        assert 3 not in tiny[1:] and 59 not in tiny[1:] and not any(
            isinstance(v, float) for v in tiny[1:])
        big = next(r for r in rows if r[0] == "big")
        assert big[-1] == 6
    if route == "sql":
        assert tiny[1:] == ["suppressed", "suppressed"][: len(tiny) - 1]
    assert tiny_sum not in data["answer"] and "n=3" not in data["answer"]
    assert data["suppression"]["applied"] and data["suppression"]["suppressed_count"] == 1
    # Rechecking the withheld record against unchanged data still reproduces it.
    verdict = client.post("/provenance/recheck", json={"claim": data["provenance_claim"]})
    assert verdict.json()["data"]["status"] == "reproduced"


def test_result_table_carries_the_datasets_labels_for_headers_and_yes_no(client, engine, upload,
                                                                        store):
    from orven_backend.store import columns
    kv.put(store, "settings.model", MODEL)
    frame = pd.DataFrame({"smoker": [True, False, True, True], "bp": [120.0, 130.0, 140.0, 150.0]})
    dataset = upload(frame, "vitals")
    store.cursor().execute("UPDATE column_meta SET display_name = 'Blood pressure' "
                           "WHERE dataset_id = ? AND column_name = 'bp'", [dataset["id"]])
    columns.set_value_labels(store, dataset["id"], "smoker", {"true": "Smokes", "false": "Never"})
    engine.plans.append(plan(measure="bp", aggregate="sum", group_by=["smoker"]))
    table = ask(client, "Total bp by smoker?", dataset)["table_data"]
    assert table["column_labels"] == {"smoker": "smoker", "sum_bp": "Total Blood pressure",
                                      "n": "Rows"}
    assert table["boolean_labels"] == {"smoker": {"true": "Smokes", "false": "Never"}}


ATTACHED = {"title": "Welch's t-test", "citation": "Wait differs by clinic, t(8.1) = 2.31, p = .049.",
            "columns": ["group", "mean", "n"], "rows": [["north", 11.5, 4], ["south", 24.4, 4]],
            "note": "Computed on every row.", "dataset_label": "visits"}


def test_an_attached_result_is_restated_as_it_stands_without_the_model(client, chat, engine):
    before = len(engine.requests)
    data = ask(client, "What does this mean?", chat, attached_result=ATTACHED)
    assert data["routed_to"] == "attached_result" and data["verified"] is None
    assert data["answer"] == ("From the Welch's t-test result you attached: " + ATTACHED["citation"]
                              + " " + ATTACHED["note"])
    assert data["table_data"]["columns"] == ATTACHED["columns"]
    assert data["table_data"]["rows"] == ATTACHED["rows"]
    chunks = stream(client, "What does this mean?", chat, attached_result=ATTACHED)
    meta = json.loads(next(c for c in chunks if "__ORVEN_META__" in c))["chunk"]
    assert json.loads(meta[len("__ORVEN_META__"):])["routed_to"] == "attached_result"
    # Neither route asked the engine anything.
    assert not [r for r in engine.requests[before:] if r.path in ("/api/chat", "/api/generate")]
    bad = client.post("/chat/query", json={"question": "Why?", "dataset_id": chat["id"],
                                          "attached_result": {"rows": "not rows"}})
    assert bad.status_code in (400, 422)


def test_several_datasets_are_answered_over_their_confirmed_link(client, engine, upload, store,
                                                                ready_project):
    from orven_backend.enrichment import link_discovery
    kv.put(store, "settings.model", MODEL)
    ids = [f"P{i:02d}" for i in range(12)]
    people = upload(pd.DataFrame({"pid": ids, "clinic": FRAME["clinic"]}), "people")
    pay = upload(pd.DataFrame({"pid": ids, "salary": [float(10 + i) for i in range(12)]}), "pay")
    asked = {"dataset_names": ["people", "pay"]}
    assert ask(client, "Average salary by clinic?", people, **asked)["routed_to"] \
        == "multi_dataset_declined"
    for d in (people, pay):
        link_discovery.discover(store, d["id"])
    [proposal] = [p for p in client.get(f"/projects/{ready_project['id']}/links").json()["data"]
                  if p["kind"].startswith("join")]
    link = client.post(f"/links/{proposal['id']}/confirm", json={}).json()["data"]
    engine.plans.append(plan(measure="salary", aggregate="avg", group_by=["clinic"]))
    data = ask(client, "Average salary by clinic?", people, **asked)
    assert data["routed_to"] == "group_comparison"
    assert data["linked_dataset_id"] == link["result_dataset_id"]
    assert set(data["linked_dataset_names"]) >= {people["id"], pay["id"]}
    joined = pd.DataFrame({"clinic": FRAME["clinic"], "salary": [float(10 + i) for i in range(12)]})
    want = joined.groupby("clinic")["salary"].mean()
    got = {r[0]: r[1] for r in data["table_data"]["rows"]}
    assert got == pytest.approx(want.to_dict())


@pytest.mark.parametrize("planned, withheld, shown", [
    (plan(intent="count", filters=[{"column": "team", "op": "eq", "value": "tiny"}]), True, None),
    (plan(measure="score", aggregate="avg",
          filters=[{"column": "team", "op": "eq", "value": "tiny"}]), True, None),
    (plan(intent="count", filters=[{"column": "team", "op": "eq", "value": "big"}]), False, "6"),
    # The whole table's own size is not a small cell.
    (plan(intent="count"), False, "9"),
])
def test_an_ungrouped_figure_over_a_small_filtered_set_is_withheld(client, engine, upload, store,
                                                                   planned, withheld, shown):
    from orven_backend.store.datasets import agreements
    kv.put(store, "settings.model", MODEL)
    frame = pd.DataFrame({"team": ["big"] * 6 + ["tiny"] * 3,
                          "score": [1.0, 2.0, 4.0, 3.0, 5.0, 6.0, 17.0, 19.0, 23.0]})
    dataset = upload(frame, "teams")
    agreements.update(store, dataset, {"small_cell_threshold": 5 if planned["filters"] else 10})
    engine.plans.append(planned)
    data = ask(client, "How many tiny?", dataset)
    if not withheld:
        assert shown in data["answer"] and data["suppression"] is None
        return
    tiny_mean = frame.loc[frame.team == "tiny", "score"].mean()
    assert "withheld" in data["answer"] and "fewer than 5" in data["answer"]
    assert "3" not in data["answer"] and wording.number(tiny_mean) not in data["answer"]
    for rows in (data["table_data"]["rows"], data["provenance_claim"]["result"]["rows"]):
        assert all(v == "suppressed" for v in rows[0])
    assert data["suppression"]["applied"] and data["answer_facts"]["rows_used"] is None


def test_index_status_says_how_long_the_search_index_has_left():
    from datetime import datetime, timezone

    from orven_backend.chat.search import index_status
    now = datetime(2026, 1, 1, 12, 0, 40, tzinfo=timezone.utc)
    started = datetime(2026, 1, 1, 12, 0, 0, tzinfo=timezone.utc).isoformat()

    def item(status, progress=0.0, kind="re_embed"):
        return {"job_type": kind, "status": status, "progress": progress,
                "started_at": started if status == "running" else None}

    at = now.timestamp()
    # 40 s for the first quarter: three quarters take 120 s more.
    assert index_status([item("running", 25.0)], None, at) == {"indexing": True,
                                                               "index_eta_s": 120.0}
    # Nothing measured yet: earlier builds' length, less the time already spent.
    assert index_status([item("running", 0.0)], 100.0, at) == {"indexing": True,
                                                               "index_eta_s": 60.0}
    assert index_status([item("pending")], None, at) == {
        "indexing": True, "index_left": "waiting for other background work to finish"}
    assert index_status([item("complete", 100.0), item("pending", kind="factors")], 5.0,
                        at) is None


def test_stream_says_the_index_is_building_and_audits_after_the_text(client, chat, engine,
                                                                     store):
    from orven_backend.store import enrichment_queue
    from orven_backend.store.settings import embed_limits
    enrichment_queue.add(store, chat["id"], chat["project_id"], embed_limits.INDEX_JOB)
    engine.plans.append(plan(measure="age", aggregate="max"))
    texts = [json.loads(c)["chunk"] for c in stream(client, "Oldest age?", chat, audit=True)[:-1]]
    first = json.loads(texts[0][len("__ORVEN_STATUS__"):])
    assert first["indexing"] is True and ("index_eta_s" in first or "index_left" in first)
    audit_at = texts.index('__ORVEN_STATUS__{"auditing": true}')
    text_at = next(i for i, t in enumerate(texts) if not t.startswith("__ORVEN_"))
    assert text_at < audit_at == len(texts) - 2
    meta = json.loads(texts[-1][len("__ORVEN_META__"):])
    assert meta["verified"] is True and str(int(FRAME.age.max())) in meta["answer"]
    # Without the audit no such phase is streamed.
    engine.plans.append(plan(measure="age", aggregate="max"))
    texts = [json.loads(c)["chunk"] for c in stream(client, "Oldest age?", chat,
                                                    audit=False)[:-1]]
    assert not any("auditing" in t for t in texts)


def test_an_answer_whose_query_does_not_reproduce_loses_its_verified_mark(client, chat, engine,
                                                                          store, monkeypatch):
    from orven_backend.chat import recheck as chat_recheck
    from orven_backend.store.chat import chat_turns
    engine.plans.append(plan(measure="age", aggregate="max"))
    monkeypatch.setattr(chat_recheck, "recheck", lambda _store, _claim: {
        "status": "changed", "explanation": chat_recheck.EXPLAIN["changed"]})
    data = ask(client, "Oldest age?", chat, audit=True)
    assert data["verified"] is False and data["confidence"] is None
    assert data["answer_facts"]["caveats"][-1]["kind"] == "audit"
    stored = chat_turns.recent(store, chat["id"], 1)[0]
    assert stored["verified"] is False and stored["fields"]["verified"] is False


def test_a_group_comparison_is_audited_against_its_one_run_of_the_query(client, chat, engine,
                                                                        monkeypatch):
    from orven_backend.analysis import group_compare
    from orven_backend.core.errors import Unavailable
    ran = []
    real_run, real_compare = chat_sql.run, group_compare.compare
    monkeypatch.setattr(chat_sql, "run", lambda *a, **k: ran.append(a[2]) or real_run(*a, **k))
    asked = plan(measure="wait_minutes", aggregate="avg", group_by=["clinic"])
    engine.plans.append(asked)
    data = ask(client, "Average wait_minutes by clinic?", chat, audit=True)
    assert data["routed_to"] == "group_comparison" and data["verified"] is True
    assert ran == [data["provenance_claim"]["sql"]]

    # The comparison's own figures are what the audit checks against that run: one
    # mean off, and the answer loses its Verified mark.
    def off(*args, **kwargs):
        found = real_compare(*args, **kwargs)
        found["aggregates"][0][1] += 1.0
        return found
    monkeypatch.setattr(group_compare, "compare", off)
    engine.plans.append(asked)
    data = ask(client, "Average wait_minutes by clinic?", chat, audit=True)
    assert data["verified"] is False and data["answer_facts"]["caveats"][-1]["kind"] == "audit"
    assert len(ran) == 2

    # A query that does not run leaves the comparison standing, unverified, and is not
    # tried a second time by the audit.
    def stopped(*args, **kwargs):
        ran.append(args[2])
        raise Unavailable("The query ran longer than 30 s and was stopped.", code="query_timed_out")
    monkeypatch.setattr(group_compare, "compare", real_compare)
    monkeypatch.setattr(chat_sql, "run", stopped)
    engine.plans.append(asked)
    data = ask(client, "Average wait_minutes by clinic?", chat, audit=True)
    assert data["routed_to"] == "group_comparison" and data["verified"] is False
    assert "was stopped" in data["answer_facts"]["caveats"][-1]["text"]
    assert len(ran) == 3


def test_a_filtered_answer_recorded_for_a_recheck_reproduces(client, chat, engine):
    engine.plans.append(plan(measure="age", aggregate="sum",
                             filters=[{"column": "clinic", "op": "eq", "value": "north"}]))
    data = ask(client, "Total age in north?", chat, audit=False)
    verdict = client.post("/provenance/recheck", json={"claim": data["provenance_claim"]})
    assert verdict.json()["data"]["status"] == "reproduced"


# Two neighbouring doubles on either side of a 12-digit rounding boundary: the last bits
# two runs of one parallel sum may differ in.
_EDGE = 0.1234567890125
_BELOW, _ABOVE = math.nextafter(_EDGE, 0), math.nextafter(_EDGE, 1)


@pytest.mark.parametrize("recorded, now, status", [
    (_BELOW, _ABOVE, "reproduced"),
    (_ABOVE, _ABOVE, "reproduced"),
    (0.123, 0.124, "changed"),
])
def test_a_recheck_tells_a_changed_number_from_one_in_its_last_bits(client, store, chat,
                                                                    recorded, now, status):
    from orven_backend.store import datasets
    version = datasets.get(store, chat["id"])["data_version"]
    sql = f"SELECT CAST('{now!r}' AS DOUBLE) AS v FROM \"{chat_sql.view_name(chat)}\" LIMIT 1"
    claim = {"kind": "sql_rerun", "sql": sql, "params": [], "dataset_id": chat["id"],
             "data_version": version,
             "result": {"columns": ["v"], "rows": [[recorded]], "row_count": 1}}
    reply = client.post("/provenance/recheck", json={"claim": claim})
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"]["status"] == status


def test_a_recheck_reads_nothing_but_the_claims_dataset(client, store, chat):
    from orven_backend.store import projects
    projects.create(store, "Other study SECRET", None)
    view = chat_sql.view_name(chat)
    for sql in ("WITH a AS (WITH projects AS (SELECT 1 AS name) SELECT * FROM projects) "
                "SELECT name FROM projects",
                f'SELECT name FROM "{view}" JOIN projects ON true'):
        claim = {"kind": "sql_rerun", "sql": sql, "params": [], "dataset_id": chat["id"],
                 "result": {"columns": ["name"], "rows": [["x"]], "row_count": 1}}
        reply = client.post("/provenance/recheck", json={"claim": claim})
        assert reply.status_code == 200, reply.text
        verdict = reply.json()["data"]
        assert verdict["status"] == "cannot_rerun" and verdict["as_now"] is None
        assert "SECRET" not in reply.text
