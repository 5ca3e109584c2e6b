"""A project's glossary: the researcher's own shorthand, read by chat for every
dataset of the project."""

from __future__ import annotations

from datetime import datetime, timezone
from typing import Any

from .. import Store, projects

TERM_MAX = 80
MEANING_MAX = 500


def terms(store: Store, project_id: str, *, known: bool = False) -> list[dict[str, str]]:
    """The project's terms. With `known` the caller has just read one of the project's
    datasets, so the project exists and its check, a statement of its own, is skipped."""
    if not known:
        projects.require(store, project_id)
    return store.rows("SELECT term, meaning FROM project_glossary WHERE project_id = ? "
                      "ORDER BY lower(term), term", [project_id])


def save(store: Store, project_id: str, term: Any, meaning: Any) -> dict[str, Any]:
    """Adds a term, or gives an existing one (matched without regard to case) its new
    meaning. A term the glossary cannot take answers `saved` false with the reason."""
    projects.require(store, project_id)
    term = term.strip() if isinstance(term, str) else ""
    meaning = meaning.strip() if isinstance(meaning, str) else ""
    if not term or not meaning:
        return {"saved": False, "reason": "Both the term and what it means are needed."}
    if len(term) > TERM_MAX:
        return {"saved": False, "reason": f"A term is at most {TERM_MAX} characters."}
    if len(meaning) > MEANING_MAX:
        return {"saved": False, "reason": f"A meaning is at most {MEANING_MAX} characters."}
    with store.transaction() as cur:
        cur.execute("DELETE FROM project_glossary WHERE project_id = ? AND lower(term) = lower(?)",
                    [project_id, term])
        cur.execute("INSERT INTO project_glossary VALUES (?, ?, ?, ?)",
                    [project_id, term, meaning, datetime.now(timezone.utc)])
    return {"saved": True, "term": term, "meaning": meaning}


def remove(store: Store, project_id: str, term: str) -> dict[str, Any]:
    projects.require(store, project_id)
    with store.transaction() as cur:
        removed = cur.execute(
            "DELETE FROM project_glossary WHERE project_id = ? AND lower(term) = lower(?) "
            "RETURNING term", [project_id, term]).fetchall()
    return {"removed": bool(removed)}
