"""Reports of an experiment or a planned design as a web page, a PowerPoint file or a
PDF. A report is a title and sections of lines and at most one table each; every text
from the user is escaped for the format it lands in."""

from __future__ import annotations

import html
from pathlib import Path
from typing import Any, TypedDict

MAX_TABLE_ROWS_SLIDE = 14


class Section(TypedDict, total=False):
    heading: str
    lines: list[str]
    columns: list[str]
    rows: list[list[Any]]


def cell(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        return f"{value:.6g}"
    return str(value)


def to_html(title: str, sections: list[Section]) -> str:
    e = html.escape
    parts = ["<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\">",
             f"<title>{e(title)}</title>",
             "<style>body{font-family:sans-serif;margin:2em;color:#222}"
             "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:4px 8px;"
             "text-align:left}</style></head><body>", f"<h1>{e(title)}</h1>"]
    for s in sections:
        parts.append(f"<h2>{e(s.get('heading', ''))}</h2>")
        parts += [f"<p>{e(line)}</p>" for line in s.get("lines", [])]
        if s.get("columns"):
            parts.append("<table><thead><tr>"
                         + "".join(f"<th>{e(c)}</th>" for c in s["columns"]) + "</tr></thead><tbody>")
            parts += ["<tr>" + "".join(f"<td>{e(cell(v))}</td>" for v in row) + "</tr>"
                      for row in s.get("rows", [])]
            parts.append("</tbody></table>")
    parts.append("</body></html>")
    return "\n".join(parts)


def to_pptx(path: Path, title: str, sections: list[Section]) -> Path:
    from pptx import Presentation
    from pptx.util import Inches, Pt

    deck = Presentation()
    first = deck.slides.add_slide(deck.slide_layouts[0])
    first.shapes.title.text = title
    for s in sections:
        rows = s.get("rows") or []
        chunks = [rows[i:i + MAX_TABLE_ROWS_SLIDE]
                  for i in range(0, len(rows), MAX_TABLE_ROWS_SLIDE)] or [[]]
        for n, chunk in enumerate(chunks):
            slide = deck.slides.add_slide(deck.slide_layouts[5])
            slide.shapes.title.text = s.get("heading", "") + (f" ({n + 1})" if n else "")
            top = Inches(1.5)
            if s.get("lines") and n == 0:
                box = slide.shapes.add_textbox(Inches(0.5), top, Inches(9), Inches(1))
                frame = box.text_frame
                frame.word_wrap = True
                for i, line in enumerate(s["lines"]):
                    para = frame.paragraphs[0] if i == 0 else frame.add_paragraph()
                    para.text = line
                    para.font.size = Pt(14)
                top = Inches(1.5 + 0.35 * len(s["lines"]) + 0.2)
            if s.get("columns") and chunk:
                columns = s["columns"]
                shape = slide.shapes.add_table(len(chunk) + 1, len(columns), Inches(0.5), top,
                                               Inches(9), Inches(0.3) * (len(chunk) + 1))
                table = shape.table
                for j, c in enumerate(columns):
                    table.cell(0, j).text = c
                for i, row in enumerate(chunk, start=1):
                    for j, v in enumerate(row):
                        table.cell(i, j).text = cell(v)
                for r in table.rows:
                    for c in r.cells:
                        for p in c.text_frame.paragraphs:
                            p.font.size = Pt(10)
    deck.save(str(path))
    return path


def to_pdf(path: Path, title: str, sections: list[Section]) -> Path:
    from reportlab.lib import colors
    from reportlab.lib.pagesizes import A4
    from reportlab.lib.styles import getSampleStyleSheet
    from reportlab.platypus import Paragraph, SimpleDocTemplate, Spacer, Table, TableStyle

    styles = getSampleStyleSheet()
    e = html.escape  # reportlab reads its paragraphs as markup
    story: list[Any] = [Paragraph(e(title), styles["Title"])]
    for s in sections:
        story.append(Paragraph(e(s.get("heading", "")), styles["Heading2"]))
        story += [Paragraph(e(line), styles["BodyText"]) for line in s.get("lines", [])]
        if s.get("columns"):
            data = [[Paragraph(e(c), styles["BodyText"]) for c in s["columns"]]]
            data += [[Paragraph(e(cell(v)), styles["BodyText"]) for v in row]
                     for row in s.get("rows", [])]
            table = Table(data, repeatRows=1)
            table.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.5, colors.grey),
                                       ("BACKGROUND", (0, 0), (-1, 0), colors.whitesmoke)]))
            story.append(table)
        story.append(Spacer(1, 12))
    SimpleDocTemplate(str(path), pagesize=A4, title=title).build(story)
    return path
