"""Where the suite's processor time goes, test by test.

With `ORVEN_TEST_CPU_LOG` naming a folder, each test process appends one JSON line per
test to a file of its own there: the test's id and the processor and clock seconds its
setup, call and teardown took together, and the processor seconds of each of the three
(the processor time of this process and its threads; readers and backends the test
starts in processes of their own are not in it). A module's fixtures are made in the
setup of its first test and ended in the teardown of its last. `python -m kit.cpu_log
FOLDER` sums the lines by module and by phase, the costliest first, and names the
costliest tests:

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


PHASES = ("setup", "call", "teardown")


class Recorder:
    def __init__(self, out: IO[str]) -> None:
        self.out = out
        self.phases: dict[str, float] = {}

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_protocol(self, item: pytest.Item, nextitem: Any):
        self.phases = {}
        cpu, wall = time.process_time(), time.perf_counter()
        yield
        self.out.write(json.dumps({"id": item.nodeid, "cpu": time.process_time() - cpu,
                                   "wall": time.perf_counter() - wall,
                                   **self.phases}) + "\n")
        self.out.flush()

    def _phase(self, name: str):
        cpu = time.process_time()
        yield
        self.phases[name] = time.process_time() - cpu

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_setup(self, item: pytest.Item):
        yield from self._phase("setup")

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_call(self, item: pytest.Item):
        yield from self._phase("call")

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_teardown(self, item: pytest.Item, nextitem: Any):
        yield from self._phase("teardown")


def install(config: pytest.Config) -> None:
    """Records every test of this process when the variable names a folder."""
    folder = os.environ.get(ENV)
    if not folder:
        return
    Path(folder).mkdir(parents=True, exist_ok=True)
    worker = getattr(config, "workerinput", {}).get("workerid", "main")
    out = open(Path(folder) / f"{worker}-{os.getpid()}.jsonl", "a", encoding="utf-8")  # noqa: SIM115
    config.pluginmanager.register(Recorder(out), "orven-cpu-log")


def rows(folder: Path) -> list[dict[str, Any]]:
    return [json.loads(line) for part in folder.glob("*.jsonl")
            for line in part.read_text(encoding="utf-8").splitlines()]


def by_module(folder: Path) -> list[tuple[str, int, float, float, tuple[float, ...]]]:
    """(module, tests, processor seconds, clock seconds, processor seconds of each
    phase), the costliest first."""
    sums: dict[str, list[Any]] = defaultdict(lambda: [0, 0.0, 0.0, [0.0] * len(PHASES)])
    for row in rows(folder):
        entry = sums[row["id"].split("::", 1)[0]]
        entry[0] += 1
        entry[1] += row["cpu"]
        entry[2] += row["wall"]
        for i, phase in enumerate(PHASES):
            entry[3][i] += row.get(phase, 0.0)
    return sorted(((m, int(n), cpu, wall, tuple(p)) for m, (n, cpu, wall, p) in sums.items()),
                  key=lambda s: -s[2])


def main(folder: str, shown: int = 40) -> None:
    modules = by_module(Path(folder))
    phases = [sum(r[4][i] for r in modules) for i in range(len(PHASES))]
    print(f"{sum(r[1] for r in modules)} tests, {sum(r[2] for r in modules):.0f} processor s, "
          f"{sum(r[3] for r in modules):.0f} clock s; "
          + ", ".join(f"{p} {s:.0f} s" for p, s in zip(PHASES, phases, strict=True)))
    print(f"{'cpu':>8} {'clock':>8} {'setup':>7} {'call':>7} {'tdown':>7} {'tests':>6}")
    for module, n, cpu, wall, (setup, call, teardown) in modules[:shown]:
        print(f"{cpu:8.1f} {wall:8.1f} {setup:7.1f} {call:7.1f} {teardown:7.1f} {n:6d} {module}")
    print()
    for row in sorted(rows(Path(folder)), key=lambda r: -r["cpu"])[:shown]:
        print(f"{row['cpu']:8.2f} {row['wall']:8.2f} "
              + " ".join(f"{row.get(p, 0.0):7.2f}" for p in PHASES) + f" {row['id']}")


if __name__ == "__main__":
    main(*sys.argv[1:2], *(int(a) for a in sys.argv[2:3]))
