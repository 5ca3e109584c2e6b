"""One database on the current schema, made once per run, copied for each application.

Applying every schema step to a new file is most of what starting the application
costs. The template is made the same way a first start makes the database; a copy of
the closed file is what a test's data folder starts with. A test that changes the
schema steps (or brings a database of its own) gets no copy: the application then
makes or opens its database as it always does. A test of the store's own users (the
job queues) opens a store on a copy of its own with `store`.
"""

from __future__ import annotations

import shutil
from dataclasses import dataclass
from pathlib import Path

from orven_backend.core.settings import Settings
from orven_backend.runtime.boot import Runtime
from orven_backend.store import Store, schema


def _quiet(_step: str, _detail: str) -> None:
    pass


@dataclass(frozen=True)
class TemplateDatabase:
    path: Path
    steps: tuple[str, ...]

    @classmethod
    def make(cls, folder: Path) -> "TemplateDatabase":
        settings = Settings(data_dir=folder / "orven_data", check_token_peer=False,
                            background=False)
        runtime = Runtime.open(settings, say=_quiet)
        steps = tuple(schema.MIGRATIONS)
        runtime.close()
        return cls(path=settings.db_path, steps=steps)

    def copy_to(self, settings: Settings) -> None:
        """Puts a copy where `settings` keeps its database, unless one is there already
        or the schema steps are not the ones the template was made with."""
        self.place(settings.db_path)

    def store(self, path: Path) -> Store:
        """A store on a copy at `path`: what `Store(path)` makes of a new file, without
        applying every schema step again (a fifth of a second on a slow machine)."""
        self.place(path)
        return Store(path)

    def place(self, target: Path) -> None:
        if target.exists() or target.with_name(target.name + ".wal").exists():
            return
        if tuple(schema.MIGRATIONS) != self.steps:
            return
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(self.path, target)
