"""What the shape of an imported table points out, read in DuckDB: one row per
measurement (an identifier repeated once per semester or visit), several forms stacked
in one file, and the test account's row of a course export. Each answer is an import
alert carrying the fields its action on the alert row needs; nothing is changed here."""

from __future__ import annotations

import re
from typing import Any

from ... import dtypes
from ...analysis import periods
from ...core.scans import Aggregates, Check, Run, answered, over_rows, together
from .. import ROW_KEY, Store, quote_ident
from ..datasets.reshape import is_numeric
from ..tables import described

KEY = quote_ident(ROW_KEY)
# A column whose values become columns names a few repeats (semesters, visits).
MAX_REPEAT_LABELS = 24
# Tables wider than this are not searched for an identifier and a label pair.
MAX_COLUMNS = 300
ID_CANDIDATES = 5
ID_NAME = re.compile(r"(^|[_\s])(id|code|no|number|key)$|^id|student|patient|subject|participant|"
                     r"person|respondent|pupil|child|case|record|name", re.I)
# Subjects hold most of the labels: rows / (subjects x labels).
MIN_COVERAGE = 0.6
LABEL_CANDIDATES = 5
LOOKED_FOR = ("ORVEN looked for a column that identifies each subject and repeats, with "
              "a second column (such as a semester, visit or question) naming each repeat "
              "once.")
# The test account a course platform adds to its gradebook export.
TEST_NAMES = ("test student", "student, test", "test, student", "student test",
              "teststudent")
MAX_TEST_ROWS = 50
# Below this share of the rows, the product of two columns' distinct counts rules
# their pair out (the screen asks for 0.9).
PAIR_BOUND = 0.45
FORM_NAME = re.compile(r"instrument|(^|[_\s])form($|[_\s])", re.I)
MAX_FORMS = 50


def _is_float(dtype: str) -> bool:
    return dtypes.is_fractional(dtype)


def _scalar(dtype: str) -> bool:
    """A plain value: lists, structs, maps and blobs are never identifiers or labels."""
    upper = dtype.upper()
    return not ("[" in upper or upper.startswith(("STRUCT", "MAP", "UNION", "BLOB")))


def _text(column: str) -> str:
    return f"trim(CAST({quote_ident(column)} AS VARCHAR))"


