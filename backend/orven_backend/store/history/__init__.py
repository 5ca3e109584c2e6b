"""The operation log: every change of a dataset, and the ways back.

Each change is one entry of `dataset_ops`, written in the same transaction as the
change itself and the dataset's `data_version` bump. The first entry is the import
(the base: its copy of the rows is the table as imported, set aside at the first
change; a change that builds a new table keeps the old one as the copy without writing
the rows again, a change in place copies it first). While any change is in effect the
copy is kept; undoing back to the import puts it back as the table. Steps that are
undone stay in the log, marked `undone`; a step applied after an undo ends what can be
redone.

How a state is reached again:
- undo swaps in the snapshot kept for the step, or runs the step's cheap inverse, or
  else rebuilds the earlier state by replaying the log from the base;
- reset and restore are steps of their own (so the history can go forward again):
  the current table becomes their snapshot and the target state is copied in from the
  base, a named version, a snapshot that holds it, or a replay;
- verify replays the log from the base and compares an order-aware digest of the
  result with the current table.

Snapshots are bounded by the `history_snapshot_limit` setting: past it the oldest
is dropped and its state is folded back into what a replay from the base rebuilds.
A dataset imported to keep every version (its history mode `keep_as_imported`, chosen
in the upload wizard) never has a snapshot dropped; one that edits in place
(`edit_in_place`, and every dataset imported before the choice was recorded) does.
"""

from __future__ import annotations

import contextlib
import json
import uuid
from datetime import datetime, timezone
from typing import Any, Callable, Iterator

import duckdb

from ... import ops
from ...core import changes
from ...core.errors import Conflict, DomainError, Invalid, NotFound
from ...core.faults import is_out_of_memory
from .. import DatabaseBusy, DatabaseUnavailable, Store, out_of_memory, quote_ident, table_size
from ..columns import column_sync
from ..locks import dataset_lock
from ..projects import journal
from ..results import first_row
from ..settings import kv
from ..tables import count_rows, described, digest

SNAPSHOT_LIMIT_KEY = "history_snapshot_limit"
DEFAULT_SNAPSHOT_LIMIT = 5
BASE_SENTENCE = "Imported: the starting point for this dataset. This copy is kept permanently."

_FIELDS = ("op_id, dataset_id, seq, op, params, actor, actor_label, applied_at, undone, is_base, "
           "batch_id, rows_before, rows_after, cols_before, cols_after, sentence, renames, "
           "inverse, first_key, snapshot_table, column_meta_after")


class ReplayUnavailable(Conflict):
    code = "replay_unavailable"


def base_table(table: str) -> str:
    return f"{table}__base"


def base_source(cur: duckdb.DuckDBPyConnection, table: str) -> str:
    """Where the rows as created are read: the base copy, or the table itself while no
    change is in effect (the copy is set aside at the first change, see the module's
    notes, so a dataset as imported holds its rows once)."""
    base = base_table(table)
    return base if _exists(cur, base) else table


def _exists(cur: duckdb.DuckDBPyConnection, table: str) -> bool:
    return bool(first_row(cur.execute("SELECT count(*) FROM duckdb_tables() WHERE schema_name = 'main' "
                                      "AND table_name = ?", [table]))[0])


def _needs_base(cur: duckdb.DuckDBPyConnection, dataset: dict[str, Any]) -> bool:
    """Whether the dataset has no base copy yet: its table still holds the rows as
    created. (A dataset stored before rows had keys gets its key and base from
    importer.adopt_unkeyed.)"""
    return dataset.get("next_row_key") is not None and \
        not _exists(cur, base_table(dataset["table_name"]))


def _keep_base(store: Store, dataset: dict[str, Any]) -> None:
    """Copies the table as the base before a first change that rewrites it in place.
    Every change of a dataset's rows or columns holds the dataset's lock, so until then
    the table still holds the rows as created. Copied in a transaction of its own, like
    an import's, so that writes to other datasets need not wait for it; kept even when
    the change then fails."""
    if dataset.get("next_row_key") is None:
        return
    if store.fault is not None:
        raise DatabaseUnavailable(store.fault)
    table = dataset["table_name"]
    conn = store.own_cursor()
    try:
        if _exists(conn, base_table(table)):
            return
        conn.execute("BEGIN TRANSACTION")
        try:
            conn.execute(f"CREATE TABLE {quote_ident(base_table(table))} AS "
                         f"SELECT * FROM {quote_ident(table)}")
            with store.transaction_lock():
                conn.execute("COMMIT")
        except duckdb.Error as exc:
            with contextlib.suppress(duckdb.Error):
                conn.execute("ROLLBACK")
            store.note_error(exc)
            if store.fault is not None:
                raise DatabaseUnavailable(store.fault) from exc
            raise
    finally:
        conn.close()


# -- reading the log ----------------------------------------------------------

def _entries(cur: duckdb.DuckDBPyConnection, dataset_id: str) -> list[dict[str, Any]]:
    result = cur.execute(f"SELECT {_FIELDS} FROM dataset_ops WHERE dataset_id = ? ORDER BY seq",
                         [dataset_id])
    names = [d[0] for d in result.description]
    found = [dict(zip(names, row, strict=True)) for row in result.fetchall()]
    for e in found:
        e["params"] = json.loads(e["params"]) if e["params"] else {}
        e["renames"] = json.loads(e["renames"]) if e["renames"] else {}
    return found


def _public(e: dict[str, Any]) -> dict[str, Any]:
    return {
        "op_id": e["op_id"], "op": e["op"], "label": ops.label(e["op"]), "params": e["params"],
        "sentence": e["sentence"], "actor": e["actor"], "actor_label": e["actor_label"],
        "applied_at": e["applied_at"].isoformat() if e["applied_at"] else None,
        "undone": bool(e["undone"]), "is_base": bool(e["is_base"]), "batch_id": e["batch_id"],
        "rows_before": e["rows_before"], "rows_after": e["rows_after"],
        "cols_before": e["cols_before"], "cols_after": e["cols_after"],
    }


