import { useCallback, useEffect, useRef, useState } from "react";
import { api, ApiError, useApiQuery, type ReplyOf } from "../../shared/api";
import type { DatasetRef } from "./activeDataset";
import { plural } from "./tools/CalculateTool";
import { cleanAction } from "./tools/cleanTelemetry";
import type { ToastOptions } from "../../shared/toast/toastRules";
import { confirmable, ReviewFixes, type QualityIssue } from "./ReviewFixes";
import { PackMissingState } from "../../shared/health/PackMissingState";
import type { HealthIssue, HealthReport } from "../../shared/health/useDataHealth";
import { DuplicateRowsTable } from "../../shared/health/DuplicateRowsTable";
import { isShell } from "../../shared/shell/bridge";
import { copyText } from "../../shared/shell/clipboard";
import { revealInFolder } from "../../shared/shell/fileDialog";

export const DEEP_SCAN_POLL_MS = 5_000;
export const dismissedKey = (dataset: string) => `orven-deepscan-dismissed-${dataset}`;
export const toastedKey = (dataset: string) => `orven-deepscan-toasted-${dataset}`;

type DeepScan = ReplyOf<"get", "/health/deep-scan">;
/** A finding of the background scan: the fields grouping and pointing at rows read. */
type Finding = Pick<DeepScan["findings"][number], "id" | "columns" | "row_index"> & Partial<Pick<DeepScan["findings"][number], "row_indices" | "row_values">>;

function readDismissed(dataset: string): string[] {
  try {
    const raw = JSON.parse(sessionStorage.getItem(dismissedKey(dataset)) ?? "[]") as unknown;
    return Array.isArray(raw) ? raw.map(String) : [];
  } catch {
    return [];
  }
}

/** The findings still shown, grouped by their first column (general findings together). */
export function groupFindings<F extends Finding>(findings: F[], dismissed: string[]): Array<[string, F[]]> {
  const groups = new Map<string, F[]>();
  for (const f of findings) {
    if (dismissed.includes(f.id)) continue;
    const key = f.columns[0] ?? "";
    groups.set(key, [...(groups.get(key) ?? []), f]);
  }
  return [...groups.entries()];
}

/** The rows a finding points at (row numbers as the grid counts them, from 1). */
export function findingRows(f: Finding): number[] {
  if (f.row_indices && f.row_indices.length > 0) return f.row_indices;
  return f.row_index !== null ? [f.row_index] : [];
}

/** Where a column's header jumps: the first row any of its findings points at. */
export function groupFirstRow(findings: Finding[]): number | null {
  const rows = findings.flatMap(findingRows);
  return rows.length > 0 ? Math.min(...rows) : null;
}

/** Goes to a row of the grid (numbered from 1) and highlights the column there. */
export type GoTo = (row: number | null, column: string | null) => void;

