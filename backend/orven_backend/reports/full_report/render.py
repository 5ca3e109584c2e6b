"""Writing the report's sections as PDF (reportlab), Word (python-docx) or
PowerPoint (python-pptx)."""

from __future__ import annotations

from io import BytesIO
from pathlib import Path
from xml.sax.saxutils import escape

from .sections import Figure, Section, Table

FORMATS = ("pdf", "docx", "pptx")
# A slide holds this many table rows; longer tables continue on the next slide.
SLIDE_ROWS = 12
SLIDE_COLUMNS = 9


def write(sections: list[Section], title: str, fmt: str, path: Path, *,
          keep_sections: bool = False) -> None:
    """`keep_sections`: in a PDF, each section starts on a new page unless the rest of
    the current one holds it whole (a section longer than a page still flows on)."""
    if fmt == "pdf":
        _pdf(sections, title, path, keep_sections)
    else:
        {"docx": _docx, "pptx": _pptx}[fmt](sections, title, path)


# Room a figure leaves on its page for the document title, its section's heading and a
# note under it, so the first page holds a panel too.
HEADING_ROOM_PT = 130


def _pdf(sections: list[Section], title: str, path: Path, keep_sections: bool) -> None:

    from reportlab.lib import colors
    from reportlab.lib.pagesizes import A4, landscape
    from reportlab.lib.styles import getSampleStyleSheet
    from reportlab.platypus import Image, KeepTogether, Paragraph, SimpleDocTemplate, Spacer, TableStyle
    from reportlab.platypus import Table as PdfTable

    doc = SimpleDocTemplate(str(path), pagesize=landscape(A4), title=title)
    styles = getSampleStyleSheet()
    cell = styles["BodyText"].clone("cell", fontSize=7, leading=8)
    story: list = [Paragraph(escape(title), styles["Title"])]
    for section in sections:
        flowables: list = [Paragraph(escape(section.title), styles["Heading1"])]
        for block in section.blocks:
            if isinstance(block, Table):
                if block.title:
                    story.append(Paragraph(escape(block.title), styles["Heading3"]))
                data = [[Paragraph(escape(str(c)), cell) for c in block.columns]]
                data += [[Paragraph(escape(str(v)), cell) for v in row] for row in block.rows]
                table = PdfTable(data, repeatRows=1)
                table.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.25, colors.grey),
                                           ("BACKGROUND", (0, 0), (-1, 0), colors.whitesmoke)]))
                flowables.append(table)
                if block.note:
                    flowables.append(Paragraph(escape(block.note), styles["Italic"]))
            elif isinstance(block, Figure):
                # At most the frame's width, and short enough to share a page with its
                # heading, keeping its shape.
                fit = min(1.0, doc.width / block.width_pt,
                          (doc.height - HEADING_ROOM_PT) / block.height_pt)
                flowables.append(Image(BytesIO(block.png), width=block.width_pt * fit,
                                       height=block.height_pt * fit))
            else:
                flowables.append(Paragraph(escape(block), styles["BodyText"]))
            flowables.append(Spacer(1, 6))
        if keep_sections:
            story.append(KeepTogether(flowables))
        else:
            # A heading never ends a page: it goes with what it heads.
            story.append(KeepTogether(flowables[:2]))
            story.extend(flowables[2:])
    doc.build(story)


def _docx(sections: list[Section], title: str, path: Path) -> None:
    from docx import Document

    document = Document()
    document.add_heading(title, 0)
    for section in sections:
        document.add_heading(section.title, 1)
        for block in section.blocks:
            if isinstance(block, Table):
                if block.title:
                    document.add_heading(block.title, 3)
                table = document.add_table(rows=1, cols=len(block.columns))
                table.style = "Table Grid"
                for cell, text in zip(table.rows[0].cells, block.columns, strict=True):
                    cell.text = str(text)
                for row in block.rows:
                    cells = table.add_row().cells
                    for cell, text in zip(cells, row, strict=False):
                        cell.text = str(text)
                if block.note:
                    document.add_paragraph().add_run(block.note).italic = True
            elif isinstance(block, Figure):
                from docx.shared import Pt as DocPt
                document.add_picture(BytesIO(block.png), width=DocPt(min(block.width_pt, 450)))
            else:
                document.add_paragraph(block)
    document.save(str(path))


def _pptx(sections: list[Section], title: str, path: Path) -> None:
    from pptx import Presentation
    from pptx.util import Inches, Pt

    deck = Presentation()
    deck.slide_width, deck.slide_height = Inches(13.333), Inches(7.5)
    first = deck.slides.add_slide(deck.slide_layouts[0])
    first.shapes.title.text = title
    blank = deck.slide_layouts[5]
    for section in sections:
        texts = [b for b in section.blocks if isinstance(b, str)]
        tables = [b for b in section.blocks if isinstance(b, Table)]
        figures = [b for b in section.blocks if isinstance(b, Figure)]
        slide = deck.slides.add_slide(blank)
        slide.shapes.title.text = section.title
        for figure in figures:
            fit = min(12.3 * 72 / figure.width_pt, 5.5 * 72 / figure.height_pt)
            slide.shapes.add_picture(BytesIO(figure.png), Inches(0.5), Inches(1.5),
                                     width=Pt(figure.width_pt * fit), height=Pt(figure.height_pt * fit))
        if figures and not texts:
            continue
        if figures:
            slide = deck.slides.add_slide(blank)
            slide.shapes.title.text = section.title
        box = slide.shapes.add_textbox(Inches(0.5), Inches(1.5), Inches(12.3), Inches(5.5))
        frame = box.text_frame
        frame.word_wrap = True
        for i, text in enumerate(texts or [""]):
            paragraph = frame.paragraphs[0] if i == 0 else frame.add_paragraph()
            paragraph.text = text
            paragraph.font.size = Pt(16)
        for block in tables:
            columns = block.columns[:SLIDE_COLUMNS]
            for start in range(0, max(len(block.rows), 1), SLIDE_ROWS):
                part = block.rows[start:start + SLIDE_ROWS]
                slide = deck.slides.add_slide(blank)
                slide.shapes.title.text = block.title or section.title
                shape = slide.shapes.add_table(len(part) + 1, len(columns), Inches(0.4),
                                               Inches(1.4), Inches(12.5), Inches(5.5))
                grid = shape.table
                for j, text in enumerate(columns):
                    grid.cell(0, j).text = str(text)
                for i, row in enumerate(part, start=1):
                    for j in range(len(columns)):
                        grid.cell(i, j).text = str(row[j]) if j < len(row) else ""
                for r in range(len(part) + 1):
                    for j in range(len(columns)):
                        for p in grid.cell(r, j).text_frame.paragraphs:
                            p.font.size = Pt(10)
    deck.save(str(path))
