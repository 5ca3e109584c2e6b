import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { api, ApiError, useApiQuery, type ReplyOf } from "../../shared/api";
import type { HealthColumn, HealthIssue, HealthReport } from "../../shared/health/useDataHealth";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { useToast } from "../../shared/toast/ToastContext";
import { writeActiveJob } from "../../shared/upload/activeJob";
import type { DatasetRef } from "./activeDataset";
import { cleanCopyName } from "./janitorRules";
import { IDENTICAL_ANSWERS_NOTE } from "./tools/CellTools";

const OPTIONS: Array<{ flag: string; preset?: string; label: string; count?: (h: Health) => number | null }> = [
  { flag: "drop_constant", preset: "constant_column", label: "Drop columns with a single value", count: (h) => h.constant_columns?.length ?? null },
  { flag: "drop_duplicates", preset: "duplicate_rows", label: "Remove duplicate rows", count: (h) => h.duplicate_rows ?? null },
  { flag: "drop_high_missing", preset: "high_missing", label: "Drop columns over 50% empty", count: (h) => (h.columns ?? []).filter((c) => (c.missing_pct ?? 0) > 50).length },
  { flag: "trim_whitespace", label: "Tidy text (trim & collapse whitespace)" },
  { flag: "standardize_case", label: "Fix inconsistent casing (e.g. nyc → NYC)" },
  { flag: "fix_numeric_as_text", label: "Convert numbers stored as text (e.g. $1,200 → 1200)" },
  { flag: "normalize_missing", label: "Treat blank markers (N/A, null, -, ?) as missing" },
  { flag: "parse_dates", label: "Parse text dates that are all written one way" },
  { flag: "cap_outliers", label: "Cap extreme outliers to IQR fences" },
];

/** The parts of the health report the options count from; none when it could not be read. */
interface Health {
  constant_columns?: HealthReport["constant_columns"];
  duplicate_rows?: HealthReport["duplicate_rows"];
  columns?: Array<Pick<HealthColumn, "name" | "missing_pct">>;
  issues?: Array<Pick<HealthIssue, "kind" | "detail">>;
}

/** Whether the report's repeated rows are identical answers, which its duplicate-rows problem says. */
function identicalAnswers(h: Health | null): boolean {
  return !!h?.issues?.some((i) => i.kind === "duplicate_rows" && i.detail?.identical_answers === true);
}

type Summary = ReplyOf<"post", "/clean/preview">["summary"];

/** The preview's parts joined by " · ". */
export function summaryText(s: Partial<Summary>): string {
  if (s.changed === false) return "No changes because these options won’t modify this dataset.";
  const parts: string[] = [];
  const add = (n: number | undefined, text: string) => n && n > 0 && parts.push(`${n} ${text}`);
  add(s.removed_column_count, "column(s) removed");
  add(s.removed_rows, "duplicate row(s) removed");
  add(s.trimmed_cells, "text cell(s) tidied");
  add(s.cased_cells, "cell(s) re-cased");
  add(s.numeric_column_count, "column(s) → numbers");
  add(s.nulled_cells, "missing-marker(s) blanked");
  add(s.date_column_count, "date column(s) parsed");
  add(s.capped_cells, "outlier(s) capped");
  return `Preview: ${parts.join(" · ")}`;
}

