"""Builds the real application on a temporary data directory.

The fixtures most tests start from:

- `client`: the real application on a fresh data folder, with the session token.
- `ready_project`: the same with the Terms accepted and a project made; the client
  names that project as the page's active one.
- `upload(rows, name=None, **options)`: rows of any kind (frame, Arrow table or
  reader, DuckDB relation, CSV or Parquet path) as a new dataset of that project,
  through the one import path.
- `shipped_dataset(name)`, `longley_dataset`, `iris_dataset`: the small real data
  sets in tests/kit/shipped.py, imported as datasets.

The application starts on a copy of one database made once per run (`template_database`)
and without its background threads unless the test is marked `background`; the tests of
a `shared_app` module share one application (with `shared_app(own_project=True)`, each
test makes its project and dataset in it afresh), and each test of a `seeded` module starts on
a copy of a database in which the Terms, project and dataset it asks for were made once
(with `seeded(reused=True)`, on the application the test before left as it found it).
Every test gets a tier (kit/tiers.py).

No test reaches beyond this machine: the `offline` guard is on for the whole run.
"""

from __future__ import annotations

import contextlib
import dataclasses
import os
import shutil
import socket
import tempfile
import time
from pathlib import Path
from typing import Any, Callable

import duckdb
import pandas as pd
import pytest
from fastapi.testclient import TestClient
from file_server import FileServer
from kit import compiled, cpu_log, encrypted, reply_fields, reply_models, shipped, tiers
from kit.client import Client
from kit.jobs import Eager
from kit.offline import offline
from kit.signing import Signer
from kit.template import TemplateDatabase
from kit.upload import upload as upload_rows
from standin_engine import StandinEngine

from orven_backend import store as store_module
from orven_backend.core.errors import Invalid
from orven_backend.core.relations import relations_on
from orven_backend.core.settings import Settings
from orven_backend.ingest import child_reader, formats
from orven_backend.main import create_app
from orven_backend.store import datasets, files, projects
from orven_backend.store.settings import legal

_recorder: reply_fields.Recorder | None = None
# A port held bound but never listening: an engine address on it is refused at once.
_closed_engine_port: socket.socket | None = None


def _hold_a_closed_engine_port() -> None:
    """Points the engine's default address at a port nothing can serve on. Without it a
    backend under test asks whatever answers on the engine's well-known port, such as
    the stand-in engine of page runs going on beside this suite, and its background work
    then waits on a model it was never meant to see."""
    global _closed_engine_port
    _closed_engine_port = socket.socket()
    _closed_engine_port.bind(("127.0.0.1", 0))
    os.environ["OLLAMA_HOST"] = f"127.0.0.1:{_closed_engine_port.getsockname()[1]}"


# The run's temporary folders, when this conftest chose them (see `_temp_in_memory`).
_memory_temp: Path | None = None
MEMORY_FS = Path("/dev/shm")
MEMORY_FS_FREE_BYTES = 2 << 30


def _temp_in_memory(config: pytest.Config) -> None:
    """Puts the run's temporary folders on the memory file system when the machine has
    one with room. Every application a test starts writes and syncs its database, token
    and session marker there, and on a disk shared with other work each sync waits on it;
    in memory a start and a stop cost a fraction. A folder given with --basetemp (and
    the one a worker process is handed) is used as it is."""
    global _memory_temp
    if config.option.basetemp or not MEMORY_FS.is_dir() or not os.access(MEMORY_FS, os.W_OK):
        return
    fs = os.statvfs(MEMORY_FS)
    if fs.f_bavail * fs.f_frsize < MEMORY_FS_FREE_BYTES:
        return
    _let_go_of_earlier_runs()
    # The run's process is named in the folder's name (pytest empties the folder itself).
    _memory_temp = Path(tempfile.mkdtemp(prefix=f"orven-tests-{os.getpid()}-", dir=MEMORY_FS))
    config.option.basetemp = str(_memory_temp)


