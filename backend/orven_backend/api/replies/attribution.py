"""The replies of the attribution routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from .._models import JsonValue, ReplyDict


class AttributionStatusModel(ReplyDict):
    family_label: str | None
    trained_at: str | None


class AttributionStatus(ReplyDict):
    """Whether the newest model can account for one row's prediction, or why not."""
    ready: bool
    reason: Literal["no_model", "target_mismatch", "stack_champion", "no_quality",
                    "model_file_missing", "champion_unscoreable"] | None
    model_target_column: str | None
    message: str | None
    # the model's own record of how well it scores, as its kind of model keeps it
    quality: dict[str, JsonValue] | None
    model: AttributionStatusModel | None
    row_count: int


class DeepFeatureImportanceFeature(ReplyDict):
    name: str
    importance: float


class DeepFeatureImportanceSuppressionNotice(ReplyDict):
    severity: str
    text: str


class DeepFeatureImportanceSuppression(ReplyDict):
    withheld_count: int
    notices: list[DeepFeatureImportanceSuppressionNotice]


class DeepFeatureImportanceQuality(ReplyDict):
    """A search champion's cross-validated score; only an R² has a band without a
    baseline."""
    metric: str
    score: float
    folds: int | None
    band: NotRequired[Literal["weak", "moderate", "strong"]]


class DeepFeatureImportance(ReplyDict):
    features: list[DeepFeatureImportanceFeature]
    sequential_index_features: list[str]
    # none before a finished search, or where its score is withheld
    cv_score: float | None
    cv_metric: str | None
    suppression: DeepFeatureImportanceSuppression | None
    leakage_notes: list[str]
    leakage_checked: bool
    quality: DeepFeatureImportanceQuality | None


class AttributionRowAttribution(ReplyDict):
    feature: str
    # The row's own value of the input: a number, or the category of a text input.
    value: float | str
    imputed: bool
    shap_value: float
    direction: str


class AttributionRow(ReplyDict):
    row_index: int
    prediction: float
    actual_value: float | str
    base_value: float
    outcome_directionless: bool
    class_label: str | None
    n_features_total: int
    attributions: list[AttributionRowAttribution]
