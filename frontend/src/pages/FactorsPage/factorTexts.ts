// The Factors page's wording and small rules, kept apart from its panels so that they can be
// read (and tested) without loading the panels, their charts and the router.
import type { ReplyOf } from "../../shared/api";
import { SUSPICION_TEXT, baselineLine, holdoutCaveats, qualityOf, suspicion, validationLine, weakExplanation } from "../../shared/predict/outcomeQuality";
import { leftOutNotes } from "../../shared/signals/signalText";
import { factorLeftOutLines, type RankReply } from "./factorSummary";
import type { SuppressionInfo } from "./InsightSuppressionNote";

export function scoreText(metric: string | null | undefined, score: number | null | undefined): string {
  if (typeof score !== "number") return "";
  if (metric === "r2") return ` · cross-validated R² ${score.toFixed(2)}`;
  if (metric === "accuracy") return ` · cross-validated accuracy ${Math.round(score * 100)}%`;
  return ` · cross-validated ${metric ?? "score"} ${score.toFixed(3)}`;
}

export type SubReply = ReplyOf<"post", "/factors/subgroups">;
export type SubFactor = SubReply["factors"][number];

/** What marks a factor as notable, as the rule reads it. */
type NotableFacts = Partial<Pick<SubFactor, "name" | "measure" | "pooled_significant" | "pooled_corr" | "pooled_leakage_note" | "int_code_note">> & {
  sign_reversal?: Partial<SubFactor["sign_reversal"]>;
  pooled_vs_within?: Partial<SubFactor["pooled_vs_within"]>;
  heterogeneity?: Partial<SubFactor["heterogeneity"]>;
};

/** The left-out lists a subgroup comparison words, as the ranking's reply carries them too. */
type SubgroupLeftOut = Pick<SubReply, "group_column"> &
  Partial<Pick<RankReply, "left_out_derived" | "left_out_too_few_rows" | "left_out_near_constant" | "hidden_calculated_columns" | "left_out_many_levels" | "lineage_unchecked">> & {
    left_out_text_columns?: string[];
  };

export function rejectionReason(reason: string, maxGroups: number | undefined): string {
  if (reason === "is_target") return "it's the outcome you selected";
  if (reason === "single_value") return "it only has one value";
  if (reason === "too_many_values") return maxGroups ? `it has more than ${maxGroups} distinct values` : "it has too many distinct values";
  if (reason === "encoded_duplicate") return "it is the encoded twin of a variable already offered above";
  if (reason.startsWith("excluded_")) return `it is classified as ${reason.slice("excluded_".length)}`;
  return reason || "not available";
}

export function isNotable(f: NotableFacts): boolean {
  return Boolean(
    f.sign_reversal?.reversed ||
      f.pooled_vs_within?.diverges ||
      f.heterogeneity?.significant ||
      f.pooled_leakage_note ||
      (f.measure && f.pooled_significant && Math.abs(f.pooled_corr ?? 0) >= 0.1) ||
      f.int_code_note,
  );
}

export function groupOptionLabel(e: { name: string; display_name?: string; n_groups: number; n_groups_above_floor?: number }): string {
  const large = e.n_groups_above_floor ?? e.n_groups;
  return `${e.display_name ?? e.name} (${e.n_groups} groups${large < e.n_groups ? `, ${large} large enough` : ""})`;
}

/** A typed row number kept within 1 and the row count. */
export function clampRow(n: number, rowCount: number): number {
  return Math.min(Math.max(1, Number.isFinite(n) ? Math.round(n) : 1), Math.max(1, rowCount));
}

/** The left-out notes under a subgroup comparison: the ranking's, then the text variables not compared. */
export function subgroupLeftOutLines(reply: SubgroupLeftOut, label: (column: string) => string): { key: string; text: string }[] {
  const text = leftOutNotes((reply.left_out_text_columns ?? []).map((name) => ({ name, label: label(name), reason: "text" })));
  return [...factorLeftOutLines({ ...reply, target_column: "", method: "" }, label), ...text.map((n) => ({ key: "text", text: n.text }))];
}

export interface AttributionStatus {
  ready?: boolean;
  reason?: string | null;
  model_target_column?: string | null;
  message?: string | null;
  quality?: Record<string, unknown> | null;
  model?: { family_label?: string | null; trained_at?: string | null } | null;
  row_count?: number;
}

export interface Attribution {
  row_index: number;
  prediction: number | string;
  actual_value?: unknown;
  base_value: number;
  outcome_directionless?: boolean;
  n_features_total: number;
  attributions: { feature: string; value: unknown; imputed?: boolean; shap_value: number; direction?: string }[];
  /** For a classifier: the class whose chance `prediction` and `base_value` are. */
  class_label?: string | null;
}

export const amountText = (v: number) => (Number.isInteger(v) ? String(v) : v.toFixed(3));

/** The prediction as read: a number, or for a classifier the class with its chance. */
export function predictionText(r: Pick<Attribution, "prediction" | "class_label">): string {
  if (typeof r.prediction !== "number") return String(r.prediction);
  if (r.class_label) return `${r.class_label} (a ${Math.round(r.prediction * 100)}% chance)`;
  return amountText(r.prediction);
}