def timeline(store: Store, dataset_id: str) -> list[dict[str, Any]]:
    """Every entry, oldest first."""
    _dataset(store, dataset_id)
    return [_public(e) for e in _entries(store.cursor(), dataset_id)]


def last_change(store: Store, dataset_id: str) -> dict[str, Any] | None:
    """The newest step still in effect, or None when the dataset is as imported."""
    live = [e for e in timeline(store, dataset_id) if not e["undone"] and not e["is_base"]]
    return live[-1] if live else None


def data_version(store: Store, dataset_id: str) -> int:
    return int(_dataset(store, dataset_id)["data_version"])


def current_digest(store: Store, dataset_id: str) -> str:
    return digest(store.cursor(), _dataset(store, dataset_id)["table_name"])


def _live(entries: list[dict[str, Any]]) -> list[dict[str, Any]]:
    return [e for e in entries if not e["undone"]]


def _by_id(entries: list[dict[str, Any]], op_id: str) -> dict[str, Any]:
    for e in entries:
        if e["op_id"] == op_id:
            return e
    raise Invalid(f"No step {op_id} in this dataset's history.", code="op_not_found")


# -- writing ------------------------------------------------------------------

def _dataset(store: Store, dataset_id: str) -> dict[str, Any]:
    # a cycle: store.datasets imports the operation log
    from .. import datasets
    return datasets.get(store, dataset_id)


@contextlib.contextmanager
def _writing(store: Store, dataset_id: str, action: str,
             before: Callable[[dict[str, Any]], None] | None = None
             ) -> Iterator[tuple[duckdb.DuckDBPyConnection, dict[str, Any]]]:
    """The dataset's write lock and one transaction; the dataset row is read inside the
    lock so the caller sees the last committed state. `before(dataset)` runs in the
    lock, ahead of the transaction. Work that runs out of memory is told as such,
    naming `action` and the dataset."""
    with dataset_lock(dataset_id):
        dataset = _dataset(store, dataset_id)
        try:
            if before is not None:
                before(dataset)
            with store.transaction() as cur:
                yield cur, dataset
        except (duckdb.Error, MemoryError) as exc:
            if is_out_of_memory(exc):
                raise out_of_memory(f"{action} on {dataset['display_name']} ("
                                    f"{table_size(dataset.get('row_count'), dataset.get('col_count'))})"
                                    ) from exc
            raise


def _table_info(cur: duckdb.DuckDBPyConnection, table: str, next_key: int) -> ops.Table:
    return ops.Table(name=table, columns=tuple(ops.Column(n, t) for n, t in described(cur, table)),
                     next_key=next_key)


def _run(cur: duckdb.DuckDBPyConnection, table: str, plan: ops.Plan, snapshot: str | None,
         base: str | None = None) -> str | None:
    """Runs a plan on `table`. With a snapshot name, the table as it was is kept under
    that name when the plan cannot be taken back cheaply. With `base` (the first change
    of a dataset that has no base copy yet), the table as it was becomes the base
    copy instead: a plan that builds a new table leaves the old one under that name,
    one that changes the table in place copies it there first. Answers the name the
    old table is now kept under: the snapshot, the base, or None."""
    for check in plan.checks:
        found = cur.execute(check.sql, list(check.params)).fetchall()
        if found:
            raise check.refuse(found)
    if plan.select is not None:
        following = f"{table}__next"
        cur.execute(f"CREATE TABLE {quote_ident(following)} AS {plan.select}",
                    list(plan.select_params))
        kept_as = base or snapshot
        if kept_as:
            cur.execute(f"ALTER TABLE {quote_ident(table)} RENAME TO {quote_ident(kept_as)}")
        else:
            cur.execute(f"DROP TABLE {quote_ident(table)}")
        cur.execute(f"ALTER TABLE {quote_ident(following)} RENAME TO {quote_ident(table)}")
        return kept_as
    if base:
        cur.execute(f"CREATE TABLE {quote_ident(base)} AS SELECT * FROM {quote_ident(table)}")
    kept = None
    if snapshot and plan.inverse is None:
        cur.execute(f"CREATE TABLE {quote_ident(snapshot)} AS SELECT * FROM {quote_ident(table)}")
        kept = snapshot
    for statement in plan.update:
        cur.execute(statement.sql, list(statement.params))
    return kept


def _replace(cur: duckdb.DuckDBPyConnection, table: str, source: str, snapshot: str) -> None:
    """Keeps the current table as `snapshot` and puts a copy of `source` in its place."""
    cur.execute(f"ALTER TABLE {quote_ident(table)} RENAME TO {quote_ident(snapshot)}")
    cur.execute(f"CREATE TABLE {quote_ident(table)} AS SELECT * FROM {quote_ident(source)}")


def _swap_in(cur: duckdb.DuckDBPyConnection, table: str, replacement: str) -> None:
    cur.execute(f"DROP TABLE {quote_ident(table)}")
    cur.execute(f"ALTER TABLE {quote_ident(replacement)} RENAME TO {quote_ident(table)}")


def _bump(cur: duckdb.DuckDBPyConnection, dataset: dict[str, Any], rows: int, cols: int,
          next_key: int | None = None) -> int:
    cur.execute("UPDATE datasets SET data_version = data_version + 1, row_count = ?, col_count = ?, "
                "next_row_key = greatest(next_row_key, ?) WHERE id = ?",
                [rows, cols, next_key if next_key is not None else 0, dataset["id"]])
    return int(first_row(cur.execute("SELECT data_version FROM datasets WHERE id = ?",
                                     [dataset["id"]]))[0])


