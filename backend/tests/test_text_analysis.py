"""Text answers: sentiment against the compound scores VADER's own documentation
prints, the bands and survey weights by hand, keywords by how many answers use them,
NMF topics on two unrelated vocabularies, the seeded sample, the trend against a
pandas groupby, and the hand-made themes with their weighted shares."""

from __future__ import annotations

import datetime as dt

import numpy as np
import pandas as pd
import pytest

from orven_backend.analysis import text
from orven_backend.api import nlp
from orven_backend.store import datasets
from orven_backend.store.datasets import agreements

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

# Sentences and compound scores as printed in vaderSentiment's README.
DOCUMENTED = [
    ("VADER is smart, handsome, and funny.", 0.8316),
    ("VADER is smart, handsome, and funny!", 0.8439),
    ("VADER is very smart, handsome, and funny.", 0.8545),
    ("VADER is VERY SMART, handsome, and FUNNY.", 0.9227),
    ("VADER is not smart, handsome, nor funny.", -0.7424),
    ("The book was good.", 0.4404),
    ("At least it isn't a horrible book.", 0.431),
    ("The book was only kind of good.", 0.3832),
    ("The plot was good, but the characters are uncompelling and the dialog is not great.",
     -0.7042),
    ("Today SUX!", -0.5461),
    ("Today only kinda sux! But I'll get by, lol", 0.5249),
    ("Make sure you :) or :D today!", 0.8633),
    ("A really bad, horrible book.", -0.8211),
]


def test_compound_scores_match_the_documented_values():
    scores = text.compound_scores([s for s, _ in DOCUMENTED])
    assert scores == pytest.approx([c for _, c in DOCUMENTED], abs=5e-5)


@pytest.mark.parametrize("compound, expected", [
    (0.05, "positive"), (0.0499, "neutral"), (0.0, "neutral"), (-0.0499, "neutral"),
    (-0.05, "negative"), (0.9, "positive"), (-0.9, "negative"),
])
def test_the_standard_bands(compound, expected):
    assert text.band(compound) == expected


NEUTRAL = "The meeting is on the second floor of the building today."


def _answers() -> pd.DataFrame:
    texts = [s for s, _ in DOCUMENTED] + [NEUTRAL]
    weights = [1.0, 2.0, 1.0, 1.0, 3.0, 1.0, 1.0, 1.0, 2.0, 1.0, 1.0, 1.0, 4.0, 2.0]
    return pd.DataFrame({"comment": texts, "w": weights, "tag": ["x"] * len(texts)})


def _analyze(client, dataset, column="comment"):
    reply = client.post("/nlp/analyze", json={"dataset_id": dataset["id"], "text_column": column})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def test_sentiment_shares_and_weights_by_hand(client, upload, store):
    frame = _answers()
    dataset = upload(frame, "answers")
    compounds = np.array([c for _, c in DOCUMENTED] + [0.0])
    positive, negative = compounds >= 0.05, compounds <= -0.05
    found = _analyze(client, dataset)
    s = found["sentiment"]
    assert s["weighted"] is False and found["weight_notice"] is None
    assert s["positive_pct"] == pytest.approx(positive.mean(), abs=1e-9)
    assert s["negative_pct"] == pytest.approx(negative.mean(), abs=1e-9)
    assert s["neutral_pct"] == pytest.approx(1 - positive.mean() - negative.mean(), abs=1e-9)
    assert s["compound_mean"] == pytest.approx(compounds.mean(), abs=1e-4)
    assert found["row_count"] == len(frame) and found["sample_notice"] is None

    agreements.update(store, datasets.get(store, dataset["id"]), {"weight_column": "w"})
    w = frame["w"].to_numpy()
    s = _analyze(client, dataset)["sentiment"]
    assert s["weighted"] is True
    assert s["positive_pct"] == pytest.approx(w[positive].sum() / w.sum(), abs=1e-9)
    assert s["negative_pct"] == pytest.approx(w[negative].sum() / w.sum(), abs=1e-9)
    assert s["compound_mean"] == pytest.approx((w * compounds).sum() / w.sum(), abs=1e-4)


def test_a_weight_with_gaps_is_not_applied_and_says_why(client, upload, store):
    frame = _answers()
    frame.loc[3, "w"] = np.nan
    frame.loc[5, "w"] = 0.0
    dataset = upload(frame, "answers")
    agreements.update(store, datasets.get(store, dataset["id"]), {"weight_column": "w"})
    found = _analyze(client, dataset)
    assert found["sentiment"]["weighted"] is False and found["weight_column"] == "w"
    assert found["weight_notice"]["text"].startswith('Declared weight variable "w" could not be used')
    assert "2 of the 14 responses" in found["weight_notice"]["text"]


