"""The results document as HTML (every text escaped) and as a Word file read back."""

from __future__ import annotations

import io

import pytest

# The export keeps nothing: the tests share one application.
pytestmark = pytest.mark.shared_app

TABLES = [{"title": "Table <b>one</b>", "columns": ["Item", "r"],
           "rows": [["<script>alert(1)</script>", ".43"], ["q2 & q3", "-.10"]],
           "note": "Note. n = 20.", "citation": "r(18) = .43, p = .058",
           "dataset_name": "survey \"A\""}]


def test_html_escapes_every_text(client, accepted):
    reply = client.post("/export/results", json={"dataset_name": "my/data", "fmt": "html",
                                                 "tables": TABLES})
    assert reply.status_code == 200
    body = reply.text
    assert "<script>" not in body and "&lt;script&gt;alert(1)&lt;/script&gt;" in body
    assert "Table &lt;b&gt;one&lt;/b&gt;" in body and "q2 &amp; q3" in body
    assert 'filename="my_data_results.html"' in reply.headers["content-disposition"]


def test_docx_holds_the_tables(client, accepted):
    from docx import Document

    reply = client.post("/export/results", json={"dataset_name": "d", "fmt": "docx",
                                                 "tables": TABLES})
    assert reply.status_code == 200
    doc = Document(io.BytesIO(reply.content))
    cells = [[c.text for c in row.cells] for row in doc.tables[0].rows]
    assert cells == [["Item", "r"], ["<script>alert(1)</script>", ".43"], ["q2 & q3", "-.10"]]
    assert any("r(18) = .43" in p.text for p in doc.paragraphs)


@pytest.mark.parametrize("tables", [[], [{"rows": "nope"}]])
def test_refusals(client, accepted, tables):
    assert client.post("/export/results", json={"fmt": "html", "tables": tables}).status_code == 422
