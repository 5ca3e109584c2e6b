#!/usr/bin/env python3
"""Where a dataset's CSV export spends its time, stage by stage, on the store (no
HTTP), beside DuckDB's own COPY of the same table on the same connection, in the same
run.

The table is data_path.py's (--rows rows x 12 columns: seven of them floating-point
numbers), keyed and laid out in key order as an import leaves it. Per round, in turn:

  order check     whether the rows lie in key order (the export's first pass)
  quoted count    how many cells the export quotes (its second pass)
  export copy     the export's COPY to a file (`csv_rows`, `copy_csv`)
  streamed        the export as the reply reads it (`csv_stream`), passes included
  duckdb copy     COPY of the table without its key (what DuckDB direct does)
  duckdb numbers  the same COPY of the seven floating-point columns alone
  duckdb others   the same COPY of the other five columns alone

Printed per stage: the median seconds, the ratio to `duckdb copy`, and the load
average. The last two rows show how much of a COPY is the engine's writing of
floating-point numbers as text, which no export setting changes.

Usage (with the backend's interpreter, after scripts/setup-backend.sh build):
    build/backend/_internal/bin/python bench/export_stages.py [--rows 10000000] [--rounds 3]
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "backend"))
sys.path.insert(0, str(HERE))

NUMBERS = ["y", "x1", "x2", "x3", "x4", "x5", "amount"]


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()

    from data_path import table_sql

    from orven_backend.core import export_cells
    from orven_backend.sql import ROW_KEY, quote_ident
    from orven_backend.store import Store, tables
    from orven_backend.store.exports import copy_csv, csv_rows, csv_stream

    work = Path(tempfile.mkdtemp(prefix="orven-export-stages-"))
    store = Store(work / "orven.duckdb")
    try:
        key = quote_ident(ROW_KEY)
        cur = store.own_cursor()
        cur.execute("SET enable_progress_bar = false")
        t = time.perf_counter()
        # As an import writes it: the key is the row's place, the rows in key order.
        cur.execute(f"CREATE TABLE staged AS {table_sql(args.rows)}")
        cur.execute(f"CREATE TABLE ds AS SELECT rowid AS {key}, * FROM staged ORDER BY rowid")
        cur.execute("DROP TABLE staged")
        cur.execute("CHECKPOINT")
        print(f"{args.rows:,} rows built in {time.perf_counter() - t:.0f} s; {os.cpu_count()} "
              f"cores, load average {os.getloadavg()[0]:.1f}", flush=True)
        dataset = {"table_name": "ds", "display_name": "bench"}
        out = str(work / "out.csv").replace("'", "''")
        others = ["id", "g20", "g2", "city", "day"]

        def order_check() -> None:
            cur.execute(f"SELECT count(*) FROM (SELECT {key} < lag({key}) OVER () AS back "
                        "FROM ds) WHERE back").fetchall()

        def quoted_count() -> None:
            export_cells.quoted_count(cur.sql(tables.relation(store, dataset,
                                                              ordered=False).sql_query()))

        def export_copy() -> None:
            cur.execute("BEGIN TRANSACTION")
            select, _ = csv_rows(cur, store, dataset)
            cur.execute(copy_csv(select, work / "export.csv", in_place=True))
            cur.execute("COMMIT")

        def streamed() -> None:
            stream = csv_stream.open_stream(store, dataset)
            try:
                while stream.read():
                    pass
            finally:
                stream.close()

        def copy_of(columns: str) -> None:
            cur.execute(f"COPY (SELECT {columns} FROM ds) TO '{out}' (FORMAT CSV, HEADER)")

        stages = {
            "order check": order_check,
            "quoted count": quoted_count,
            "export copy": export_copy,
            "streamed": streamed,
            "duckdb copy": lambda: copy_of(f"* EXCLUDE ({key})"),
            "duckdb numbers": lambda: copy_of(", ".join(NUMBERS)),
            "duckdb others": lambda: copy_of(", ".join(others)),
        }
        seconds: dict[str, list[float]] = {name: [] for name in stages}
        loads: dict[str, list[float]] = {name: [] for name in stages}
        for _ in range(args.rounds):
            for name, fn in stages.items():
                loads[name].append(os.getloadavg()[0])
                t = time.perf_counter()
                fn()
                seconds[name].append(time.perf_counter() - t)
        base = statistics.median(seconds["duckdb copy"])
        print(f"\n{'stage':<16}{'seconds (median)':>18}{'/ duckdb copy':>15}{'load':>8}")
        for name in stages:
            med = statistics.median(seconds[name])
            print(f"{name:<16}{med:>16.2f} s{med / base:>14.2f}x"
                  f"{statistics.median(loads[name]):>8.1f}")
    finally:
        store.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
