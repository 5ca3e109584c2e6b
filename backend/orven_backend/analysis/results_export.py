"""The results document as a file: its APA tables as an HTML page or a Word document.
Every text comes from the user's data or the request, so the HTML escapes all of it."""

from __future__ import annotations

import html
import io
from typing import Any, Sequence


def _text(value: Any) -> str:
    return "" if value is None else str(value)


def as_html(title: str, tables: Sequence[dict[str, Any]]) -> bytes:
    e = html.escape
    parts = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
             f"<title>{e(title)}</title>",
             "<style>body{font-family:serif;max-width:60em;margin:2em auto}"
             "table{border-collapse:collapse;margin:.5em 0}"
             "th,td{padding:.2em .8em;text-align:left}"
             "thead th{border-top:1px solid #000;border-bottom:1px solid #000}"
             "tbody tr:last-child td{border-bottom:1px solid #000}"
             ".note{font-size:.9em}</style></head><body>", f"<h1>{e(title)}</h1>"]
    for i, t in enumerate(tables, start=1):
        parts.append(f"<section><p><strong>Table {i}</strong></p>")
        parts.append(f"<p><em>{e(_text(t.get('title')) or 'Result')}</em></p>")
        parts.append("<table><thead><tr>")
        parts += [f"<th>{e(_text(c))}</th>" for c in t.get("columns") or []]
        parts.append("</tr></thead><tbody>")
        for row in t.get("rows") or []:
            parts.append("<tr>" + "".join(f"<td>{e(_text(c))}</td>" for c in row) + "</tr>")
        parts.append("</tbody></table>")
        for key in ("note", "citation"):
            if t.get(key):
                parts.append(f'<p class="note">{e(_text(t[key]))}</p>')
        if t.get("dataset_name"):
            parts.append(f'<p class="note">Dataset: {e(_text(t["dataset_name"]))}</p>')
        parts.append("</section>")
    parts.append("</body></html>")
    return "\n".join(parts).encode("utf-8")


def as_docx(title: str, tables: Sequence[dict[str, Any]]) -> bytes:
    from docx import Document

    doc = Document()
    doc.add_heading(title, level=1)
    for i, t in enumerate(tables, start=1):
        doc.add_paragraph().add_run(f"Table {i}").bold = True
        doc.add_paragraph().add_run(_text(t.get("title")) or "Result").italic = True
        columns = [_text(c) for c in t.get("columns") or []]
        rows = [[_text(c) for c in r] for r in t.get("rows") or []]
        width = max([len(columns), *(len(r) for r in rows)] or [0])
        if width:
            table = doc.add_table(rows=0, cols=width)
            for values in ([columns] if columns else []) + rows:
                cells = table.add_row().cells
                for j, v in enumerate(values[:width]):
                    cells[j].text = v
        for key in ("note", "citation"):
            if t.get(key):
                doc.add_paragraph(_text(t[key]))
        if t.get("dataset_name"):
            doc.add_paragraph(f"Dataset: {_text(t['dataset_name'])}")
    out = io.BytesIO()
    doc.save(out)
    return out.getvalue()