function FindingRows({ finding, label, onGoTo }: { finding: Finding; label: (c: string) => string; onGoTo?: GoTo }) {
  const rows = findingRows(finding);
  const [open, setOpen] = useState(false);
  const [at, setAt] = useState(0);
  const column = finding.columns[0] ?? null;
  if (rows.length === 0) {
    return finding.columns.length > 0 ? <p className="janitor-muted">Affected column(s): {finding.columns.map(label).join(", ")}</p> : null;
  }
  const row = rows[Math.min(at, rows.length - 1)];
  return (
    <>
      <button type="button" className="btn" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? "Hide the row" : rows.length > 1 ? "Show the rows" : "Show the row"}
      </button>
      {open && rows.length > 1 && (
        <div className="janitor-stepper" data-testid="finding-stepper">
          <button type="button" className="btn" aria-label="Previous row" disabled={at === 0} onClick={() => setAt(at - 1)}>
            ‹
          </button>
          <span>
            Row {row} · {at + 1} of {rows.length}
          </span>
          <button type="button" className="btn" aria-label="Next row" disabled={at >= rows.length - 1} onClick={() => setAt(at + 1)}>
            ›
          </button>
          <button type="button" className="btn" onClick={() => onGoTo?.(row, column)}>
            {" Go to row"}
          </button>
        </div>
      )}
      {open && rows.length === 1 && (
        <button type="button" className="btn" onClick={() => onGoTo?.(row, column)}>
          {` Go to row ${row}`}
        </button>
      )}
      {open && finding.row_values && (
        <table className="janitor-table">
          <tbody>
            {Object.entries(finding.row_values).map(([c, v]) => (
              <tr key={c}>
                <th>{finding.columns.includes(c) ? <em>{label(c)}</em> : label(c)}</th>
                <td>{v === null || v === "" ? "-" : String(v)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

export function DeepScanTab({
  ds,
  label,
  toast,
  onView,
  onGoTo,
}: {
  ds: DatasetRef;
  label: (c: string) => string;
  toast: (message: string, view?: () => void) => void;
  onView: () => void;
  onGoTo?: GoTo;
}) {
  const [dismissed, setDismissed] = useState<string[]>(() => readDismissed(ds.name));
  useEffect(() => setDismissed(readDismissed(ds.name)), [ds.name]);
  // Read again while the scan is still running or could not be read.
  const scan: DeepScan | null =
    useApiQuery("/health/deep-scan", {
      params: { query: { dataset_name: ds.name, dataset_id: ds.id ?? undefined } },
      refetchInterval: (got) => (!got || got.status === "pending" ? DEEP_SCAN_POLL_MS : false),
    }).data ?? null;
  const groups = scan && !scan.pack_missing ? groupFindings(scan.findings, dismissed) : [];
  const visible = groups.reduce((n, [, fs]) => n + fs.length, 0);
  useEffect(() => {
    if (scan?.status !== "done" || visible === 0 || sessionStorage.getItem(toastedKey(ds.name)) === "1") return;
    sessionStorage.setItem(toastedKey(ds.name), "1");
    toast(`Background analysis found ${plural(visible, "more issue")}`, onView);
  }, [scan?.status, visible, ds.name, toast, onView]);
  const dismiss = (id: string) => {
    const next = [...dismissed, id];
    setDismissed(next);
    sessionStorage.setItem(dismissedKey(ds.name), JSON.stringify(next));
  };
  return (
    <section className="janitor-tab-body" aria-label="Automatic checks" id="janitor-deepscan">
      <h2>Automatic checks</h2>
      <p className="janitor-muted">
        Runs automatically, no outcome column needed: flags statistically unusual rows and columns using math alone. Looking for a specific answer that may have been recorded wrong instead? See the Suspect answers tab.
      </p>
      {(!scan || (scan.status === "pending" && !scan.pack_missing)) && <p className="janitor-muted"> Analyzing in the background…</p>}
      {scan?.pack_missing && <PackMissingState featureLabel="Automatic checks" />}
      {scan && !scan.pack_missing && scan.status !== "done" && scan.status !== "pending" && (
        <p className="janitor-muted">Automatic checks haven't run for this dataset yet. They run automatically in the background. Check back once it's underway.</p>
      )}
      {scan?.status === "done" && !scan.pack_missing && visible === 0 && <p>Automatic checks finished: nothing more found.</p>}
      {scan?.status === "done" && visible > 0 && scan.freshness.state === "stale" && (
        <p className="janitor-warning">
          These checks may describe an earlier version of this data{scan.freshness.reason ? `. ${scan.freshness.reason}` : ""} They refresh in the background.
        </p>
      )}
      {groups.map(([column, findings]) => (
        <div key={column || "general"} className="janitor-finding-group">
          <h3>
            {column ? (
              <button type="button" className="link-button" title="Highlight this column in the preview" onClick={() => onGoTo?.(groupFirstRow(findings), column)}>
                {label(column)}
              </button>
            ) : (
              "General"
            )}
          </h3>
          {findings.map((f) => (
            <div key={f.id} className="janitor-finding" data-testid="deepscan-finding">
              <p>
                <strong>{f.message}</strong>
              </p>
              {f.detail && <p className="janitor-muted">{f.detail}</p>}
              <button type="button" className="btn" aria-label="Dismiss finding" onClick={() => dismiss(f.id)}>
                Dismiss
              </button>
              <FindingRows finding={f} label={label} onGoTo={onGoTo} />
            </div>
          ))}
        </div>
      ))}
    </section>
  );
}

type AuditStatus = ReplyOf<"get", "/janitor/label-audit/status">;
type AuditIssue = ReplyOf<"get", "/janitor/label-audit">[number];

const SUSPECT_TIP = "Rows where a text category may have been recorded wrong. ORVEN compares it against everything else in the row to spot mismatches.";

/** What the tab says with no issue to show, by the state of the background audit: a title and, for some, a line under it. */
export function auditEmptyText(state: string): { title: string; body: string | null } {
  if (state === "pending" || state === "running") return { title: "ORVEN is scanning for suspect answers in the background. Check back in a few minutes.", body: null };
  if (state === "never_run") return { title: "Not checked yet", body: "ORVEN queues this scan automatically and will show results here once it runs." };
  if (state === "failed") return { title: "ORVEN could not finish checking for suspect answers last time. This will retry automatically.", body: null };
  return { title: "No suspect answers detected", body: "Your outcome columns look consistent." };
}

function AuditEmptyState({ state }: { state: string }) {
  const { title, body } = auditEmptyText(state);
  return (
    <div className="janitor-empty" data-testid="suspect-empty">
      <p>
        <strong>{title}</strong>
      </p>
      {body && <p className="janitor-muted">{body}</p>}
    </div>
  );
}

export function SuspectAnswersTab({ ds, label, telemetry }: { ds: DatasetRef; label: (c: string) => string; telemetry?: (target: string, kind: "submit" | "edit" | "dismiss") => void }) {
  const [status, setStatus] = useState<AuditStatus | null>(null);
  const [issues, setIssues] = useState<AuditIssue[]>([]);
  const [failed, setFailed] = useState(false);
  const [saving, setSaving] = useState("");
  const [why, setWhy] = useState<Record<string, boolean>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [dismissing, setDismissing] = useState(false);
  const [dismissFailed, setDismissFailed] = useState(false);
  const latest = useRef(0);
  const load = useCallback(async () => {
    const ask = ++latest.current;
    const query = { dataset_name: ds.name, dataset_id: ds.id ?? undefined };
    let s: AuditStatus, list: AuditIssue[];
    try {
      [s, list] = await Promise.all([api.get("/janitor/label-audit/status", { params: { query } }), api.get("/janitor/label-audit", { params: { query } })]);
    } catch {
      if (ask === latest.current) setFailed(true);
      return;
    }
    if (ask !== latest.current) return;
    setFailed(false);
    setStatus(s ?? null);
    setIssues(list ?? []);
  }, [ds]);
  useEffect(() => {
    void load();
  }, [load]);
  const decide = async (issue: AuditIssue, decision: "correct" | "changed" | "skipped") => {
    setSaving(`${issue.id}:${decision}`);
    try {
      await api.post("/janitor/label-audit/resolve", { body: { audit_id: issue.id, decision, new_value: decision === "changed" ? issue.suggested_label : null } });
    } catch (e) {
      setSaving("");
      return setErrors({ ...errors, [issue.id]: e instanceof ApiError ? e.message : "Could not record that." });
    }
    setSaving("");
    (telemetry ?? cleanAction)(decision === "correct" ? "label_audit.mark_correct" : decision === "changed" ? "label_audit.change_value" : "label_audit.skip", decision === "correct" ? "submit" : decision === "changed" ? "edit" : "dismiss");
    setTimeout(() => setIssues((now) => now.filter((i) => i.id !== issue.id)), 300);
    setStatus((s) => (s ? { ...s, active: Math.max(0, s.active - 1) } : s));
  };
  const dismissAll = async () => {
    setDismissing(true);
    setDismissFailed(false);
    try {
      await api.post("/janitor/label-audit/dismiss-all", { body: { dataset_name: ds.name, dataset_id: ds.id } });
    } catch {
      setDismissing(false);
      return setDismissFailed(true);
    }
    setDismissing(false);
    void load();
  };
  const byColumn = new Map<string, AuditIssue[]>();
  for (const i of issues) byColumn.set(i.outcome_column ?? "Unknown", [...(byColumn.get(i.outcome_column ?? "Unknown") ?? []), i]);
  return (
    <section className="janitor-tab-body" aria-label="Suspect answers">
      <h2>
        Suspect answers{" "}
        <span className="janitor-tip" tabIndex={0} role="img" aria-label="About suspect answers" title={SUSPECT_TIP}>
          ⓘ
        </span>
      </h2>
      <p className="janitor-muted">
        ORVEN used machine learning to find rows where the recorded category may be incorrect, for example a response labeled ‘strongly agree’ that looks more like ‘strongly disagree’ based on all other answers. This needs at
        least one outcome column already classified: ORVEN trains a model on your data first. For statistical outliers with no model or outcome column required, see the Automatic checks tab instead.
      </p>
      <p className="janitor-muted">
        This is different from <strong>Quality Issues</strong> (which flags unusual numbers). Suspect answers specifically finds rows where a text category may have been recorded incorrectly.
      </p>
      {failed && (
        <p role="alert" className="janitor-error">
          Could not check for suspect answers.{" "}
          <button type="button" className="btn" onClick={() => void load()}>
            Retry
          </button>
        </p>
      )}
      {status && !status.pack_missing && (
        <p>
          {plural(status.active, "active issue")}{" "}
          {status.active > 0 && (
            <button type="button" className="btn" disabled={dismissing} onClick={() => void dismissAll()}>
              {dismissing ? "Dismissing…" : "Dismiss All"}
            </button>
          )}
        </p>
      )}
      {dismissFailed && (
        <p role="alert" className="janitor-error">
          Could not dismiss all suspect answers.{" "}
          <button type="button" className="btn" disabled={dismissing} onClick={() => void dismissAll()}>
            Retry
          </button>
        </p>
      )}
      {status?.pack_missing && <PackMissingState featureLabel="Suspect answer detection" />}
      {status && !status.pack_missing && issues.length === 0 && <AuditEmptyState state={status.audit_state} />}
      {[...byColumn.entries()].map(([column, list]) => (
        <div key={column}>
          <h3>
            {column === "Unknown" ? column : label(column)} · {plural(list.length, "issue")}
          </h3>
          {list.map((i) => (
            <div key={i.id} className="janitor-finding" data-testid="suspect-answer">
              <p>
                Row {i.row_index}: {i.reason}.
              </p>
              {i.class_probs.length > 0 && (
                <button type="button" className="btn link" onClick={() => setWhy({ ...why, [i.id]: !why[i.id] })}>
                  {why[i.id] ? "Hide why" : "Why?"}
                </button>
              )}
              {why[i.id] && (
                <div>
                  <p>
                    Of the {i.similar_count} other rows ORVEN would also read as {i.suggested_label}, {i.similar_agree_count} are recorded that way.
                  </p>
                  <p>How ORVEN reads this row</p>
                  {i.class_probs.map((p) => (
                    <p key={p.label} className={p.label === i.recorded_label ? "janitor-warning" : p.label === i.suggested_label ? "janitor-teal" : undefined}>
                      {p.label}: {Math.round(p.prob * 100)}%
                    </p>
                  ))}
                  <p className="janitor-muted">Recorded · Model’s read</p>
                </div>
              )}
              <button type="button" className="btn" disabled={saving !== ""} onClick={() => void decide(i, "correct")}>
                {saving === `${i.id}:correct` ? "Saving…" : "Mark as correct"}
              </button>
              <button type="button" className="btn primary" disabled={saving !== ""} onClick={() => void decide(i, "changed")}>
                {saving === `${i.id}:changed` ? "Saving…" : `Change to ${i.suggested_label}`}
              </button>
              <button type="button" className="btn" disabled={saving !== ""} onClick={() => void decide(i, "skipped")}>
                {saving === `${i.id}:skipped` ? "Skipping…" : "Skip"}
              </button>
              {errors[i.id] && <p className="janitor-error">{errors[i.id]}</p>}
            </div>
          ))}
        </div>
      ))}
    </section>
  );
}

/** Problems a Fix can open Quick Clean for: not repeated rows that are identical answers. */
export function fixPreset(issue: Pick<HealthIssue, "kind" | "detail">): string | null {
  if (issue.kind === "high_missing") return "high_missing";
  if (issue.kind === "duplicate_rows" && issue.detail?.identical_answers !== true) return "duplicate_rows";
  return null;
}

type KeyCheck = ReplyOf<"post", "/record-keys/check">["results"][number];

/** The rows that share a record key, loaded the first time they are shown. */
function KeyCollisionRows({ ds, keyId }: { ds: DatasetRef; keyId: unknown }) {
  const [open, setOpen] = useState(false);
  const [state, setState] = useState<"idle" | "loading" | "failed" | "done">("idle");
  const [found, setFound] = useState<KeyCheck | null>(null);
  const toggle = async () => {
    setOpen(!open);
    if (open || state === "loading" || state === "done") return;
    setState("loading");
    let results: KeyCheck[];
    try {
      results = (await api.post("/record-keys/check", { body: { dataset_name: ds.name, dataset_id: ds.id } })).results;
    } catch {
      return setState("failed");
    }
    setFound(results.find((r) => r.key_id === keyId) ?? null);
    setState("done");
  };
  return (
    <>
      <button type="button" className="btn" aria-expanded={open} onClick={() => void toggle()}>
        {open ? "Hide the rows" : "Show the rows"}
      </button>
      {open && state === "loading" && <p className="janitor-muted">Loading the rows…</p>}
      {open && state === "failed" && <p className="janitor-error">Could not load the rows.</p>}
      {open && state === "done" && found && <DuplicateRowsTable rows={found.duplicate_rows ?? []} keyColumns={found.columns} truncated={found.duplicate_rows_truncated} />}
      {open && state === "done" && !found && <p className="janitor-muted">This key is no longer set for this dataset.</p>}
    </>
  );
}

/** Where a file that lost leading zeros came from: reveal it (desktop shell) or copy its path. */
function SourceFileActions({ path }: { path: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2_000);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <>
      {isShell() && (
        <button type="button" className="btn" onClick={() => void revealInFolder(path)}>
          Locate the source file
        </button>
      )}
      <button type="button" className="btn" onClick={() => void copyText(path).then((done) => done && setCopied(true))}>
        {copied ? "Path copied" : "Copy the source file path"}
      </button>
    </>
  );
}

export const PROBLEM_HINTS: Record<string, string> = {
  high_missing: "Decide whether to impute or drop these columns before analysis.",
  constant_column: "Every row has the same value here. That is not an error, but these columns cannot be used to compare groups or predict anything.",
  duplicate_rows: "Remove duplicate rows in Clean so they don’t bias your results.",
  some_missing: "A little missing data is usually fine: just check it isn’t systematic.",
  outliers: "Inspect these extreme values; they can skew averages and models.",
};

/** The hint under a problem; repeated rows with identical answers carry their note. */
export function problemHint(issue: Pick<HealthIssue, "kind" | "detail">): string | null {
  if (issue.kind === "duplicate_rows" && issue.detail?.identical_answers === true) {
    const note = typeof issue.detail.note === "string" ? issue.detail.note : "";
    return `${note} To remove them anyway, use Remove Duplicates under Make changes: it shows how many rows go first.`.trim();
  }
  return PROBLEM_HINTS[issue.kind] ?? null;
}

export interface ReviewActions {
  projectId: string | null;
  toast: (o: ToastOptions) => void;
  undo: (opId: string) => void;
  open: (name: string) => void;
}

export function DataProblemsTab({
  ds,
  label,
  onConvert,
  onFix,
  review,
}: {
  ds: DatasetRef;
  label: (c: string) => string;
  onConvert: (column: string) => void;
  /** Opens Quick Clean with a preset; only given inside a project. */
  onFix?: (preset: string, report: HealthReport) => void;
  review?: ReviewActions;
}) {
  const [issues, setIssues] = useState<HealthIssue[] | null>(null);
  const [report, setReport] = useState<HealthReport | null>(null);
  const [toReview, setToReview] = useState<QualityIssue[]>([]);
  const [failed, setFailed] = useState(false);
  const load = useCallback(
    async (record: boolean) => {
      let got: HealthReport;
      try {
        got = await api.get("/data-health", { params: { query: { dataset_name: ds.name, dataset_id: ds.id ?? undefined, record: record || undefined } } });
      } catch {
        return setFailed(true);
      }
      setFailed(false);
      setReport(got);
      setIssues(got.issues.filter((i) => i.kind !== "clean"));
      setToReview(confirmable(got.quality_issues));
    },
    [ds],
  );
  const reviewing = review?.projectId ? toReview : [];
  useEffect(() => {
    void load(false);
  }, [load]);
  return (
    <section className="janitor-tab-body" aria-label="Data problems">
      <h2>Data problems</h2>
      <p className="janitor-muted">What an on-device scan found in this data: work through them, or fix one in place.</p>
      <button type="button" className="btn" onClick={() => void load(true)}>
        Rescan
      </button>
      {failed && <p className="janitor-error">Could not read the health report.</p>}
      {!issues && !failed && <p className="janitor-muted">Analyzing your data…</p>}
      {issues && issues.length === 0 && reviewing.length === 0 && <p>Nothing flagged: this data passed every check.</p>}
      {issues?.map((i, n) => {
        const hint = problemHint(i);
        const preset = fixPreset(i);
        const sourcePath = i.source_path ?? i.file_path ?? null;
        return (
          <div key={`${i.kind}-${n}`} className={`janitor-finding severity-${i.severity}`} data-testid="data-problem">
            <p>
              <strong>{i.message}</strong>
            </p>
            {hint && <p className="janitor-muted">{hint}</p>}
            {i.columns.length > 0 && <p className="janitor-muted">{i.columns.map(label).join(", ")}</p>}
            {(i.kind === "month_year_text" || i.kind === "month_year_two_digit_text") && i.columns[0] && (
              <button type="button" className="btn" onClick={() => onConvert(i.columns[0])}>
                Open Convert a Column
              </button>
            )}
            {preset && onFix && report && (
              <button type="button" className="btn" onClick={() => onFix(preset, report)}>
                Fix
              </button>
            )}
            {i.kind === "duplicate_composite_key" && <KeyCollisionRows ds={ds} keyId={i.detail?.key_id} />}
            {i.kind === "leading_zero_loss_historical" && sourcePath && <SourceFileActions path={sourcePath} />}
          </div>
        );
      })}
      {review && <ReviewFixes ds={ds} issues={reviewing} {...review} reload={() => void load(false)} />}
    </section>
  );
}
