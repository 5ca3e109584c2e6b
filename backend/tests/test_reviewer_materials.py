"""Materials for a reviewer: what exists now is offered with a reason for what does not,
the folder holds the chosen pages and an index, and no value of a row reaches it."""

from __future__ import annotations

import re
from pathlib import Path

import pandas as pd
import pytest

from orven_backend.store import datasets, history
from orven_backend.store.stats import stats_log

# Each test gathers the materials of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

ROWS = pd.DataFrame({
    "patient": ["Zyxwa Quorbel", "Vexlin Traddock", "Murnow Pellisandre", "Ostrak Fenwhistle"],
    "wait_minutes": [12.5, 31.25, 8.75, 22.5],
    "ward": ["Ward Kestrelmoor", "Ward Kestrelmoor", "Ward Lannisford", "Ward Lannisford"],
})
SECRET_WORDS = ["Zyxwa", "Quorbel", "Vexlin", "Murnow", "Ostrak", "Kestrelmoor",
                "Lannisford", "31.25", "8.75"]


def holds(text: str, word: str) -> bool:
    """Whether `word` is in `text` as itself: a number, not within a longer one (a
    time of day such as 00:53:31.258 is not the value 31.25)."""
    return re.search(rf"(?<![\d.:]){re.escape(word)}(?![\d])", text) is not None


def _availability(client, **params):
    reply = client.get("/materials/availability",
                       params={"dataset_name": "Ward <7>", "has_turns": "false", **params})
    assert reply.status_code == 200
    return {a["key"]: a for a in reply.json()["data"]["artefacts"]}


def test_what_exists_now_is_offered_and_the_rest_says_why(client, upload, store, tmp_path):
    path = tmp_path / "ward.csv"
    ROWS.to_csv(path, index=False)
    ds = upload(path, "Ward <7>")
    found = _availability(client)
    assert {k: a["available"] for k, a in found.items()} == {
        "codebook": True, "health_report": True, "import_record": True,
        "analysis_log": False, "conversation": False}
    assert found["analysis_log"]["reason"] == "No statistical tests have been run on this dataset yet."
    assert found["codebook"]["reason"] is None and found["codebook"]["produces"] == "codebook.html"

    stats_log.record(store, ds["id"], "welch_t", {"column": "wait_minutes", "by": "ward"},
                     {"statistic": 1.25, "p_value": 0.31, "groups": list(ROWS["ward"]),
                      "note": "Ward Kestrelmoor " * 10})
    assert _availability(client)["analysis_log"]["available"] is True
    assert _availability(client, has_turns="true")["conversation"]["available"] is True


def test_the_folder_holds_the_chosen_pages_and_no_row(client, upload, store, tmp_path):
    path = tmp_path / "ward.csv"
    ROWS.to_csv(path, index=False)
    ds = upload(path, "Ward <7>")
    stats_log.record(store, ds["id"], "welch_t", {"column": "wait_minutes"},
                     {"statistic": 1.25, "p_value": 0.31, "groups": list(ROWS["ward"]),
                      "note": "Ward Kestrelmoor " * 10})
    reply = client.post("/materials/prepare", json={
        "dataset_name": "Ward <7>", "turns": [],
        "include": {"codebook": True, "health_report": True, "import_record": False,
                    "analysis_log": True, "conversation": True}})
    assert reply.status_code == 200
    data = reply.json()["data"]
    folder = Path(data["folder_path"])
    assert (store.data_dir / "exports").resolve() in folder.resolve().parents
    assert Path(data["index_path"]) == folder / "index.html"
    assert {a["key"]: a["included"] for a in data["artefacts"]} == {
        "codebook": True, "health_report": True, "import_record": False,
        "analysis_log": True, "conversation": False}
    assert sorted(p.name for p in folder.iterdir()) == [
        "analysis_log.html", "codebook.csv", "codebook.html", "health_report.html", "index.html"]

    for page in folder.iterdir():
        text = page.read_text(encoding="utf-8")
        for word in SECRET_WORDS:
            assert not holds(text, word), f"{word} found in {page.name}"
    index = (folder / "index.html").read_text()
    assert "Ward &lt;7&gt;" in index and "Ward <7>" not in index
    # Not chosen, and not available (no chat turns were passed): each says which.
    assert "Import record: Not chosen." in index
    assert "Chat conversation: Open this from a chat" in index
    codebook = (folder / "codebook.csv").read_text().splitlines()
    assert codebook[0].startswith("column_name,display_name,dtype")
    assert [line.split(",")[0] for line in codebook[1:]] == ["patient", "wait_minutes", "ward"]
    assert "p_value" in (folder / "analysis_log.html").read_text()


def test_the_import_record_carries_what_was_noticed_and_the_changes(client, upload, store,
                                                                    tmp_path):
    rows = ROWS.assign(site=["one"] * 4)
    path = tmp_path / "ward.csv"
    rows.to_csv(path, index=False)
    ds = upload(path, "Ward <7>")
    datasets.set_validation(store, ds["id"], [
        {"check": "constant_column", "column": "site", "severity": "info",
         "message": "site holds the same value in every row."}])
    history.apply(store, ds["id"], "drop_columns", {"column_names": ["site"]})
    data = client.post("/materials/prepare", json={
        "dataset_name": "Ward <7>", "include": {"import_record": True}}).json()["data"]
    page = (Path(data["folder_path"]) / "import_record.html").read_text()
    assert "site holds the same value in every row." in page
    assert "with 4 rows and 4 columns" in page and "Removed 1 column: &#x27;site&#x27;" in page
    assert str(path) in page
    for word in SECRET_WORDS:
        assert not holds(page, word)


def test_chat_turns_are_written_escaped(client, upload):
    upload(ROWS, "Ward <7>")
    data = client.post("/materials/prepare", json={
        "dataset_name": "Ward <7>", "include": {"conversation": True},
        "turns": [{"role": "user", "content": "Why <script>?"},
                  {"role": "assistant", "content": "Because."}]}).json()["data"]
    page = (Path(data["folder_path"]) / "conversation.html").read_text()
    assert "Why &lt;script&gt;?" in page and "<script>" not in page


# Looks at the whole data folder's exports.
@pytest.mark.shared_app(False)
def test_bad_choices_are_refused_before_anything_is_written(client, upload, store):
    upload(ROWS, "Ward <7>")
    for body in ({"include": {"raw_rows": True}}, {"include": {"codebook": "yes"}},
                 {"include": {"conversation": True}, "turns": [{"role": "user"}]}):
        reply = client.post("/materials/prepare", json={"dataset_name": "Ward <7>", **body})
        assert reply.status_code == 422, body
    assert not (store.data_dir / "exports").exists()
