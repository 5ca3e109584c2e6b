"""Two datasets merged into one keyed SELECT: joined on one or several key pairs
(inner, left, outer), or stacked (append) by chosen column pairs. The second dataset
may first be summarised to one row per key. The match report counts, per side, the
rows that found a partner, the unmatched keys that would match if read differently
(number vs text, a lost leading zero, case and spaces), and the rows repeated keys
added."""

from __future__ import annotations

from typing import Any

from ..errors import Invalid
from . import ROW_KEY, Store, quote_ident
from .reshape import Built, _require, columns_of, is_numeric, summarise

KEY = quote_ident(ROW_KEY)
JOINS = {"inner": "INNER JOIN", "left": "LEFT JOIN", "outer": "FULL OUTER JOIN"}
HOW = (*JOINS, "append")
DIAGNOSE_LIMIT = 100_000


def _source(store: Store, dataset: dict[str, Any]) -> tuple[str, list[Any], list[tuple[str, str]]]:
    return quote_ident(dataset["table_name"]), [], columns_of(store, dataset)


def _key_pairs(have_a, have_b, keys_a: Any, keys_b: Any) -> list[tuple[str, str]]:
    a = _require(have_a, keys_a, "a key column of the first dataset")
    b = _require(have_b, keys_b, "a key column of the second dataset")
    if len(a) != len(b):
        raise Invalid("Choose a column from each dataset for every key before previewing.",
                      code="keys_incomplete")
    return list(zip(a, b, strict=True))


def _text(ref: str) -> str:
    return f"CAST({ref} AS VARCHAR)"


def _equal(a_ref: str, a_type: str, b_ref: str, b_type: str) -> str:
    """Exact equality; a number and a text key are compared as text."""
    if is_numeric(a_type) == is_numeric(b_type):
        return f"{a_ref} = {b_ref}"
    return f"{_text(a_ref)} = {_text(b_ref)}"


def build(store: Store, a: dict[str, Any], b: dict[str, Any], how: Any, *,
          keys_a: Any = None, keys_b: Any = None, pairs: Any = None,
          add_source: bool = False, summarise_b: Any = None) -> Built:
    if how not in HOW:
        raise Invalid("Choose inner, left, outer or append.", code="invalid_merge_type")
    if a["id"] == b["id"]:
        raise Invalid("Choose a second dataset other than this one.", code="same_dataset")
    ta, _pa, have_a = _source(store, a)
    tb, pb, have_b = _source(store, b)
    if how == "append":
        return _append(ta, tb, have_a, have_b, pairs, add_source, a, b)
    key_pairs = _key_pairs(have_a, have_b, keys_a, keys_b)
    notes = []
    if summarise_b is not None:
        built_b = summarise(store, have_b, b["table_name"], [k for _, k in key_pairs],
                            summarise_b if isinstance(summarise_b, dict) else {}, False)
        tb = f"({built_b.sql})"
        pb = built_b.params
        notes.append(f"{b['display_name']} was summarised to one row per key first "
                     f"({built_b.facts['blank_key_rows']:,} rows with a blank key left out).")
    types_a, types_b = dict(have_a), dict(have_b)
    on = " AND ".join(_equal(f"a.{quote_ident(x)}", types_a[x], f"b.{quote_ident(y)}",
                             types_b[y]) for x, y in key_pairs)
    b_keys = {y for _, y in key_pairs}
    names_a = [n for n, _ in have_a]
    items = []
    for x, y in key_pairs:
        if how == "outer":
            if is_numeric(types_a[x]) == is_numeric(types_b[y]):
                items.append(f"coalesce(a.{quote_ident(x)}, b.{quote_ident(y)}) AS {quote_ident(x)}")
            else:
                items.append(f"coalesce({_text('a.' + quote_ident(x))}, "
                             f"{_text('b.' + quote_ident(y))}) AS {quote_ident(x)}")
        else:
            items.append(f"a.{quote_ident(x)}")
    keys_a_set = {x for x, _ in key_pairs}
    items += [f"a.{quote_ident(n)}" for n in names_a if n not in keys_a_set]
    taken = set(names_a)
    for n, _t in have_b:
        if n in b_keys:
            continue
        out = n
        if out in taken:
            out = f"{n} ({b['display_name']})"
            i = 2
            while out in taken:
                out = f"{n} ({b['display_name']} {i})"
                i += 1
        taken.add(out)
        items.append(f"b.{quote_ident(n)} AS {quote_ident(out)}")
    if ROW_KEY in taken:
        raise Invalid("A column name is reserved.", code="column_exists")
    order = f"a.{KEY} NULLS LAST, b.{KEY}"
    sql = (f"SELECT CAST(row_number() OVER (ORDER BY {order}) - 1 AS BIGINT) AS {KEY}, "
           f"{', '.join(items)} FROM {quote_ident(a['table_name'])} AS a {JOINS[how]} "
           f"{tb} AS b ON {on}")
    report = match_report(store, a, b, tb, pb, key_pairs, types_a, types_b)
    return Built(sql, list(pb), {"how": how, "notes": notes, "match_report": report,
                                 "keys_a": [x for x, _ in key_pairs],
                                 "keys_b": [y for _, y in key_pairs]})


