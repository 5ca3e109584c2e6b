import { columnDisplayName } from "../../shared/format/columnNames";
import { jobLabel } from "../../shared/format/jobLabels";
import { distinctDigits } from "../../shared/format/numbers";
import type { Digest, DigestItem } from "../../shared/activity/digest";

export type { Digest, DigestItem };

/** Two digests say the same when everything but the time they were made agrees. */
export function sameDigest(a: Digest | null, b: Digest | null): boolean {
  if (a === null || b === null) return a === b;
  const { generated_at: _a, ...restA } = a;
  const { generated_at: _b, ...restB } = b;
  return JSON.stringify(restA) === JSON.stringify(restB);
}

function score(n: number | null | undefined): string {
  if (typeof n !== "number" || !Number.isFinite(n)) return "?";
  return Number.isInteger(n) ? String(n) : String(Number(n.toPrecision(3)));
}

function scorePair(item: DigestItem, fine: boolean): string {
  const { from_score: a, to_score: b } = item;
  if (fine && typeof a === "number" && typeof b === "number" && Number.isFinite(a) && Number.isFinite(b)) {
    const d = distinctDigits(a, b);
    return `${d.a} → ${d.b}`;
  }
  return `${score(a)} → ${score(b)}`;
}

export function datasetText(item: DigestItem): string {
  return item.dataset_display || (item.dataset_name ? columnDisplayName(item.dataset_name) : "") || "a dataset";
}

/** The lead and body of one digest line. */
export function digestLine(item: DigestItem): { lead: string; body: string | null } {
  const ds = datasetText(item);
  const col = (name: string | null | undefined) => columnDisplayName(name ?? "");
  switch (item.kind) {
    case "insight":
      return { lead: "New insight", body: item.detail || `found in ${ds}` };
    case "drift":
      return { lead: `${ds} drifted`, body: `${item.detail ?? ""} change from its baseline` };
    case "job":
      return {
        lead: "Analysis finished",
        body: `${item.detail ? jobLabel(item.detail) : "Background task"} on ${ds}${(item.repeats ?? 1) > 1 ? ` (${item.repeats} runs)` : ""}`,
      };
    case "model":
      return { lead: "Model retrained", body: item.detail ? `predicting ${col(item.detail)} in ${ds}` : ds };
    case "accuracy":
      return {
        lead: `${item.detail ? item.detail.toUpperCase() : "Score"} moved ${scorePair(item, true)}${item.within_noise ? " (within normal variation)" : ""}`,
        body: item.target_column ? `predicting ${col(item.target_column)} in ${ds}` : ds,
      };
    case "watch":
      if (item.detail === "model_accuracy") {
        return {
          lead: `${item.metric ? item.metric.toUpperCase() : "Accuracy"} dropped ${scorePair(item, false)}`,
          body: `${ds}${item.target_column ? ` predicting ${col(item.target_column)}` : ""}, you are watching this`,
        };
      }
      return { lead: `${ds}'s data health dropped ${scorePair(item, false)}`, body: "you are watching this dataset" };
    case "health":
      return { lead: `${ds}'s data health dropped ${scorePair(item, false)}`, body: null };
    case "journal":
      // A project journal entry carries its own sentence.
      return { lead: "Activity", body: item.detail || ds };
    case "new_file":
      return { lead: "A new file appeared in your watched folder", body: item.detail ?? null };
    case "refresh_held":
      return { lead: "A column change is waiting for your review", body: item.detail ?? null };
    default:
      return { lead: "Activity", body: ds };
  }
}

export function withheldText(n: number): string {
  return n === 1
    ? "1 new insight is not shown because it rests on too few individuals for this data agreement."
    : `${n} new insights are not shown because they rest on too few individuals for this data agreement.`;
}
