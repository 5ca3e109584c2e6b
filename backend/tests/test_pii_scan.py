"""The scan for personal identifiers: which value shapes count (card numbers by the
Luhn check, social security numbers by their issuing rules), how names and shares set
the confidence, and that a scan keeps flags and counts but never a value."""

from __future__ import annotations

import json
from datetime import date

import pandas as pd
import pytest

from orven_backend.analysis import pii
from orven_backend.store import datasets, history
from orven_backend.store.datasets import pii as pii_store

# Each test scans the datasets of a project of its own in the module's one application;
# a test that counts every dataset's kept scans has an application of its own.
pytestmark = pytest.mark.shared_app(own_project=True)

TODAY = date(2026, 6, 1)


@pytest.mark.parametrize("number, valid", [
    # The worked example of the Luhn algorithm (ISO/IEC 7812-1, annex B): 7992739871
    # with check digit 3.
    ("79927398713", True), ("79927398710", False),
    ("4111111111111111", True), ("4111111111111112", False),
    ("5500005555555559", True), ("378282246310005", True), ("378282246310006", False),
])
def test_luhn_check(number, valid):
    assert pii.luhn_valid(number) is valid


SHAPES = [
    # (column, type, values, expected kinds, expected confidence)
    ("contact", "VARCHAR", ["ann@example.org", "bo.li@mail.example.com", "c+x@ex.co.uk"],
     ["email"], "high"),
    ("payment", "VARCHAR", ["4111 1111 1111 1111", "5500-0055-5555-5559", "378282246310005"],
     ["card_number"], "high"),
    # Same shapes, wrong check digits: not card numbers.
    ("payment", "VARCHAR", ["4111 1111 1111 1112", "5500-0055-5555-5558", "378282246310006"],
     [], None),
    ("code", "VARCHAR", ["123-45-6789", "078-05-1121", "219 09 9999"], ["ssn"], "high"),
    # Area 000, 666 and 900-999, group 00 and serial 0000 are never issued.
    ("code", "VARCHAR", ["000-12-3456", "666-12-3456", "912-34-5678", "123-00-4567",
                         "123-45-0000"], [], None),
    ("code", "VARCHAR", ["JG 10 37 29 B", "AB123456A", "193 456 787", "130-692-544"],
     ["national_id"], "high"),
    # Prefixes and a suffix never issued, and a social insurance number failing the
    # Luhn check.
    ("code", "VARCHAR", ["GB123456A", "QQ 12 34 56 C", "DA123456A", "193 456 788",
                         "BO123456A", "AB123456E"], [], None),
    ("reach", "VARCHAR", ["(212) 555-0143", "212-555-0199", "+44 20 7946 0958", "415.555.2671"],
     ["phone"], "high"),
    ("host", "VARCHAR", ["192.168.1.10", "10.0.0.1", "2001:db8::1", "not an address"],
     ["ip_address"], "medium"),
    ("page", "VARCHAR", ["https://example.org/a", "www.example.com", "ftp x"], ["url"], "medium"),
    # Five-digit codes alone are common: low unless the name says postal code.
    ("code", "VARCHAR", ["02139", "10001", "94105", "60614"], ["postal_code"], "low"),
    ("zip", "VARCHAR", ["02139", "10001", "94105", "60614"], ["postal_code"], "high"),
    ("respondent", "VARCHAR", ["Ann Lee", "Bo Chen", "Cara Diaz", "Dev Patel"],
     ["person_name"], "low"),
    # Repeated capitalised answers are categories, not names.
    ("answer", "VARCHAR", ["Very Satisfied"] * 3 + ["Not Satisfied"] * 3, [], None),
    ("first_name", "VARCHAR", ["Ann", "Bo", "Cara"], ["person_name"], "medium"),
    ("date_of_birth", "DATE", ["1984-03-02", "1950-11-30", "2001-07-15"], ["date_of_birth"], "high"),
    # A birth date by name whose values are not dates stays a name-only flag.
    ("dob", "VARCHAR", ["unknown", "n/a", "refused"], ["date_of_birth"], "medium"),
    ("ip_address", "VARCHAR", [], ["ip_address"], "medium"),
    # One in three values matching is low; under one in five says nothing, except
    # that a single e-mail address is telling.
    ("notes", "VARCHAR", ["(212) 555-0143", "fine", "ok"], ["phone"], "low"),
    ("notes", "VARCHAR", ["(212) 555-0143"] + ["fine"] * 9, [], None),
    ("notes", "VARCHAR", ["a@b.org"] + ["fine"] * 9, ["email"], "low"),
    # Numbers are read for card numbers only; nine-digit ids are not social security numbers.
    ("amount", "BIGINT", ["123456789", "987654321", "219099999"], [], None),
    ("wait_minutes", "DOUBLE", ["12.5", "30.0"], [], None),
]


@pytest.mark.parametrize("column, dtype, values, kinds, confidence", SHAPES)
def test_value_shapes_and_names(column, dtype, values, kinds, confidence):
    found = pii.examine(column, dtype, values, TODAY)
    if confidence is None:
        assert found.flag is None
    else:
        assert found.flag is not None
        assert (found.flag["pii_types"], found.flag["confidence"]) == (kinds, confidence)
        for value in values:
            assert all(value not in reason for reason in found.flag["reasons"])


@pytest.mark.parametrize("column, kinds", [
    ("ip_address", ["ip_address"]), ("emailAddress", ["email"]), ("e_mail", ["email"]),
    ("Date of Birth", ["date_of_birth"]), ("license_plate", ["vehicle_identifier"]),
    ("patient_name", ["person_name"]), ("name", ["person_name"]),
    ("school_name", []), ("age", []), ("home_address", ["street_address"]),
    ("IP", ["ip_address"]), ("ip_visits", []), ("home_latitude", ["location"]),
    ("lng", ["location"]), ("born_abroad", []), ("plate_count", []),
])
def test_name_words(column, kinds):
    assert [k for k, _ in pii.name_kinds(column)] == kinds


