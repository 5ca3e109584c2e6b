"""Background work that looks for links between a dataset and the other datasets of
its project, run after every change of a dataset.

The rules, each decided on counts measured in the database (store/links/link_measures.py):

- duplicate: the same columns and, row for row (order aside), the same content;
- subset: every row of one (over its columns) is among the other's rows, and it has
  fewer rows or fewer columns;
- wave: the same columns, and an identifier column unique in both whose values mostly
  (at least half) recur in the other: the same records measured again;
- stack: the same columns otherwise (a "possible" stack when at least 80 % of the
  columns, and at least three, are shared);
- summary: one row per value of a grouping column the other repeats, with at least
  half of its number columns equal (to two decimals) to a count, sum, mean, minimum or
  maximum of the other's rows in that group;
- codebook: a small table of two columns (code, label), or three (variable, code,
  label), whose codes cover at least 95 % of the distinct values of another's columns
  ("possible" from 80 %);
- join: a column pair sharing values, unique on at least one side, with the same name
  or identifier names on both sides ("possible" for text keys of different names, and
  for two columns that both merely number the rows 1, 2, 3, ...); confident from 90 % of
  the smaller side's distinct values found on the other, possible from 50 %. Unique on
  both sides is one-to-one; else the side whose values repeat is the base (one row per
  base row, each matched to one row of the other).
"""

from __future__ import annotations

import itertools
import json
from typing import Any, Callable, Sequence

from ..analysis import link_names
from ..jobs import JobContext
from ..store import Store, datasets, links
from ..store.links import link_actions
from ..store.links import link_measures as m
from .registry import register_kind

KIND = "link_discovery"
KEY_FAMILIES = ("int", "text")
CODEBOOK_MAX_ROWS = 5_000
SUMMARY_MAX_GROUPS = 50_000
MAX_CODES = 2_000


def _pct(x: float) -> str:
    return f"{round(100 * x):d}%"


def _q(name: str) -> str:
    return f'"{name}"'


# -- key candidates, shared with the relation-candidates reply ---------------------------

def key_candidates(store: Store, pa: m.Profile, pb: m.Profile) -> list[dict[str, Any]]:
    """Column pairs of a and b that share values, best first: {col_a, col_b, containment
    (shared distinct values over the smaller side's), unique_a, unique_b,
    is_identifier_vocab, same_name, matched_only_after_normalising, shared}."""
    ca = [c for c in pa.columns if c.family in KEY_FAMILIES and c.distinct >= 2]
    cb = [c for c in pb.columns if c.family in KEY_FAMILIES and c.distinct >= 2]
    def shared(cols_a: list[m.ColumnProfile], cols_b: list[m.ColumnProfile],
               normalise: bool) -> dict[tuple[str, str], dict[str, Any]]:
        if not cols_a or not cols_b:
            return {}
        return m.shared_values(store, pa.table, [c.name for c in cols_a],
                               [c.distinct for c in cols_a], pb.table, [c.name for c in cols_b],
                               [c.distinct for c in cols_b], normalise=normalise)

    exact = shared(ca, cb, False)
    loose = shared([c for c in ca if c.family == "text"], [c for c in cb if c.family == "text"],
                   True)
    none = {"shared": 0, "containment": 0.0}
    out = []
    for x in ca:
        for y in cb:
            strict, wide = exact.get((x.name, y.name), none), loose.get((x.name, y.name), none)
            widened = max(0, wide["shared"] - strict["shared"])
            best = wide if wide["shared"] > strict["shared"] else strict
            if best["shared"] < 2:
                continue
            containment = best["containment"]
            out.append({
                "col_a": x.name, "col_b": y.name, "containment": round(min(1.0, containment), 4),
                "unique_a": x.unique, "unique_b": y.unique,
                "is_identifier_vocab": link_names.is_identifier_vocab(x.name)
                and link_names.is_identifier_vocab(y.name),
                "same_name": link_names.same_meaning(x.name, y.name),
                "matched_only_after_normalising": widened, "shared": best["shared"],
                "families": (x.family, y.family),
            })
    out.sort(key=_rank)
    return out


