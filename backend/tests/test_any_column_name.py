"""Any column name works everywhere.

One application and one dataset whose columns are named after the names the backend's
SQL gives things of its own (aliases, CTE names, helper columns, those it gave them
before its own took the internal prefix), SQL keywords, names with quotes, spaces,
dots, semicolons, unicode and a 200-character name, beside a second dataset whose
names differ from those only in case. A walk over the route table calls every read
route and the analysis, clean, chart, export, factor, pattern and predict routes with
those columns, and fails on any answer of 500, on work that fails inside, and on a
reply that leaves out or renames a column it was asked about.
"""

from __future__ import annotations

import itertools
import json
import random
import re
from datetime import date, timedelta
from pathlib import Path
from typing import Any

import pyarrow as pa
import pytest
from fastapi.testclient import TestClient
from kit.client import Client
from kit.jobs import WHOLE_SEARCH_S, finished
from kit.upload import upload

from orven_backend import store as store_module
from orven_backend.core.errors import Conflict, Invalid
from orven_backend.core.settings import Settings
from orven_backend.enrichment import registry
from orven_backend.main import create_app
from orven_backend.sql import INTERNAL_PREFIX
from orven_backend.store import datasets, history, projects, tables
from orven_backend.store.settings import legal

SOURCE = Path(store_module.__file__).resolve().parents[1]

# Names our SQL once gave its own aliases and helpers, and that users' data really holds.
FORMER = ["value", "grp", "rows", "row", "v", "n", "k", "p", "g", "h", "x", "y", "t", "w", "c",
          "bin", "count", "key", "pos", "_pos", "_empty", "_row_id", "_score", "row_key",
          "doc", "col", "hit", "val", "src", "total", "mean", "median", "level", "label",
          "rollup", "__first", "__last", "__period_pos", "__period_label", "__UNNAMED__1"]
KEYWORDS = ["select", "from", "where", "group", "order", "table", "null", "limit", "case",
            "values", "as", "in", "date"]
ODD = ["it's", 'say "hi"', "two words", "a.b", "t.value", "x; DROP TABLE projects; --",
       "semi;colon", "température", "年齢", "📈 growth", "back`tick", "100%", "1st", "$1",
       "back\\slash", "a" * 200]
# Text columns (the rest hold small whole numbers, usable as numbers and as groups).
TEXT = {"select", "from", "where", "label", "level", "it's", "two words", "年齢", "t.value",
        "x; DROP TABLE projects; --", "doc", "text"}
# Columns of decimal numbers (the model's outcome among them).
DECIMALS = {"value", "mean", "total"}
# Yes/no columns, for the routes that take a two-valued outcome.
BINARY = {"in", "as"}
ROWS = 50


def sql_names() -> list[str]:
    """Every name the SQL over datasets (the operation kinds and the analyses) gives
    something of its own."""
    found: set[str] = set()
    for path in [*(SOURCE / "ops").rglob("*.py"), *(SOURCE / "analysis").rglob("*.py"),
                 *(SOURCE / "chat" / "analysis").rglob("*.py")]:
        text = path.read_text(encoding="utf-8")
        found.update(re.findall(r"\bAS\s+\"?([A-Za-z_][A-Za-z_0-9]*)", text))
        found.update(re.findall(r"\bWITH\s+([A-Za-z_]\w*)\s+AS\b", text))
        # The further steps of a WITH, and of a statement run over a relation's rows.
        found.update(re.findall(r",\s*([A-Za-z_]\w*)\s+AS\s+(?:MATERIALIZED\s+)?\(", text))
    # Type names after CAST ... AS are not names of ours.
    return sorted(n for n in found if not n.isupper())


def hostile_names() -> list[str]:
    names: list[str] = []
    seen: set[str] = set()
    for name in [*FORMER, *sql_names(), *KEYWORDS, *ODD]:
        # DuckDB matches names without regard to case, so a table holds one of each.
        if name.lower() in seen or name.lower().startswith(INTERNAL_PREFIX) or name == "_":
            continue
        seen.add(name.lower())
        names.append(name)
    return names


NAMES = hostile_names()
# The names a statement of ours could take for its own.
SQL_LIKE = [n for n in NAMES if re.fullmatch(r"[A-Za-z_][A-Za-z_0-9]*", n)
            and n.lower() not in KEYWORDS]