def match_report(store: Store, a: dict[str, Any], b: dict[str, Any], tb: str, pb: list[Any],
                 key_pairs: list[tuple[str, str]], types_a: dict[str, str],
                 types_b: dict[str, str]) -> dict[str, Any]:
    cur = store.cursor()
    ta = quote_ident(a["table_name"])
    on = " AND ".join(_equal(f"a.{quote_ident(x)}", types_a[x], f"b.{quote_ident(y)}",
                             types_b[y]) for x, y in key_pairs)
    matched_a, total_a = cur.execute(
        f"SELECT count(*) FILTER (WHERE EXISTS (SELECT 1 FROM {tb} AS b WHERE {on})), count(*) "
        f"FROM {ta} AS a", pb).fetchall()[0]
    matched_b, total_b = cur.execute(
        f"SELECT count(*) FILTER (WHERE EXISTS (SELECT 1 FROM {ta} AS a WHERE {on})), count(*) "
        f"FROM {tb} AS b", pb).fetchall()[0]
    ka = ", ".join(f"a.{quote_ident(x)}" for x, _ in key_pairs)
    kb = ", ".join(f"b.{quote_ident(y)}" for _, y in key_pairs)
    fan = {}
    for side, this, other, k_this, alias_this, alias_other in (
            ("a", ta, tb, ka, "a", "b"), ("b", tb, ta, kb, "b", "a")):
        this_counts = (f"(SELECT {k_this}, count(*) AS n FROM {this} AS {alias_this} "
                       f"GROUP BY ALL HAVING count(*) > 1)")
        other_keys = kb if side == "a" else ka
        other_counts = (f"(SELECT {other_keys}, count(*) AS m FROM {other} AS {alias_other} "
                        f"GROUP BY ALL)")
        join_on = " AND ".join(
            _equal(f"r.{quote_ident(x)}", types_a[x], f"o.{quote_ident(y)}", types_b[y])
            if side == "a" else
            _equal(f"o.{quote_ident(x)}", types_a[x], f"r.{quote_ident(y)}", types_b[y])
            for x, y in key_pairs)
        keys, added = cur.execute(
            f"SELECT count(*), coalesce(sum((r.n - 1) * o.m), 0) FROM {this_counts} AS r "
            f"JOIN {other_counts} AS o ON {join_on}", pb).fetchall()[0]
        fan[side] = {"repeated_keys": int(keys), "added_rows": int(added)}
    report = {"matched_a": int(matched_a), "total_a": int(total_a),
              "matched_b": int(matched_b), "total_b": int(total_b),
              "fan_out_a": fan["a"], "fan_out_b": fan["b"],
              "name_a": a["display_name"], "name_b": b["display_name"]}
    if len(key_pairs) == 1:
        report.update(_diagnose(store, ta, tb, pb, key_pairs[0]))
    else:
        report.update({"type_mismatch": 0, "leading_zero_loss": 0,
                       "case_or_whitespace_mismatch": 0})
    return report