def _insert_entry(cur: duckdb.DuckDBPyConnection, entry: dict[str, Any]) -> None:
    entry = dict(entry)
    for field in ("params", "renames", "inverse"):
        if entry.get(field) is not None and not isinstance(entry[field], str):
            entry[field] = json.dumps(entry[field], default=str)
    fields = [f.strip() for f in _FIELDS.split(",")]
    cur.execute(f"INSERT INTO dataset_ops ({_FIELDS}) VALUES ({', '.join('?' for _ in fields)})",
                [entry.get(f) for f in fields])


def _next_seq(cur: duckdb.DuckDBPyConnection, dataset_id: str) -> int:
    return int(first_row(cur.execute("SELECT coalesce(max(seq), 0) + 1 FROM dataset_ops WHERE dataset_id = ?",
                                     [dataset_id]))[0])


def record_base(cur: duckdb.DuckDBPyConnection, dataset_id: str, rows: int, cols: int, *,
                actor: str, actor_label: str | None, op: str = "import") -> None:
    """The import entry (or a saved copy's "fork"): the first of every dataset's history."""
    _insert_entry(cur, {
        "op_id": uuid.uuid4().hex, "dataset_id": dataset_id, "seq": _next_seq(cur, dataset_id),
        "op": op, "params": {}, "actor": actor, "actor_label": actor_label,
        "applied_at": datetime.now(timezone.utc), "undone": False, "is_base": True,
        "rows_before": 0, "rows_after": rows, "cols_before": 0, "cols_after": cols,
        "sentence": BASE_SENTENCE,
        "column_meta_after": column_sync.dump(column_sync.image(cur, dataset_id)),
    })


HISTORY_MODES = ("edit_in_place", "keep_as_imported")
# The mode new uploads start from (Settings, Data tab); the upload wizard may override it.
HISTORY_MODE_SETTING = "settings.dataset_history_mode"


def _mode_key(dataset_id: str) -> str:
    return f"history_mode:{dataset_id}"


def default_history_mode(store: Store) -> str:
    mode = kv.get(store, HISTORY_MODE_SETTING, "edit_in_place")
    return mode if mode in HISTORY_MODES else "edit_in_place"


def history_mode(store: Store, dataset_id: str) -> str:
    """How the dataset's cleaning keeps versions (see the module's docstring)."""
    mode = kv.get(store, _mode_key(dataset_id))
    return mode if mode in HISTORY_MODES else "edit_in_place"


def set_history_mode(store: Store, dataset_id: str, mode: str) -> None:
    if mode not in HISTORY_MODES:
        raise Invalid(f"The history mode is one of {', '.join(HISTORY_MODES)}.",
                      code="invalid_history_mode")
    kv.put(store, _mode_key(dataset_id), mode)


def _snapshot_limit(store: Store, dataset_id: str | None = None) -> int | None:
    """How many snapshots the dataset keeps; None keeps every one."""
    if dataset_id is not None and history_mode(store, dataset_id) == "keep_as_imported":
        return None
    value = kv.get(store, SNAPSHOT_LIMIT_KEY, DEFAULT_SNAPSHOT_LIMIT)
    return value if isinstance(value, int) and value >= 0 else DEFAULT_SNAPSHOT_LIMIT


def _replayable(op: str) -> bool:
    try:
        return ops.get(op).replayable
    except DomainError:
        return False


def _prune_snapshots(cur: duckdb.DuckDBPyConnection, dataset_id: str, limit: int | None) -> int:
    """Drops the snapshots past the newest `limit` (None: none), except those a replay
    from the base could not make again: the pre-image of a live step that cannot be
    replayed, and of any live step after one (without them those steps could never be
    taken back). Answers how many were dropped."""
    if limit is None:
        return 0
    entries = _entries(cur, dataset_id)
    versions = _versions(cur, dataset_id)
    needed: set[str] = set()
    # Like `_chain`: whether the state reached so far can be rebuilt by a replay.
    rebuildable: dict[str, bool] = {}
    ok_so_far = True
    for e in _live(entries):
        own = e["op"] in ("reset", "restore") or _replayable(e["op"])
        if not e["is_base"] and (not ok_so_far or not own):
            needed.add(e["op_id"])
        if e["is_base"] or e["op"] == "reset":
            ok_so_far = True
        elif e["op"] == "restore":
            if (e["params"].get("version_id") or "") in versions:
                ok_so_far = True
            else:
                ok_so_far = rebuildable.get(e["params"].get("op_id") or "", False)
        else:
            ok_so_far = ok_so_far and _replayable(e["op"])
        rebuildable[e["op_id"]] = ok_so_far
    found = [(e["op_id"], e["snapshot_table"]) for e in entries]
    with_snapshot = [(op_id, snap) for op_id, snap in reversed(found) if snap]
    dropped = 0
    for op_id, snapshot in with_snapshot[limit:]:
        if op_id in needed:
            continue
        cur.execute(f"DROP TABLE IF EXISTS {quote_ident(snapshot)}")
        cur.execute("UPDATE dataset_ops SET snapshot_table = NULL WHERE op_id = ?", [op_id])
        dropped += 1
    return dropped


def _used_bytes(store: Store) -> int:
    row = first_row(store.cursor().execute("SELECT used_blocks * block_size FROM pragma_database_size() "
                                           "WHERE database_name = current_database()"))
    return int(row[0]) if row and row[0] is not None else 0


