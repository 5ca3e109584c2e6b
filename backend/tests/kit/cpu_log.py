"""Where the suite's processor time goes, test by test.

With `ORVEN_TEST_CPU_LOG` naming a folder, each test process appends one JSON line per
test to a file of its own there: the test's id and the processor and clock seconds its
setup, call and teardown took together, and the processor seconds of each of the three
(the processor time of this process and its threads), with apart the processor time of
the child processes that ended meanwhile (readers and backends the test started; a
warm reader kept for later tests counts where it ends). A module's fixtures are made in
the setup of its first test and ended in the teardown of its last. As the process ends
it notes its own processor time and its children's over the whole run, so that what it
spent outside the tests (starting, importing and collecting them) shows too.
Each line also says when its test ended (seconds since the epoch), so that the summary
can say when each process ended its last test and what the process that ended last
ran in its closing stretch: the run ends with that process, not with the sum.
`python -m kit.cpu_log FOLDER` sums the lines by module and by phase, the costliest
first, and names the costliest tests and those that waited longest:

    ORVEN_TEST_CPU_LOG=/tmp/cpu bash scripts/test-backend.sh
    cd backend/tests && ../../build/backend/_internal/bin/python -m kit.cpu_log /tmp/cpu
"""

from __future__ import annotations

import json
import os
import resource
import sys
import time
from collections import defaultdict
from pathlib import Path
from typing import IO, Any

import pytest

ENV = "ORVEN_TEST_CPU_LOG"


PHASES = ("setup", "call", "teardown")
# What the summary adds up for each module beside the whole.
SUMMED = (*PHASES, "children")
# The id of the line a process writes as it ends.
WHOLE = "<process>"


def children_cpu() -> float:
    """The processor seconds of the ended child processes this process waited for."""
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


class Recorder:
    def __init__(self, out: IO[str], worker: str) -> None:
        self.out = out
        self.worker = worker
        self.phases: dict[str, float] = {}
        self.in_tests = 0.0

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_protocol(self, item: pytest.Item, nextitem: Any):
        self.phases = {}
        cpu, wall, children = time.process_time(), time.perf_counter(), children_cpu()
        yield
        self.in_tests += time.process_time() - cpu
        self.write({"id": item.nodeid, "cpu": time.process_time() - cpu,
                    "wall": time.perf_counter() - wall, **self.phases,
                    "children": children_cpu() - children, "ended": time.time()})

    def write(self, row: dict[str, Any]) -> None:
        self.out.write(json.dumps(row) + "\n")
        self.out.flush()

    def pytest_unconfigure(self, config: pytest.Config) -> None:
        self.write({"id": WHOLE, "worker": self.worker, "cpu": time.process_time(),
                    "in_tests": self.in_tests, "children": children_cpu(), "ended": time.time()})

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
    config.pluginmanager.register(Recorder(out, worker), "orven-cpu-log")


def rows(folder: Path, tests: bool = True) -> list[dict[str, Any]]:
    """The tests' lines, or with `tests=False` the lines the processes wrote as they ended.
    Each test's line is given the name of the file its process wrote (`part`)."""
    return [{**row, "part": part.stem} for part in folder.glob("*.jsonl")
            for row in map(json.loads, part.read_text(encoding="utf-8").splitlines())
            if (row["id"] != WHOLE) == tests]


# The closing stretch of the process that ended last, in seconds.
CLOSING_S = 60.0


def endings(tests: list[dict[str, Any]]) -> list[tuple[str, float, float, int]]:
    """(process, when it ended its last test, the processor seconds of its tests, how
    many), in the order the processes ended, the times in seconds after the first test
    of the run began. Empty for lines written before the log noted the time."""
    if not tests or any("ended" not in r for r in tests):
        return []
    began = min(r["ended"] - r["wall"] for r in tests)
    by_part: dict[str, list[dict[str, Any]]] = defaultdict(list)
    for row in tests:
        by_part[row["part"]].append(row)
    ends = [(part, max(r["ended"] for r in mine) - began, sum(r["cpu"] for r in mine), len(mine))
            for part, mine in by_part.items()]
    return sorted(ends, key=lambda e: e[1])