def _let_go_of_earlier_runs(kept: int = 1) -> None:
    """Removes the folders that earlier failed runs kept in memory, all but the newest
    `kept` of them: each holds its tests' databases, and several runs' worth would take
    gigabytes of the machine's memory. A folder whose run is still going stays."""
    ended = []
    for folder in MEMORY_FS.glob("orven-tests-*"):
        try:
            os.kill(int(folder.name.split("-")[2]), 0)
            continue
        except ProcessLookupError:
            pass
        except (OSError, ValueError, IndexError):
            # A folder of a run that left no mark: let go of it once it is an hour old.
            with contextlib.suppress(OSError):
                if time.time() - folder.stat().st_mtime < 3600:
                    continue
        with contextlib.suppress(OSError):
            ended.append((folder.stat().st_mtime, folder))
    for _, folder in sorted(ended, reverse=True)[kept:]:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config: pytest.Config) -> None:
    global _recorder
    # Before pytest's own temporary-folder factory reads the option.
    _temp_in_memory(config)
    _hold_a_closed_engine_port()
    tiers.register(config)
    cpu_log.install(config)
    compiled.install()
    _engine_threads_to_share(config)
    if reply_fields.wanted() is not None:
        _recorder = reply_fields.install()
    # The process that deals tests out to workers makes no requests: building every
    # route's checker there would only take a core from the workers as they start.
    if not _deals_to_workers(config):
        reply_models.install()


# The threads each database engine a test makes starts with: one, unless the test or
# its module asks for more with `engine_threads(n)` (see `_engine_threads_to_share`).
ENGINE_THREADS = 1
_engine_threads = ENGINE_THREADS
_cores = store_module.machine_cores()


def _threads() -> int:
    return min(_cores, _engine_threads)


def _engine_threads_to_share(config: pytest.Config) -> None:
    """Starts each database engine a test makes on one thread. The engine starts a
    thread a core; several test processes side by side, each with engines of tiny
    tables, then spend processor time waking threads that find nothing to do, and
    the tests of larger tables (compacting, encrypting) take about a third less. The
    faults that only show when the engine splits work between its threads (rows kept
    in order across a parallel read or write, memory held per thread) are caught by the
    tests marked `engine_threads(n)`, whose engines start on `n` threads (no more than
    the cores). Reaches the store's engines (its file, compaction, in-process readers:
    `store.thread_count`) and the connections made without a thread count of their
    own (`duckdb.connect`); the engine's own choice of threads is tested with the cores
    named (test_engine_memory.py)."""
    store_module.machine_cores = _threads
    made = duckdb.connect

    def connect(database: Any = ":memory:", read_only: bool = False,
                config: dict[str, Any] | None = None, **more: Any) -> duckdb.DuckDBPyConnection:
        config = dict(config or {})
        config.setdefault("threads", _threads())
        return made(database, read_only=read_only, config=config, **more)
    duckdb.connect = connect  # type: ignore[assignment]
    _default_connection_threads()


def _default_connection_threads() -> None:
    """The connection `duckdb.sql` runs on, which tests make rows with, on the threads of
    the test's engines."""
    duckdb.default_connection().execute(f"SET threads = {_threads()}")


def _threads_asked(node: Any) -> int:
    marker = node.get_closest_marker("engine_threads")
    return ENGINE_THREADS if marker is None else int(marker.args[0])


@contextlib.contextmanager
def _engine_threads_of(node: Any):
    global _engine_threads
    before, _engine_threads = _engine_threads, _threads_asked(node)
    if _engine_threads != before:
        _default_connection_threads()
    try:
        yield
    finally:
        if _engine_threads != before:
            _engine_threads = before
            _default_connection_threads()


@pytest.fixture(autouse=True, scope="module")
def _module_engine_threads(request):
    """The engine threads of the module's mark, for what its fixtures make once."""
    with _engine_threads_of(request.node):
        yield


@pytest.fixture(autouse=True)
def _test_engine_threads(request, _module_engine_threads):
    with _engine_threads_of(request.node):
        yield


def _deals_to_workers(config: pytest.Config) -> bool:
    return not hasattr(config, "workerinput") and bool(getattr(config.option, "numprocesses", 0))


def pytest_sessionfinish(session: pytest.Session, exitstatus: int) -> None:
    out = reply_fields.wanted()
    if _recorder is not None and out is not None:
        worker = getattr(session.config, "workerinput", {}).get("workerid")
        _recorder.write(out, worker)
    # A passed run leaves nothing in memory; a failed one keeps its tests' folders to look at.
    if _memory_temp is not None and (exitstatus == 0 or not any(_memory_temp.iterdir())):
        shutil.rmtree(_memory_temp, ignore_errors=True)