def hostile_table() -> pa.Table:
    rng = random.Random(57)
    cols: dict[str, pa.Array] = {}
    for name in NAMES:
        if name == "date":
            cols[name] = pa.array([date(2024, 1, 1) + timedelta(days=7 * i) for i in range(ROWS)])
        elif name in DECIMALS:
            cols[name] = pa.array([None if i % 17 == 3 else round(rng.uniform(0, 10), 3)
                                   for i in range(ROWS)])
        elif name in BINARY:
            cols[name] = pa.array([None if i % 13 == 4 else ("yes" if rng.random() < 0.4 else "no")
                                   for i in range(ROWS)])
        elif name in TEXT:
            cols[name] = pa.array([None if i % 11 == 5 else rng.choice(["north", "south", "east"])
                                   for i in range(ROWS)])
        else:
            cols[name] = pa.array([None if rng.random() < 0.03 else rng.randint(1, 5)
                                   for _ in range(ROWS)], pa.int64())
    return pa.table(cols)


@pytest.fixture(scope="module")
def walk_app(tmp_path_factory):
    """One application with one project and the hostile dataset in it."""
    data_dir = tmp_path_factory.mktemp("names") / "orven_data"
    data_dir.mkdir(parents=True)
    # A private engine port nothing listens on: the walk never reaches a model.
    (data_dir / "ollama_private_port").write_text("9")
    app = create_app(Settings(data_dir=data_dir, check_token_peer=False))
    with Client(app, base_url="http://127.0.0.1:8000", raise_server_exceptions=False) as client:
        store = app.state.runtime.store
        client.headers["X-ORVEN-Token"] = app.state.runtime.token
        legal.accept(store, legal.CURRENT_TERMS_VERSION)
        project = projects.create(store, "Names", "Does every name work?")
        client.headers["X-ORVEN-Project"] = project["id"]
        dataset = upload(store, project["id"], hostile_table(), "hostile")
        # A second dataset whose names differ from the first's only in case.
        other = upload(store, project["id"], pa.table({
            "GRP": list(range(1, 6)) * 4, "ROWS": [2, 3, 4, 5] * 5, "Value": list(range(20)),
            "SELECT": ["north", "south"] * 10}), "other")
        yield client, store, project, dataset, other
        jobs = app.state.runtime.jobs
        for job in jobs.active():
            jobs.cancel(job.id)


# -- the walk ---------------------------------------------------------------------------

# Families whose routes hold no dataset's columns, or change the application itself
# (its settings, engine, installs, backups, the process); their reads are still walked.
NOT_WALKED = re.compile(
    r"^/(system|tester|ollama|libpack|mac-uninstall|data-erase|sync|legal|telemetry|settings|"
    r"hardware|hints|egress|activity|taskbar|demo|enrichment|jobs|chat|projects|files|links|"
    r"templates|experiments|experiment-designs|dashboards|saved-charts|indicators|"
    r"question-sets|results-documents|attestation|materials|agreements|record-keys/check)")
# Reads that start work the walk does not wait for, or act on the machine.
READS_NOT_WALKED = {"/system/in-flight-work", "/ollama/pull/status", "/jobs/{job_id}",
                    "/automl/deep/{run_id}", "/templates/runs/{run_id}"}
# Fields that name one of the dataset's columns, or several.
COLUMN_FIELD = re.compile(
    r"(^|_)(col|cols|column|columns|column_name|column_names|outcome|target|feature|features|"
    r"group|inputs?|items?|keys?|measures?|factors?|covariates?)$|^(x|y|color|facet|size|"
    r"label|interaction|col_a|col_b|factor_a|factor_b|keys_a|keys_b|split_by|id_columns|"
    r"value_columns|target_columns|reverse_cols|date_column|time_col)$")
NEW_NAME = re.compile(r"^(new_col_name|new_column|new_name|new_columns|note_column|"
                      r"count_name|period_name|value_name)$")
DATASET_FIELDS = {"dataset_name", "dataset", "name", "a", "b", "dataset_b", "baseline_dataset",
                  "current_dataset"}
DATASET_ID_FIELDS = {"dataset_id", "dataset_b_id", "baseline_dataset_id", "current_dataset_id",
                     "source_dataset_id", "target_dataset_id", "dataset_id_a", "dataset_id_b"}
# DuckDB's and Python's own failures, as a job's error text carries them.
INNER_FAILURE = re.compile(r"\b(Binder|Parser|Catalog|Conversion|Invalid Input|Out of Memory|"
                           r"INTERNAL|Constraint|Dependency|Serialization) Error\b|Traceback|"
                           r"\b(KeyError|TypeError|ValueError|IndexError|AttributeError)\b")


