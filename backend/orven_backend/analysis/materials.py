"""The pages of a reviewer's folder, written from plain data: a codebook, the health
report, the import record, the analysis log, a chat's turns, and the index that
says what each file is and what it does not prove. Every text is escaped; no page
holds a row of the data."""

from __future__ import annotations

import csv
import html
import io
import json
from typing import Any, Sequence

from ..core.export_cells import neutral

# key, label, file it produces, what it is, what it does not prove.
ARTEFACTS: tuple[tuple[str, str, str, str, str], ...] = (
    ("codebook", "Codebook", "codebook.html",
     "Each column's name, label, type, role, level, unit, description, notes and value labels, "
     "as recorded in ORVEN now (also as codebook.csv).",
     "It does not show that the labels and descriptions are right: they are what was typed "
     "in or read from the file."),
    ("health_report", "Data health report", "health_report.html",
     "The data-health score and the counts behind it: empty cells, repeated rows, "
     "single-valued columns and unusual values, per column.",
     "A good score does not make the data valid: it counts gaps and repeats, not whether the "
     "values are true."),
    ("import_record", "Import record", "import_record.html",
     "Where the dataset was read from, its size and fingerprint when read, its rows and "
     "columns then, what ORVEN noticed while reading it, and every recorded change since.",
     "It does not show what happened to the file before ORVEN read it."),
    ("analysis_log", "Analysis log", "analysis_log.html",
     "Every statistical test run on this dataset in ORVEN, with its settings, time and "
     "headline figures.",
     "It lists what was run in ORVEN, not what was run elsewhere, and a test listed here is "
     "not thereby the right test."),
    ("conversation", "Chat conversation", "conversation.html",
     "The chat turns you passed along, as they were written.",
     "Answers in a chat are the model's words; they are checked only where the log says so."),
)


def _page(title: str, body: list[str]) -> str:
    e = html.escape
    return "\n".join([
        "<!DOCTYPE html>", "<html lang=\"en\"><head><meta charset=\"utf-8\">",
        f"<title>{e(title)}</title>",
        "<style>body{font-family:sans-serif;max-width:60em;margin:2em auto;line-height:1.4}"
        "table{border-collapse:collapse;width:100%}td,th{border:1px solid #bbb;padding:.3em;"
        "text-align:left;vertical-align:top}</style></head><body>",
        f"<h1>{e(title)}</h1>", *body, "</body></html>"])


def _table(headers: Sequence[str], rows: Sequence[Sequence[Any]]) -> str:
    e = html.escape
    head = "".join(f"<th>{e(h)}</th>" for h in headers)
    body = "".join("<tr>" + "".join(f"<td>{e('' if v is None else str(v))}</td>" for v in r)
                   + "</tr>" for r in rows)
    return f"<table><tr>{head}</tr>{body}</table>"


_CODEBOOK_FIELDS = ("column_name", "display_name", "dtype", "classification",
                    "measurement_level", "unit", "description", "notes", "value_labels")


def _labels_text(labels: dict[str, str] | None) -> str:
    return "; ".join(f"{k} = {v}" for k, v in (labels or {}).items())


def codebook_rows(columns: list[dict[str, Any]], labels: dict[str, dict[str, str]]
                  ) -> list[list[Any]]:
    return [[c["column_name"], c.get("display_name") or "", c.get("dtype") or "",
             c.get("classification") or "", c.get("measurement_level") or "",
             c.get("unit") or "", c.get("description") or "", c.get("notes") or "",
             _labels_text(labels.get(c["column_name"]))] for c in columns]


def codebook_csv(columns: list[dict[str, Any]], labels: dict[str, dict[str, str]]) -> str:
    out = io.StringIO()
    writer = csv.writer(out)
    writer.writerow(_CODEBOOK_FIELDS)
    writer.writerows([neutral(v) for v in row] for row in codebook_rows(columns, labels))
    return out.getvalue()


def codebook_html(name: str, columns: list[dict[str, Any]],
                  labels: dict[str, dict[str, str]]) -> str:
    return _page(f"Codebook: {name}", [
        f"<p>{len(columns)} columns.</p>",
        _table(("Column", "Label", "Type", "Role", "Level", "Unit", "Description", "Notes",
                "Value labels"), codebook_rows(columns, labels))])