def _rank(c: dict[str, Any]) -> tuple[float, ...]:
    return (-float(bool(c["unique_a"] or c["unique_b"])), -float(c["same_name"]),
            -float(c["is_identifier_vocab"]), -float(c["containment"]), -float(c["shared"]))


def composite_key(store: Store, pa: m.Profile, pb: m.Profile) -> dict[str, Any] | None:
    """Two columns of the same names on both sides that, together, are unique on at least
    one side and mostly match: a key where no single column is one."""
    shared = [(x, pb_col) for x in pa.columns if x.family in KEY_FAMILIES
              for pb_col in pb.columns if pb_col.family in KEY_FAMILIES
              and link_names.same_meaning(x.name, pb_col.name)][:6]
    best: dict[str, Any] | None = None
    for (x1, y1), (x2, y2) in itertools.combinations(shared, 2):
        o = m.key_overlap(store, pa.table, [x1.name, x2.name], pb.table, [y1.name, y2.name])
        if not (o["unique_a"] or o["unique_b"]) or o["shared"] < 2:
            continue
        containment = o["containment"]
        if containment < 0.5:
            continue
        kind = "join_1to1" if o["unique_a"] and o["unique_b"] else "join_1toN"
        found = {"cols_a": [x1.name, x2.name], "cols_b": [y1.name, y2.name], "kind": kind,
                 "containment": round(containment, 4), "unique_a": o["unique_a"],
                 "unique_b": o["unique_b"]}
        if best is None or containment > best["containment"]:
            best = found
    return best


def column_overlap(pa: m.Profile, pb: m.Profile) -> float:
    a = {link_names.normal(c.name) for c in pa.columns}
    b = {link_names.normal(c.name) for c in pb.columns}
    return round(len(a & b) / len(a | b), 4) if a | b else 0.0


# -- the rules ---------------------------------------------------------------------------