def prune_all_snapshots(store: Store) -> dict[str, Any]:
    """The Settings clean-up: every dataset's snapshots past the retention limit. The
    log and each dataset's as-imported copy are never touched; the space given back is
    what the database file uses less once the change is written in."""
    ids = [r[0] for r in store.cursor().execute(
        "SELECT DISTINCT dataset_id FROM dataset_ops WHERE snapshot_table IS NOT NULL").fetchall()]
    # The engine refuses a checkpoint while another write is open (an import's background
    # analyses write theirs): each waits for those to end, and before anything is
    # dropped a database still busy is refused as such.
    store.checkpoint_settled()
    before = _used_bytes(store)
    dropped = datasets_pruned = 0
    for dataset_id in ids:
        with dataset_lock(dataset_id), store.transaction() as cur:
            n = _prune_snapshots(cur, dataset_id, _snapshot_limit(store, dataset_id))
        dropped += n
        datasets_pruned += 1 if n else 0
    with contextlib.suppress(DatabaseBusy):
        # The snapshots are gone either way; their space shows as freed once the
        # file's next checkpoint writes the change in.
        store.checkpoint_settled()
    freed = max(0, before - _used_bytes(store))
    return {"files_deleted": dropped, "datasets_pruned": datasets_pruned,
            "freed_bytes": freed, "freed_mb": round(freed / (1 << 20), 2)}


def _check_version(dataset: dict[str, Any], expected_version: int | None) -> None:
    if expected_version is not None and int(expected_version) != int(dataset["data_version"]):
        raise Conflict("This dataset changed since it was loaded; reload it and try again.",
                       code="stale_version",
                       detail={"data_version": int(dataset["data_version"])})


def _new_entry(cur, dataset, seq, op, params, *, actor, actor_label, batch_id, rows_before,
               cols_before, sentence, renames=None, inverse=None, first_key=None,
               snapshot=None) -> dict[str, Any]:
    table = dataset["table_name"]
    rows_after = count_rows(cur, table)
    return {
        "op_id": uuid.uuid4().hex, "dataset_id": dataset["id"], "seq": seq, "op": op,
        "params": params, "actor": actor, "actor_label": actor_label,
        "applied_at": datetime.now(timezone.utc), "undone": False, "is_base": False,
        "batch_id": batch_id, "rows_before": rows_before, "rows_after": rows_after,
        "cols_before": cols_before, "sentence": sentence, "renames": renames or {},
        "inverse": inverse, "first_key": first_key, "snapshot_table": snapshot,
    }


def _finish_entry(cur, dataset, entry, *, restore_from=None) -> dict[str, Any]:
    cols = column_sync.sync(cur, dataset["id"], dataset["table_name"],
                            renames=entry["renames"] or None, restore_from=restore_from)
    entry["cols_after"] = cols
    entry["column_meta_after"] = column_sync.dump(column_sync.image(cur, dataset["id"]))
    _insert_entry(cur, entry)
    return entry


def _apply_one(cur, dataset, step: dict[str, Any], *, actor, actor_label, batch_id,
               next_key: int) -> tuple[dict[str, Any] | None, int]:
    if not isinstance(step, dict) or not isinstance(step.get("op"), str):
        raise Invalid("Each operation needs an op.", code="invalid_operation")
    kind = ops.get(step["op"])
    params = step.get("params") or {}
    if not isinstance(params, dict):
        raise Invalid("An operation's params must be an object.", code="invalid_operation")
    table = dataset["table_name"]
    info = _table_info(cur, table, next_key)
    plan = kind.build(info, params)
    if plan.no_change:
        return None, next_key
    seq = _next_seq(cur, dataset["id"])
    rows_before = count_rows(cur, table)
    snapshot = f"{table}__s{seq}"
    kept_as = _run(cur, table, plan, snapshot, base_table(table) if _needs_base(cur, dataset)
                   else None)
    if plan.unchanged_when_rows_kept and kept_as and count_rows(cur, table) == rows_before:
        # Every row stayed: the table as it was goes back, and nothing is recorded.
        _swap_in(cur, table, kept_as)
        return None, next_key
    kept = kept_as == snapshot
    inverse = None if kept or plan.inverse is None else \
        [{"sql": s.sql, "params": list(s.params)} for s in plan.inverse]
    entry = _new_entry(cur, dataset, seq, kind.name, plan.params if plan.params is not None else params,
                       actor=actor, actor_label=actor_label, batch_id=batch_id,
                       rows_before=rows_before, cols_before=len(info.columns),
                       sentence=plan.sentence, renames=plan.renames, inverse=inverse,
                       first_key=next_key if plan.new_keys else None,
                       snapshot=snapshot if kept else None)
    return _finish_entry(cur, dataset, entry), next_key + plan.new_keys


def _base_before(store: Store, dataset: dict[str, Any], step: Any) -> None:
    """A first change that rewrites the table in place has its base copied ahead of the
    change's own transaction (see `_keep_base`); one that builds a new table keeps the
    old table as the base, within it."""
    cur = store.cursor()
    if not _needs_base(cur, dataset):
        return
    try:
        plan = ops.get(step["op"]).build(_table_info(cur, dataset["table_name"],
                                                     int(dataset["next_row_key"] or 0)),
                                         step.get("params") or {})
    except (DomainError, KeyError, TypeError, AttributeError):
        return  # refused again, with its reason, inside the transaction
    if plan.select is None and not plan.no_change:
        _keep_base(store, dataset)


def _reply(entries: list[dict[str, Any]], version: int) -> dict[str, Any]:
    last = entries[-1]
    return {"op_id": last["op_id"], "op": last["op"], "sentence": last["sentence"],
            "op_ids": [e["op_id"] for e in entries], "data_version": version,
            "rows_before": entries[0]["rows_before"], "rows_after": last["rows_after"],
            "cols_before": entries[0]["cols_before"], "cols_after": last["cols_after"],
            "no_change": False}


def apply(store: Store, dataset_id: str, op: str, params: dict[str, Any] | None = None, *,
          actor: str = "user", actor_label: str | None = None, batch_id: str | None = None,
          expected_version: int | None = None) -> dict[str, Any]:
    """Applies one step of kind `op` and records it."""
    return apply_batch(store, dataset_id, [{"op": op, "params": params or {}}], actor=actor,
                       actor_label=actor_label, batch_id=batch_id,
                       expected_version=expected_version)