def pytest_collection_modifyitems(config, items):
    tiers.assign(items)


def pytest_terminal_summary(terminalreporter, exitstatus, config):
    """Every test can run here and in CI: one that skipped fails the run, by name."""
    skipped = terminalreporter.stats.get("skipped", [])
    for report in skipped:
        terminalreporter.write_line(f"did not run: {report.nodeid}")
    if skipped and terminalreporter._session.exitstatus == 0:
        terminalreporter._session.exitstatus = 1


@pytest.fixture(autouse=True, scope="session")
def _readers_registered():
    """Readers register themselves when their module is first imported. Loaded before
    any test runs, they are in every copy of the registry a test swaps in for its own."""
    for ext in formats.supported_extensions():
        with contextlib.suppress(Invalid):
            formats.reader_for(f"file{ext}")


@pytest.fixture
def readers_in_process():
    """The readers run in the test's own process instead of the child reader, so that a
    test may narrow a reader module's own bounds."""
    _limits, before = child_reader.configure(in_process=True)
    yield
    child_reader.configure(in_process=before)


@pytest.fixture
def reader_limits():
    """Sets the child reader's limits for one test (fields of child_reader.Limits)."""
    before: list[child_reader.Limits] = []

    def narrow(**fields: Any) -> child_reader.Limits:
        chosen = dataclasses.replace(child_reader.limits(), **fields)
        old, _ = child_reader.configure(limits=chosen)
        before.append(old)
        return chosen
    yield narrow
    if before:
        child_reader.configure(limits=before[0])


@pytest.fixture(autouse=True, scope="session")
def _no_network():
    with offline():
        yield


def _shared(request) -> bool:
    """Whether the test shares its module's application. A test of such a module that
    needs one of its own says `shared_app(False)`; one that runs on both kinds of
    database file always has its own, and so does one of the background threads, which
    the module's application does not start, and one whose engines start on threads
    other than the module's (`engine_threads`)."""
    marker = request.node.get_closest_marker("shared_app")
    if marker is None or marker.args[:1] == (False,):
        return False
    return all(request.node.get_closest_marker(own) is None
               for own in ("both_stores", "background")) and _module_threads(request)


def _own_project(request) -> bool:
    """Whether a test sharing its module's application makes the kit's project and
    dataset afresh instead of taking the module's: for tests that each change their
    project (save its documents, link its datasets) and look only at it."""
    marker = request.node.get_closest_marker("shared_app")
    return _shared(request) and marker.kwargs.get("own_project") is True


def _test_settings(request, data_dir: Path) -> Settings:
    # The threads that work unasked stay off unless the test is about them.
    return Settings(data_dir=data_dir, check_token_peer=False,
                    background=request.node.get_closest_marker("background") is not None)


@pytest.fixture
def settings(request, tmp_path: Path) -> Settings:
    if _shared(request):
        return request.getfixturevalue("_module_settings")
    return _test_settings(request, tmp_path / "orven_data")


@pytest.fixture(scope="module")
def _module_settings(request, tmp_path_factory) -> Settings:
    return _test_settings(request, tmp_path_factory.mktemp("module") / "orven_data")


@pytest.fixture(scope="session")
def template_database(tmp_path_factory) -> TemplateDatabase:
    """A database made once per run on the current schema; an application the fixtures
    start begins on a copy of it instead of applying every schema step again."""
    return TemplateDatabase.make(tmp_path_factory.mktemp("template"))


@pytest.fixture(scope="module")
def signer() -> Signer:
    """A release key of the tests' own; settings that install signed archives name it."""
    return Signer()


@pytest.fixture(name="files")
def file_server():
    """A loopback file server for the tests' downloads."""
    with FileServer() as server:
        yield server


@pytest.fixture
def engine(settings: Settings):
    """The scripted stand-in model engine, on the port the backend reads for the private
    engine. Tests change its models or script its answers through the object."""
    with StandinEngine() as standin:
        settings.data_dir.mkdir(parents=True, exist_ok=True)
        (settings.data_dir / "ollama_private_port").write_text(str(standin.port))
        yield standin


