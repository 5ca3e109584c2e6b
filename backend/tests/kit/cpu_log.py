"""Where the suite's processor time goes, test by test.

With `ORVEN_TEST_CPU_LOG` naming a folder, each test process appends one JSON line per
test to a file of its own there: the test's id and the processor and clock seconds its
setup, call and teardown took together (the processor time of this process and its
threads; readers and backends the test starts in processes of their own are not in it).
`python -m kit.cpu_log FOLDER` sums the lines by module, the costliest first:

    ORVEN_TEST_CPU_LOG=/tmp/cpu bash scripts/test-backend.sh
    cd backend/tests && ../../build/backend/_internal/bin/python -m kit.cpu_log /tmp/cpu
"""

from __future__ import annotations

import json
import os
import sys
import time
from collections import defaultdict
from pathlib import Path
from typing import IO, Any

import pytest

ENV = "ORVEN_TEST_CPU_LOG"


class Recorder:
    def __init__(self, out: IO[str]) -> None:
        self.out = out

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_protocol(self, item: pytest.Item, nextitem: Any):
        cpu, wall = time.process_time(), time.perf_counter()
        yield
        self.out.write(json.dumps({"id": item.nodeid, "cpu": time.process_time() - cpu,
                                   "wall": time.perf_counter() - wall}) + "\n")
        self.out.flush()


def install(config: pytest.Config) -> None:
    """Records every test of this process when the variable names a folder."""
    folder = os.environ.get(ENV)
    if not folder:
        return
    Path(folder).mkdir(parents=True, exist_ok=True)
    worker = getattr(config, "workerinput", {}).get("workerid", "main")
    out = open(Path(folder) / f"{worker}-{os.getpid()}.jsonl", "a", encoding="utf-8")  # noqa: SIM115
    config.pluginmanager.register(Recorder(out), "orven-cpu-log")


def by_module(folder: Path) -> list[tuple[str, int, float, float]]:
    """(module, tests, processor seconds, clock seconds), the costliest first."""
    sums: dict[str, list[float]] = defaultdict(lambda: [0, 0.0, 0.0])
    for part in folder.glob("*.jsonl"):
        for line in part.read_text(encoding="utf-8").splitlines():
            row = json.loads(line)
            entry = sums[row["id"].split("::", 1)[0]]
            entry[0] += 1
            entry[1] += row["cpu"]
            entry[2] += row["wall"]
    return sorted(((m, int(n), cpu, wall) for m, (n, cpu, wall) in sums.items()),
                  key=lambda s: -s[2])


def main(folder: str, shown: int = 40) -> None:
    rows = by_module(Path(folder))
    print(f"{sum(r[1] for r in rows)} tests, {sum(r[2] for r in rows):.0f} processor s, "
          f"{sum(r[3] for r in rows):.0f} clock s")
    for module, n, cpu, wall in rows[:shown]:
        print(f"{cpu:8.1f} {wall:8.1f} {n:6d} {module}")


if __name__ == "__main__":
    main(*sys.argv[1:2], *(int(a) for a in sys.argv[2:3]))
