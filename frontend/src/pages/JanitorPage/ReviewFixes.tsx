import { useState } from "react";
import type { ToastOptions } from "../../shared/toast/toastRules";
import { api } from "../../shared/api";
import { itemsOf, textMapOf } from "../../shared/api/checked";
import type { DatasetRef } from "./activeDataset";

/** The kinds of quality issue the user confirms before they are applied. */
export const CONFIRMABLE_KINDS = new Set(["category_variants", "spelling_variants", "ambiguous_date", "html_artifacts"]);

export interface QualityIssue {
  kind: string;
  column?: string;
  message: string;
  fix?: Record<string, unknown> | null;
  detail?: Record<string, unknown> | null;
}

export const confirmable = (issues: QualityIssue[] | undefined) => (issues ?? []).filter((i) => CONFIRMABLE_KINDS.has(i.kind) && i.fix);

const DATE_LABELS: Record<string, string> = {
  "%m/%d/%Y": "MM/DD/YYYY (US)",
  "%d/%m/%Y": "DD/MM/YYYY (Intl)",
  "%m/%d/%y": "MM/DD/YY (US)",
  "%d/%m/%y": "DD/MM/YY (Intl)",
};
const REGION: Record<string, string> = { "%m/%d/%Y": " (US)", "%d/%m/%Y": " (Intl)", "%m/%d/%y": " (US)", "%d/%m/%y": " (Intl)" };

/** A date format's button text: the fix's own label (with the region for the four common
 * formats), else the common formats' names, else "Other format". */
export function dateFormatLabel(format: string, labels: Record<string, string> | undefined): string {
  const own = labels?.[format];
  if (own) return `${own}${REGION[format] ?? ""}`;
  return DATE_LABELS[format] ?? (format.includes("%") ? "Other format" : format);
}

/** The first six changes of a proposed map, and how many more there are. */
export function mapLines(map: Record<string, string> | undefined): string[] {
  const entries = Object.entries(map ?? {});
  if (entries.length === 0) return ["No changes proposed."];
  const lines = entries.slice(0, 6).map(([from, to]) => `${from} → ${to}`);
  if (entries.length > 6) lines.push(`+${entries.length - 6} more`);
  return lines;
}

export const candidatesOf = (fix: Record<string, unknown> | null | undefined): Array<[string, string]> =>
  itemsOf(fix?.candidates).flatMap((c) => (Array.isArray(c) && c.length === 2 ? [[String(c[0]), String(c[1])] satisfies [string, string]] : []));

/** The fix sent for an issue: the chosen date reading, the issue's own HTML clean-up, or
 * the (possibly refined) map. */
export function fixToSend(issue: QualityIssue, chosenDate: [string, string] | null, map: Record<string, string> | undefined): Record<string, unknown> | null {
  if (issue.kind === "ambiguous_date") return chosenDate ? { action: "to_date", kind: chosenDate[0], format: chosenDate[1] } : null;
  if (issue.kind === "html_artifacts") return issue.fix ?? null;
  return map && Object.keys(map).length > 0 ? { action: "harmonize", map } : null;
}

export const appliedLabel = (kind: string) => (kind === "spelling_variants" ? "spelling fix" : kind === "category_variants" ? "category fix" : "value fix");

export const polarityNote = (n: number) =>
  n === 1 ? "ORVEN left out 1 change that would have turned a yes answer into a no (or the reverse)." : `ORVEN left out ${n} changes that would have turned a yes answer into a no (or the reverse).`;