def test_keywords_rank_by_how_many_answers_use_them(client, upload):
    texts = ["parking parking parking parking parking is awful"] + \
        [f"the staff were friendly on visit {i}, staff helpful" for i in range(6)] + \
        ["waiting room crowded and noisy", "waiting times were long again"]
    dataset = upload(pd.DataFrame({"comment": texts}), "answers")
    keywords = _analyze(client, dataset)["keywords"]
    by_word = {k["keyword"]: k for k in keywords}
    for word, k in by_word.items():
        assert k["doc_freq"] == sum(1 for t in texts if word in t.lower().replace(",", "")), word
    freqs = [k["doc_freq"] for k in keywords]
    assert freqs == sorted(freqs, reverse=True)
    assert keywords[0]["keyword"] in ("staff", "friendly", "helpful", "visit")
    assert keywords[0]["score"] == pytest.approx(6 / len(texts))


def test_topics_separate_two_unrelated_vocabularies():
    rng = np.random.default_rng(2)
    cooking = ["pasta", "sauce", "garlic", "oven", "recipe", "basil", "simmer", "flour"]
    stars = ["telescope", "galaxy", "orbit", "planet", "nebula", "comet", "astronomer", "lunar"]
    docs, truth = [], []
    for i in range(80):
        words = cooking if i % 2 == 0 else stars
        docs.append(" ".join(rng.choice(words, 6)))
        truth.append(i % 2)
    found = text.topics(docs)
    assert len(found["topics"]) == 2 and found["topics_outlier_count"] == 0
    for topic in found["topics"]:
        vocab = set(topic["keywords"])
        assert vocab <= set(cooking) or vocab <= set(stars)
    pairs = set(zip(found["assignments"], truth, strict=True))
    assert len(pairs) == 2                    # each topic holds one vocabulary only
    assert sorted(t["size"] for t in found["topics"]) == [40, 40]


def test_answers_the_topics_do_not_explain_are_outliers():
    rng = np.random.default_rng(4)
    cooking = ["pasta", "sauce", "garlic", "oven", "recipe", "basil"]
    stars = ["telescope", "galaxy", "orbit", "planet", "nebula", "comet"]
    docs = [" ".join(rng.choice(cooking if i % 2 else stars, 5)) for i in range(40)]
    docs += ["zebra", "quartz"]              # words no other answer shares
    found = text.topics(docs)
    assert found["topics_outlier_count"] == 2
    assert found["assignments"][-2:] == [None, None]
    assert found["topics_outlier_share"] == pytest.approx(2 / 42)


def test_too_few_answers_give_a_notice_not_topics():
    found = text.topics(["good service", "bad food"])
    assert found["topics"] == [] and "at least 20" in found["topics_notice"]


def test_a_long_column_is_analysed_on_a_seeded_sample(client, upload, monkeypatch):
    monkeypatch.setattr(nlp, "SAMPLE_LIMIT", 30)
    rng = np.random.default_rng(8)
    texts = [" ".join(rng.choice(["good", "bad", "service", "food", "slow", "kind"], 5))
             for _ in range(100)]
    dataset = upload(pd.DataFrame({"comment": texts}), "answers")
    first = _analyze(client, dataset)
    assert first["row_count"] == 30 and first["total_response_count"] == 100
    assert "sample of 30 of the 100 responses" in first["sample_notice"]["text"]
    assert _analyze(client, dataset)["sentiment"] == first["sentiment"]


def test_detect_finds_free_text_and_date_columns(client, upload):
    frame = pd.DataFrame({
        "comment": [f"the nurse explained everything clearly to me on day {i}" for i in range(10)],
        "short": ["yes", "no"] * 5,
        "same_long": ["this sentence is the same every single time"] * 10,
        "seen": [dt.date(2024, 1, 1) + dt.timedelta(days=i) for i in range(10)],
    })
    dataset = upload(frame, "answers")
    found = client.get("/nlp/detect", params={"dataset_id": dataset["id"]}).json()["data"]
    assert found["columns"] == ["comment"]
    dates = client.get("/forecast/detect", params={"dataset_id": dataset["id"]}).json()["data"]
    assert dates["columns"] == ["seen"]