@pytest.fixture
def no_engine(settings: Settings) -> int:
    """A private engine port on which nothing listens."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    settings.data_dir.mkdir(parents=True, exist_ok=True)
    (settings.data_dir / "ollama_private_port").write_text(str(port))
    return port


def pytest_generate_tests(metafunc):
    """A test marked `both_stores` runs on a plain database file and on an encrypted one."""
    if metafunc.definition.get_closest_marker("both_stores"):
        metafunc.parametrize("database", ["plain", "encrypted"], indirect=True)


@pytest.fixture
def database(request, settings: Settings, monkeypatch) -> str:
    """The kind of database file the application opens: plain unless a test marked
    `both_stores` asks for an encrypted one (tests/kit/encrypted.py)."""
    kind = getattr(request, "param", "plain")
    if kind == "encrypted":
        encrypted.prepare(settings, monkeypatch)
    return kind


def _started(settings: Settings, template: TemplateDatabase, database: str = "plain"):
    # An encrypted file was written already (`database`); a plain one starts as a copy.
    if database == "plain":
        template.copy_to(settings)
    return create_app(settings)


@contextlib.contextmanager
def _client_of(app, discarded: bool = False):
    """A client of the application, which closes as the block ends. With `discarded`,
    the database is thrown away after: closing it does not fold its log into the file,
    which takes up to a tenth of a second when the test wrote to several tables."""
    with Client(app, base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = app.state.runtime.token
        yield c
        store = app.state.runtime.store
        if discarded and store is not None:
            store.fold_log_at_close = False


@pytest.fixture
def app(request, settings: Settings, template_database: TemplateDatabase, database: str):
    if _shared(request):
        assert database == "plain", "a module sharing one application has one database"
        return request.getfixturevalue("_module_app")
    if request.node.get_closest_marker("seeded") is not None and database == "plain":
        if _reused(request):
            kept = request.getfixturevalue("_module_kept")
            if kept.app is None:
                # In a folder of the module's: a passed test's own folder goes with it.
                folder = request.getfixturevalue("tmp_path_factory").mktemp("kept")
                kept.open(_seeded(request, _test_settings(request, folder / "orven_data"),
                                  template_database))
            request.addfinalizer(kept.hand_on)
            return kept.app
        return _seeded(request, settings, template_database)
    return _started(settings, template_database, database)


# The kit's fixtures a `seeded` module makes once, in the order they are made.
SEEDED = ("accepted", "project", "dataset")


@dataclasses.dataclass(frozen=True)
class _Seed:
    """A database in which some of the kit's fixtures were made, closed, with what they
    answered; the dataset's source file is kept beside a copy of it as it was made."""
    db_path: Path
    source: Path | None
    made: dict[str, Any]

    def copy_to(self, settings: Settings) -> None:
        settings.db_path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self.db_path, settings.db_path)
        if self.source is not None:
            # As it was made, bytes and time, whatever the test before did to it.
            shutil.copy2(self.source.with_suffix(".made"), self.source)


@pytest.fixture(scope="module")
def _module_seeds() -> dict[tuple[str, ...], _Seed]:
    return {}


def _seeded(request, settings: Settings, template: TemplateDatabase):
    """An application on a copy of the module's seed for the kit fixtures the test asks
    for: each test keeps a database of its own, made without importing again."""
    marker = request.node.get_closest_marker("seeded")
    # A module's own makers, `seeded(name=make)`, each `make(store, project)`, for the
    # values its tests take through `once(name, ...)`.
    extra = {n: make for n, make in marker.kwargs.items() if n in request.fixturenames}
    names = tuple(n for n in SEEDED if n in request.fixturenames or (extra and n == "project"))
    if not names and not extra:
        # Nothing to make: the run's template is the seed, and no application is started
        # only to close it again.
        return _started(settings, template)
    seeds = request.getfixturevalue("_module_seeds")
    if names + tuple(extra) not in seeds:
        folder = request.getfixturevalue("tmp_path_factory").mktemp("seed")
        made: dict[str, Any] = {}
        source = folder / "survey.csv" if "dataset" in names else None
        seed_settings = _test_settings(request, folder / "orven_data")
        seed_app = _started(seed_settings, template)
        with _client_of(seed_app):
            store = seed_app.state.runtime.store
            if "accepted" in names:
                made["accepted"] = _accept(store)
            if "project" in names:
                made["project"] = _new_project(store)
            if source is not None:
                request.getfixturevalue("survey_frame").to_csv(source, index=False)
                made["dataset"] = _survey_dataset(store, made["project"], source,
                                                  request.getfixturevalue("survey_frame"))
                shutil.copy2(source, source.with_suffix(".made"))
            for name, make in extra.items():
                made[name] = make(store, made["project"])
        seeds[names + tuple(extra)] = _Seed(seed_settings.db_path, source, made)
    seed = seeds[names + tuple(extra)]
    seed.copy_to(settings)
    app = create_app(settings)
    app.state.__dict__["_kit_made"] = dict(seed.made)
    return app


