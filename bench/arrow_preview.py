#!/usr/bin/env python3
"""Data grid benchmark: GET /data/arrow for the first 50,000 rows x 80 columns of a
5 M-row table on the built backend.

A Parquet file of 5 M rows x 80 columns (written by DuckDB) is uploaded to a fresh
backend started from the install tree; then the grid's request is sent three times
and read to the end. In the same run, the same rows are read from a DuckDB database
of the same file in this process with `.df()` followed by `pyarrow.Table.from_pandas`,
three times. Printed:
  - seconds for the request (sent -> last byte), min and median (target: under 1 s);
  - the backend's peak resident memory during the requests above its resident memory
    when idle just before (target: under 300 MB);
  - the same two figures for `.df()` + `Table.from_pandas` in this process.
Peaks are measured by resetting the kernel's high-water mark (/proc/<pid>/clear_refs)
before each side's runs.

Usage (with the backend's interpreter, after scripts/setup-backend.sh build):
    build/backend/_internal/bin/python bench/arrow_preview.py [--build build] [--rows 5000000]
"""

from __future__ import annotations

import argparse
import http.client
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backend_requests import ROOT, Server  # noqa: E402
from upload_import import Api  # noqa: E402

MB = 1 << 20
RUNS = 3
LIMIT = 50_000
COLUMNS = 80


def status_bytes(pid: int | str, field: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak(pid: int | str) -> bool:
    """Sets the process's VmHWM back to its current VmRSS (Linux 4.0 and later)."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def select_columns() -> str:
    """80 columns: integers, doubles, short repeated texts and dates, in turn."""
    items = []
    for i in range(COLUMNS):
        kind = i % 4
        if kind == 0:
            items.append(f"(range * {i + 7}) % 100003 AS i{i}")
        elif kind == 1:
            items.append(f"round(((range * {i + 3}) % 10007) / 7.0, 3) AS d{i}")
        elif kind == 2:
            items.append(f"'group_' || ((range + {i}) % 97) AS t{i}")
        else:
            items.append(f"DATE '2020-01-01' + CAST((range + {i}) % 3000 AS INTEGER) AS day{i}")
    return ", ".join(items)


def make_parquet(path: Path, rows: int) -> None:
    import duckdb
    duckdb.sql(f"COPY (SELECT {select_columns()} FROM range({int(rows)})) "
               f"TO '{path}' (FORMAT parquet)")


def fetch(server: Server, dataset: str) -> tuple[float, int, dict[str, str]]:
    from urllib.parse import urlencode
    t = time.perf_counter()
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=600)
    conn.request("GET", "/data/arrow?" + urlencode({"dataset_name": dataset, "limit": LIMIT}),
                 headers={"X-ORVEN-Token": server.token})
    reply = conn.getresponse()
    size = 0
    while chunk := reply.read(1 << 20):
        size += len(chunk)
    elapsed = time.perf_counter() - t
    headers = {k: v for k, v in reply.getheaders() if k.lower().startswith("x-orven")}
    conn.close()
    if reply.status != 200:
        raise RuntimeError(f"/data/arrow: {reply.status}")
    return elapsed, size, headers


def pandas_route(parquet: Path, work: Path) -> tuple[list[float], int | None]:
    import duckdb
    import pyarrow as pa
    db = work / "compare.duckdb"
    conn = duckdb.connect(str(db))
    conn.execute(f"CREATE TABLE t AS SELECT * FROM read_parquet('{parquet}')")
    conn.close()
    conn = duckdb.connect(str(db))
    times = []
    idle = status_bytes("self", "VmRSS")
    measured = reset_peak("self")
    for _ in range(RUNS):
        t = time.perf_counter()
        frame = conn.execute(f"SELECT * FROM t LIMIT {LIMIT}").df()
        table = pa.Table.from_pandas(frame)
        times.append(time.perf_counter() - t)
        del frame, table
    peak = status_bytes("self", "VmHWM") - idle if measured else None
    conn.close()
    return times, peak


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rows", type=int, default=5_000_000)
    args = ap.parse_args()
    launcher = os.path.join(os.path.abspath(args.build), "backend", "orven-backend")
    work = Path(tempfile.mkdtemp(prefix="orven-arrow-bench-"))
    parquet = work / "wide.parquet"
    print(f"writing {args.rows:,} rows x {COLUMNS} columns of Parquet with DuckDB ...", flush=True)
    make_parquet(parquet, args.rows)
    print(f"  {parquet.stat().st_size / MB:.0f} MB", flush=True)
    log = work / "backend.log"
    server = Server(["sh", "-c", f'exec "{launcher}" 2>>"{log}"'])
    try:
        api = Api(server)
        version = api.call("GET", "/legal/status")["data"]["current_version"]
        api.call("POST", "/legal/accept", {"version": version, "age_confirmed": True})
        project = api.call("POST", "/projects", {"name": "Grid bench"})["data"]
        started = api.upload(parquet, {"project_id": project["id"]})
        job = api.follow(started["job_id"])
        if job["status"] != "complete":
            raise SystemExit(f"upload did not complete: {job.get('error') or job['status']}")
        name = job["result"]["dataset_name"]
        print(f"uploaded {job['result']['row_count']:,} rows as {name!r}", flush=True)

        time.sleep(1.0)
        idle = status_bytes(server.proc.pid, "VmRSS")
        measured = reset_peak(server.proc.pid)
        ours = []
        for run in range(RUNS):
            elapsed, size, headers = fetch(server, name)
            ours.append(elapsed)
            print(f"run {run + 1}: /data/arrow {elapsed:.2f} s, {size / MB:.1f} MB, {headers}",
                  flush=True)
        peak = status_bytes(server.proc.pid, "VmHWM") - idle if measured else None
        print(f"/data/arrow: min {min(ours):.2f} s, median {statistics.median(ours):.2f} s "
              f"(target under 1 s)")
        print("backend peak above idle: " + (f"{peak / MB:.0f} MB (target under 300 MB)"
                                             if peak is not None else
                                             "not available: the kernel refused to reset the peak"))

        theirs, their_peak = pandas_route(parquet, work)
        print(f".df() + Table.from_pandas: min {min(theirs):.2f} s, "
              f"median {statistics.median(theirs):.2f} s; peak above idle "
              + (f"{their_peak / MB:.0f} MB" if their_peak is not None else "not available"))
    finally:
        server.stop()
        shutil.rmtree(server.data, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
