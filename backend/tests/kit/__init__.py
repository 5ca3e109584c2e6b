"""The test kit every backend test builds on.

- `offline`: a guard that refuses every connection and name lookup beyond this machine,
  so a test fails at once when anything tries to download.
- `shipped`: small real data sets that the backend's own libraries carry on disk, with
  published reference values where they exist.
- `upload`: puts any rows (a frame, an Arrow table or reader, a DuckDB relation, a CSV
  or Parquet file) into a project as a new dataset, through the one import path.
- `waiting`: `wait_until`, a poll with a deadline for what a test must wait for.
- `seed`: prepares a data folder before a backend process starts (the page harness
  uses it).
- `cpu_log`: with ORVEN_TEST_CPU_LOG naming a folder, notes each test's processor time
  (and its child processes') and sums it by module.
- `compiled`: keeps what numba compiles for the model explainer between test
  processes, so that each process does not compile it again.
- `client`: the test client the fixtures use, Starlette's with each request whose reply
  is read whole made in one call into the application's event loop.

The fixtures over these (`ready_project`, `upload`, `shipped_dataset`, …) live in
tests/conftest.py.
"""