def _reused(request) -> bool:
    marker = request.node.get_closest_marker("seeded")
    return marker is not None and marker.kwargs.get("reused") is True and _module_threads(request)


def _module_threads(request) -> bool:
    """Whether the test's engines start on the threads of its module's: one that asks
    for others has an application of its own."""
    return _threads_asked(request.node) == _threads_asked(request.node.getparent(pytest.Module))


def _files(folder: Path) -> dict[str, tuple[int, int]]:
    """Each file of a data folder with its size and time of change. The database and
    its log change with every write that commits, however small."""
    found = {}
    for path in folder.rglob("*"):
        with contextlib.suppress(FileNotFoundError):
            st = path.stat()
            found[str(path.relative_to(folder))] = (st.st_size, st.st_mtime_ns)
    return found


class _Kept:
    """The application, and its client, that the tests of a `seeded(reused=True)` module
    hand on: a test gets the one the test before it left as it was started, with
    nothing written to its database or its data folder and no work going on; after a
    test that left anything else, the next gets one started afresh on the seed. For
    tests that each ask one thing of an application that mostly refuses it, so that a
    start is not spent on every refusal while none of them sees what another did."""

    def __init__(self) -> None:
        self.app: Any = None
        self.client: TestClient | None = None
        self._closing: contextlib.ExitStack | None = None
        self._as_started: dict[str, tuple[int, int]] | None = None

    def open(self, app) -> None:
        self._closing = contextlib.ExitStack()
        self.client = self._closing.enter_context(_client_of(app, discarded=True))
        self.app = app
        self._as_started = self._state()

    def _state(self) -> dict[str, tuple[int, int]]:
        return _files(self.app.state.runtime.settings.data_dir)

    def _unchanged(self) -> bool:
        runtime = self.app.state.runtime
        if runtime.store is None or runtime.store.closed or runtime.safe_mode is not None:
            return False
        if runtime.jobs is None or runtime.jobs.active(include_background=True):
            return False
        return self._state() == self._as_started

    def hand_on(self) -> None:
        """After a test: keeps the application for the next, or closes it."""
        if self.app is not None and not self._unchanged():
            self.close()

    def close(self) -> None:
        if self._closing is not None:
            self._closing.close()
        self._closing = self.app = self.client = self._as_started = None


@pytest.fixture(scope="module")
def _module_kept():
    kept = _Kept()
    yield kept
    kept.close()


@pytest.fixture(scope="module")
def _module_app(_module_settings: Settings, template_database: TemplateDatabase,
                _module_engine_threads):
    return _started(_module_settings, template_database)


@pytest.fixture(scope="module")
def _module_client(_module_app):
    with _client_of(_module_app, discarded=True) as c:
        yield c


@pytest.fixture
def client(request, app):
    """A client that carries the session token, as the page does."""
    if _reused(request):
        kept = request.getfixturevalue("_module_kept")
        headers = dict(kept.client.headers)
        yield kept.client
        kept.client.headers.clear()
        kept.client.headers.update(headers)
        return
    if not _shared(request):
        with _client_of(app, discarded=True) as c:
            yield c
        return
    # One client for the module; what a test adds to its headers ends with the test.
    shared = request.getfixturevalue("_module_client")
    headers = dict(shared.headers)
    yield shared
    shared.headers.clear()
    shared.headers.update(headers)


@pytest.fixture
def eager_jobs(runtime):
    """Jobs run where they are started: the request that starts one answers once it
    has ended. For tests that need a job's outcome, not its course."""
    pool, runtime.jobs._pool = runtime.jobs._pool, Eager()
    yield
    # An application the module's tests share runs the next test's jobs as it did.
    runtime.jobs._pool = pool