class Walk:
    def __init__(self, client: TestClient, dataset: dict[str, Any], project: dict[str, Any],
                 names: list[str]) -> None:
        self.client, self.dataset, self.project = client, dataset, project
        self.spec = client.app.openapi()
        self.schemas = self.spec["components"]["schemas"]
        self.names = names
        self._turn = itertools.count()
        self.failures: list[str] = []
        self.dropped: list[str] = []
        self.jobs: list[tuple[str, str]] = []
        self.forced: str | None = None
        self.refused: list[str] = []
        self._reads = itertools.count()

    def resolve(self, schema: dict[str, Any]) -> dict[str, Any]:
        while isinstance(schema, dict) and "$ref" in schema:
            schema = self.schemas[schema["$ref"].rsplit("/", 1)[1]]
        if "anyOf" in schema:
            options = [self.resolve(o) for o in schema["anyOf"]]
            options = [o for o in options if o.get("type") != "null"]
            return {**(options[0] if options else {}), **{k: v for k, v in schema.items()
                                                          if k != "anyOf"}}
        return schema

    def columns(self, n: int) -> list[str]:
        """The next `n` hostile names in turn, so the walk spreads over all of them."""
        start = next(self._turn) * n
        return [self.names[(start + i) % len(self.names)] for i in range(n)]

    def value(self, field: str, schema: dict[str, Any], asked: list[str]) -> Any:
        schema = self.resolve(schema)
        kind = schema.get("type")
        if field in DATASET_FIELDS:
            return self.dataset["display_name"]
        if field in DATASET_ID_FIELDS:
            return self.dataset["id"]
        if field == "project_id":
            return self.project["id"]
        if NEW_NAME.match(field):
            name = f"{asked[0] if asked else 'new'} (made)"
            return [name] if kind == "array" else name
        if COLUMN_FIELD.search(field):
            if self.forced is not None and kind != "array":
                asked.append(self.forced)
                return self.forced
            picked = self.columns(3 if kind == "array" else 1)
            asked.extend(picked)
            return picked if kind == "array" else picked[0]
        if "default" in schema and schema["default"] is not None:
            return schema["default"]
        if "enum" in schema:
            return schema["enum"][0]
        return {"integer": max(1, schema.get("minimum", 1)), "number": 0.05, "boolean": False,
                "string": "x", "array": [], "object": {}}.get(kind)

    def body(self, schema: dict[str, Any], asked: list[str]) -> dict[str, Any]:
        schema = self.resolve(schema)
        out = {}
        for field, sub in schema.get("properties", {}).items():
            got = self.value(field, sub, asked)
            if got is not None or field in schema.get("required", []):
                out[field] = got
        return out

    def requests(self, method: str, path: str, op: dict[str, Any]):
        """The requests for one route, its fields filled from its schema: columns with
        the hostile names in turn, the dataset and project with the walk's own."""
        params = [p for p in op.get("parameters", []) if p["in"] in ("path", "query")]
        content = op.get("requestBody", {}).get("content", {})
        schema = content.get("application/json", {}).get("schema")
        if content and schema is None:
            return
        body_schema = self.resolve(schema or {})
        fields = [p["name"] for p in params] + list(body_schema.get("properties", {}))
        required = [p["name"] for p in params if p.get("required")] + body_schema.get("required", [])
        takes_columns = any(COLUMN_FIELD.search(f) for f in fields)
        # A read of one named column is cheap: it is asked about every third of the names
        # our SQL could take, each such route another third, so that every name meets
        # several of them.
        reads_a_column = method == "GET" and any(COLUMN_FIELD.search(f) for f in required)
        start = next(self._reads) % 3
        forced = SQL_LIKE[start::3] if reads_a_column else []
        rounds = len(forced) if reads_a_column else POST_ROUNDS if takes_columns else 1
        for turn in range(rounds):
            self.forced = forced[turn] if reads_a_column else None
            asked: list[str] = []
            url, query = path, {}
            for p in params:
                got = self.value(p["name"], p.get("schema", {}), asked)
                if p["in"] == "path":
                    if got in (None, "x", 1):
                        return
                    url = url.replace("{" + p["name"] + "}", str(got))
                elif got is not None and (p.get("required") or p["name"] in asked
                                          or p["name"] in DATASET_ID_FIELDS
                                          or COLUMN_FIELD.search(p["name"])):
                    query[p["name"]] = got
            yield url, query, self.body(schema, asked) if schema else None, asked
        self.forced = None

    def call(self, method: str, path: str, url: str, query: dict[str, Any], body: Any,
             asked: list[str]) -> Any:
        """Asks once; notes an inner failure, a job to wait for, and a reply of a route
        that names the columns it was asked about but leaves one out."""
        reply = self.client.request(method, url, params=query, json=body)
        where = f"{method} {path} {query or ''} {body or ''}"[:600]
        if reply.status_code == 500 or (reply.status_code > 500 and "internal" in reply.text):
            self.failures.append(f"{reply.status_code} {where}: {reply.text[:300]}")
            return reply
        if reply.status_code != 200 or "json" not in reply.headers.get("content-type", ""):
            return reply
        data = reply.json().get("data")
        if isinstance(data, dict) and isinstance(data.get("job_id"), str):
            self.jobs.append((data["job_id"], where))
        if f"{method} {path}" in WHOLE_TABLE:
            asked = self.names
        if asked and f"{method} {path}" in ECHOES | WHOLE_TABLE:
            gone = [n for n in asked if _json_string(n) not in reply.text]
            if gone:
                self.dropped.append(f"{where}: {gone}")
        return reply