class Pair:
    def __init__(self, store: Store, a: dict[str, Any], b: dict[str, Any], pa: m.Profile,
                 pb: m.Profile) -> None:
        self.store, self.a, self.b, self.pa, self.pb = store, a, b, pa, pb

    def name(self, d: dict[str, Any]) -> str:
        return str(d["display_name"])

    def proposal(self, kind: str, base: dict[str, Any], other: dict[str, Any], message: str, *,
                 tier: str | None = None, key: Sequence[str] = (), **fields: Any) -> dict[str, Any]:
        p = {"kind": kind, "tier": tier, "dataset_id": base["id"], "other_dataset_id": other["id"],
             "message": message,
             "signature": links.signature(kind, [base["id"], other["id"]], key), **fields}
        p.setdefault("params", {})
        return p

    def rules(self, check: Callable[[], None] = lambda: None) -> list[dict[str, Any]]:
        found = self.same_content()
        if found is not None:
            return [found]
        # A summary may keep its detail's column names (group means): it is looked for
        # before files with the same columns are taken for parts of one table.
        check()
        found = self.summary(self.a, self.b, self.pa, self.pb) or \
            self.summary(self.b, self.a, self.pb, self.pa)
        if found is not None:
            return [found]
        same_columns = self.same_columns()
        if same_columns is not None:
            return [same_columns]
        check()
        found = self.codebook(self.a, self.b, self.pa, self.pb) or \
            self.codebook(self.b, self.a, self.pb, self.pa)
        if found is not None:
            return [found]
        check()
        join = self.join()
        return [join] if join is not None else []

    def _mapped(self) -> tuple[dict[str, str], dict[str, str]]:
        return ({link_names.normal(c.name): c.name for c in self.pa.columns},
                {link_names.normal(c.name): c.name for c in self.pb.columns})

    def same_content(self) -> dict[str, Any] | None:
        na, nb = self._mapped()
        if not na or not nb or "" in na or "" in nb:
            return None
        for small, big, ps, pbig, ns, nbig in ((self.a, self.b, self.pa, self.pb, na, nb),
                                               (self.b, self.a, self.pb, self.pa, nb, na)):
            # A one-column list (of sites, of ids) found in a file is not a copy of a part of it.
            if not set(ns) <= set(nbig) or len(ns) < 2 or ps.rows == 0 or ps.rows > pbig.rows:
                continue
            keys = sorted(ns)
            if m.rows_not_in(self.store, ps.table, [ns[k] for k in keys], pbig.table,
                             [nbig[k] for k in keys]):
                continue
            if set(ns) == set(nbig) and ps.rows == pbig.rows:
                # The later copy is the one to hide.
                later, earlier = (small, big) if small["ingested_at"] >= big["ingested_at"] \
                    else (big, small)
                return self.proposal("duplicate", later, earlier,
                                     f"{_q(self.name(later))} holds the same rows as "
                                     f"{_q(self.name(earlier))}.")
            what = "row" if set(ns) == set(nbig) else "row (over its columns)"
            return self.proposal("subset", small, big,
                                 f"Every {what} of {_q(self.name(small))} is also in "
                                 f"{_q(self.name(big))}.")
        return None

    def same_columns(self) -> dict[str, Any] | None:
        na, nb = self._mapped()
        shared = set(na) & set(nb)
        overlap = column_overlap(self.pa, self.pb)
        if set(na) != set(nb) and not (overlap >= 0.8 and len(shared) >= 3):
            return None
        if set(na) == set(nb):
            wave = self.wave(na, nb)
            if wave is not None:
                return wave
        first, second = sorted([self.a, self.b], key=lambda d: (d["ingested_at"], d["id"]))
        footprint = int(self.pa.rows * self.pa.row_bytes + self.pb.rows * self.pb.row_bytes)
        tier = None if set(na) == set(nb) else "possible"
        message = (f"{_q(self.name(first))} and {_q(self.name(second))} have the same columns: "
                   "their rows can be stacked into one dataset." if tier is None else
                   f"{_q(self.name(first))} and {_q(self.name(second))} share "
                   f"{len(shared)} of their columns: their rows could be stacked.")
        p = self.proposal("stack", first, second, message, tier=tier,
                          members=[first["id"], second["id"]], footprint_bytes=footprint)
        p["signature"] = links.signature("stack", [first["id"], second["id"]])
        return p

    def wave(self, na: dict[str, str], nb: dict[str, str]) -> dict[str, Any] | None:
        ids = [k for k in na if link_names.is_identifier_vocab(na[k])]
        for k in ids:
            ca, cb = self.pa.column(na[k]), self.pb.column(nb[k])
            if ca is None or cb is None or not (ca.unique and cb.unique):
                continue
            if ca.counts_rows and cb.counts_rows:
                # Rows numbered 1, 2, 3, ... in each file name no record.
                continue
            overlap = m.shared_values(self.store, self.pa.table, [ca.name], [ca.distinct],
                                      self.pb.table, [cb.name], [cb.distinct])
            share = overlap.get((ca.name, cb.name), {"containment": 0.0})["containment"]
            if share < 0.5:
                continue
            order = link_names.wave_order(self.name(self.a), self.name(self.b))
            if order is None:
                order = self._date_order(na, nb)
            earlier, later = (self.a, self.b) if (order or -1) < 0 else (self.b, self.a)
            params = {"earlier_display_name": self.name(earlier),
                      "later_display_name": self.name(later), "order_decided": order is not None,
                      "earlier_dataset_id": earlier["id"], "key_cols_a": [na[k]],
                      "key_cols_b": [nb[k]]}
            return self.proposal(
                "wave", earlier, later,
                f"{_q(self.name(earlier))} and {_q(self.name(later))} have the same columns and "
                f"the same {na[k]} values: they look like two waves of the same records.",
                containment=round(share, 4),
                params=params)
        return None

    def _date_order(self, na: dict[str, str], nb: dict[str, str]) -> int | None:
        for k in na:
            ca, cb = self.pa.column(na[k]), self.pb.column(nb[k])
            if ca is None or cb is None or ca.family != "date" or cb.family != "date":
                continue
            lo_a, hi_a = m.column_range(self.store, self.pa.table, ca.name)
            lo_b, hi_b = m.column_range(self.store, self.pb.table, cb.name)
            if None in (lo_a, hi_a, lo_b, hi_b):
                continue
            if hi_a <= lo_b and lo_a < hi_b:
                return -1
            if hi_b <= lo_a and lo_b < hi_a:
                return 1
        return None

    def codebook(self, book: dict[str, Any], data: dict[str, Any], pbook: m.Profile,
                 pdata: m.Profile) -> dict[str, Any] | None:
        if not 2 <= len(pbook.columns) <= 3 or pbook.rows > CODEBOOK_MAX_ROWS or pbook.rows < 2:
            return None
        texts = [c for c in pbook.columns if c.family == "text"]
        candidates = [c for c in pdata.columns if c.family in KEY_FAMILIES and 2 <= c.distinct
                      and (c.distinct <= 200 and c.distinct * 2 <= max(pdata.rows, 4))]
        mapping: dict[str, list[list[str]]] = {}
        worst = 1.0
        if len(pbook.columns) == 2:
            # The narrower column is tried as the codes first ("1" = "female", not the reverse).
            for code in sorted(pbook.columns, key=lambda c: c.width):
                label = next(c for c in pbook.columns if c is not code)
                if not code.unique or code.nonnull != pbook.rows or label.family != "text":
                    continue
                pairs = m.code_pairs(self.store, pbook.table, code.name, label.name, MAX_CODES)
                codes = [p[0] for p in pairs]
                if sum(1 for p in pairs if p[0] == p[1]) * 2 > len(pairs):
                    continue
                for col in candidates:
                    n, hit = m.codes_found(self.store, pdata.table, col.name, codes)
                    if n and hit / n >= 0.8:
                        mapping[col.name] = pairs
                        worst = min(worst, hit / n)
                if mapping:
                    break
        elif texts:
            by_name = {link_names.normal(c.name): c for c in candidates}
            for variable in texts:
                rest = [c for c in pbook.columns if c is not variable]
                for code, label in (rest, rest[::-1]):
                    if label.family != "text":
                        continue
                    values = m.code_pairs(self.store, pbook.table, variable.name, variable.name,
                                          MAX_CODES)
                    for v, _ in values:
                        target = by_name.get(link_names.normal(v))
                        if target is None:
                            continue
                        pairs = m.code_pairs(self.store, pbook.table, code.name, label.name,
                                             MAX_CODES, variable=variable.name, value=v)
                        n, hit = m.codes_found(self.store, pdata.table, target.name,
                                               [p[0] for p in pairs])
                        if n and hit / n >= 0.8:
                            mapping[target.name] = pairs
                            worst = min(worst, hit / n)
                    if mapping:
                        break
                if mapping:
                    break
        if not mapping:
            return None
        cols = sorted(mapping)
        tier = None if worst >= 0.95 else "possible"
        return self.proposal(
            "codebook", data, book,
            f"{_q(self.name(book))} looks like a code list for {len(cols)} column"
            f"{'' if len(cols) == 1 else 's'} of {_q(self.name(data))}: {', '.join(cols[:5])}"
            f"{' and more' if len(cols) > 5 else ''}.",
            tier=tier, containment=round(worst, 4), params={"mapping": mapping, "columns": cols})

    def summary(self, summ: dict[str, Any], detail: dict[str, Any], ps: m.Profile,
                pd_: m.Profile) -> dict[str, Any] | None:
        # A summary is small beside its detail; larger ones are not looked for (grouping
        # the detail by many groups would not fit the memory kept for queries).
        if ps.rows < 2 or ps.rows >= pd_.rows or ps.rows > SUMMARY_MAX_GROUPS:
            return None
        for g in ps.columns:
            other = next((c for c in pd_.columns if link_names.same_meaning(c.name, g.name)), None)
            if other is None or not g.unique or g.nonnull != ps.rows or \
                    g.family not in KEY_FAMILIES or other.distinct >= other.nonnull or \
                    other.distinct > SUMMARY_MAX_GROUPS:
                continue
            nums_s = [c.name for c in ps.columns if c.numeric and c is not g][:20]
            nums_d = [c.name for c in pd_.columns if c.numeric and c is not other][:20]
            if not nums_s:
                continue
            joined, best = m.summary_matches(self.store, ps.table, g.name, nums_s, pd_.table,
                                             other.name, nums_d)
            if joined < max(2, 0.9 * ps.rows):
                continue
            agreeing = {s: v for s, v in best.items() if v[2] >= 0.9 * joined}
            if not agreeing or len(agreeing) * 2 < len(nums_s):
                continue
            described = ", ".join(f"{s} = {fn}" + (f" of {col}" if col else " of rows")
                                  for s, (fn, col, _) in list(agreeing.items())[:3])
            return self.proposal(
                "summary", summ, detail,
                f"{_q(self.name(summ))} looks like a summary of {_q(self.name(detail))}: one row "
                f"per {g.name} ({described}).",
                params={"group_col": g.name, "aggregates": {s: {"fn": fn, "column": col}
                                                            for s, (fn, col, _) in agreeing.items()}})
        return None

    def join(self) -> dict[str, Any] | None:
        for c in key_candidates(self.store, self.pa, self.pb):
            if not (c["unique_a"] or c["unique_b"]):
                continue
            x, y = self.pa.column(c["col_a"]), self.pb.column(c["col_b"])
            assert x is not None and y is not None
            if min(x.distinct, y.distinct) < 3:
                continue
            named = c["same_name"] or c["is_identifier_vocab"]
            if not named and (c["families"] != ("text", "text") or c["containment"] < 0.9):
                continue
            if c["containment"] < 0.5:
                continue
            # Two columns that both just number the rows match whatever the files hold.
            row_numbers = x.counts_rows and y.counts_rows
            tier = None if named and c["containment"] >= 0.9 and not row_numbers else "possible"
            return self._join(c, tier)
        composite = composite_key(self.store, self.pa, self.pb)
        if composite is not None:
            return self._join({"col_a": None, "col_b": None, "cols_a": composite["cols_a"],
                               "cols_b": composite["cols_b"], "unique_a": composite["unique_a"],
                               "unique_b": composite["unique_b"],
                               "containment": composite["containment"],
                               "matched_only_after_normalising": 0},
                              None if composite["containment"] >= 0.9 else "possible")
        return None

    def _join(self, c: dict[str, Any], tier: str | None) -> dict[str, Any]:
        cols_a = c.get("cols_a") or [c["col_a"]]
        cols_b = c.get("cols_b") or [c["col_b"]]
        both = c["unique_a"] and c["unique_b"]
        # The base is the side whose key repeats (or, one-to-one, the earlier file).
        if both:
            flip = (self.a["ingested_at"], self.a["id"]) > (self.b["ingested_at"], self.b["id"])
        else:
            flip = bool(c["unique_a"])
        base, other = (self.b, self.a) if flip else (self.a, self.b)
        pbase, pother = (self.pb, self.pa) if flip else (self.pa, self.pb)
        kb, ko = (cols_b, cols_a) if flip else (cols_a, cols_b)
        kind = "join_1to1" if both else "join_1toN"
        join_type = "inner" if both and c["containment"] >= 0.9 else "left"
        footprint = int(pbase.rows * (pbase.row_bytes + pother.row_bytes))
        key_text = " + ".join(kb) + (" matches " + " + ".join(ko))
        params = {"key_cols_a": kb, "key_cols_b": ko, "join_type": join_type,
                  "matched_only_after_normalising": c.get("matched_only_after_normalising", 0),
                  "normalise_keys": bool(c.get("matched_only_after_normalising")),
                  "base_side": "many" if not both else "one_to_one"}
        return self.proposal(
            kind, base, other,
            f"{_q(self.name(base))} and {_q(self.name(other))} can be joined: {key_text}, and "
            f"{_pct(c['containment'])} of the key values are found on both sides.",
            tier=tier, key=[*kb, "=", *ko], base_col=kb[0] if len(kb) == 1 else None,
            other_col=ko[0] if len(ko) == 1 else None, containment=c["containment"],
            footprint_bytes=footprint, params=params)