def apply_batch(store: Store, dataset_id: str, steps: list[dict[str, Any]], *,
                actor: str = "user", actor_label: str | None = None,
                batch_id: str | None = None, expected_version: int | None = None) -> dict[str, Any]:
    """Applies several steps ({op, params}) in order, all or none, as one change: one
    `data_version` bump. Steps that find nothing to change are not recorded."""
    if not steps:
        raise Invalid("No operations to apply.", code="invalid_operation")
    if len(steps) > 1 and not batch_id:
        batch_id = uuid.uuid4().hex
    action = ops.label(str(steps[0].get("op"))) if len(steps) == 1 and \
        isinstance(steps[0], dict) else "These changes"
    with _writing(store, dataset_id, action,
                  before=lambda dataset: _base_before(store, dataset, steps[0])) as (cur, dataset):
        _check_version(dataset, expected_version)
        next_key = int(dataset["next_row_key"] or 0)
        recorded = []
        for step in steps:
            entry, next_key = _apply_one(cur, dataset, step, actor=actor, actor_label=actor_label,
                                         batch_id=batch_id, next_key=next_key)
            if entry is not None:
                recorded.append(entry)
        if not recorded:
            return {"op_id": None, "op_ids": [], "no_change": True,
                    "data_version": int(dataset["data_version"])}
        version = _bump(cur, dataset, recorded[-1]["rows_after"], recorded[-1]["cols_after"],
                        next_key)
        _prune_snapshots(cur, dataset_id, _snapshot_limit(store, dataset_id))
        for entry in recorded:
            journal.record(cur, dataset["project_id"], "dataset_edit",
                           f"{dataset['display_name']}: {entry['sentence']}",
                           dataset_name=dataset["display_name"], link="/janitor")
    changes.dataset_changed(dataset_id, "operation")
    return _reply(recorded, version)


# -- rebuilding a state -------------------------------------------------------

def _versions(cur: duckdb.DuckDBPyConnection, dataset_id: str) -> dict[str, dict[str, Any]]:
    result = cur.execute("SELECT id, label, op_id, table_name, created_at, column_meta "
                         "FROM dataset_versions WHERE dataset_id = ? ORDER BY created_at",
                         [dataset_id])
    names = [d[0] for d in result.description]
    return {r[0]: dict(zip(names, r, strict=True)) for r in result.fetchall()}


def _chain(entries: list[dict[str, Any]], target: dict[str, Any], base: str,
           versions: dict[str, dict[str, Any]]) -> tuple[str, list[dict[str, Any]]]:
    """The table a replay of `target`'s state starts from and the steps to replay on it."""
    states: dict[str, tuple[str, list[dict[str, Any]]]] = {}
    state: tuple[str, list[dict[str, Any]]] = (base, [])
    for e in _live(entries):
        if e["is_base"] or e["op"] == "reset":
            state = (base, [])
        elif e["op"] == "restore":
            version = versions.get(e["params"].get("version_id") or "")
            if version is not None:
                state = (version["table_name"], [])
            elif e["params"].get("op_id") in states:
                state = states[e["params"]["op_id"]]
            else:
                raise ReplayUnavailable("A restore in this history points at a step that is no "
                                        "longer there.", code="replay_unavailable")
        else:
            state = (state[0], state[1] + [e])
        states[e["op_id"]] = state
        if e["op_id"] == target["op_id"]:
            return state
    raise Invalid("That step is undone, so it is not a point to go back to.", code="op_undone")


def _origins(steps: list[dict[str, Any]]) -> dict[str, str]:
    """Column name after `steps` -> its name before them, for the renamed ones."""
    origin: dict[str, str] = {}
    for e in steps:
        for old, new in (e["renames"] or {}).items():
            origin[new] = origin.pop(old, old)
    return origin


def _renames_between(entries: list[dict[str, Any]], target: dict[str, Any], base: str,
                     versions: dict[str, dict[str, Any]]) -> dict[str, str]:
    """How columns are renamed going from the current state to `target`'s, so what the
    user recorded about a renamed column follows it back. Empty when the two states
    are not both replays from the same start."""
    try:
        now_start, now_steps = _chain(entries, _live(entries)[-1], base, versions)
        then_start, then_steps = _chain(entries, target, base, versions)
    except DomainError:
        return {}
    if now_start != then_start:
        return {}
    now, then = _origins(now_steps), _origins(then_steps)
    to_then = {start: name for name, start in then.items()}
    renames = {name: to_then.get(start, start) for name, start in now.items()}
    for name, start in then.items():
        if start not in now.values() and start not in now:
            renames.setdefault(start, name)
    return {old: new for old, new in renames.items() if old != new}


def replay(cur: duckdb.DuckDBPyConnection, start: str, steps: list[dict[str, Any]],
            into: str) -> None:
    """Builds `into` from `start` by replaying `steps` (entries of the log); a step that
    cannot be replayed or no longer applies raises ReplayUnavailable. Rebuilding an
    earlier point and carrying the steps over to a refreshed source both go through
    here (see `steps_since_import`)."""
    for e in steps:
        kind = ops.get(e["op"])
        if not kind.replayable:
            raise ReplayUnavailable(kind.why_not_replayable or
                                    f"'{kind.label}' cannot be replayed.", code="replay_unavailable")
    cur.execute(f"CREATE TABLE {quote_ident(into)} AS SELECT * FROM {quote_ident(start)}")
    for e in steps:
        kind = ops.get(e["op"])
        try:
            plan = kind.build(_table_info(cur, into, int(e["first_key"] or 0)), e["params"])
            _run(cur, into, plan, None)
        except DomainError as exc:
            raise ReplayUnavailable(f"Replaying '{kind.label}' failed: {exc.message}",
                                    code="replay_unavailable") from exc


