"""An import's checks read the new table in one scan between them: what they find
together is what each finds on its own."""

from __future__ import annotations

from pathlib import Path

import pandas as pd
import pytest
from kit import readers
from kit.jobs import finished

from orven_backend.analysis import import_checks
from orven_backend.core import scans
from orven_backend.ingest import formats
from orven_backend.ops import text_fixes
from orven_backend.store import datasets, tables
from orven_backend.store.cleaning import column_tools
from orven_backend.store.health import shape_checks


@pytest.fixture(autouse=True)
def _readers(monkeypatch):
    readers.ensure(".csv", readers.CsvReader())
    monkeypatch.setattr(formats, "_READERS", dict(formats._READERS))


# One file that gives every check something to find: a record id repeated over visits
# with a form column (stacked forms), a visit label (one row per measurement), the test
# account's row, suppressed counts, ticked answers, a column of numbers and of yes/no
# words with one other entry each, a constant and an empty column.
N = 12
FRAME = pd.DataFrame({
    "record_id": [i // 3 + 1 for i in range(N)],
    "repeat_instrument": [None, "visits", "visits"] * 4,
    "visit": ["v1", "v2", "v3"] * 4,
    "student": ["Ada", "Bea", "Cy", "Di", "Ed", "Test Student", "Gus", "Hal", "Ivy", "Jo",
                "Kim", "Lu"],
    "weight": [70.5 + i for i in range(N)],
    "cases": ["<5", "12", "7", "*", "30", "<5", "8", "9", "11", "s", "14", "6"],
    "answers": ["a;b", "b", "a;c", "c", "a;b;c", "b;c", "a", "b", "a;b", "c", "a", "b;c"],
    "dose": [str(i) for i in range(N - 1)] + ["unknown"],
    "consent": ["yes", "no"] * 5 + ["yes", "maybe"],
    "site": ["North"] * N,
    "notes": [None] * N,
})
FOUND = {"constant_column", "empty_column", "VALUE_NOT_READ_AS_NUMBER",
         "SUPPRESSION_MARKERS_DETECTED", "MULTISELECT_DELIMITED", "LONG_FORMAT_ROWS",
         "STACKED_INSTRUMENTS", "TEST_STUDENT_ROW_DETECTED"}


@pytest.mark.parametrize("sampled, most", [(False, scans.MOST_ITEMS), (True, scans.MOST_ITEMS),
                                           (False, 3)],
                         ids=["whole", "sampled first", "a few figures a statement"])
def test_the_checks_together_find_what_each_finds_alone(client, store, ready_project,
                                                        tmp_path: Path, monkeypatch, sampled,
                                                        most):
    if sampled:
        # A table this small is otherwise counted whole: the checks that look at a
        # sample first do so here.
        monkeypatch.setattr(import_checks, "SAMPLE_ROWS", 5)
        monkeypatch.setattr(column_tools, "SAMPLE_ROWS", 5)
    # A table this narrow otherwise needs one statement a round, and is all within
    # the first rows that settle most columns holding several values.
    monkeypatch.setattr(scans, "MOST_ITEMS", most)
    if most < scans.MOST_ITEMS:
        monkeypatch.setattr(import_checks, "FIRST_ROWS", 2)
    path = tmp_path / "visits.csv"
    FRAME.to_csv(path, index=False)
    with open(path, "rb") as fh:
        reply = client.post("/janitor/upload", files={"file": (path.name, fh)})
    job = finished(client, reply, what="the import")
    assert job["status"] == "complete", job
    got = job["result"]["validation"]["alerts"]
    assert FOUND <= {a["check"] for a in got}
    assert {(a["column"], a["kept_kind"]) for a in got if a["check"] == "VALUE_NOT_READ_AS_NUMBER"} \
        == {("dose", "numbers"), ("consent", "yes_no")}

    dataset = datasets.get(store, job["result"]["dataset_id"])
    rel = tables.relation(store, dataset, ordered=False)
    first = import_checks.alerts(import_checks.column_counts(rel, duplicates=False))
    reshaping = column_tools.import_alerts(store, dataset, text_fixes.MARKER)
    suppressed = {a["column"] for a in reshaping if a["check"] == "SUPPRESSION_MARKERS_DETECTED"}
    last = [a for a in import_checks.kept_as_text(rel) if a["column"] not in suppressed]
    last += reshaping + shape_checks.import_alerts(store, dataset)
    assert got[:len(first)] == first
    assert got[-len(last):] == last