def _json_string(name: str) -> str:
    """The name as a JSON reply writes it."""
    return json.dumps(name, ensure_ascii=False)[1:-1]


# Each route that takes columns is called this many times, with other columns each time.
POST_ROUNDS = 1
# Replies about the columns they were asked about, which name each of them.
ECHOES = {
    "GET /charts/column-distribution", "GET /compare/group-values", "GET /describe/frequencies",
    "GET /datasets/{dataset_id}/group-counts", "GET /datasets/{dataset_id}/group-rows",
    "GET /janitor/column-values", "GET /janitor/detect-outliers",
    "GET /datasets/{dataset_id}/columns/{column}/provenance", "POST /charts/build",
    "POST /charts/heatmap", "POST /stats/ols", "POST /stats/correlate", "POST /stats/factor",
    "POST /stats/reliability", "POST /stats/logistic", "POST /stats/mixed",
    "POST /stats/hierarchical-regression", "POST /factors/rank", "GET /sandbox/whatif-meta",
    "GET /sandbox/whatif-row", "POST /sandbox/explain/local", "POST /sandbox/explain/global",
    "POST /sandbox/explain/partial-dependence", "POST /sandbox/scenario-grid",
    "POST /factors/attribution/row"}
# Replies that list every column of the dataset, by its name.
WHOLE_TABLE = {
    "GET /describe", "GET /data-health", "GET /janitor/columns", "GET /schema/measurement-levels",
    "GET /janitor/schema", "GET /janitor/rows", "GET /entries/{name}/form",
    "GET /deidentify/{dataset}/preview", "GET /shape/summarise-columns",
    "GET /disaggregate/columns"}


# Routes that change the dataset: walked one at a time, each change taken back at once.
WRITES = re.compile(
    r"^/(janitor|clean|shape|sheets|entries|segment/save-column|health/apply-fix|advisor/"
    r"(step|plan)/apply|advisor/undo|schema-codebook|encodings/(approve|update)|text-themes|"
    r"notes|record-keys|scope|schema/|design/confirm|column-batteries/split|datasets/\{dataset_id\}/"
    r"(versions|history/restore|rename|fork|enabled))")


# A model of the outcome "value" from inputs named like helpers our SQL once made.
MODEL_TARGET = "value"
MODEL_INPUTS = ["grp", "rows", "n", "v", "x", "two words", "select"]


def model_requests(dataset: dict[str, Any]) -> list[tuple[str, str, dict[str, Any], Any, list[str]]]:
    """What the predict page asks of a saved model, with inputs named like our helpers."""
    base = {"dataset_id": dataset["id"], "target_column": MODEL_TARGET}
    values = {name: 2 for name in MODEL_INPUTS if name not in TEXT} | {"select": "north"}
    return [
        ("POST", "/sandbox/predict", {}, {**base, "input_values": values}, []),
        ("POST", "/sandbox/explain/local", {}, {**base, "row_index": 3}, MODEL_INPUTS),
        ("POST", "/sandbox/explain/global", {}, base, MODEL_INPUTS),
        ("POST", "/sandbox/explain/partial-dependence", {}, {**base, "feature": "grp"}, ["grp"]),
        ("POST", "/sandbox/explain/partial-dependence", {}, {**base, "feature": "rows"}, ["rows"]),
        ("POST", "/sandbox/simulate", {}, {**base, "varied": [{"column": "grp"}, {"column": "rows"}],
                                           "threshold": 3}, []),
        ("POST", "/sandbox/scenario-grid", {}, {**base, "factors": [
            {"column": "grp", "levels": [1, 5]}, {"column": "rows", "levels": [2, 4]}]},
         ["grp", "rows"]),
        ("POST", "/sandbox/score-dataset", {}, base, []),
        ("GET", "/sandbox/whatif-meta", base, None, MODEL_INPUTS),
        ("GET", "/sandbox/whatif-row", {**base, "row_index": 2}, None, MODEL_INPUTS),
        ("GET", "/sandbox/champion-challenger", base, None, []),
        ("GET", "/automl/holdout-predictions", base, None, []),
        ("GET", "/factors/attribution/status", base, None, []),
        ("POST", "/factors/attribution/row", {}, {**base, "row_index": 2}, MODEL_INPUTS),
    ]


