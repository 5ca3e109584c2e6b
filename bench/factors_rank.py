#!/usr/bin/env python3
"""Factor ranking benchmark: ranking every column of a wide table against an outcome,
each run in a process of its own against the store (no HTTP), beside pandas
`corrwith` on the same whole table, in the same run.

The table has --rows rows and --cols number columns written by DuckDB (normal noise,
about 5 % empty), the outcome a mix of the first few. Printed per step: seconds and
the step process's peak resident memory.
  pearson   the reply a page gets by default: Pearson r counted by DuckDB over every
            row; above 200,000 rows the mutual information comes from a sample
  spearman  rank correlations, from a seeded sample of 200,000 rows (a quick estimate)
  spearman-full  the thorough ranking the background job computes over every row
  pandas    pandas `corrwith` on the whole table in memory
Targets: the first reply under 5 s, within 2x of pandas, the backend step under 2 GB.

Usage (with the backend's interpreter, after scripts/setup-backend.sh build):
    build/backend/_internal/bin/python bench/factors_rank.py [--rows 1000000] [--cols 50]
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "backend"))

STEPS = ("pearson", "spearman", "spearman-full", "pandas")


def _build(db: Path, rows: int, cols: int) -> str:
    import pandas as pd

    from orven_backend.sql import ROW_KEY, quote_ident
    from orven_backend.store import Store, datasets, projects

    store = Store(db)
    project = projects.create(store, "bench")
    names = [f"x{i}" for i in range(cols)]
    dataset = datasets.import_frame(store, project["id"], "wide", pd.DataFrame(
        {**{n: [0.0] for n in names}, "outcome": [0.0]}))
    table = quote_ident(dataset["table_name"])
    items = [f"CASE WHEN random() < 0.05 THEN NULL ELSE "
             f"sqrt(-2 * ln(random())) * cos(2 * pi() * random()) END AS {quote_ident(n)}"
             for n in names]
    with store.transaction() as cur:
        cur.execute(f"DELETE FROM {table}")
        cur.execute(f"INSERT INTO {table} SELECT k AS {quote_ident(ROW_KEY)}, * EXCLUDE (k), "
                    f"coalesce(x0, 0) * 2 + coalesce(x1, 0) - coalesce(x2, 0) + random() AS outcome "
                    f"FROM (SELECT range AS k, {', '.join(items)} FROM range({rows}))")
        cur.execute("UPDATE datasets SET row_count = ?, col_count = ? WHERE id = ?",
                    [rows, cols + 1, dataset["id"]])
    store.close()
    return str(dataset["id"])


def _step(db: Path, dataset_id: str, step: str) -> None:
    from orven_backend.sql import ROW_KEY, quote_ident
    from orven_backend.store import Store, datasets

    store = Store(db)
    dataset = datasets.get(store, dataset_id)
    start = time.perf_counter()
    if step in ("pearson", "spearman"):
        from orven_backend.factors import ranking as factor_ranking

        found = factor_ranking.rank(store, dataset, "outcome", method=step)
        quality = found["_cache"]["quality"]
    elif step == "spearman-full":
        from orven_backend.factors import ranking as factor_ranking
        from orven_backend.store.tables import table_columns

        found = factor_ranking._compute(store, dataset, table_columns(store, dataset["table_name"]),
                                        "outcome", "spearman", None, False, True, False,
                                        exhaustive=True)
        quality = found["_cache"]["quality"]
    else:
        frame = store.cursor().execute(
            f"SELECT * EXCLUDE ({quote_ident(ROW_KEY)}) FROM {quote_ident(dataset['table_name'])}").df()
        frame.drop(columns="outcome").corrwith(frame["outcome"])
        quality = "whole table"
    seconds = time.perf_counter() - start
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"seconds": seconds, "peak_mb": peak_kib / 1024, "quality": quality}))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--cols", type=int, default=50)
    parser.add_argument("--step", choices=STEPS)
    parser.add_argument("--db")
    parser.add_argument("--dataset")
    args = parser.parse_args()
    if args.step:
        _step(Path(args.db), args.dataset, args.step)
        return
    with tempfile.TemporaryDirectory() as folder:
        db = Path(folder) / "bench.duckdb"
        start = time.perf_counter()
        dataset_id = _build(db, args.rows, args.cols)
        print(f"{args.rows:,} rows x {args.cols} columns written in {time.perf_counter() - start:.1f} s")
        for step in STEPS:
            done = subprocess.run([sys.executable, __file__, "--step", step, "--db", str(db),
                                   "--dataset", dataset_id], capture_output=True, text=True, check=False)
            if done.returncode != 0:
                print(f"  {step:<10}: failed\n{done.stderr[-2000:]}")
                continue
            found = json.loads(done.stdout.strip().splitlines()[-1])
            print(f"  {step:<10}: {found['seconds']:8.2f} s   peak {found['peak_mb']:8.0f} MB   "
                  f"({found['quality']})")


if __name__ == "__main__":
    main()