def steps_since_import(store: Store, dataset_id: str) -> list[dict[str, Any]]:
    """The steps that make the current data from the import, in order: what a refreshed
    source replays (with `replay`) to arrive where the user is. Raises
    ReplayUnavailable when the current data rests on a named version instead."""
    dataset = _dataset(store, dataset_id)
    cur = store.cursor()
    entries = _entries(cur, dataset_id)
    base = base_table(dataset["table_name"])
    start, steps = _chain(entries, _live(entries)[-1], base, _versions(cur, dataset_id))
    if start != base:
        raise ReplayUnavailable("The current data was restored from a named version, so it "
                                "does not follow from the import by replay.",
                                code="replay_unavailable")
    return steps


def _state_into(cur: duckdb.DuckDBPyConnection, dataset: dict[str, Any],
                entries: list[dict[str, Any]], target: dict[str, Any], into: str) -> None:
    """Builds the state right after `target` as table `into`: from a named version of
    that point, from the snapshot kept before the next step, or by replay."""
    table = dataset["table_name"]
    versions = _versions(cur, dataset["id"])
    for v in versions.values():
        if v["op_id"] == target["op_id"]:
            cur.execute(f"CREATE TABLE {quote_ident(into)} AS SELECT * FROM "
                        f"{quote_ident(v['table_name'])}")
            return
    live = _live(entries)
    position = [e["op_id"] for e in live].index(target["op_id"])
    following = live[position + 1] if position + 1 < len(live) else None
    if following is not None and following["snapshot_table"]:
        cur.execute(f"CREATE TABLE {quote_ident(into)} AS SELECT * FROM "
                    f"{quote_ident(following['snapshot_table'])}")
        return
    start, steps = _chain(entries, target, base_table(table), versions)
    replay(cur, base_source(cur, table) if start == base_table(table) else start, steps, into)


# -- undo, redo, reset, restore ---------------------------------------------------

def _trailing_group(items: list[dict[str, Any]]) -> list[dict[str, Any]]:
    """The last entry with the entries of its batch that directly precede it."""
    group = [items[-1]]
    batch = items[-1]["batch_id"]
    if batch:
        for e in reversed(items[:-1]):
            if e["batch_id"] != batch:
                break
            group.insert(0, e)
    return group


def _label_of(e: dict[str, Any]) -> dict[str, Any]:
    return {"op_id": e["op_id"], "op": e["op"], "label": ops.label(e["op"]),
            "sentence": e["sentence"]}


def undo(store: Store, dataset_id: str, op_id: str | None = None, *,
         actor: str = "user") -> dict[str, Any]:
    """Undoes the latest step still in effect (with the rest of its batch). Naming a
    step that is not the latest refuses with a Conflict and changes nothing."""
    with _writing(store, dataset_id, "Undo") as (cur, dataset):
        entries = _entries(cur, dataset_id)
        live = _live(entries)
        if len(live) <= 1:
            raise Conflict("Nothing to undo.", code="nothing_to_undo")
        group = _trailing_group(live[1:])
        if op_id is not None and op_id not in {e["op_id"] for e in group}:
            raise Conflict("That step is no longer the latest change, so it was not undone.",
                           code="not_latest_operation",
                           detail={"latest_op_id": live[-1]["op_id"]})
        table = dataset["table_name"]
        previous = live[len(live) - len(group) - 1]
        for e in reversed(group):
            _take_back(cur, dataset, entries, e)
        cur.execute(f"UPDATE dataset_ops SET undone = true WHERE op_id IN "
                    f"({', '.join('?' for _ in group)})", [e["op_id"] for e in group])
        renames: dict[str, str] = {}
        for e in reversed(group):
            renames.update({new: old for old, new in (e["renames"] or {}).items()})
        target_meta = column_sync.load(previous["column_meta_after"])
        cols = column_sync.sync(cur, dataset_id, table, renames=renames, restore_from=target_meta)
        dtypes = dict(described(cur, table))
        dtype_restored = all(dtypes.get(m["column_name"], m["dtype"]) == m["dtype"]
                             for m in target_meta)
        version = _bump(cur, dataset, count_rows(cur, table), cols)
    changes.dataset_changed(dataset_id, "undo")
    undone = _label_of(group[-1])
    return {"outcome": "done", "message": f"Undone: {undone['label']}", "operation_undone": undone,
            "op_ids": [e["op_id"] for e in group], "data_version": version,
            "dtype_restored": dtype_restored, "value_meta_restored": True}


def _take_back(cur, dataset, entries, e) -> None:
    table = dataset["table_name"]
    if e["snapshot_table"]:
        _swap_in(cur, table, e["snapshot_table"])
        cur.execute("UPDATE dataset_ops SET snapshot_table = NULL WHERE op_id = ?", [e["op_id"]])
        return
    if e["inverse"]:
        for statement in json.loads(e["inverse"]):
            cur.execute(statement["sql"], statement["params"])
        return
    live = _live(entries)
    previous = live[[x["op_id"] for x in live].index(e["op_id"]) - 1]
    if previous["is_base"] and _exists(cur, base_table(table)):
        # Back to the rows as imported: the base copy becomes the table again (the
        # next change sets it aside anew).
        _swap_in(cur, table, base_table(table))
        return
    rebuilt = f"{table}__rebuilt"
    _state_into(cur, dataset, entries, previous, rebuilt)
    _swap_in(cur, table, rebuilt)