LONG = "a" * 200
# Number columns and text columns of the hostile dataset that the main routes are asked
# about by hand, where a body built from the route's fields alone would be refused.
NUM = ["value", "grp", "rows", "n", "v", "x", "count", "bin", "a.b", "100%", 'say "hi"', LONG,
       "température", "semi;colon"]
TXT = ["select", "two words", "年齢", "t.value", "x; DROP TABLE projects; --", "it's"]


def curated(dataset: dict[str, Any], other: dict[str, Any]
            ) -> list[tuple[str, str, dict[str, Any], list[str]]]:
    """(method, path, body, the columns it names) for the main analysis, clean, chart,
    shape and merge routes, each with hostile names in every column field."""
    d = {"dataset_id": dataset["id"]}
    n1, n2, n3, n4, n5, n6 = NUM[:6]
    t1, t2 = TXT[:2]
    cases: list[tuple[str, str, dict[str, Any], list[str]]] = [
        ("POST", "/charts/build", {**d, "x": t1, "y": n1, "agg": "mean", "color": t2}, [t1, n1, t2]),
        ("POST", "/charts/build", {**d, "x": n2, "y": n3, "color": LONG}, [n2, n3, LONG]),
        ("POST", "/charts/export-data", {**d, "x": t2, "y": n4, "agg": "sum"}, [t2, n4]),
        ("POST", "/charts/heatmap", {**d, "columns": NUM[:6]}, NUM[:6]),
        ("POST", "/charts/recommend", {**d, "columns": [n1, t1]}, [n1, t1]),
        ("POST", "/charts/distribution", {**d, "column": n5}, [n5]),
        ("POST", "/stats/ols", {**d, "target_col": n1, "feature_cols": [n2, n3, "a.b", t1],
                                "categorical_cols": [t1]}, [n1, n2, n3, "a.b"]),
        ("POST", "/stats/ols", {**d, "target_col": "100%", "feature_cols": [LONG, 'say "hi"'],
                                "interaction": [LONG, 'say "hi"']}, ["100%", LONG, 'say "hi"']),
        ("POST", "/stats/logistic", {**d, "target_col": "in", "feature_cols": [n1, n2],
                                     "positive_class": "yes"}, [n1, n2]),
        ("POST", "/stats/mixed", {**d, "outcome_col": n1, "group_col": t1,
                                  "fixed_effect_cols": [n2, n3]}, [n1, n2, n3]),
        ("POST", "/stats/correlate", {**d, "columns": NUM[:5]}, NUM[:5]),
        ("POST", "/stats/group-ttest", {**d, "numeric_col": n1, "group_col": t1,
                                        "group_a": "north", "group_b": "south"}, [n1]),
        ("POST", "/stats/games-howell", {**d, "numeric_col": n2, "group_col": t2}, [n2]),
        ("POST", "/stats/anova", {**d, "numeric_col": n3, "group_col": t1}, [n3]),
        ("POST", "/stats/kruskal", {**d, "numeric_col": "rows", "group_col": "grp"}, ["rows"]),
        ("POST", "/stats/rm-anova", {**d, "condition_cols": ["grp", "rows", "value"]},
         ["grp", "rows", "value"]),
        ("POST", "/stats/friedman", {**d, "condition_cols": ["grp", "rows", "n"]}, ["grp", "rows", "n"]),
        ("POST", "/stats/kaplan-meier", {**d, "duration_col": n1, "event_col": n2, "event_value": 1,
                                         "group_col": t1}, [n1, n2]),
        ("POST", "/stats/cox", {**d, "duration_col": n1, "event_col": n2, "event_value": 1,
                                "covariate_cols": [n3, n4]}, [n1, n2, n3, n4]),
        ("POST", "/stats/factor", {**d, "item_cols": NUM[:6], "n_factors": 1}, NUM[:6]),
        ("POST", "/stats/reliability", {**d, "item_cols": NUM[:5], "reverse_cols": [n2],
                                        "scale_min": 1, "scale_max": 5}, NUM[:5]),
        ("POST", "/stats/hierarchical-regression", {**d, "target_col": n1,
                                                     "blocks": [[n2], [n3, n4]]}, [n1, n2, n3, n4]),
        ("POST", "/stats/epi2x2", {**d, "col_a": "in", "col_b": "as", "exposed_value": "yes",
                                   "outcome_value": "yes"}, ["in", "as"]),
        ("POST", "/stats/psm", {**d, "treatment_col": t1, "treated_value": "north",
                                "outcome_col": n1, "covariate_cols": [n2, n3]}, [n1, n2, n3]),
        ("POST", "/stats/its", {**d, "measure_col": n1, "order_col": n2, "intervention_value": 3},
         [n1, n2]),
        ("POST", "/factors/rank", {**d, "target_column": "grp"}, ["grp"]),
        ("POST", "/factors/subgroups", {**d, "target_column": n1, "group_column": t1}, [n1]),
        ("POST", "/signal/discover", {**d, "target_column": "rows"}, []),
        ("POST", "/segment/compute", {**d, "n_clusters": 2, "feature_columns": NUM[:4]}, NUM[:4]),
        ("POST", "/clean/quick", {**d, "new_name": "rows cleaned", "trim_whitespace": True,
                                  "drop_duplicates": True, "standardize_case": True,
                                  "normalize_missing": True}, []),
        ("POST", "/clean/preview", {**d, "trim_whitespace": True, "drop_duplicates": True}, []),
        ("POST", "/janitor/derive-column", {**d, "new_col_name": "value (made)",
                                            "expression": "`value` + `grp` * `rows`"}, ["value (made)"]),
        ("POST", "/janitor/reverse-code", {**d, "column": "grp", "scale_min": 1, "scale_max": 5,
                                           "new_column": "rows reversed"}, ["rows reversed"]),
        ("POST", "/janitor/reverse-code", {**d, "column": LONG, "scale_min": 1, "scale_max": 5}, []),
        ("POST", "/janitor/bin-column", {**d, "source_column": n1, "new_col_name": "value binned",
                                         "rules": [{"op": "lte", "value": 2, "label": "low"}],
                                         "else_label": "high"}, ["value binned"]),
        ("POST", "/janitor/cast-column", {**d, "column_name": n2, "target_dtype": "Text"}, []),
        ("POST", "/janitor/drop-columns", {**d, "column_names": [n1, t1, LONG]}, []),
        ("POST", "/janitor/fill-empty", {**d, "column_names": [n1, n2], "strategy": "median"}, []),
        ("POST", "/janitor/merge-columns", {**d, "column_names": [t1, t2], "separator": "-",
                                            "new_col_name": "rows merged"}, ["rows merged"]),
        ("POST", "/janitor/rename-column", {**d, "old_name": "grp", "new_name": "value 2"}, ["value 2"]),
        ("POST", "/janitor/split-column", {**d, "column_name": t2, "delimiter": "o",
                                           "new_col_names": ["v1 part", "grp part"]},
         ["v1 part", "grp part"]),
        ("POST", "/janitor/standardize-nulls", {**d, "column_names": [t1, t2],
                                                "source_values": ["east"]}, []),
        ("POST", "/janitor/remove-duplicates", {**d, "identifier_columns": [n1, t1]}, []),
        ("POST", "/janitor/remove-rows-where", {**d, "column": n1, "operator": "greater_than",
                                                "value": 3}, []),
        ("POST", "/janitor/remove-rows-where", {**d, "column": t1, "operator": "group_smaller_than",
                                                "value": 20}, []),
        ("POST", "/janitor/missing-codes/apply", {**d, "column": n3, "value": 5}, []),
        ("POST", "/janitor/build-scale", {**d, "items": [{"column": c} for c in NUM[:4]],
                                          "name": "scale of rows"}, ["scale of rows"]),
        ("POST", "/shape/reshape-wide-to-long", {**d, "id_columns": [t1], "value_columns": [n1, n2],
                                                 "value_name": "v", "period_name": "rows"}, []),
        ("POST", "/shape/reshape-long-to-wide", {**d, "index_cols": [n3], "names_from": t1,
                                                 "values_from": [n1], "collision_policy": "mean"}, []),
        ("POST", "/shape/summarise-by-key", {**d, "keys": [t1], "count_rows": True}, []),
        ("POST", "/shape/split-multiselect", {**d, "column": t2, "delimiter": "o"}, []),
        ("POST", "/janitor/merge-datasets", {**d, "dataset_b_id": other["id"], "how": "left",
                                             "keys_a": ["grp"], "keys_b": ["GRP"]}, []),
        ("POST", "/janitor/merge-datasets", {**d, "dataset_b_id": other["id"], "how": "append"}, []),
        ("POST", "/janitor/merge-download", {**d, "dataset_b_id": other["id"], "how": "inner",
                                             "keys_a": ["rows"], "keys_b": ["ROWS"]}, []),
    ]
    return cases


