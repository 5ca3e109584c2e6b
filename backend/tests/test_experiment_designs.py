"""Planned designs: textbook defining relations and resolutions of fractional
factorials, orthogonal Plackett-Burman columns, one Latin hypercube point per stratum,
replicates and blocks, pure error against a hand computation, and promotion."""

from __future__ import annotations

import itertools

import numpy as np
import pandas as pd
import pytest

from orven_backend.analysis import experiment_design as calc

ROWS = pd.DataFrame({c: np.linspace(0, 1, 12) for c in "ABCDEFGHIJK"}
                    | {"shift": ["day", "night", "late"] * 4, "y": np.arange(12.0)})


def data(reply):
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def two_level(names):
    return [{"column": c, "kind": "numeric", "low": -1, "high": 1} for c in names]


def words(relation):
    return sorted("".join(sorted(w)) for w in relation)


def same_up_to_labels(found, textbook, names):
    """Whether some relabelling of the factors turns one relation into the other: a
    design is the textbook's when it differs only in which factor is called what."""
    target = words(textbook)
    for perm in itertools.permutations(names):
        rename = dict(zip(names, perm, strict=True))
        if words([[rename[c] for c in w] for w in found]) == target:
            return True
    return False


# Defining relations of the minimum-aberration 2^(k-p) designs as Montgomery, Design and
# Analysis of Experiments, lists them (table of selected fractional factorials).
@pytest.mark.parametrize("names, derived, resolution, relation", [
    ("ABCD", "D", 4, ["ABCD"]),
    ("ABCDE", "E", 5, ["ABCDE"]),
    ("ABCDE", "DE", 3, ["ABD", "ACE", "BCDE"]),
    ("ABCDEF", "EF", 4, ["ABCE", "ADEF", "BCDF"]),
    ("ABCDEFG", "DEFG", 3, ["ABD", "ABCG", "ABEF", "ACE", "ACDF", "ADEG", "AFG", "BCF",
                            "BCDE", "BDFG", "BEG", "CDG", "CEFG", "DEF", "ABCDEFG"]),
])
def test_fractional_factorials_match_textbook_relations(names, derived, resolution, relation):
    built = calc.build("fractional_factorial", two_level(names), seed=1, derived=list(derived))
    assert built["resolution"] == resolution
    assert same_up_to_labels(built["defining_relation"], relation, names)
    runs = np.array([[r["params"][c] for c in names] for r in built["runs"]])
    assert len(runs) == 2 ** (len(names) - len(derived))
    # Every word of the relation multiplies to +1 on every run: that is what I = word means.
    for w in built["defining_relation"]:
        idx = [names.index(c) for c in w]
        assert np.all(np.prod(runs[:, idx], axis=1) == 1)
    # Main effects are balanced and mutually orthogonal.
    assert np.array_equal(runs.T @ runs, len(runs) * np.eye(len(names)))


def test_plackett_burman_is_orthogonal():
    built = calc.build("plackett_burman", two_level("ABCDEFGHIJK"), seed=2)
    x = np.array([[r["params"][c] for c in "ABCDEFGHIJK"] for r in built["runs"]])
    assert built["hadamard_order"] == 12 and x.shape == (12, 11)
    assert np.array_equal(x.T @ x, 12 * np.eye(11))
    assert calc.build("plackett_burman", two_level("ABCDE"), seed=2)["hadamard_order"] == 8


def test_latin_hypercube_puts_one_point_in_each_stratum():
    factors = [{"column": "t", "kind": "numeric", "low": 100, "high": 200},
               {"column": "p", "kind": "numeric", "low": 0, "high": 1}]
    built = calc.build("lhs", factors, seed=5, n_samples=20)
    for f in factors:
        values = np.array([r["params"][f["column"]] for r in built["runs"]])
        strata = np.floor((values - f["low"]) / (f["high"] - f["low"]) * 20).astype(int)
        assert sorted(strata) == list(range(20))


