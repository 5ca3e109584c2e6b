"""Everything the backend reads from its environment, gathered in one object."""

from __future__ import annotations

import os
import pwd
from dataclasses import dataclass
from pathlib import Path

APP_IDENTIFIER = "com.orven.app"
DEFAULT_PORT = 8000

# The page is served from the shell's own scheme. No other origin may call us: a page
# on any other origin, even one served from this computer by another account, would
# otherwise read the session token through the user's own browser.
ALLOWED_ORIGINS = ("orven://localhost",)

# The minisign public key that ORVEN's downloads are signed with (key id
# F404C58C9A79DDBC): the same key the updater checks update packages with.
RELEASE_KEY = ("untrusted comment: minisign public key F404C58C9A79DDBC\n"
               "RWS83XmajMUE9NH2QAqVhdvwDhEcsvFXTGRCthlsI/Bpc6vH63utFwGk\n")


def parse_origins(text: str | None) -> tuple[str, ...]:
    """The shell's origin plus those named in ORVEN_ALLOWED_ORIGINS (separated by
    commas), which a development run sets to the page's development server
    (http://localhost:5173); an installed build never sets it. Only plain http(s)
    origins on this computer are taken, so a stray setting never opens the backend
    to a page from elsewhere."""
    origins = list(ALLOWED_ORIGINS)
    for item in (text or "").split(","):
        origin = item.strip().rstrip("/")
        scheme, _, rest = origin.partition("://")
        host = rest.rsplit(":", 1)[0] if rest.count(":") == 1 else rest
        if (scheme in ("http", "https") and host in ("localhost", "127.0.0.1")
                and "/" not in rest and origin not in origins):
            origins.append(origin)
    return tuple(origins)


def parse_port(text: str | None) -> int:
    """Reads a port the way the shell does: blanks trimmed, an optional "+", decimal
    digits only, at most 65535; anything unusable gives the default."""
    if text is None:
        return DEFAULT_PORT
    text = text.strip()
    if text.startswith("+"):
        text = text[1:]
    if not text or not text.isascii() or not text.isdigit():
        return DEFAULT_PORT
    value = int(text)
    return value if value <= 65535 else DEFAULT_PORT


def local_app_data_dir(env: dict[str, str]) -> Path | None:
    """$XDG_DATA_HOME when it is absolute, else ~/.local/share: the same folder the
    shell resolves, so both programs agree on the data directory."""
    xdg = env.get("XDG_DATA_HOME", "")
    if xdg.startswith("/"):
        return Path(xdg)
    home = env.get("HOME", "")
    if not home.startswith("/"):
        try:
            home = pwd.getpwuid(os.getuid()).pw_dir
        except KeyError:
            return None
        if not home.startswith("/"):
            return None
    return Path(home) / ".local" / "share"


def resolve_data_dir(env: dict[str, str]) -> Path:
    override = env.get("ORVEN_DATA_DIR", "")
    if override:
        return Path(override)
    base = local_app_data_dir(env)
    if base is None:
        return Path(".") / "orven_data"
    return base / APP_IDENTIFIER / "orven_data"


def _optional_path(env: dict[str, str], name: str) -> Path | None:
    value = env.get(name, "")
    return Path(value) if value else None


def _optional_int(env: dict[str, str], name: str) -> int | None:
    value = env.get(name, "").strip()
    return int(value) if value.isdigit() else None


# The launch snapshot waits for the start to settle, so the page is not kept waiting.
LAUNCH_BACKUP_AFTER_S = 20.0
# The first child reader starts once the start has settled too.
READERS_WARM_AFTER_S = 10.0