def undo_to(store: Any, dataset: dict[str, Any], version: int) -> None:
    """Takes back the steps the walk made since `version` (a change of what the page shows
    of a column bumps the version without a step to take back)."""
    while history.data_version(store, dataset["id"]) != version:
        try:
            history.undo(store, dataset["id"])
        except Conflict:
            return


def lasting_views(store) -> list[str]:
    return [r["view_name"] for r in store.rows(
        "SELECT view_name FROM duckdb_views() WHERE NOT internal AND NOT temporary")]


# The walk is dealt into parts that run side by side on several workers (each worker
# builds the same walk on an application of its own): reads and computations in turn, so
# each part holds a share of the slow ones, and the changes, each taken back at once.
READ_PARTS = 8
WRITE_PARTS = 3
PARTS = [("reads", k) for k in range(READ_PARTS)] + [("writes", k) for k in range(WRITE_PARTS)]


class Plan:
    """Every request of the walk, made once per application: the walk deals the hostile
    names over the requests in order, so each part takes its share of one dealing."""

    def __init__(self, client: TestClient, project: dict[str, Any], dataset: dict[str, Any],
                 other: dict[str, Any]) -> None:
        self.walk = Walk(client, dataset, project, NAMES)
        reads, computes, writes = [], [], []
        for path, ops in sorted(self.walk.spec["paths"].items()):
            for method, op in ops.items():
                method = method.upper()
                if method not in ("GET", "POST", "PUT", "PATCH") or path in READS_NOT_WALKED \
                        or (method != "GET" and NOT_WALKED.match(path)):
                    continue
                wanted = reads if method == "GET" else writes if WRITES.match(path) else computes
                wanted += [(method, path, *r) for r in self.walk.requests(method, path, op)]
        self.made = [(m, p, p, {}, b, a) for m, p, b, a in curated(dataset, other)]
        computes += [r for r in self.made if not WRITES.match(r[1])]
        computes += [(m, p, p, q, b, a) for m, p, q, b, a in model_requests(dataset)]
        self.reads = [*reads, *computes]
        self.writes = [*writes, *(r for r in self.made if WRITES.match(r[1]))]

    def part(self, kind: str, k: int) -> list[tuple]:
        every = self.reads if kind == "reads" else self.writes
        return every[k::READ_PARTS if kind == "reads" else WRITE_PARTS]