def closing(tests: list[dict[str, Any]], part: str) -> list[dict[str, Any]]:
    """The tests the process `part` ran in its last `CLOSING_S` seconds, the last first."""
    mine = sorted((r for r in tests if r["part"] == part), key=lambda r: -r["ended"])
    last = mine[0]["ended"] if mine else 0.0
    return [r for r in mine if r["ended"] > last - CLOSING_S]


def by_module(folder: Path) -> list[tuple[str, int, float, float, tuple[float, ...]]]:
    """(module, tests, processor seconds, clock seconds, processor seconds of each
    phase and of the child processes), the costliest first."""
    sums: dict[str, list[Any]] = defaultdict(lambda: [0, 0.0, 0.0, [0.0] * len(SUMMED)])
    for row in rows(folder):
        entry = sums[row["id"].split("::", 1)[0]]
        entry[0] += 1
        entry[1] += row["cpu"]
        entry[2] += row["wall"]
        for i, phase in enumerate(SUMMED):
            entry[3][i] += row.get(phase, 0.0)
    return sorted(((m, int(n), cpu, wall, tuple(p)) for m, (n, cpu, wall, p) in sums.items()),
                  key=lambda s: -s[2])


def main(folder: str, shown: int = 40) -> None:
    modules = by_module(Path(folder))
    phases = [sum(r[4][i] for r in modules) for i in range(len(SUMMED))]
    tests = rows(Path(folder))
    in_tests = sum(r["cpu"] for r in tests)
    print(f"{len(tests)} tests, {in_tests:.0f} processor s, "
          f"{sum(r['wall'] for r in tests):.0f} clock s; "
          + ", ".join(f"{p} {s:.0f} s" for p, s in zip(SUMMED, phases, strict=True)))
    for end in sorted(rows(Path(folder), tests=False), key=lambda r: r["worker"]):
        # A process that ran no tests dealt them out: its children are the workers.
        dealt = end["worker"] == "main" and end["in_tests"] == 0
        children = "" if dealt else f", its child processes {end['children']:.1f} s"
        print(f"  {end['worker']}: {end['cpu']:.1f} processor s, "
              f"{end['cpu'] - end['in_tests']:.1f} s outside the tests{children}")
    print(f"{'cpu':>8} {'clock':>8} {'setup':>7} {'call':>7} {'tdown':>7} {'child':>7} {'tests':>6}")
    for module, n, cpu, wall, parts in modules[:shown]:
        print(f"{cpu:8.1f} {wall:8.1f} " + " ".join(f"{p:7.1f}" for p in parts) + f" {n:6d} {module}")
    print()
    for row in sorted(tests, key=lambda r: -r["cpu"])[:shown]:
        print(f"{row['cpu']:8.2f} {row['wall']:8.2f} "
              + " ".join(f"{row.get(p, 0.0):7.2f}" for p in SUMMED) + f" {row['id']}")
    ends = endings(tests)
    if ends:
        print("\nWhen each process ended its last test (s after the run's first began):")
        for part, at, cpu, n in ends:
            print(f"{at:8.1f} {cpu:8.1f} processor s in {n} tests  {part}")
        print(f"What the last of them ran in its last {CLOSING_S:.0f} s:")
        for row in closing(tests, ends[-1][0]):
            print(f"{row['wall']:8.2f} {row['cpu']:8.2f} {row['id']}")
    waits = sorted(((waited(r), r) for r in tests), key=lambda w: -w[0])
    print(f"\n{sum(w for w, _ in waits if w > 0):.0f} clock s beyond the tests' processor time "
          "and their children's; the longest:")
    for w, row in waits[:shown]:
        print(f"{w:8.2f} {row['wall']:8.2f} {row['cpu']:8.2f} {row.get('children', 0.0):7.2f} {row['id']}")


def waited(row: dict[str, Any]) -> float:
    """The clock seconds a test held its process beyond its own processor time and its
    children's: sleeps, polls, time limits and waits on other processes, and on a busy
    machine the time it waited for a core."""
    return row["wall"] - row["cpu"] - row.get("children", 0.0)


if __name__ == "__main__":
    main(*sys.argv[1:2], *(int(a) for a in sys.argv[2:3]))