def test_model_status_turns_warm_after_an_analysis(client, upload):
    dataset = upload(_answers(), "answers")
    _analyze(client, dataset)
    assert client.get("/nlp/model-status").json()["data"]["warm"] is True


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("freq, period", [("month", "M"), ("quarter", "Q"), ("year", "Y")])
def test_trend_matches_a_pandas_groupby(client, upload, store, freq, period, weighted):
    rng = np.random.default_rng(9)
    sentences = [s for s, _ in DOCUMENTED] + [NEUTRAL]
    n = 120
    frame = pd.DataFrame({
        "comment": rng.choice(sentences, n),
        "when": [dt.date(2023, 1, 1) + dt.timedelta(days=int(d)) for d in rng.integers(0, 700, n)],
        "w": rng.uniform(0.5, 3.0, n),
    })
    frame.loc[[3, 40], "when"] = None                 # undated answers are left out
    dataset = upload(frame, "answers")
    if weighted:
        agreements.update(store, datasets.get(store, dataset["id"]), {"weight_column": "w"})
    reply = client.post("/nlp/trend", json={"dataset_id": dataset["id"], "text_column": "comment",
                                            "date_column": "when", "freq": freq})
    assert reply.status_code == 200, reply.text
    found = reply.json()["data"]
    dated = frame.dropna(subset=["when"]).copy()
    dated["compound"] = text.compound_scores(dated["comment"].tolist())
    dated["period"] = pd.to_datetime(dated["when"]).dt.to_period(period).dt.start_time.dt.date
    dated["wt"] = dated["w"] if weighted else 1.0
    dated["wc"] = dated["wt"] * dated["compound"]
    dated["wp"] = dated["wt"] * (dated["compound"] >= 0.05)
    dated["wn"] = dated["wt"] * (dated["compound"] <= -0.05)
    ref = dated.groupby("period").agg(n=("compound", "size"), wt=("wt", "sum"), wc=("wc", "sum"),
                                      wp=("wp", "sum"), wn=("wn", "sum"))
    assert [s["period"] for s in found["series"]] == [p.isoformat() for p in ref.index]
    series = found["series"]
    assert [s["count"] for s in series] == ref["n"].tolist()
    assert [s["compound_mean"] for s in series] == pytest.approx((ref["wc"] / ref["wt"]).tolist())
    assert [s["positive_pct"] for s in series] == pytest.approx((100 * ref["wp"] / ref["wt"]).tolist())
    assert [s["negative_pct"] for s in series] == pytest.approx((100 * ref["wn"] / ref["wt"]).tolist())
    assert all(s["weighted"] is weighted for s in found["series"])
    assert found["row_count"] == len(dated) and found["freq"] == freq


@pytest.mark.parametrize("body, code", [
    ({"text_column": "w", "date_column": "when"}, "not_text"),
    ({"text_column": "comment", "date_column": "w"}, "not_date"),
    ({"text_column": "nope", "date_column": "when"}, "column_not_found"),
])
def test_trend_refuses_wrong_columns(client, upload, body, code):
    frame = pd.DataFrame({"comment": ["nice day out"] * 3, "w": [1.0] * 3,
                          "when": [dt.date(2024, 1, 1)] * 3})
    dataset = upload(frame, "answers")
    reply = client.post("/nlp/trend", json={"dataset_id": dataset["id"], **body})
    assert reply.status_code == 422 and reply.json()["error_code"] == code


def test_themes_tagging_and_weighted_shares_by_hand(client, upload, store):
    frame = pd.DataFrame({"comment": ["parking was hard", "staff were kind", "", "long wait",
                                      "kind staff, long wait", None],
                          "w": [1.0, 2.0, 5.0, 3.0, 4.0, 9.0]})
    dataset = upload(frame, "answers")
    ids = {"dataset_id": dataset["id"]}
    agreements.update(store, datasets.get(store, dataset["id"]), {"weight_column": "w"})
    made = client.post("/text-themes", json={**ids, "name": " Waiting ", "definition": "Delays"})
    assert made.status_code == 200, made.text
    waiting = made.json()["data"]["theme"]["id"]
    kind = client.post("/text-themes", json={**ids, "name": "Kindness"}).json()["data"]["theme"]["id"]
    again = client.post("/text-themes", json={**ids, "name": "waiting"})
    assert again.status_code == 409
    assert client.post("/text-themes", json={**ids, "name": "  "}).status_code == 422
    themes = client.get("/text-themes", params=ids).json()["data"]["themes"]
    assert [(t["name"], t["definition"]) for t in themes] == [("Waiting", "Delays"), ("Kindness", None)]

    listed = client.get("/text-themes/responses",
                        params={**ids, "column_name": "comment", "limit": 3}).json()["data"]
    assert listed["total_response_count"] == 4 and listed["shown_response_count"] == 3
    rows = {r["text"]: r["row_index"] for r in client.get(
        "/text-themes/responses", params={**ids, "column_name": "comment"}).json()["data"]["responses"]}
    for answer, theme in [("long wait", waiting), ("kind staff, long wait", waiting),
                          ("kind staff, long wait", kind), ("staff were kind", kind)]:
        reply = client.post("/text-themes/tag", json={**ids, "column_name": "comment",
                                                      "row_index": rows[answer], "theme_id": theme})
        assert reply.status_code == 200, reply.text
    freq = client.post("/text-themes/frequencies", json={**ids, "column_name": "comment"}).json()["data"]
    answered = [1.0, 2.0, 3.0, 4.0]          # the weights of the four non-empty answers
    by_name = {t["name"]: t for t in freq["themes"]}
    assert freq["total_response_count"] == 4 and freq["tagged_response_count"] == 3
    assert by_name["Waiting"]["count"] == 2 and by_name["Waiting"]["pct"] == pytest.approx(50.0)
    assert by_name["Waiting"]["weighted_pct"] == pytest.approx(100 * (3 + 4) / sum(answered))
    assert by_name["Kindness"]["weighted_pct"] == pytest.approx(100 * (2 + 4) / sum(answered))
    assert by_name["Waiting"]["quotes"] == ["long wait", "kind staff, long wait"]

    client.post("/text-themes/untag", json={**ids, "column_name": "comment",
                                            "row_index": rows["long wait"], "theme_id": waiting})
    client.request("DELETE", f"/text-themes/{kind}", params=ids)
    freq = client.post("/text-themes/frequencies", json={**ids, "column_name": "comment"}).json()["data"]
    assert [(t["name"], t["count"]) for t in freq["themes"]] == [("Waiting", 1)]
    assert freq["tagged_response_count"] == 1