def _diagnose(store: Store, ta: str, tb: str, pb: list[Any],
              pair: tuple[str, str]) -> dict[str, int]:
    """Distinct unmatched keys of the first dataset that would match an unmatched key of
    the second if read as a number, with a leading zero restored, or ignoring case and
    spaces."""
    x, y = (quote_ident(c) for c in pair)
    unmatched_a = (f"(SELECT DISTINCT CAST({x} AS VARCHAR) AS k FROM {ta} WHERE {x} IS NOT NULL "
                   f"EXCEPT SELECT CAST({y} AS VARCHAR) FROM {tb} AS b0 LIMIT {DIAGNOSE_LIMIT})")
    unmatched_b = (f"(SELECT DISTINCT CAST({y} AS VARCHAR) AS k FROM {tb} AS b1 "
                   f"WHERE {y} IS NOT NULL EXCEPT SELECT CAST({x} AS VARCHAR) FROM {ta} "
                   f"LIMIT {DIAGNOSE_LIMIT})")
    checks = {
        "type_mismatch": ("TRY_CAST(ua.k AS DOUBLE)", "TRY_CAST(ub.k AS DOUBLE)"),
        "leading_zero_loss": ("ltrim(ua.k, '0')", "ltrim(ub.k, '0')"),
        "case_or_whitespace_mismatch": ("lower(trim(ua.k))", "lower(trim(ub.k))"),
    }
    out = {}
    for name, (ea, eb) in checks.items():
        extra = ""
        if name == "leading_zero_loss":
            extra = " AND (starts_with(ua.k, '0') OR starts_with(ub.k, '0'))"
        if name == "type_mismatch":
            extra = " AND NOT starts_with(ua.k, '0') AND NOT starts_with(ub.k, '0')"
        out[name] = int(store.cursor().execute(
            f"SELECT count(DISTINCT ua.k) FROM {unmatched_a} AS ua JOIN {unmatched_b} AS ub "
            f"ON {ea} = {eb}{extra}", pb + pb).fetchall()[0][0])
    return out


def _append(ta: str, tb: str, have_a, have_b, pairs: Any, add_source: bool,
            a: dict[str, Any], b: dict[str, Any]) -> Built:
    """The first dataset's rows, then the second's: a paired column of the second goes
    under its partner; an unpaired one stays by itself, empty for the other rows."""
    pairs = pairs if isinstance(pairs, list) else []
    types_a, types_b = dict(have_a), dict(have_b)
    under: dict[str, str] = {}
    for p in pairs:
        if not isinstance(p, (list, tuple)) or len(p) != 2:
            raise Invalid("Each pair names a column of each dataset.", code="invalid_pairs")
        x, y = p
        if x not in types_a or y not in types_b:
            raise Invalid("A pair names a column that is not there.", code="column_not_found")
        if x in under or y in under.values():
            raise Invalid("A column is paired twice.", code="invalid_pairs")
        under[x] = y
    out_a, out_b, names = [], [], []
    for x, tx in have_a:
        names.append(x)
        y = under.get(x)
        if y is None:
            out_a.append(quote_ident(x))
            out_b.append(f"CAST(NULL AS {tx})")
        elif tx == types_b[y]:
            out_a.append(quote_ident(x))
            out_b.append(quote_ident(y))
        else:
            out_a.append(f"CAST({quote_ident(x)} AS VARCHAR)")
            out_b.append(f"CAST({quote_ident(y)} AS VARCHAR)")
    paired_b = set(under.values())
    taken = set(names)
    for y, ty in have_b:
        if y in paired_b:
            continue
        out = y if y not in taken else f"{y} ({b['display_name']})"
        taken.add(out)
        names.append(out)
        out_a.append(f"CAST(NULL AS {ty})")
        out_b.append(quote_ident(y))
    params: list[Any] = []
    if add_source:
        source = "source" if "source" not in taken else "source file"
        names.append(source)
        out_a.append("CAST(? AS VARCHAR)")
        out_b.append("CAST(? AS VARCHAR)")
        params = [a["display_name"], b["display_name"]]
    side_a = ", ".join(f"{e} AS {quote_ident(n)}" for e, n in zip(out_a, names, strict=True))
    side_b = ", ".join(f"{e} AS {quote_ident(n)}" for e, n in zip(out_b, names, strict=True))
    cols = ", ".join(quote_ident(n) for n in names)
    sql = (f"SELECT CAST(row_number() OVER (ORDER BY s, k) - 1 AS BIGINT) AS {KEY}, {cols} "
           f"FROM (SELECT 0 AS s, {KEY} AS k, {side_a} FROM {ta} UNION ALL BY NAME "
           f"SELECT 1 AS s, {KEY} AS k, {side_b} FROM {tb}) AS u")
    return Built(sql, params, {"how": "append", "notes": [], "pairs": [[x, y] for x, y in
                                                                      under.items()]})


def suggest_pairs(have_a, have_b) -> list[dict[str, Any]]:
    """Columns of the same name (ignoring case and spaces) in both datasets."""
    folded = {n.strip().casefold(): n for n, _ in have_a}
    return [{"a": folded[n.strip().casefold()], "b": n} for n, _ in have_b
            if n.strip().casefold() in folded]