@pytest.fixture(scope="module")
def walk_plan(walk_app) -> Plan:
    client, store, project, dataset, other = walk_app
    # The saved model the predict page's requests ask about.
    trained = client.post("/automl/run", json={
        "dataset_id": dataset["id"], "target_column": MODEL_TARGET, "feature_columns": MODEL_INPUTS,
        "time_budget_seconds": WHOLE_SEARCH_S, "cv_folds": 2})
    state = finished(client, trained)
    assert state["status"] == "complete", state["error"]
    return Plan(client, project, dataset, other)


def test_the_walk_is_dealt_out_whole(walk_plan):
    dealt = [r for kind, k in PARTS for r in walk_plan.part(kind, k)]
    assert sorted(map(repr, dealt)) == sorted(map(repr, walk_plan.reads + walk_plan.writes))
    assert len(walk_plan.reads) > 500 and len(walk_plan.writes) > 50


@pytest.mark.parametrize("kind,k", PARTS, ids=[f"{kind}-{k}" for kind, k in PARTS])
def test_every_route_takes_any_column_name(walk_app, walk_plan, kind, k):
    from concurrent.futures import ThreadPoolExecutor

    client, store, project, dataset, other = walk_app
    walk, made = walk_plan.walk, walk_plan.made
    walk.failures, walk.dropped, walk.refused, walk.jobs = [], [], [], []
    requests = walk_plan.part(kind, k)
    if kind == "reads":
        # Reads and computations go side by side, as the page's do.
        with ThreadPoolExecutor(4) as pool:
            replies = list(pool.map(lambda r: walk.call(*r), requests))
        for r, reply in zip(requests, replies, strict=True):
            if r in made and reply.status_code != 200:
                walk.refused.append(f"{r[1]} {r[4]}: {reply.status_code} {reply.text[:200]}")
    # Changes one at a time, each taken back before the next.
    for r in requests if kind == "writes" else []:
        version = history.data_version(store, dataset["id"])
        reply = walk.call(*r)
        if r in made:
            if reply.status_code != 200:
                walk.refused.append(f"{r[1]} {r[4]}: {reply.status_code} {reply.text[:200]}")
            have = {n for n, _ in tables.described(store.cursor(), dataset["table_name"])}
            if r[5] and not set(r[5]) <= have:
                walk.dropped.append(f"{r[1]} {r[4]}: made {sorted(have & set(r[5]))}")
        undo_to(store, dataset, version)
    # The work the part started, to its end.
    for job_id, where in walk.jobs:
        state = finished(client, job_id, what=f"the job of {where}")
        if state["status"] == "error" and INNER_FAILURE.search(state.get("error") or ""):
            walk.failures.append(f"job of {where}: {state['error'][:300]}")
    assert not walk.failures, "\n".join(walk.failures[:40])
    assert not walk.dropped, "\n".join(walk.dropped[:40])
    assert not walk.refused, "\n".join(walk.refused)
    # No request left a view in the database: a computation writes nothing there.
    assert lasting_views(store) == []