# -- the job -----------------------------------------------------------------------------

def candidates_of(store: Store, dataset: dict[str, Any]) -> list[dict[str, Any]]:
    """The datasets discovery compares with: the project's other shown datasets, not
    those a link built nor those uploaded with discovery off."""
    left_out = links.built_ids(store, dataset["project_id"]) | links.discovery_off_ids(store)
    rows = store.rows("SELECT id FROM datasets WHERE project_id = ? AND enabled AND id <> ? "
                      "ORDER BY ingested_at, id", [dataset["project_id"], dataset["id"]])
    return [datasets.get(store, r["id"]) for r in rows if r["id"] not in left_out]


def discover(store: Store, dataset_id: str, ctx: JobContext | None = None) -> dict[str, Any]:
    dataset = datasets.get(store, dataset_id)
    project_id = dataset["project_id"]
    links.forget_missing(store, project_id)
    if dataset_id in links.built_ids(store, project_id) or links.discovery_off(store, dataset_id):
        return {"proposed": 0, "skipped": True}
    others = candidates_of(store, dataset)
    mine = m.profile(store, dataset)
    found: list[dict[str, Any]] = []
    sizes = {dataset_id: mine.rows * mine.row_bytes}
    for i, other in enumerate(others):
        if ctx is not None:
            ctx.check()
            ctx.progress(100.0 * i / max(1, len(others)), f"Comparing with {other['display_name']}")
        theirs = m.profile(store, other)
        sizes[other["id"]] = theirs.rows * theirs.row_bytes
        found += Pair(store, dataset, other, mine, theirs).rules(
            ctx.check if ctx is not None else lambda: None)
    order = {d["id"]: (d["ingested_at"], d["id"]) for d in [dataset, *others]}
    found = _group_stacks(found, order, sizes)
    with link_actions.acting(), store.transaction() as cur:
        for p in found:
            links.upsert_proposal(cur, project_id, p)
        if found:
            _drop_subsumed_stacks(cur, project_id, [p for p in found if p["kind"] == "stack"])
        links.drop_unfound(cur, project_id, dataset_id, [p["signature"] for p in found])
    return {"proposed": len(found), "kinds": sorted({p["kind"] for p in found})}


