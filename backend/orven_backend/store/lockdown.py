"""DuckDB confined to the data folder.

The database engine can read and write any file the user can, and fetch extensions
from the network. ORVEN's own queries never need either, and a query written by the
AI chat must never get them, so at start-up the engine is shut in:

1. Extensions load only from the folder the shell seeds inside the data folder, with
   DuckDB's signature checks on; nothing is installed or loaded by itself.
2. The seeded extensions ORVEN relies on are loaded while loading is still allowed
   (httpfs brings the OpenSSL module that encrypted databases are written with).
3. File access is limited to the folders of the data folder that hold data files
   (`DATA_FOLDERS`) and the seeded extension folder, then external access is switched
   off and the configuration locked, so no later SQL statement can widen it again.
   Files from elsewhere are staged inside one of them first (see ingest/staging.py);
   exports are written there first. What the data folder keeps beside them (the
   session token, the key for de-identified copies, the logs) no query can read.
4. DuckDB has no switch for an explicit `INSTALL ... FROM <address>`, so its own web
   client is pointed at a proxy address where nothing can answer: no extension, and
   no file, is ever fetched from the network by the engine.

Settings a caller needs must therefore go into the connect configuration: once the
lock is armed, every SET of a configuration option fails.
"""

from __future__ import annotations

from datetime import datetime, timezone
from pathlib import Path
from typing import Any

import duckdb

from .results import first_row

# The extensions ORVEN loads from the seeded folder when they are there.
SEEDED_EXTENSIONS = ("httpfs",)
# The folders of the data folder DuckDB may read and write: uploads, staged copies,
# scratch work, exports, the projects' source copies, backups and a staged restore, and
# the engine's own secrets.
DATA_FOLDERS = ("uploads", "staging", "temp", "exports", "projects", "backups",
                "restore-staged", "duckdb_secrets")
# Where the engine's web client is sent: a port no program can listen on.
NO_PROXY_ANSWERS = "127.0.0.1:0"


def connect_config(extension_dir: Path) -> dict[str, Any]:
    """Configuration for a connection whose extensions come from the seeded folder only."""
    folder = str(extension_dir)
    return {
        "extension_directory": folder,
        "autoinstall_known_extensions": False,
        "autoload_known_extensions": False,
        "allow_unsigned_extensions": False,
        "allow_community_extensions": False,
        # A plain INSTALL looks in the seeded folder instead of going to the network.
        "custom_extension_repository": folder,
        "autoinstall_extension_repository": folder,
        # And one that names an address reaches nothing (see the module's notes).
        "http_proxy": NO_PROXY_ANSWERS,
    }


# The engine library's version and platform, which name an installed extension's folder:
# the same for every connection of this process, so asked of the first only.
_library: tuple[str, str] | None = None


def extension_file(conn: duckdb.DuckDBPyConnection, extension_dir: Path, name: str) -> Path:
    """Where DuckDB keeps an installed extension: <dir>/<version>/<platform>/<name>.duckdb_extension."""
    global _library
    if _library is None:
        _library = (str(first_row(conn.execute("SELECT library_version FROM pragma_version()"))[0]),
                    str(first_row(conn.execute("SELECT platform FROM pragma_platform()"))[0]))
    version, platform = _library
    return extension_dir / version / platform / f"{name}.duckdb_extension"


def load_seeded(conn: duckdb.DuckDBPyConnection, extension_dir: Path) -> tuple[list[str], dict[str, str]]:
    """Loads each known extension that the seeded folder holds. Returns the names
    loaded and, per name, why one that was there did not load (a bad signature,
    say); a missing extension is not an error, only a feature that stays off."""
    loaded: list[str] = []
    failed: dict[str, str] = {}
    already = {row[0] for row in conn.execute(
        "SELECT extension_name FROM duckdb_extensions() WHERE loaded").fetchall()}
    for name in SEEDED_EXTENSIONS:
        if name in already:
            loaded.append(name)
            continue
        if not extension_file(conn, extension_dir, name).is_file():
            continue
        try:
            conn.execute(f"LOAD {name}")
        except duckdb.Error as exc:
            failed[name] = str(exc)
        else:
            loaded.append(name)
    return loaded, failed


def literal(text: str) -> str:
    """A SQL string literal (quotes doubled): for the engine's own settings and file
    names, and the database key, which statements of this kind cannot bind."""
    return "'" + text.replace("'", "''") + "'"


def _folders(path: Path) -> list[str]:
    # allowed_directories matches by prefix: the trailing separator keeps a sibling
    # such as "orven_data_old" from passing for "orven_data". Both the path as given
    # and its resolved form are named, so a data folder reached through a symbolic
    # link works either way.
    forms = [str(path.absolute()), str(path.resolve())]
    return list(dict.fromkeys(f.rstrip("/") + "/" for f in forms))


def readable_folders(data_dir: Path) -> list[Path]:
    """The folders of the data folder the engine may reach."""
    return [data_dir / name for name in DATA_FOLDERS]


def arm(conn: duckdb.DuckDBPyConnection, data_dir: Path, extension_dir: Path | None,
        whole: bool = True) -> None:
    """Shuts the engine in to `data_dir` (and the seeded extension folder); with `whole`
    False, to its `DATA_FOLDERS` only, as the store's engine is. An engine that is
    already shut in (the same database opened again while DuckDB still held it) stays
    as it is: its settings can no longer change."""
    if is_armed(conn):
        return
    allowed = _folders(data_dir) if whole else [
        f for folder in readable_folders(data_dir) for f in _folders(folder)]
    if extension_dir is not None:
        allowed += [f for f in _folders(extension_dir) if f not in allowed]
    # Persistent secrets would otherwise be written to the home folder. The folders
    # are written into the statements as quoted literals: binding a parameter makes
    # DuckDB 1.4 import pandas, which start-up must not wait for.
    conn.execute(f"SET secret_directory = {literal(str(data_dir.resolve() / 'duckdb_secrets'))}")
    conn.execute(f"SET allowed_directories = [{', '.join(literal(f) for f in allowed)}]")
    conn.execute("SET enable_external_access = false")
    conn.execute("SET lock_configuration = true")


def probe(conn: duckdb.DuckDBPyConnection, outside: Path | None = None) -> str | None:
    """Proves the lock holds: a query must not be able to read a file outside the
    allowed folders (by default this module's own source file). Answers what went
    wrong, or None when the read was refused as it should be."""
    target = outside or Path(__file__).resolve()
    try:
        conn.execute(f"SELECT size FROM read_blob({literal(str(target))})").fetchall()
    except duckdb.PermissionException:
        return None
    except duckdb.Error as exc:
        return f"the safety check could not be tested: {str(exc).splitlines()[0]}"
    return f"a query could still read {target}, outside the data folder"


def is_armed(conn: duckdb.DuckDBPyConnection) -> bool:
    """Asks the engine itself, so the answer is the state in force, not the intent."""
    value = first_row(conn.execute("SELECT current_setting('enable_external_access')"))[0]
    return value is False or str(value).lower() == "false"


def state(conn: duckdb.DuckDBPyConnection | None, enabled: bool, error: str | None,
          armed_when_opened: bool) -> dict[str, Any]:
    """The lockdown as GET /health reports it: asked of the engine when there is a
    connection to ask, else as it was when the database was opened."""
    armed = armed_when_opened if enabled else False
    if conn is not None and enabled:
        try:
            armed = is_armed(conn)
        except duckdb.Error as exc:
            error = error or str(exc)
    return {"enabled": enabled, "armed": armed, "error": error,
            "checked_at": datetime.now(timezone.utc).isoformat()}