@pytest.fixture
def runtime(app, client):
    return app.state.runtime


@pytest.fixture
def store(runtime):
    return runtime.store


@pytest.fixture
def private_connection():
    """A connection of the test's own, in memory and with no application, whose
    relations the analyses take (computations over rows they are handed)."""
    conn = duckdb.connect()
    with relations_on(conn):
        yield conn
    conn.close()


def _once(app, key: str, make: Callable[[], Any]) -> Any:
    """What `make` answers, made once per application: once per test, or once per
    module where the module's tests share one."""
    made = app.state.__dict__.setdefault("_kit_made", {})
    if key not in made:
        made[key] = make()
    return made[key]


@pytest.fixture
def once(app) -> Callable[[str, Callable[[], Any]], Any]:
    """`once(name, make)`: what `make` answers, made once per application, or in a
    `seeded` module taken from the database the test starts on."""
    return lambda name, make: _once(app, name, make)


def _accept(store) -> Any:
    return legal.accept(store, legal.CURRENT_TERMS_VERSION)


def _new_project(store) -> dict[str, Any]:
    return projects.create(store, "Clinic survey", "Why do patients wait?")


def _survey_dataset(store, project, source: Path, frame: pd.DataFrame) -> dict[str, Any]:
    f = files.create(store, project["id"], "survey.csv", str(source))
    return datasets.import_frame(store, project["id"], "survey", frame,
                                 file_id=f["id"], file_size_bytes=source.stat().st_size)


@pytest.fixture
def accepted(app, store):
    _once(app, "accepted", lambda: _accept(store))


@pytest.fixture
def project(request, app, store):
    if _own_project(request):
        return _new_project(store)
    return _once(app, "project", lambda: _new_project(store))


@pytest.fixture
def survey_frame() -> pd.DataFrame:
    return pd.DataFrame({
        "age": [34, 51, 29, 42, 38, 45, 33, 40, 36, 300],
        "wait_minutes": [12.5, 30.0, 8.0, 22.5, 15.0, 18.0, 9.5, 25.0, 14.0, 16.0],
        "clinic": ["north", "south", "north", "east", "south", "east", "north", "south",
                   "east", "north"],
        "satisfied": [1, 0, 1, 0, 1, 1, 1, 0, 1, 1],
    })


@pytest.fixture
def source_file(tmp_path: Path, survey_frame) -> Path:
    path = tmp_path / "survey.csv"
    survey_frame.to_csv(path, index=False)
    return path


@pytest.fixture
def dataset(request, app, store, project, survey_frame, source_file):
    if _own_project(request):
        return _survey_dataset(store, project, source_file, survey_frame)
    return _once(app, "dataset", lambda: _survey_dataset(store, project, source_file, survey_frame))


@pytest.fixture
def ready_project(client, accepted, project) -> dict[str, Any]:
    """A started application with the Terms accepted and a project made, which the
    client names as its active project, as the page does once one is open."""
    client.headers["X-ORVEN-Project"] = project["id"]
    return project


@pytest.fixture
def upload(store, ready_project) -> Callable[..., dict[str, Any]]:
    """`upload(rows, name=None, **options)` imports rows into the ready project and
    returns the new dataset."""
    def put(rows, name: str | None = None, **options: Any) -> dict[str, Any]:
        return upload_rows(store, ready_project["id"], rows, name, **options)
    return put


@pytest.fixture
def shipped_dataset(request, app, upload) -> Callable[[str], dict[str, Any]]:
    """`shipped_dataset("stackloss")` imports that shipped data set under its name (in a
    module sharing one application, once for the module)."""
    def put(name: str) -> dict[str, Any]:
        return upload(shipped.arrow(name), name)
    if _shared(request) and not _own_project(request):
        return lambda name: _once(app, f"shipped:{name}", lambda: put(name))
    return put


@pytest.fixture
def longley_dataset(shipped_dataset) -> dict[str, Any]:
    return shipped_dataset("longley")


@pytest.fixture
def iris_dataset(shipped_dataset) -> dict[str, Any]:
    return shipped_dataset("iris")
