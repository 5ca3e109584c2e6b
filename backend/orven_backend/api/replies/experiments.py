"""The replies of the experiments routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import CellValue, ReplyDict


class Gate(ReplyDict):
    observational: bool
    # the column that marks rows of one unit, where one was found
    unit_column: str | None


class DesignedRuns(ReplyDict):
    designed: bool


class FactorDomain(ReplyDict):
    kind: Literal["levels", "range"]
    levels: list[float | str] | None
    # 1 for a number column holding only whole numbers
    step: int | None


class FactorDefault(ReplyDict):
    """A column's kind, range or levels and typical value, as a factor would start."""
    kind: Literal["numeric", "categorical"]
    n_unique: int
    n_missing: int
    low: float | None
    high: float | None
    # a number column's values where it has ten or fewer; a text column's commonest
    levels: list[float | str] | None
    typical: float | str | None
    domain: FactorDomain


class FactorDefaults(ReplyDict):
    defaults: dict[str, FactorDefault]


class HeldConstant(ReplyDict):
    column: str
    kind: str
    value: CellValue
    label: str | None


class SettingDomain(ReplyDict):
    """The domain a factor's values come from, as the page passed it on from the
    column's defaults."""
    kind: NotRequired[Literal["levels", "range"]]
    levels: NotRequired[list[float | str] | None]
    step: NotRequired[float | None]


class FactorSetting(ReplyDict):
    """A factor as the page described it, its levels made unique. A varied factor has a
    range (low, high, an optional step and, in a design, its number of levels) or the
    levels to try; a held one its value. The store keeps only these fields."""
    column: str
    kind: Literal["numeric", "categorical"]
    low: NotRequired[float | None]
    high: NotRequired[float | None]
    step: NotRequired[float | None]
    levels: NotRequired[list[float | str] | None]
    domain: NotRequired[SettingDomain | None]
    n_levels: NotRequired[int]
    hold_constant: NotRequired[bool]
    value: NotRequired[CellValue]
    label: NotRequired[str | None]


Factor = FactorSetting


class ListedExperiment(ReplyDict):
    id: str
    project_id: str | None
    dataset_id: str
    name: str
    outcome_column: str
    direction: Literal["maximize", "minimize"]
    # an ordered text outcome's levels, lowest first
    outcome_levels: list[str] | None
    factors: list[Factor]
    constants: list[HeldConstant]
    seed: int
    created_at: str
    updated_at: str
    n_trials: int


class ExperimentsListed(ReplyDict):
    experiments: list[ListedExperiment]


class ExperimentRun(ReplyDict):
    """A run: one recorded in the experiment, or a row of the dataset learned from
    (no id, no time, no constants of its own)."""
    trial_id: str | None
    params: dict[str, CellValue]
    outcome: float
    outcome_label: str | None
    source: Literal["manual", "suggested", "existing_data", "design"]
    created_at: str | None
    constants: NotRequired[list[HeldConstant]]


class ExperimentBest(ReplyDict):
    params: dict[str, CellValue]
    outcome: float
    outcome_label: str | None
    source: Literal["manual", "suggested", "existing_data", "design"]


class TrajectoryPoint(ReplyDict):
    run: int
    best: float


class ConstraintCondition(ReplyDict):
    column: str
    op: Literal["gt", "gte", "lt", "lte", "eq", "neq"]
    value: CellValue


class Constraint(ReplyDict):
    id: str
    conditions: list[ConstraintCondition]
    note: str | None
    created_at: str


class GetExperiment(ListedExperiment):
    """The experiment with its runs, its best run (none before the first) and the best
    so far after each of its own runs."""
    n_trials: int
    dataset_name: str
    trials: list[ExperimentRun]
    best: ExperimentBest | None
    trajectory: list[TrajectoryPoint]
    constraints: list[Constraint]
    n_warm_start_rows: int
    n_runs_total: int
    n_runs_listed: int


class Importance(ReplyDict):
    method: Literal["fANOVA"]
    n_trials: int
    n_ranked: int
    n_observed: int
    sampled: bool
    importances: list[ImportanceItem]
    insufficient_data: bool
    message: str | None
    # where the page called the ranking off before it finished
    cancelled: NotRequired[Literal[True]]


class ImportanceItem(ReplyDict):
    column: str
    importance: float


class CancelImportance(ReplyDict):
    cancelled: str


class Delete(ReplyDict):
    deleted: str


class AddTrial(ReplyDict):
    trial_id: str
    best: ExperimentBest
    # none before the experiment's first run
    previous_best: ExperimentBest | None
    improved: bool


class SetConstants(ReplyDict):
    constants: list[HeldConstant]


class NearestRun(ReplyDict):
    params: dict[str, CellValue]
    outcome: float
    outcome_label: str | None


class SuggestionRationale(ReplyDict):
    text: str
    nearest: list[NearestRun]


class Suggestion(ReplyDict):
    suggestion_id: str
    params: dict[str, CellValue]
    rationale: SuggestionRationale


class SuggestWarmStart(ReplyDict):
    used: int
    total: int
    skipped: int


class ExperimentsSuggest(ReplyDict):
    suggestions: list[Suggestion]
    message: str | None
    warm_start: SuggestWarmStart


class ExperimentsExport(ReplyDict):
    file_path: str
    file_name: str


class AddConstraint(ReplyDict):
    id: str
    conditions: list[ConstraintCondition]
    note: str | None


class DeleteConstraint(ReplyDict):
    deleted: str