def long_format(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    """Whether the table holds one row per measurement (`long_format_check`)."""
    return answered(_over(store, dataset), long_format_check(store, dataset))


def _over(store: Store, dataset: dict[str, Any]) -> Run:
    return over_rows(store.cursor(), quote_ident(dataset["table_name"]))


def long_format_check(store: Store, dataset: dict[str, Any]) -> Check[dict[str, Any]]:
    """Whether the table holds one row per measurement: an identifier that repeats, and
    a column of a few labels that names each of its rows once. The columns that hold
    one value per identifier are carried onto every new row; the number columns that
    change within an identifier are spread into one column per label; the other
    columns that change are not carried over."""
    every = described(store.cursor(), dataset["table_name"])
    have = [(n, d) for n, d in every if _scalar(d)]
    # Lists and the like are never spread, so they are not carried over either.
    skipped = [n for n, d in every if not _scalar(d)]
    none = {"detected": False, "looked_for": LOOKED_FOR, "message": None,
            "carried_columns": [], "dropped_columns": []}
    if len(have) < 3 or len(have) > MAX_COLUMNS:
        return none
    t = quote_ident(dataset["table_name"])
    # Fractional numbers are neither identifiers nor labels: only the others are counted.
    countable = [n for n, d in have if not _is_float(d)]
    asked = Aggregates()
    for item in ["count(*)", *(f"approx_count_distinct({quote_ident(n)})" for n in countable)]:
        asked.add(item)
    counted = yield asked
    rows = int(counted[0])
    if rows < 4:
        return none
    distinct = {n: int(d) for n, d in zip(countable, counted[1:], strict=True)}
    ids = sorted((n for n in countable if 2 <= distinct[n] <= rows / 1.5),
                 key=lambda n: (not ID_NAME.search(n), -distinct[n], n))[:ID_CANDIDATES]
    # Labels recur: each names the repeat of several subjects.
    labels = sorted((n for n in countable if 2 <= distinct[n] <= min(MAX_REPEAT_LABELS, rows / 2)),
                    key=lambda n: (distinct[n], n))[:LABEL_CANDIDATES]
    # A pair has at most as many distinct values as its two columns' counts multiplied;
    # a pair whose product falls far short of the rows (the counts are estimates, good
    # to a few percent) cannot pass the screen below, and is not counted.
    candidates = [(ident, label) for ident in ids for label in labels if label != ident
                  and distinct[ident] * distinct[label] >= PAIR_BOUND * rows]
    if not candidates:
        return none
    # One scan screens every pair: a pair that names each row once has about as many
    # distinct (identifier, label) values as rows; only those are counted exactly.
    pairs = Aggregates()
    for a, b in candidates:
        pairs.add(f"approx_count_distinct(row({quote_ident(a)}, {quote_ident(b)}))")
    combined = yield pairs
    # Exact checks in the order of the estimated share of labels each subject holds;
    # the first pair that passes and has numbers to spread is the offer.
    screened = sorted(((rows / max(1, distinct[a] * distinct[b]), a, b)
                       for (a, b), n in zip(candidates, combined, strict=True)
                       if int(n) >= 0.9 * rows), key=lambda p: -p[0])
    for _, ident, label in screened:
        if _coverage(store, t, ident, label, rows) is None:
            continue
        found = _offer(store, t, have, ident, label)
        if found is not None:
            found["dropped_columns"] += skipped
            return found
    return none


def _coverage(store: Store, t: str, ident: str, label: str, rows: int) -> float | None:
    i, lab = quote_ident(ident), quote_ident(label)
    cur = store.cursor()
    # Per subject: its rows, its distinct labels and its blank labels.
    subjects, repeats, repeated, kinds = cur.execute(
        f"SELECT count(*), count(*) FILTER (WHERE n <> d + z OR z > 1), "
        f"count(*) FILTER (WHERE d + CAST(z > 0 AS INTEGER) > 1), "
        f"(SELECT count(DISTINCT {lab}) FROM {t}) FROM (SELECT count(*) AS n, "
        f"count(DISTINCT {lab}) AS d, count(*) - count({lab}) AS z FROM {t} "
        f"WHERE {i} IS NOT NULL GROUP BY {i})").fetchall()[0]
    # Every label at most once per subject, most subjects seen more than once, and
    # most subjects holding most of the labels.
    if repeats or not subjects or not kinds or rows / subjects < 1.5 or \
            repeated < subjects / 2:
        return None
    coverage = rows / (subjects * kinds)
    return coverage if coverage >= MIN_COVERAGE else None


def _offer(store: Store, t: str, have: list[tuple[str, str]], ident: str,
           label: str) -> dict[str, Any] | None:
    i, lab = quote_ident(ident), quote_ident(label)
    cur = store.cursor()
    others = [(n, d) for n, d in have if n not in (ident, label)]
    if not others:
        return None
    # A column is carried when it holds one value (blank included) per subject.
    per_subject = ", ".join(
        f"CAST(min({c}) IS DISTINCT FROM max({c}) OR (count({c}) > 0 AND count({c}) < "
        f"count(*)) AS INTEGER) AS v{k}"
        for k, c in enumerate(quote_ident(n) for n, _ in others))
    most = [2 if v else 1 for v in cur.execute(
        "SELECT " + ", ".join(f"max(v{k})" for k in range(len(others)))
        + f" FROM (SELECT {per_subject} FROM {t} WHERE {i} IS NOT NULL GROUP BY {i})"
    ).fetchall()[0]]
    carried = [n for (n, _), m in zip(others, most, strict=True) if m <= 1]
    changing = [(n, d) for (n, d), m in zip(others, most, strict=True) if m > 1]
    numbers = [n for n, d in changing if is_numeric(d)]
    if not numbers:
        return None
    dropped = [n for n, _ in changing if n not in numbers]
    names = [str(v) for (v,) in cur.execute(
        f"SELECT DISTINCT CAST({lab} AS VARCHAR) FROM {t} WHERE {lab} IS NOT NULL "
        "ORDER BY 1 LIMIT 4").fetchall()]
    shown = ", ".join(names[:3]) + (" …" if len(names) > 3 else "")
    return {"detected": True, "looked_for": LOOKED_FOR,
            "index_cols": [ident, *carried], "names_from": label,
            "values_from": numbers[0] if len(numbers) == 1 else numbers,
            "carried_columns": carried, "dropped_columns": dropped,
            "message": f"Each {ident} appears on several rows, one per {label} ({shown}), "
                       f"so the file holds one row per measurement. Pivoting spreads "
                       f"{', '.join(numbers)} into one column per {label}, one row per "
                       f"{ident}."}


def stacked_forms(store: Store, dataset: dict[str, Any]) -> dict[str, Any] | None:
    """A column that names the form each row belongs to (blank on the base rows), with
    a record id in the first column that repeats across those rows."""
    return answered(_over(store, dataset), stacked_forms_check(store, dataset))


def stacked_forms_check(store: Store, dataset: dict[str, Any]) -> Check[dict[str, Any] | None]:
    """`stacked_forms` as a check that counts with others (core.scans): the figures of
    every column named like a form, the first that passes answering."""
    have = described(store.cursor(), dataset["table_name"])
    if len(have) < 3:
        return None
    record = have[0][0]
    named = [column for column, dtype in have[1:]
             if FORM_NAME.search(column) and not is_numeric(dtype)]
    if not named:
        return None
    asked = Aggregates()
    for column in named:
        c = _text(column)
        for item in (f"count(DISTINCT {c}) FILTER (WHERE {c} <> '')",
                     f"count(*) FILTER (WHERE {c} IS NULL OR {c} = '')",
                     f"count(*) FILTER (WHERE {c} <> '')",
                     f"count(*) - count(DISTINCT {quote_ident(record)})"):
            asked.add(item)
    found = yield asked
    for i, column in enumerate(named):
        forms, base, with_form, repeats = found[4 * i:4 * i + 4]
        if 1 <= forms <= MAX_FORMS and base and with_form and repeats:
            return {"check": "STACKED_INSTRUMENTS", "severity": "info", "column": column,
                    "record_id": record,
                    "message": f"{column} names {forms} form{'s' if forms != 1 else ''} "
                               f"stacked under the {base:,} base rows, each record "
                               f"({record}) spread over several rows."}
    return None


def test_account_rows(store: Store, dataset: dict[str, Any]) -> dict[str, Any] | None:
    """Rows whose name reads as a course platform's test account (`test_account_check`)."""
    return answered(_over(store, dataset), test_account_check(store, dataset))


def test_account_check(store: Store, dataset: dict[str, Any]) -> Check[dict[str, Any] | None]:
    """Rows whose name reads as a course platform's test account: their 0-based
    numbers in row order, and their row keys, which still name the same rows once
    rows above them are gone. Counted first with other checks (core.scans); the rows
    are only looked for where there are some."""
    have = [n for n, d in described(store.cursor(), dataset["table_name"])
            if d.upper().startswith("VARCHAR")]
    if not have:
        return None
    t = quote_ident(dataset["table_name"])
    folded = [f"lower(regexp_replace({_text(n)}, '\\s+', ' ', 'g'))" for n in have]
    # Every test account's name holds "test": only such cells are folded and compared.
    names = ", ".join("?" for _ in TEST_NAMES)
    which = "CASE " + " ".join(
        f"WHEN CAST({quote_ident(n)} AS VARCHAR) ILIKE '%test%' AND {f} IN ({names}) THEN ?"
        for n, f in zip(have, folded, strict=True)) + " END"
    params: list[Any] = []
    for n in have:
        params += [*TEST_NAMES, n]
    asked = Aggregates()
    asked.add(f"count(*) FILTER (WHERE ({which}) IS NOT NULL)", *params)
    if not (yield asked)[0]:
        return None
    hits = store.cursor().execute(
        f"SELECT k, col FROM (SELECT {KEY} AS k, {which} AS col FROM {t}) WHERE col IS NOT NULL "
        f"ORDER BY k LIMIT {MAX_TEST_ROWS}", params).fetchall()
    # A row's number is how many rows come before it: counted for the hits alone, in
    # one pass, rather than numbering every row.
    before = store.cursor().execute(
        "SELECT " + ", ".join(f"count(*) FILTER (WHERE {KEY} < ?)" for _ in hits) +
        f" FROM {t}", [k for k, _ in hits]).fetchall()[0] if hits else ()
    got = [(n, col, k) for n, (k, col) in zip(before, hits, strict=True)]
    if not got:
        return None
    rows = [int(n) for n, _, _ in got]
    column = str(got[0][1])
    return {"check": "TEST_STUDENT_ROW_DETECTED", "severity": "warning", "column": column,
            "rows": rows, "row_keys": [int(k) for _, _, k in got],
            "message": f"{'Row' if len(rows) == 1 else 'Rows'} "
                       f"{', '.join(str(r + 1) for r in rows)} "
                       f"{'looks' if len(rows) == 1 else 'look'} like the course platform's "
                       "test account, not a real student."}


def import_alerts(store: Store, dataset: dict[str, Any]) -> list[dict[str, Any]]:
    """The shape alerts of a freshly imported table."""
    return answered(_over(store, dataset), import_alerts_check(store, dataset))


def import_alerts_check(store: Store, dataset: dict[str, Any]) -> Check[list[dict[str, Any]]]:
    """`import_alerts` as a check that counts with others (core.scans)."""
    found: list[dict[str, Any]] = []
    wide = periods.wide_alert(described(store.cursor(), dataset["table_name"]))
    checks: list[Check[Any]] = [stacked_forms_check(store, dataset),
                                test_account_check(store, dataset)]
    if wide is None:
        checks.insert(0, long_format_check(store, dataset))
    *long, stacked, test = yield from together(checks)
    if wide is not None:
        found.append(wide)
    elif long[0]["detected"]:
        found.append({"check": "LONG_FORMAT_ROWS", "severity": "info", "column": None,
                      **{k: long[0][k] for k in ("message", "index_cols", "names_from",
                                                 "values_from", "carried_columns",
                                                 "dropped_columns")}})
    for alert in (stacked, test):
        if alert is not None:
            found.append(alert)
    return found