def test_reasons_name_the_shape_and_share():
    found = pii.examine("email", "VARCHAR", ["a@b.org", "c@d.org", "x", "y"], TODAY)
    assert found.flag["confidence"] == "high"
    assert found.flag["reasons"] == [
        "50% of 4 sampled values have the shape of an e-mail address.",
        "The column name contains \u201cemail\u201d, a word used for an e-mail address.",
    ]


IDENTIFIED = pd.DataFrame({
    "patient_email": ["ann.lee@example.org", "bo.chen@example.net", "cara@example.com",
                      "dev.patel@example.org"],
    "card": ["4111 1111 1111 1111", "5500 0055 5555 5559", "3782 822463 10005",
             "4012 8888 8888 1881"],
    "clinic": ["north", "south", "north", "east"],
    "wait_minutes": [12.5, 30.0, 8.0, 22.5],
})


def test_scan_keeps_flags_and_counts_never_values(client, upload, store):
    ds = upload(IDENTIFIED, "visits")
    status = client.get("/pii/visits/status").json()["data"]
    assert status["scanned"] is False

    reply = client.post("/pii/visits/scan")
    assert reply.status_code == 200
    data = reply.json()["data"]
    assert (data["columns_scanned"], data["columns_flagged"]) == (4, 2)
    assert {f["column_name"]: f["pii_types"] for f in data["flagged"]} == {
        "patient_email": ["email"], "card": ["card_number"]}

    status = client.get("/pii/visits/status").json()["data"]
    assert status["scanned"] and (status["columns_scanned"], status["columns_flagged"]) == (4, 2)
    listed = client.get("/pii/visits").json()
    assert listed["from_last_scan"] is True and listed["data"] == data["flagged"]

    kept = store.rows("SELECT * FROM pii_scans WHERE dataset_id = ?", [ds["id"]])
    stored_text = json.dumps(kept, default=str) + json.dumps(data)
    for column in ("patient_email", "card", "clinic"):
        for value in IDENTIFIED[column]:
            assert value not in stored_text
    assert "example" not in stored_text and "4111" not in stored_text


def test_flags_follow_the_data_after_a_change(client, upload, store):
    ds = upload(IDENTIFIED, "visits")
    client.post("/pii/visits/scan")
    history.apply(store, ds["id"], "drop_columns", {"column_names": ["patient_email"]})
    listed = client.get("/pii/visits").json()
    assert listed["from_last_scan"] is False
    assert [f["column_name"] for f in listed["data"]] == ["card"]
    # The status still describes the kept scan, which is no longer current.
    status = client.get("/pii/visits/status").json()["data"]
    assert (status["columns_scanned"], status["current"]) == (4, False)


@pytest.mark.shared_app(False)
def test_reading_flags_without_a_scan_scans_and_keeps_nothing(client, upload, store):
    upload(IDENTIFIED, "visits")
    listed = client.get("/pii/visits").json()
    assert listed["from_last_scan"] is False and len(listed["data"]) == 2
    assert store.scalar("SELECT count(*) FROM pii_scans") == 0


@pytest.mark.shared_app(False)
def test_scan_waits_for_the_terms_and_keeps_nothing(client, project, store):
    datasets.import_frame(store, project["id"], "visits", IDENTIFIED)
    client.headers["X-ORVEN-Project"] = project["id"]
    reply = client.post("/pii/visits/scan")
    assert reply.status_code == 402 and reply.json()["error_code"] == "terms_required"
    assert store.scalar("SELECT count(*) FROM pii_scans") == 0
    # Reading stays open.
    assert client.get("/pii/visits/status").status_code == 200


def test_a_name_with_a_slash_and_an_unknown_name(client, upload):
    upload(IDENTIFIED, "Q1 / Q2 results")
    assert client.post("/pii/Q1 %2F Q2 results/scan").status_code == 200
    assert client.get("/pii/Q1 %2F Q2 results/status").json()["data"]["scanned"] is True
    missing = client.get("/pii/no such data/status")
    assert missing.status_code == 404


@pytest.mark.shared_app(False)
def test_deleting_a_dataset_removes_its_scan(client, upload, store):
    ds = upload(IDENTIFIED, "visits")
    client.post("/pii/visits/scan")
    datasets.delete(store, ds["id"])
    assert store.scalar("SELECT count(*) FROM pii_scans") == 0


def test_sample_is_bounded_repeatable_and_reaches_sparse_columns(upload, store):
    n = 3_000
    emails = [f"person{i}@example.org" if i % 60 == 0 else None for i in range(n)]
    ds = upload(pd.DataFrame({"contact": emails, "score": range(n)}), "big")
    first = pii_store.column_samples(store, ds)
    assert first == pii_store.column_samples(store, ds)
    sampled = dict((name, values) for name, _t, values in first)
    assert len(sampled["score"]) == pii_store.SAMPLE_SIZE
    assert len(set(sampled["score"])) == pii_store.SAMPLE_SIZE
    # 50 e-mail addresses in 3,000 rows: the row sample holds about 17, so the column
    # is read again on its own and yields all 50.
    assert sorted(sampled["contact"]) == sorted(e for e in emails if e)
    flag = pii.examine("contact", "VARCHAR", sampled["contact"], TODAY).flag
    assert flag["confidence"] == "high" and "50 sampled values" in flag["reasons"][0]