function ReviewItem({
  ds,
  projectId,
  issue,
  toast,
  undo,
  reload,
  open,
}: {
  ds: DatasetRef;
  projectId: string;
  issue: QualityIssue;
  toast: (o: ToastOptions) => void;
  undo: (opId: string) => void;
  reload: () => void;
  open: (name: string) => void;
}) {
  const candidates = candidatesOf(issue.fix);
  const [chosen, setChosen] = useState<[string, string] | null>(candidates[0] ?? null);
  const [map, setMap] = useState<Record<string, string> | undefined>(textMapOf(issue.fix?.map));
  const [busy, setBusy] = useState<"" | "apply" | "refine">("");
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const fix = fixToSend(issue, chosen, map);
  const examples = itemsOf(issue.detail?.examples).slice(0, 2).map(String);
  const apply = async () => {
    if (!fix) return;
    setBusy("apply");
    setError(null);
    let r;
    try {
      r = await api.post("/health/apply-fix", { body: { dataset_name: ds.name, dataset_id: ds.id, project_id: projectId, fix, column: issue.column } });
    } catch {
      r = null;
    }
    setBusy("");
    if (!r) return setError("Apply failed");
    if (typeof r.encoding_notice === "string" && r.encoding_notice) toast({ variant: "info", message: r.encoding_notice });
    if (r.in_place && r.op_id) {
      const opId = r.op_id;
      toast({ variant: "success", message: `Applied: ${appliedLabel(issue.kind)}`, action: { label: "Undo", onClick: () => undo(opId) } });
    }
    if (r.dropped_polarity_crossing) setNote(polarityNote(r.dropped_polarity_crossing));
    reload();
    if (r.new_name) open(r.new_name);
  };
  const refine = async () => {
    setBusy("refine");
    // Any failure reads as a proposal that could not be refined; the card says so below.
    const proposed = await api.post("/health/propose-spelling", { body: { dataset_name: ds.name, dataset_id: ds.id, column: issue.column } }).catch(() => null);
    setBusy("");
    if (proposed?.map) setMap(proposed.map);
    else setError("Could not refine");
  };
  return (
    <div className="janitor-finding" data-testid="review-fix">
      <p>
        <strong>{issue.message}</strong>
      </p>
      {issue.kind === "ambiguous_date" ? (
        <div role="radiogroup" aria-label="Date format">
          {candidates.map((c) => (
            <button key={`${c[0]}:${c[1]}`} type="button" className={`btn${chosen?.[0] === c[0] && chosen[1] === c[1] ? " primary" : ""}`} aria-pressed={chosen?.[0] === c[0] && chosen[1] === c[1]} onClick={() => setChosen(c)}>
              {dateFormatLabel(c[1], textMapOf(issue.fix?.labels))}
            </button>
          ))}
        </div>
      ) : issue.kind === "html_artifacts" ? (
        <p className="janitor-muted">{examples.join("  |  ")}</p>
      ) : (
        <>
          {mapLines(map).map((l) => (
            <p key={l} className="janitor-muted">
              {l}
            </p>
          ))}
          {issue.kind === "spelling_variants" && (
            <button type="button" className="btn link" disabled={busy !== ""} onClick={() => void refine()}>
              {busy === "refine" ? "Improving…" : "Improve with AI"}
            </button>
          )}
        </>
      )}
      <button type="button" className="btn" disabled={busy !== "" || !fix} onClick={() => void apply()}>
        {busy === "apply" ? "Applying…" : "Apply"}
      </button>
      {error && (
        <p className="janitor-error">
          {error}{" "}
          {error === "Apply failed" && (
            <button type="button" className="btn link" onClick={() => void apply()}>
              Retry
            </button>
          )}
        </p>
      )}
      {note && <p className="janitor-muted">{note}</p>}
    </div>
  );
}

/** Fixes the health report found that need the user's confirmation before they apply. */
export function ReviewFixes(props: {
  ds: DatasetRef;
  projectId: string | null;
  issues: QualityIssue[];
  toast: (o: ToastOptions) => void;
  undo: (opId: string) => void;
  reload: () => void;
  open: (name: string) => void;
}) {
  const { projectId, issues } = props;
  if (!projectId || issues.length === 0) return null;
  return (
    <section aria-label="Review & apply">
      <h3>Review &amp; apply</h3>
      <p className="janitor-muted">
        ORVEN fixed the clear-cut issues automatically. These need your confirmation: a spelling or category fix changes this data in place and can be undone; a date or text-cleanup fix creates a new cleaned copy.
      </p>
      {issues.map((i, n) => (
        <ReviewItem key={`${i.kind}-${i.column ?? ""}-${n}`} {...props} projectId={projectId} issue={i} />
      ))}
    </section>
  );
}