def _group_stacks(found: list[dict[str, Any]], order: dict[str, Any],
                  sizes: dict[str, float]) -> list[dict[str, Any]]:
    """The confident stacks of one dataset with several others become one stack of all."""
    stacks = [p for p in found if p["kind"] == "stack" and p.get("tier") is None]
    if len(stacks) < 2:
        return found
    rest = [p for p in found if p not in stacks]
    members = sorted({i for p in stacks for i in p["members"]}, key=lambda i: order[i])
    first = stacks[0]
    group = {**first, "members": members, "other_dataset_id": members[1],
             "dataset_id": members[0],
             "footprint_bytes": int(sum(sizes.get(i, 0.0) for i in members)),
             "signature": links.signature("stack", members),
             "message": f"{len(members)} datasets have the same columns: their rows can be "
                        "stacked into one dataset."}
    return [*rest, group]


def _drop_subsumed_stacks(cur: Any, project_id: str, stacks: list[dict[str, Any]]) -> None:
    for p in stacks:
        group = set(p["members"])
        for link_id, sig, members in cur.execute(
                "SELECT id, signature, members FROM dataset_links WHERE project_id = ? AND "
                "kind = 'stack' AND status = 'proposed'", [project_id]).fetchall():
            have = set(json.loads(members) if members else [])
            if sig != p["signature"] and have < group:
                cur.execute("DELETE FROM dataset_links WHERE id = ?", [link_id])


@register_kind(KIND, label="Looking for links between files", on_change=True)
def link_discovery(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    ctx.progress(1, "Looking for links to the project's other files")
    return discover(store, dataset_id, ctx)


def relation_candidates(store: Store, a: dict[str, Any], b: dict[str, Any]) -> dict[str, Any]:
    """The key candidates between two datasets, for the edit-key and merge dialogs."""
    pa, pb = m.profile(store, a), m.profile(store, b)
    ranked = key_candidates(store, pa, pb)
    found = [{k: c[k] for k in ("col_a", "col_b", "containment", "unique_a", "unique_b",
                                "is_identifier_vocab", "matched_only_after_normalising")}
             for c in ranked][:25]
    composite = None
    hint = None
    if not any((c["unique_a"] or c["unique_b"]) and (c["same_name"] or c["is_identifier_vocab"])
               for c in ranked):
        composite = composite_key(store, pa, pb)
        if composite is not None:
            hint = (f"No single column identifies the rows; {' + '.join(composite['cols_a'])} "
                    "together do.")
    return {"candidates": found, "composite": composite, "composite_hint": hint,
            "column_overlap": column_overlap(pa, pb)}
