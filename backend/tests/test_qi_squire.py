"""The QI-or-research screen's fixed rules and refusals, and the SQUIRE 2.0 scaffold:
its sections, the filled ones citing their source, and every request text escaped."""

from __future__ import annotations

import re

import pytest

# The screen and the scaffold keep nothing: the tests share one application.
pytestmark = pytest.mark.shared_app

KEYS = ["purpose_improve_now", "rationale_established", "methods_flexible",
        "methods_fixed_or_controlled", "risk_minimal", "participants_ordinary",
        "funding_research_interest", "intent_generalize"]
# The answers a plainly local improvement project gives.
QI_LIKE = dict(zip(KEYS, [True, True, True, False, True, True, False, False], strict=True))


@pytest.mark.parametrize("changes,suggests,research_keys", [
    ({}, "quality_improvement", []),
    ({"intent_generalize": True}, "research", ["intent_generalize"]),
    ({"methods_fixed_or_controlled": True, "risk_minimal": False}, "unclear",
     ["methods_fixed_or_controlled", "risk_minimal"]),
    # Every other answer leaning QI does not outweigh the intent to generalise.
    ({"intent_generalize": True, "funding_research_interest": True}, "research",
     ["funding_research_interest", "intent_generalize"]),
])
def test_screen_rules(client, accepted, changes, suggests, research_keys):
    reply = client.post("/qi/screen", json={**QI_LIKE, **changes})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    assert got["suggests"] == suggests
    assert [f["key"] for f in got["factors"] if f["leans"] == "research"] == research_keys
    assert [f["key"] for f in got["factors"] if f["decisive"]] == (
        ["intent_generalize"] if changes.get("intent_generalize") else [])
    assert "not a determination" in got["disclaimer"] and "45 CFR 46.102" in got["source"]


@pytest.mark.parametrize("body", [
    {k: v for k, v in QI_LIKE.items() if k != "risk_minimal"},
    {**QI_LIKE, "risk_minimal": None},
    {**QI_LIKE, "risk_minimal": "yes"},
])
def test_screen_needs_every_answer_as_yes_or_no(client, accepted, body):
    assert client.post("/qi/screen", json=body).status_code == 422


def _sections(html: str) -> list[str]:
    return re.findall(r'<section id="item-(\d+)">', html)


# Item texts as published in SQUIRE 2.0 (Ogrinc et al., BMJ Qual Saf 2016;25:986-992, Table 1)
# and in the EQUATOR Network's SQUIRE 2.0 item pages ("What to write" of items 13c-f, 14, 15,
# 17; of item 16, Limitations, and item 18, Funding, in the British spelling of the BMJ text),
# typed here from those pages, not from the scaffold's own table.
PUBLISHED_PROMPTS = [
    ("13", "Contextual elements that interacted with the intervention(s)"),
    ("13", "Observed associations between outcomes, interventions, and relevant contextual "
           "elements"),
    ("13", "Unintended consequences such as unexpected benefits, problems, failures, or costs "
           "associated with the intervention(s)"),
    ("13", "Details about missing data"),
    ("14", "Key findings, including relevance to the rationale and specific aims"),
    ("14", "Particular strengths of the project"),
    ("15", "Nature of the association between the intervention(s) and the outcomes"),
    ("15", "Reasons for any differences between observed and anticipated outcomes, including "
           "the influence of context"),
    ("15", "Costs and strategic trade-offs, including opportunity costs"),
    ("17", "Potential for spread to other contexts"),
    ("17", "Implications for practice and for further study in the field"),
    ("17", "Suggested next steps"),
    ("16", "Limits to the generalisability of the work"),
    ("16", "Factors that might have limited internal validity such as confounding, bias, or "
           "imprecision in the design, methods, measurement, or analysis"),
    ("16", "Efforts made to minimise and adjust for limitations"),
    ("18", "Sources of funding that supported this work. Role, if any, of the funding "
           "organisation in the design, implementation, interpretation and reporting."),
]


def test_scaffold_without_attachments_has_every_section_unfilled(client, accepted):
    got = client.post("/export/squire", json={"dataset_name": "clinic", "qi_screen_result": None,
                                              "run_chart_result": None}).json()["data"]
    assert _sections(got["html"]) == [str(i) for i in range(1, 19)]
    assert got["filled"] == [] and 'class="filled"' not in got["html"]
    assert "Nature and significance of the local problem." in got["html"]
    for item, text in PUBLISHED_PROMPTS:
        section = got["html"].split(f'id="item-{item}"')[1].split("</section>")[0]
        assert text in section, (item, text)


def test_attached_results_fill_their_sections_and_texts_are_escaped(client, accepted):
    screen = client.post("/qi/screen", json=QI_LIKE).json()["data"]
    chart = {"measure_col": "<img src=x onerror=alert(1)>", "median": 4.5,
             "points": [{"order": i, "value": v} for i, v in enumerate([3, 4, 5, 6, 4, 5])],
             "signals": [{"sentence": "Shift: <b>6</b> points"}]}
    got = client.post("/export/squire", json={
        "dataset_name": "<script>alert('x')</script>", "qi_screen_result": screen,
        "run_chart_result": chart}).json()["data"]
    html = got["html"]
    assert got["filled"] == ["12", "13"]
    assert "<script>alert" not in html and "<img src=x" not in html and "<b>6</b>" not in html
    assert "&lt;script&gt;" in html and "&lt;img src=x onerror=alert(1)&gt;" in html
    ethics = html.split('id="item-12"')[1].split("</section>")[0]
    assert "QI-versus-research screen" in ethics and screen["headline"].split(":")[0] in ethics
    results = html.split('id="item-13"')[1].split("</section>")[0]
    assert "6 points, median 4.5" in results and "Source: ORVEN run chart" in results


@pytest.mark.parametrize("body,code", [
    ({"qi_screen_result": {"factors": [{"key": "risk_minimal", "answer": True}]}}, "bad_qi_screen"),
    ({"run_chart_result": {"points": [], "median": None}}, "bad_run_chart"),
])
def test_unusable_attachments_are_refused(client, accepted, body, code):
    reply = client.post("/export/squire", json={"dataset_name": "clinic", **body})
    assert reply.status_code == 422 and reply.json()["error_code"] == code