/** "Quick Clean": a cleaned copy as a new dataset, the original untouched. */
export function QuickCleanDialog({ ds, projectId, preset, report, onClose }: { ds: DatasetRef; projectId: string; preset?: string; report?: Health; onClose: () => void }) {
  const { toast } = useToast();
  const [health, setHealth] = useState<Health | null>(report ?? null);
  const [ticked, setTicked] = useState<Set<string>>(() => new Set(OPTIONS.filter((o) => preset && o.preset === preset).map((o) => o.flag)));
  const [showAll, setShowAll] = useState(!preset);
  const [name, setName] = useState(cleanCopyName(ds.name));
  const [summary, setSummary] = useState<Summary | null>(null);
  const [calculating, setCalculating] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);

  // A report handed over by a "Fix" is the one the user just read: no second scan.
  const scanned = useApiQuery("/data-health", { params: { query: { dataset_name: ds.name, dataset_id: ds.id ?? undefined } }, enabled: !report });
  const seed = useEffectEvent((h: Health) => {
    setHealth(h);
    if ((h.duplicate_rows ?? 0) > 0 && !identicalAnswers(h)) setTicked((t) => new Set(t).add("drop_duplicates"));
  });
  const scannedReport = scanned.data;
  const scanFailed = scanned.error !== null;
  useEffect(() => {
    if (report) seed(report);
    else if (scannedReport) seed(scannedReport);
    else if (scanFailed) setHealth({});
  }, [report, scannedReport, scanFailed]);

  const flags = useMemo(() => Object.fromEntries(OPTIONS.map((o) => [o.flag, ticked.has(o.flag)])), [ticked]);
  const none = ticked.size === 0;
  useEffect(() => {
    setSummary(null);
    if (none) return;
    const mine = ++latest.current;
    setCalculating(true);
    const t = setTimeout(() => {
      api
        .post("/clean/preview", { body: { dataset_name: ds.name, project_id: projectId, ...flags, missing_threshold: 0.5 } })
        .then((reply) => {
          if (mine === latest.current) setSummary(reply?.summary ?? null);
        })
        // A preview that fails leaves the dialog usable without its counts.
        .catch(() => undefined)
        .finally(() => mine === latest.current && setCalculating(false));
    }, 300);
    return () => clearTimeout(t);
  }, [flags, none, ds.name, projectId]);

  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      const started = await api.post("/clean/quick", { body: { dataset_name: ds.name, project_id: projectId, new_name: name.trim(), ...flags, missing_threshold: 0.5 } });
      const jobId = started?.job_id;
      // A reply without its job is reported as a failed start.
      if (!jobId) {
        setError("Clean failed");
        return;
      }
      writeActiveJob({ job_id: jobId, kind: "quick_clean", project_id: projectId, from_dataset: ds.name });
      toast({ variant: "info", message: `Cleaning "${ds.name}"… you'll be notified when the copy is ready.` });
      onClose();
    } catch (e) {
      // A refusal says why in the backend's words.
      setError(e instanceof ApiError && e.detail !== undefined ? e.message : "Clean failed");
    } finally {
      setBusy(false);
    }
  };

  const visible = showAll ? OPTIONS : OPTIONS.filter((o) => o.preset === preset || ticked.has(o.flag));
  const identical = identicalAnswers(health) && ticked.has("drop_duplicates");
  const disabled = busy || ticked.size === 0 || summary?.changed === false || name.trim() === "";
  return (
    <ModalShell
      title="Quick Clean"
      onClose={onClose}
      testId="quick-clean-dialog"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={disabled} onClick={() => void start()}>
            {busy ? "Starting…" : "Create clean copy"}
          </button>
        </>
      }
    >
      <p>Creates a new cleaned copy: your original dataset is never modified.</p>
      {visible.map((o) => {
        const n = o.count && health ? o.count(health) : null;
        return (
          <label key={o.flag} className="janitor-check">
            <input
              type="checkbox"
              disabled={n === 0}
              checked={ticked.has(o.flag)}
              onChange={(e) =>
                setTicked((t) => {
                  const next = new Set(t);
                  if (e.target.checked) next.add(o.flag);
                  else next.delete(o.flag);
                  return next;
                })
              }
            />{" "}
            {o.label}
            {n !== null && <span className="janitor-muted"> ({n})</span>}
          </label>
        );
      })}
      {preset && (
        <button type="button" className="link-button" onClick={() => setShowAll((s) => !s)}>
          {showAll ? "Show fewer cleanup options" : "Show all cleanup options"}
        </button>
      )}
      {identical && (
        <p className="janitor-note">
          {health?.duplicate_rows} row{health?.duplicate_rows === 1 ? "" : "s"} would be removed. {IDENTICAL_ANSWERS_NOTE}
        </p>
      )}
      <label className="janitor-field">
        New dataset name <input className="janitor-input" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {ticked.size > 0 && calculating && <p className="janitor-muted">Calculating preview…</p>}
      {summary && !calculating && <p data-testid="quick-clean-summary">{summaryText(summary)}</p>}
      {summary?.cap_outliers_skipped && <p className="janitor-muted">{summary.cap_outliers_skipped}</p>}
      {ticked.has("parse_dates") && summary && (
        <p className="janitor-muted">
          {summary.date_columns_skipped?.length
            ? `Left as text because the dates in it are written in more than one way: ${summary.date_columns_skipped.join(", ")}. Choose a format under Data problems.`
            : summary.date_columns_one_layout?.length
              ? `Left as text because Quick Clean does not convert this layout by itself, or a few cells are not dates: ${summary.date_columns_one_layout.join(", ")}. Convert it under Convert a Column.`
              : "Only a column whose dates are all written the same way is turned into dates. Mixed formats are handled under Data problems."}
        </p>
      )}
      {error && (
        <p className="janitor-note" role="alert">
          {error}{" "}
          <button type="button" className="btn secondary" onClick={() => void start()}>
            Retry
          </button>
        </p>
      )}
    </ModalShell>
  );
}