def health_html(name: str, report: dict[str, Any]) -> str:
    e = html.escape
    body = [
        f"<p>Score {e(str(report['score']))} ({e(str(report['grade']))}) over "
        + (f"a seeded sample of {report['analyzed_rows']:,} of {report['row_count']:,} rows"
           if report.get("sampled") else f"all {report['row_count']:,} rows")
        + f", {report['col_count']} columns. {report['missing_pct']:.1f}% of cells are empty; "
        f"{report['duplicate_rows']:,} rows repeat an earlier row.</p>",
        "<h2>Issues</h2><ul>" + "".join(f"<li>{e(i['message'])}</li>" for i in report["issues"])
        + "</ul>",
        "<h2>Columns</h2>",
        _table(("Column", "Kind", "Empty %", "Distinct values", "Unusual values"),
               [[c["name"], c["analysed_as"], f"{c['missing_pct']:.1f}", c["unique"],
                 "-" if c.get("outliers") is None else c["outliers"]]
                for c in report["columns"]]),
    ]
    return _page(f"Data health report: {name}", body)


def import_html(name: str, record: dict[str, Any]) -> str:
    e = html.escape
    body = []
    source = record.get("file")
    if source:
        body.append(_table(("Read from", "Size (bytes)", "SHA-256 when read", "Recorded"), [[
            source.get("source_path") or source.get("display_name"), source.get("size_bytes"),
            source.get("sha256") or "not recorded", source.get("created_at")]]))
    else:
        body.append("<p>Not read from a file on disk (dropped, pasted, typed in or made in "
                    "ORVEN).</p>")
    base = record.get("base")
    if base:
        body.append(f"<p>Imported {e(str(base['applied_at']))} with {base['rows_after']:,} rows "
                    f"and {base['cols_after']} columns.</p>")
    alerts = record.get("alerts") or []
    body.append("<h2>What ORVEN noticed when it read the file</h2>")
    body.append("<ul>" + "".join(f"<li>{e(str(a.get('severity') or 'info'))}: "
                                 f"{e(str(a['message']))}</li>" for a in alerts) + "</ul>"
                if alerts else "<p>Nothing: the file was read as given.</p>")
    changes = record.get("changes") or []
    body.append("<h2>Changes since</h2>")
    body.append(_table(("When", "Change", "Undone"), [[c["applied_at"], c["sentence"] or c["label"],
                                                       "yes" if c["undone"] else ""]
                                                      for c in changes])
                if changes else "<p>No recorded changes.</p>")
    return _page(f"Import record: {name}", body)


def _headline(result: Any) -> str:
    """The top-level numbers and short words of a test's result; lists and tables are
    left out so that nothing row by row is carried."""
    if not isinstance(result, dict):
        return ""
    keep = {k: v for k, v in result.items()
            if isinstance(v, (int, float, bool)) or (isinstance(v, str) and len(v) <= 80)}
    return json.dumps(keep, ensure_ascii=False, default=str)


def analysis_html(name: str, runs: list[dict[str, Any]]) -> str:
    return _page(f"Analysis log: {name}", [
        f"<p>{len(runs)} test runs, newest first.</p>",
        _table(("When", "Test", "Settings", "Headline figures"),
               [[r["created_at"], r["test"], json.dumps(r.get("params"), ensure_ascii=False,
                                                        default=str)[:500],
                 _headline(r.get("result"))] for r in runs])])


def conversation_html(name: str, turns: list[dict[str, str]]) -> str:
    e = html.escape
    return _page(f"Chat conversation: {name}", [
        "".join(f"<h3>{e(t['role'])}</h3><p>{e(t['text'])}</p>" for t in turns)])


def index_html(name: str, artefacts: list[dict[str, Any]]) -> str:
    e = html.escape
    made = [a for a in artefacts if a["included"]]
    left = [a for a in artefacts if not a["included"]]
    body = ["<p>Prepared by ORVEN for a reviewer. The raw data is never part of this "
            "folder: every file here describes the dataset, none holds its rows.</p>"]
    body.append("<h2>In this folder</h2>")
    body.append("<ul>" + "".join(
        f"<li><a href=\"{e(a['produces'])}\">{e(a['label'])}</a>: {e(a['what'])} "
        f"<em>What it does not prove:</em> {e(a['does_not_prove'])}</li>" for a in made)
        + "</ul>" if made else "<p>Nothing was included.</p>")
    if left:
        body.append("<h2>Not included</h2><ul>" + "".join(
            f"<li>{e(a['label'])}: {e(a['reason'] or 'Not chosen.')}</li>" for a in left)
            + "</ul>")
    return _page(f"Materials for a reviewer: {name}", body)