def test_full_factorial_replicates_blocks_and_seeded_order():
    factors = [{"column": "A", "kind": "numeric", "low": 0, "high": 10, "n_levels": 3},
               {"column": "shift", "kind": "categorical", "levels": ["day", "night"]},
               {"column": "site", "kind": "categorical", "hold_constant": True, "value": "north"}]
    built = calc.build("full_factorial", factors, seed=11, n_replicates=2, n_blocks=2)
    runs = built["runs"]
    combos = {(r["params"]["A"], r["params"]["shift"]) for r in runs}
    assert combos == set(itertools.product([0, 5, 10], ["day", "night"]))
    assert len(runs) == 12 and all(r["params"]["site"] == "north" for r in runs)
    assert [r["run_order"] for r in runs] == list(range(1, 13))
    # Each block holds one whole replicate.
    for block in (1, 2):
        members = [r for r in runs if r["block"] == block]
        assert len({(r["params"]["A"], r["params"]["shift"]) for r in members}) == 6
    again = calc.build("full_factorial", factors, seed=11, n_replicates=2, n_blocks=2)
    other = calc.build("full_factorial", factors, seed=12, n_replicates=2, n_blocks=2)
    assert again["runs"] == runs and other["runs"] != runs
    # More blocks than replicates: runs are spread evenly over the blocks.
    spread = calc.build("full_factorial", factors, seed=3, n_blocks=3)["runs"]
    assert sorted(sum(r["block"] == b for r in spread) for b in (1, 2, 3)) == [2, 2, 2]


def test_numeric_factors_the_data_lists_run_only_at_those_values():
    # The data holds 150, 160, 170 and 200 only: no run may sit between them.
    temp = {"column": "temp", "kind": "numeric", "low": 150, "high": 200,
            "domain": {"kind": "levels", "levels": [150, 160, 170, 200], "step": 1}}
    cases = [
        ("full_factorial", {"n_levels": 3}, {150, 170, 200}),
        ("full_factorial", {"n_levels": 6}, {150, 160, 170, 200}),
        ("full_factorial", {"n_levels": 2, "high": 170}, {150, 170}),
        ("plackett_burman", {}, {150, 200}),
    ]
    for design_type, over, expected in cases:
        built = calc.build(design_type, [{**temp, **over}, *two_level("B")], seed=4)
        assert {r["params"]["temp"] for r in built["runs"]} == expected, (design_type, over)
    lhs = calc.build("lhs", [temp], seed=4, n_samples=8)
    assert {r["params"]["temp"] for r in lhs["runs"]} == {150, 160, 170, 200}
    with pytest.raises(calc.Invalid, match="fewer than two values"):
        calc.build("full_factorial", [{**temp, "low": 165, "high": 180}], seed=4)


def test_pure_error_matches_hand_computation():
    runs = [{"params": {"a": 1}, "outcome": 10.0}, {"params": {"a": 1}, "outcome": 12.0},
            {"params": {"a": 1}, "outcome": 14.0}, {"params": {"a": 2}, "outcome": 5.0},
            {"params": {"a": 2}, "outcome": 6.0}, {"params": {"a": 3}, "outcome": 9.0},
            {"params": {"a": 3}, "outcome": None}]
    # Group a=1: mean 12, SS 8, df 2. Group a=2: mean 5.5, SS 0.5, df 1. a=3 has one outcome.
    assert calc.pure_error(runs, ["a"]) == {"groups_with_replicates": 2, "pooled_df": 3,
                                            "pooled_mean_square": pytest.approx(8.5 / 3)}
    assert calc.pure_error(runs[3:5][:1], ["a"])["pooled_mean_square"] is None