@dataclass(frozen=True)
class Settings:
    data_dir: Path
    port: int = DEFAULT_PORT
    host: str = "127.0.0.1"
    shell_pid: int | None = None
    bundled_ollama: Path | None = None
    stock_ollama_dir: Path | None = None
    libpack_dir: Path | None = None
    sentence_transformers_home: Path | None = None
    hf_hub_offline: bool = False
    allowed_origins: tuple[str, ...] = ALLOWED_ORIGINS
    # How long an orphaned backend waits for a new shell to adopt it before it
    # shuts itself down.
    orphan_grace_s: float = 15.0
    # The token is handed only to connections of our own user. In-process test
    # clients have no socket to look up and switch this off.
    check_token_peer: bool = True
    # DuckDB is shut in to the data folder at start-up. A developer may switch this
    # off for an install (ORVEN_EXTERNAL_ACCESS_LOCKDOWN=0); health then says so.
    external_access_lockdown: bool = True
    # Where the user-started installs download from: a file on this computer or an
    # http(s) address (ORVEN_ENGINE_SOURCE, ORVEN_LIBPACK_SOURCE); none means the
    # install is not offered here. Downloads must be signed with `release_key`.
    engine_source: str | None = None
    libpack_source: str | None = None
    release_key: str = RELEASE_KEY
    # Where the proxy test opens its tunnel to: the model registry the engine downloads
    # models from (host:port).
    model_registry: str = "registry.ollama.ai:443"
    # The Developer controls, which put the app into degraded states for testing
    # (ORVEN_TESTER_CONTROLS=1).
    tester_controls: bool = False
    # Seconds after the start at which the day's launch snapshot of the database is
    # taken, when one is due; None takes none (in-process tests).
    launch_backup_after_s: float | None = None
    # Seconds after the start at which a child reader is started ahead of the first
    # file read (ingest/child_reader.py); None starts one only when a file is read.
    readers_warm_after_s: float | None = None
    # Read users' files in the backend itself instead of the child reader: only to
    # measure what the isolation costs (ORVEN_READERS_IN_PROCESS=1).
    readers_in_process: bool = False
    # Whether the threads that work unasked run: the integrity, recovery, checkpoint,
    # folder and engine watches, the enrichment queue's worker and the idle resume of
    # model searches. Off, their objects still exist and answer when called; in-process
    # tests that do not test them switch them off.
    background: bool = True
    # Whether the libraries the analysis pages need are loaded ahead while the backend
    # is idle (runtime/warmup.py). The page runs switch it off (ORVEN_WARM_UP=0), and
    # the child reader started ahead with it: each of their many short-lived backends
    # would load every library, some seven seconds of processor, and start a reader,
    # mostly for pages that never use them.
    warm_up: bool = True

    @property
    def db_path(self) -> Path:
        return self.data_dir / "orven.duckdb"

    @property
    def token_path(self) -> Path:
        return self.data_dir / "server.token"

    @property
    def lock_path(self) -> Path:
        return self.data_dir / "backend.lock"

    @property
    def session_marker_path(self) -> Path:
        return self.data_dir / "logs" / "session_marker.json"

    @property
    def backups_dir(self) -> Path:
        return self.data_dir / "backups"

    @property
    def extension_dir(self) -> Path:
        """DuckDB's extensions, seeded by the shell from the install tree."""
        return self.data_dir / "duckdb_extensions"

    @classmethod
    def from_env(cls, env: dict[str, str] | None = None) -> "Settings":
        env = dict(os.environ if env is None else env)
        warm_up = env.get("ORVEN_WARM_UP", "").strip() != "0"
        return cls(
            data_dir=resolve_data_dir(env),
            port=parse_port(env.get("ORVEN_SIDECAR_PORT")),
            shell_pid=_optional_int(env, "ORVEN_SHELL_PID"),
            bundled_ollama=_optional_path(env, "ORVEN_BUNDLED_OLLAMA"),
            stock_ollama_dir=_optional_path(env, "ORVEN_STOCK_OLLAMA_DIR"),
            libpack_dir=_optional_path(env, "ORVEN_LIBPACK_DIR"),
            sentence_transformers_home=_optional_path(env, "SENTENCE_TRANSFORMERS_HOME"),
            hf_hub_offline=env.get("HF_HUB_OFFLINE", "") == "1",
            external_access_lockdown=env.get("ORVEN_EXTERNAL_ACCESS_LOCKDOWN", "").strip().lower()
            not in ("0", "false", "off"),
            allowed_origins=parse_origins(env.get("ORVEN_ALLOWED_ORIGINS")),
            engine_source=env.get("ORVEN_ENGINE_SOURCE", "").strip() or None,
            libpack_source=env.get("ORVEN_LIBPACK_SOURCE", "").strip() or None,
            tester_controls=env.get("ORVEN_TESTER_CONTROLS", "").strip() == "1",
            launch_backup_after_s=LAUNCH_BACKUP_AFTER_S,
            readers_warm_after_s=READERS_WARM_AFTER_S if warm_up else None,
            readers_in_process=env.get("ORVEN_READERS_IN_PROCESS", "").strip() == "1",
            warm_up=warm_up,
        )