def redo(store: Store, dataset_id: str, *, actor: str = "user") -> dict[str, Any]:
    """Applies again the earliest step undone since the latest one in effect (with the
    rest of its batch)."""
    with _writing(store, dataset_id, "Redo") as (cur, dataset):
        entries = _entries(cur, dataset_id)
        latest = _live(entries)[-1]["seq"]
        waiting = [e for e in entries if e["undone"] and e["seq"] > latest]
        if not waiting:
            raise Conflict("Nothing to redo.", code="nothing_to_redo")
        group = [waiting[0]]
        if waiting[0]["batch_id"]:
            for e in waiting[1:]:
                if e["batch_id"] != waiting[0]["batch_id"]:
                    break
                group.append(e)
        table = dataset["table_name"]
        next_key = int(dataset["next_row_key"] or 0)
        for e in group:
            _redo_one(cur, dataset, entries, e)
            cur.execute("UPDATE dataset_ops SET undone = false WHERE op_id = ?", [e["op_id"]])
            e["undone"] = False
        renames: dict[str, str] = {}
        for e in group:
            renames.update(e["renames"] or {})
        cols = column_sync.sync(cur, dataset_id, table, renames=renames,
                                restore_from=column_sync.load(group[-1]["column_meta_after"]))
        version = _bump(cur, dataset, count_rows(cur, table), cols, next_key)
        _prune_snapshots(cur, dataset_id, _snapshot_limit(store, dataset_id))
    changes.dataset_changed(dataset_id, "redo")
    return {"outcome": "done", "message": "Redone", "operation_redone": _label_of(group[-1]),
            "op_ids": [e["op_id"] for e in group], "data_version": version}


def _redo_one(cur, dataset, entries, e) -> None:
    table = dataset["table_name"]
    snapshot = f"{table}__s{e['seq']}"
    if e["op"] in ("reset", "restore"):
        if _needs_base(cur, dataset):
            cur.execute(f"CREATE TABLE {quote_ident(base_table(table))} AS SELECT * FROM "
                        f"{quote_ident(table)}")
        source = f"{table}__target"
        if e["op"] == "reset":
            cur.execute(f"CREATE TABLE {quote_ident(source)} AS SELECT * FROM "
                        f"{quote_ident(base_table(table))}")
        else:
            version = _versions(cur, dataset["id"]).get(e["params"].get("version_id") or "")
            if version is not None:
                cur.execute(f"CREATE TABLE {quote_ident(source)} AS SELECT * FROM "
                            f"{quote_ident(version['table_name'])}")
            else:
                _state_into(cur, dataset, entries, _by_id(entries, e["params"]["op_id"]), source)
        cur.execute(f"ALTER TABLE {quote_ident(table)} RENAME TO {quote_ident(snapshot)}")
        cur.execute(f"ALTER TABLE {quote_ident(source)} RENAME TO {quote_ident(table)}")
        cur.execute("UPDATE dataset_ops SET snapshot_table = ? WHERE op_id = ?",
                    [snapshot, e["op_id"]])
        return
    kind = ops.get(e["op"])
    plan = kind.build(_table_info(cur, table, int(e["first_key"] or 0)), e["params"])
    kept = _run(cur, table, plan, snapshot, base_table(table) if _needs_base(cur, dataset)
                else None) == snapshot
    inverse = None if kept or plan.inverse is None else json.dumps(
        [{"sql": s.sql, "params": list(s.params)} for s in plan.inverse], default=str)
    cur.execute("UPDATE dataset_ops SET snapshot_table = ?, inverse = ? WHERE op_id = ?",
                [snapshot if kept else None, inverse, e["op_id"]])


def reset(store: Store, dataset_id: str, *, actor: str = "user",
          actor_label: str | None = None) -> dict[str, Any]:
    """Puts the data back as imported, recorded as a step of its own."""
    with _writing(store, dataset_id, "Reset to original",
                  before=lambda dataset: _keep_base(store, dataset)) as (cur, dataset):
        entries = _entries(cur, dataset_id)
        live = _live(entries)
        if len(live) <= 1:
            raise Conflict("The data is already as it was imported.", code="nothing_to_reset")
        table = dataset["table_name"]
        seq = _next_seq(cur, dataset_id)
        rows_before, cols_before = count_rows(cur, table), len(described(cur, table))
        snapshot = f"{table}__s{seq}"
        renames = _renames_between(entries, live[0], base_table(table),
                                   _versions(cur, dataset_id))
        _replace(cur, table, base_table(table), snapshot)
        entry = _new_entry(cur, dataset, seq, "reset", {}, actor=actor, actor_label=actor_label,
                           batch_id=None, rows_before=rows_before, cols_before=cols_before,
                           sentence="Reset to the data as first imported.", snapshot=snapshot,
                           renames=renames)
        entry = _finish_entry(cur, dataset, entry,
                              restore_from=column_sync.load(live[0]["column_meta_after"]))
        version = _bump(cur, dataset, entry["rows_after"], entry["cols_after"])
        _prune_snapshots(cur, dataset_id, _snapshot_limit(store, dataset_id))
    changes.dataset_changed(dataset_id, "reset")
    return _reply([entry], version)


def restore(store: Store, dataset_id: str, op_id: str, *, actor: str = "user",
            actor_label: str | None = None) -> dict[str, Any]:
    """Puts the data back as it was right after step `op_id`, recorded as a new step.
    When the point can only be reached by a replay that is not possible, refuses with
    `replay_unavailable` and changes nothing."""
    with _writing(store, dataset_id, "Going back to an earlier point",
                  before=lambda dataset: _keep_base(store, dataset)) as (cur, dataset):
        entries = _entries(cur, dataset_id)
        target = _by_id(entries, op_id)
        if target["undone"]:
            raise Invalid("That step was undone, so it is not a point to go back to.",
                          code="op_undone")
        if _live(entries)[-1]["op_id"] == op_id:
            raise Conflict("This is the current state.", code="already_current")
        table = dataset["table_name"]
        seq = _next_seq(cur, dataset_id)
        rows_before, cols_before = count_rows(cur, table), len(described(cur, table))
        source, snapshot = f"{table}__target", f"{table}__s{seq}"
        renames = _renames_between(entries, target, base_table(table), _versions(cur, dataset_id))
        _state_into(cur, dataset, entries, target, source)
        cur.execute(f"ALTER TABLE {quote_ident(table)} RENAME TO {quote_ident(snapshot)}")
        cur.execute(f"ALTER TABLE {quote_ident(source)} RENAME TO {quote_ident(table)}")
        entry = _new_entry(cur, dataset, seq, "restore", {"op_id": op_id}, actor=actor,
                           actor_label=actor_label, batch_id=None, rows_before=rows_before,
                           cols_before=cols_before, snapshot=snapshot, renames=renames,
                           sentence="Went back to an earlier point in this dataset's history.")
        entry = _finish_entry(cur, dataset, entry,
                              restore_from=column_sync.load(target["column_meta_after"]))
        version = _bump(cur, dataset, entry["rows_after"], entry["cols_after"])
        _prune_snapshots(cur, dataset_id, _snapshot_limit(store, dataset_id))
    changes.dataset_changed(dataset_id, "restore")
    return _reply([entry], version)