def test_theme_tags_refuse_unknown_rows_and_themes(client, upload):
    dataset = upload(pd.DataFrame({"comment": ["fine", ""]}), "answers")
    ids = {"dataset_id": dataset["id"], "column_name": "comment"}
    theme = client.post("/text-themes", json={"dataset_id": dataset["id"], "name": "Fine"}
                        ).json()["data"]["theme"]["id"]
    rows = client.get("/text-themes/responses", params=ids).json()["data"]["responses"]
    empty_row = rows[0]["row_index"] + 1
    for body, status in [({"row_index": empty_row, "theme_id": theme}, 404),
                         ({"row_index": 999, "theme_id": theme}, 404),
                         ({"row_index": rows[0]["row_index"], "theme_id": "nope"}, 404)]:
        assert client.post("/text-themes/tag", json={**ids, **body}).status_code == status
    assert client.request("DELETE", "/text-themes/nope",
                          params={"dataset_id": dataset["id"]}).status_code == 404


# Before the Terms are accepted: an application of its own.
@pytest.mark.shared_app(False)
def test_theme_changes_wait_for_the_terms(client, store, dataset):
    reply = client.post("/text-themes", json={"dataset_id": dataset["id"], "name": "Any"})
    assert reply.status_code == 402
    assert store.scalar("SELECT count(*) FROM text_themes") == 0


# It counts every theme the application holds.
@pytest.mark.shared_app(False)
def test_deleting_the_dataset_removes_its_themes(client, upload, store):
    dataset = upload(pd.DataFrame({"comment": ["fine", "good"]}), "answers")
    theme = client.post("/text-themes", json={"dataset_id": dataset["id"], "name": "Fine"}
                        ).json()["data"]["theme"]["id"]
    row = client.get("/text-themes/responses", params={"dataset_id": dataset["id"],
                                                        "column_name": "comment"}
                     ).json()["data"]["responses"][0]["row_index"]
    client.post("/text-themes/tag", json={"dataset_id": dataset["id"], "column_name": "comment",
                                          "row_index": row, "theme_id": theme})
    datasets.delete(store, dataset["id"])
    assert store.scalar("SELECT count(*) FROM text_themes") == 0
    assert store.scalar("SELECT count(*) FROM text_theme_tags") == 0


def test_tags_follow_a_renamed_column_and_its_undo(client, upload, store):
    from orven_backend.store import history

    dataset = upload(pd.DataFrame({"comment": ["fine", "good"]}), "answers")
    ids = {"dataset_id": dataset["id"]}
    theme = client.post("/text-themes", json={**ids, "name": "Fine"}).json()["data"]["theme"]["id"]
    row = client.get("/text-themes/responses", params={**ids, "column_name": "comment"}
                     ).json()["data"]["responses"][0]["row_index"]
    client.post("/text-themes/tag", json={**ids, "column_name": "comment", "row_index": row,
                                          "theme_id": theme})

    def tagged(column):
        found = client.get("/text-themes/responses", params={**ids, "column_name": column})
        return [r["theme_ids"] for r in found.json()["data"]["responses"]]

    history.apply(store, dataset["id"], "rename_column", {"old_name": "comment", "new_name": "remark"})
    assert tagged("remark") == [[theme], []]
    history.undo(store, dataset["id"])
    assert tagged("comment") == [[theme], []]


def test_a_column_without_answers_reports_nothing_to_measure(client, upload):
    dataset = upload(pd.DataFrame({"comment": ["", "  ", ""], "n": [1, 2, 3]}), "answers")
    found = _analyze(client, dataset)
    assert found["row_count"] == 0 and found["keywords"] == [] and found["topics"] == []
    assert found["sentiment"]["compound_mean"] is None and found["topics_notice"]
