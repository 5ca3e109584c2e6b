"""What changed between two runs of a question set, from the values each run stored.

A stored answer is {question, answer, verified, available, reason, computed, values, n}:
`computed` names what was computed (the measure and its columns), `values` the numbers
it gave, each {label, value, n}. Two answers are compared only when both were computed
and computed the same thing; otherwise the row says why not.
"""

from __future__ import annotations

import math
from typing import Any


def _key(question: str) -> str:
    return " ".join(str(question).split()).casefold()


def _numbers(answer: dict[str, Any]) -> dict[str, float]:
    found: dict[str, float] = {}
    for i, v in enumerate(answer.get("values") or []):
        value = v.get("value") if isinstance(v, dict) else None
        if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value):
            label = v.get("label")
            found[str(label) if label is not None else str(i)] = float(value)
    return found


def _same(a: float, b: float) -> bool:
    return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12)


def _refusal(a: dict[str, Any], b: dict[str, Any]) -> str | None:
    if not a.get("available", True):
        return f"The earlier run has no computed answer: {a.get('reason') or 'not available'}."
    if not b.get("available", True):
        return f"The new run has no computed answer: {b.get('reason') or 'not available'}."
    if (a.get("computed") or None) != (b.get("computed") or None):
        return (f"The two runs computed different things ({a.get('computed') or 'nothing'} "
                f"before, {b.get('computed') or 'nothing'} now).")
    if not _numbers(a) and not _numbers(b):
        return "Neither run computed a number for this question."
    return None


def _compare(a: dict[str, Any], b: dict[str, Any]) -> dict[str, Any]:
    row: dict[str, Any] = {"question": b.get("question") or a.get("question"),
                           "answer_a": a.get("answer"), "answer_b": b.get("answer"),
                           "n_a": a.get("n"), "n_b": b.get("n"), "n_note": None,
                           "conclusion_changed": False, "notes": [], "refusal": None,
                           "numeric": None}
    if row["n_a"] is not None and row["n_b"] is not None and row["n_a"] != row["n_b"]:
        row["n_note"] = "(the number of rows behind this answer changed)"
    refusal = _refusal(a, b)
    if refusal is not None:
        row.update(status="not_comparable", refusal=refusal)
        return row
    na, nb = _numbers(a), _numbers(b)
    if len(na) == 1 and len(nb) == 1 and list(na) == list(nb):
        before, now = next(iter(na.values())), next(iter(nb.values()))
        delta = now - before
        pct = None if before == 0 else delta / abs(before) * 100.0
        row["numeric"] = {"delta": delta, "pct": pct, "before": before, "now": now}
        changed = not _same(before, now)
    else:
        labels = list(dict.fromkeys([*na, *nb]))
        moved = sum(1 for k in labels if k not in na or k not in nb or not _same(na[k], nb[k]))
        row["numeric"] = {"moved": moved, "total": len(labels)}
        changed = moved > 0
    verdict_a, verdict_b = a.get("conclusion"), b.get("conclusion")
    if verdict_a and verdict_b and verdict_a != verdict_b:
        row["conclusion_changed"] = True
        row["notes"] = [f"Before: {verdict_a}", f"Now: {verdict_b}"]
        changed = True
    row["status"] = "changed" if changed else "unchanged"
    return row


def diff_runs(run_a: dict[str, Any], run_b: dict[str, Any]) -> dict[str, Any]:
    """`run_a` is the baseline, `run_b` the new run; each {dataset_name, answers}."""
    answers_a = {_key(x.get("question", "")): x for x in run_a.get("answers") or []}
    answers_b = {_key(x.get("question", "")): x for x in run_b.get("answers") or []}
    rows: list[dict[str, Any]] = []
    for key, b in answers_b.items():
        if key in answers_a:
            rows.append(_compare(answers_a[key], b))
        else:
            rows.append({"question": b.get("question"), "status": "added", "answer_a": None,
                         "answer_b": b.get("answer"), "n_a": None, "n_b": b.get("n")})
    for key, a in answers_a.items():
        if key not in answers_b:
            rows.append({"question": a.get("question"), "status": "removed",
                         "answer_a": a.get("answer"), "answer_b": None, "n_a": a.get("n"),
                         "n_b": None})
    counts = {s: sum(1 for r in rows if r["status"] == s)
              for s in ("changed", "unchanged", "added", "removed", "not_comparable")}
    if counts["changed"] == counts["added"] == counts["removed"] == 0:
        summary = "No answer changed between the two runs."
    else:
        total = len(rows)
        summary = (f"{counts['changed']} of {total} answer{'' if total == 1 else 's'} changed"
                   f"{', ' + str(counts['added']) + ' added' if counts['added'] else ''}"
                   f"{', ' + str(counts['removed']) + ' removed' if counts['removed'] else ''}.")
    if counts["not_comparable"]:
        summary += f" {counts['not_comparable']} could not be compared."
    return {"dataset_a": run_a.get("dataset_name"), "dataset_b": run_b.get("dataset_name"),
            "created_a": run_a.get("created_at"), "created_b": run_b.get("created_at"),
            "counts": counts, "summary": summary, "rows": rows}