@pytest.mark.parametrize("over, word", [
    ({"design_type": "fractional_factorial", "generated_columns": []}, "derive"),
    ({"design_type": "fractional_factorial", "generated_columns": ["A", "B"]}, "base"),
    ({"design_type": "lhs", "n_samples": 1}, "2 to 500"),
    ({"design_type": "box"}, "design_type"),
    ({"n_replicates": 11}, "repeat"),
])
def test_bad_designs_are_refused(client, upload, over, word):
    ds = upload(ROWS, name="runs")
    body = {"dataset_name": ds["display_name"], "name": "Screen",
            "design_type": "full_factorial", "factors": two_level("ABC"), **over}
    reply = client.post("/experiment-designs", json=body)
    assert reply.status_code == 422 and word in reply.json()["error"].lower()
    assert data(client.get("/experiment-designs",
                           params={"dataset_name": "runs"}))["designs"] == []


def test_design_outcomes_pure_error_promote_and_export(client, upload):
    ds = upload(ROWS, name="runs")
    made = data(client.post("/experiment-designs", json={
        "dataset_name": ds["display_name"], "name": "Screen <1>", "design_type": "full_factorial",
        "factors": [*two_level("AB"), {"column": "shift", "kind": "categorical",
                                       "hold_constant": True, "value": "day"}],
        "n_replicates": 2, "seed": 42, "outcome_column": "y", "direction": "maximize"}))
    assert made["seed"] == 42 and len(made["runs"]) == 8
    assert made["identifier_factor_columns"] == []
    assert made["pure_error"]["groups_with_replicates"] == 0
    outcomes = {}
    for i, run in enumerate(made["runs"]):
        value = float(i)
        data(client.patch(f"/experiment-designs/{made['id']}/runs/{run['id']}",
                          json={"outcome": value}))
        outcomes.setdefault((run["params"]["A"], run["params"]["B"]), []).append(value)
    got = data(client.get(f"/experiment-designs/{made['id']}"))
    ss = sum((a - b) ** 2 / 2 for a, b in outcomes.values())
    assert got["pure_error"] == {"groups_with_replicates": 4, "pooled_df": 4,
                                 "pooled_mean_square": pytest.approx(ss / 4)}
    listed = data(client.get("/experiment-designs", params={"dataset_name": "runs"}))["designs"]
    assert (listed[0]["n_recorded"], listed[0]["n_runs"]) == (8, 8)
    promoted = data(client.post(f"/experiment-designs/{made['id']}/promote", json={}))
    assert promoted["seeded_trials"] == 8
    exp = data(client.get(f"/experiments/{promoted['experiment_id']}"))
    assert exp["n_trials"] == 8 and exp["constants"][0]["value"] == "day"
    assert {t["source"] for t in exp["trials"] if t["trial_id"]} == {"design"}
    page = client.post(f"/experiment-designs/{made['id']}/export", json={"format": "html"})
    assert "Screen &lt;1&gt;" in page.text and "Screen_1__run_sheet.html" in \
        page.headers["content-disposition"]
    data(client.delete(f"/experiment-designs/{made['id']}"))
    assert client.get(f"/experiment-designs/{made['id']}").status_code == 404


def test_promote_needs_an_outcome_and_flags_identifier_factors(client, upload):
    frame = pd.DataFrame({"run_id": range(30), "dose": [1.0, 2.0, 3.0] * 10, "y": range(30)})
    ds = upload(frame, name="runs")
    made = data(client.post("/experiment-designs", json={
        "dataset_name": ds["display_name"], "name": "Doses", "design_type": "lhs",
        "factors": [{"column": "run_id", "kind": "numeric", "low": 0, "high": 29},
                    {"column": "dose", "kind": "numeric", "low": 1, "high": 3}],
        "n_samples": 5}))
    assert made["identifier_factor_columns"] == ["run_id"] and isinstance(made["seed"], int)
    refused = client.post(f"/experiment-designs/{made['id']}/promote", json={})
    assert refused.status_code == 422
    ok = data(client.post(f"/experiment-designs/{made['id']}/promote",
                          json={"outcome": {"column": "y", "direction": "minimize"}}))
    assert ok["seeded_trials"] == 0