# The background work that runs without the model engine.
BACKGROUND = ["data_health_precompute", "deep_profile", "insight_discovery", "signal_discovery",
              "link_discovery", "predict_baseline", "dashboard_generation"]


def test_background_work_takes_any_column_name(walk_app):
    """Each kind of background work that needs no model engine, run as the queue runs it."""
    client, store, project, dataset, _ = walk_app
    runtime = client.app.state.runtime
    started = []
    for name in BACKGROUND:
        kind = registry.get_kind(name)
        assert kind is not None, name

        def run(ctx, kind=kind):
            return kind.run(store, dataset["id"], ctx)

        started.append((name, runtime.jobs.start(f"walk_{name}", name, run,
                                                  project_id=project["id"],
                                                  dataset_id=dataset["id"], background=True)))
    states = {name: finished(client, job.id, what=f"the walk's {name}") for name, job in started}
    assert states["data_health_precompute"]["status"] == "complete", \
        states["data_health_precompute"]["error"]
    failed = {name: state["error"] for name, state in states.items()
              if state["status"] == "error" and INNER_FAILURE.search(state["error"] or "")}
    assert not failed
    assert lasting_views(store) == []


def test_names_of_ours_are_refused_and_names_taken_in_another_case_are_taken(walk_app, tmp_path):
    client, store, project, dataset, _ = walk_app
    for name in ("__orven_v", "__ORVEN_row", "__Orven_rows"):
        with pytest.raises(Invalid) as refused:
            upload(store, project["id"], pa.table({"a": [1], name: [2]}), f"with {name}")
        assert refused.value.code == "reserved_column"
    d = {"dataset_id": dataset["id"]}
    asks = [
        ("/janitor/rename-column", {**d, "old_name": "grp", "new_name": "__orven_grp"}, "reserved_column"),
        ("/janitor/rename-column", {**d, "old_name": "grp", "new_name": "VALUE"}, "column_exists"),
        ("/janitor/derive-column", {**d, "new_col_name": "Rows", "expression": "`n` + 1"},
         "column_exists"),
        ("/janitor/derive-column", {**d, "new_col_name": "__orven_n", "expression": "`n` + 1"},
         "reserved_column")]
    version = history.data_version(store, dataset["id"])
    for path, body, code in asks:
        reply = client.post(path, json=body)
        assert reply.status_code in (409, 422) and reply.json()["error_code"] == code, reply.text
    assert history.data_version(store, dataset["id"]) == version
    # A change of case alone is a rename like any other.
    renamed = client.post("/janitor/rename-column", json={**d, "old_name": "grp", "new_name": "GRP"})
    assert renamed.status_code == 200, renamed.text
    undo_to(store, dataset, version)
    # A file whose header holds one name twice, in two cases, keeps both columns.
    csv = tmp_path / "cases.csv"
    csv.write_text("Score,score\n1,2\n")
    with csv.open("rb") as f:
        started = client.post("/janitor/upload", files={"file": ("cases.csv", f, "text/csv")})
    assert started.status_code == 200, started.text
    state = finished(client, started)
    assert state["status"] == "complete", state["error"]
    made = datasets.get(store, state["result"]["dataset_id"])
    kept = tables.described(store.cursor(), made["table_name"])
    assert len(kept) == 2 and kept[0][0] == "Score" and kept[1][0].lower() != "score"