def restore_version(store: Store, dataset_id: str, version_id: str, *,
                    actor: str, actor_label: str | None) -> dict[str, Any]:
    """Puts a named version's exact copy in place, recorded as a restore step."""
    with _writing(store, dataset_id, "Restoring a named version",
                  before=lambda dataset: _keep_base(store, dataset)) as (cur, dataset):
        version = _versions(cur, dataset_id).get(version_id)
        if version is None:
            raise NotFound("No such named version of this dataset.", code="version_not_found")
        table = dataset["table_name"]
        seq = _next_seq(cur, dataset_id)
        rows_before, cols_before = count_rows(cur, table), len(described(cur, table))
        snapshot = f"{table}__s{seq}"
        point = next((e for e in _entries(cur, dataset_id)
                      if e["op_id"] == version["op_id"] and not e["undone"]), None)
        renames = {} if point is None else _renames_between(
            _entries(cur, dataset_id), point, base_table(table), _versions(cur, dataset_id))
        _replace(cur, table, version["table_name"], snapshot)
        entry = _new_entry(cur, dataset, seq, "restore",
                           {"op_id": version["op_id"], "version_id": version["id"]},
                           actor=actor, actor_label=actor_label, batch_id=None,
                           rows_before=rows_before, cols_before=cols_before, snapshot=snapshot,
                           renames=renames, sentence="Restored a named version.")
        entry = _finish_entry(cur, dataset, entry,
                              restore_from=column_sync.load(version["column_meta"]))
        result = _bump(cur, dataset, entry["rows_after"], entry["cols_after"])
        _prune_snapshots(cur, dataset_id, _snapshot_limit(store, dataset_id))
    changes.dataset_changed(dataset_id, "restore")
    return _reply([entry], result)


def build_point(store: Store, cur: duckdb.DuckDBPyConnection, dataset: dict[str, Any],
                op_id: str | None, into: str) -> dict[str, Any]:
    """Builds the state after `op_id` (the current state when None or when it is the
    latest step) as table `into`; returns the entry it stands for."""
    entries = _entries(cur, dataset["id"])
    latest = _live(entries)[-1]
    target = latest if op_id is None else _by_id(entries, op_id)
    if target["undone"]:
        raise Invalid("That step was undone, so it is not a point to go back to.",
                      code="op_undone")
    if target["op_id"] == latest["op_id"]:
        cur.execute(f"CREATE TABLE {quote_ident(into)} AS SELECT * FROM "
                    f"{quote_ident(dataset['table_name'])}")
    else:
        _state_into(cur, dataset, entries, target, into)
    return target


# -- verify -------------------------------------------------------------------------

def verify(store: Store, dataset_id: str) -> dict[str, Any]:
    """Replays the history from the base and compares the result with the current table
    by an order-aware digest. Nothing is kept: the replay is rolled back."""
    dataset = _dataset(store, dataset_id)
    table = dataset["table_name"]
    conn = store.own_cursor()
    try:
        conn.execute("BEGIN TRANSACTION")
        try:
            entries = _entries(conn, dataset_id)
            latest = _live(entries)[-1]
            scratch = f"{table}__verify_{uuid.uuid4().hex[:8]}"
            versions = _versions(conn, dataset_id)
            start, steps = _chain(entries, latest, base_table(table), versions)
            warnings = []
            if start != base_table(table):
                label = next(v["label"] for v in versions.values() if v["table_name"] == start)
                warnings.append(f"Replayed from the named version '{label}', an exact copy, "
                                "rather than from the original import.")
            replay(conn, base_source(conn, table) if start == base_table(table) else start,
                   steps, scratch)
            expected, actual = digest(conn, scratch), digest(conn, table)
        finally:
            conn.execute("ROLLBACK")
    except ReplayUnavailable as exc:
        return {"verified": "unverifiable", "reason": exc.message, "warnings": [],
                "digest": None, "replayed_steps": None}
    finally:
        conn.close()
    if expected == actual:
        return {"verified": True, "reason": None, "warnings": warnings, "digest": actual,
                "replayed_steps": len(steps)}
    return {"verified": False,
            "reason": "Replaying the recorded steps did not reproduce the current data.",
            "warnings": warnings, "digest": actual, "expected_digest": expected,
            "replayed_steps": len(steps)}


def drop_all(cur: duckdb.DuckDBPyConnection, dataset: dict[str, Any]) -> None:
    """Removes the dataset's history, its base, snapshots and named versions."""
    prefix = f"{dataset['table_name']}__"
    for (name,) in cur.execute("SELECT table_name FROM duckdb_tables() WHERE starts_with(table_name, ?)",
                               [prefix]).fetchall():
        cur.execute(f"DROP TABLE IF EXISTS {quote_ident(name)}")
    cur.execute("DELETE FROM dataset_ops WHERE dataset_id = ?", [dataset["id"]])
    cur.execute("DELETE FROM dataset_versions WHERE dataset_id = ?", [dataset["id"]])