export function notReadyText(reason: string | null | undefined, outcome: string, modelTarget: string | null | undefined, message?: string | null): { title: string; sub: string; button: string | null } {
  switch (reason) {
    case "no_model":
      return {
        title: "This needs a model. The ranking above does not.",
        sub: `The ranking above measures association directly in your data. To ask what a model attributes one row's ${outcome} to, ORVEN first has to have built a model for it. The Quick look tier takes about a minute.`,
        button: "Build a model for this outcome",
      };
    case "target_mismatch":
      return {
        title: `The newest model for this file predicts ${modelTarget ?? "another column"}.`,
        sub: `ORVEN will not attribute a row's ${outcome} using a model built to predict something else: the numbers would be about ${modelTarget ?? "another column"}, whatever this panel was labelled. Build a model for ${outcome} and it will appear here.`,
        button: `Build a model for ${outcome}`,
      };
    case "stack_champion":
      return {
        title: "This file’s best model is a blend of several models.",
        sub: "ORVEN cannot take a blend apart into per-variable attribution yet, and it will not add up the parts and present that as the whole. A single-model run (the Quick look tier) can be attributed.",
        button: `Build a single model for ${outcome}`,
      };
    case "no_quality":
      return {
        title: "ORVEN cannot read back how good this model is.",
        sub: "An attribution from a model whose accuracy you cannot see is as easily confidently wrong as right, so it is not shown at all. Building the model again records its held-out score alongside it.",
        button: `Rebuild the model for ${outcome}`,
      };
    case "model_file_missing":
      return { title: "The model file for this outcome is no longer on disk.", sub: "It was moved or removed after training. Building it again restores this view.", button: `Build a model for ${outcome}` };
    case "champion_unscoreable":
      return {
        title: "The Deep Analysis model for this outcome cannot explain a single row here.",
        sub: message || "It is not set up for per-row attribution on this install. The ranking above is unaffected.",
        button: null,
      };
    default:
      return {
        title: "Model attribution is unavailable for this dataset right now.",
        sub: "Nothing was attributed rather than something being guessed at. The ranking above is unaffected.",
        button: null,
      };
  }
}

/** The lines that say how good the attributing model is, from its held-out quality record. */
export function modelQualityLines(status: AttributionStatus): { text: string; tone: "band" | "plain" | "amber" }[] {
  const q = qualityOf(status.quality);
  const out: { text: string; tone: "band" | "plain" | "amber" }[] = [];
  if (q.metric && typeof q.score === "number") out.push({ text: validationLine(q.metric, q.score, q.folds ? { folds: q.folds } : "held_out"), tone: "band" });
  const family = status.model?.family_label || "a machine-learning model";
  const built = status.model?.trained_at ? `, built ${status.model.trained_at.slice(0, 10)}` : "";
  out.push({ text: `The model: ${family}${built}.`, tone: "plain" });
  const baseline = baselineLine(q);
  if (baseline) out.push({ text: baseline, tone: "plain" });
  for (const c of holdoutCaveats(q)) out.push({ text: c, tone: "amber" });
  const suspect = suspicion(q.metric, q.score);
  const closing = suspect ? SUSPICION_TEXT[suspect] : weakExplanation(q);
  if (closing) out.push({ text: closing, tone: "amber" });
  return out;
}

interface AnswerFacts {
  method_line?: string | null;
  rows_used?: number;
  rows_in_table?: number;
  filtered?: boolean;
  nulls_ignored?: number;
  caveats?: { text: string; severity?: string }[];
}

export type CompareReply = ReplyOf<"post", "/compare/groups">;

/** The answer facts under a comparison: how many rows it rests on, and its caveats. */
export function factLines(facts: AnswerFacts | null | undefined): string[] {
  if (!facts) return [];
  const lines: string[] = [];
  if (facts.method_line && facts.method_line.trim()) lines.push(facts.method_line);
  else if (
    typeof facts.rows_used === "number" &&
    typeof facts.rows_in_table === "number" &&
    (facts.filtered || (facts.nulls_ignored ?? 0) > 0 || facts.rows_used < facts.rows_in_table)
  ) {
    const blanks = (facts.nulls_ignored ?? 0) > 0 ? `, ignoring ${facts.nulls_ignored} blank(s)` : "";
    lines.push(`Based on ${facts.rows_used.toLocaleString("en-US")} of ${facts.rows_in_table.toLocaleString("en-US")} rows${blanks}.`);
  }
  for (const c of facts.caveats ?? []) if (c.text && c.text.trim()) lines.push(c.text);
  return lines;
}

/** A comparison's withheld groups, as the note beside a result words them. */
export function groupSuppression(s: NonNullable<CompareReply>["suppression"]): SuppressionInfo | null {
  if (!s?.applied || s.suppressed_count <= 0) return null;
  return { withheld_count: s.suppressed_count, notices: s.message ? [{ text: s.message }] : [] };
}
