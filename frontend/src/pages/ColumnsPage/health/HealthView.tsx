import { ChevronDown, ChevronRight, RefreshCw } from "lucide-react";
import { Fragment, useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { describeError, useApiQuery } from "../../../shared/api";
import { downloadHealthCsv } from "../../../shared/charts/downloads";
import { visibleColumns } from "../../../shared/columns/datasetColumns";
import { useColumnDisplayName } from "../../../shared/columns/useColumnHeaders";
import { Banner } from "../../../shared/components/Banner";
import { SkeletonBars } from "../../../shared/components/Spinner";
import { WatchToggle } from "../../../shared/components/WatchToggle";
import { useExperienceLevel } from "../../../shared/experienceLevel";
import { useDataHealth, type HealthColumn } from "../../../shared/health/useDataHealth";
import { InfoTip } from "../../../shared/hints/InfoTip";
import { count } from "../columns/columnsRules";
import { findings, historySummary, missingPatternLines, ringTone, sparklinePoints, thresholdValue, triggerLabel, type ScoreEntry } from "./healthRules";
import { relativeTime } from "../../../shared/format/dates";
import { MenuRow } from "../RowMenu";
import { RecordKeysDialog } from "./RecordKeysDialog";

const SUPPRESSION_TAIL = " Primary suppression only: a suppressed value can be derived from the other groups shown and the total.";

function Ring({ score, grade, tone }: { score: number; grade: string; tone: string }) {
  const s = Math.max(0, Math.min(100, score));
  const r = 34;
  const c = 2 * Math.PI * r;
  return (
    <div className={`cp-ring tone-${tone}`}>
      <svg width="84" height="84" viewBox="0 0 84 84" aria-hidden>
        <circle cx="42" cy="42" r={r} className="cp-ring-track" />
        <circle cx="42" cy="42" r={r} className="cp-ring-arc" strokeDasharray={`${(s / 100) * c} ${c}`} transform="rotate(-90 42 42)" />
      </svg>
      <div className="cp-ring-text">
        <strong>{score}</strong>
        <span>/ 100 · {grade}</span>
      </div>
    </div>
  );
}

function HistoryLine({ title, entries, watch }: { title: string | null; entries: ScoreEntry[]; watch?: ReactNode }) {
  const points = sparklinePoints(entries);
  return (
    <div className="cp-history-line">
      {title && <strong>{title}</strong>}
      {points && (
        <svg width="72" height="20" aria-hidden className="cp-sparkline">
          <polyline points={points} fill="none" />
        </svg>
      )}
      <span>{historySummary(entries)}</span>
      <span className="muted">
        Last recorded {relativeTime(entries[0].computed_at)}: {triggerLabel(entries[0].triggered_by)}
      </span>
      {watch}
    </div>
  );
}

function ColumnDetails({ dataset, column }: { dataset: string; column: HealthColumn }) {
  const outliers = Number(column.outliers ?? 0);
  // Without the sample the details show the distribution alone.
  const outRead = useApiQuery("/data-health/column-outliers", { params: { query: { dataset_name: dataset, column: column.name } }, enabled: outliers > 0 });
  const out = outRead.error ? null : outRead.data;
  const dist = (column.dist ?? []).filter((d) => typeof d.count === "number");
  const max = Math.max(1, ...dist.map((d) => d.count));
  const supp = column.suppression;
  return (
    <div className="cp-health-details">
      {dist.length > 0 && (
        <ul className="cp-dist-bars">
          {dist.map((d, i) => (
            <li key={i}>
              <span className="cp-dist-label">{d.label}</span>
              <span className="cp-dist-bar" style={{ width: `${(d.count / max) * 100}%` }} />
              <span>{d.count}</span>
            </li>
          ))}
        </ul>
      )}
      {supp.suppressed_count ? <p className="muted">{supp.message}{SUPPRESSION_TAIL}</p> : null}
      {column.missing_codes_notice ? <p className="muted">{column.missing_codes_notice}</p> : null}
      {out && out.count > 0 && (
        <p>
          {count(out.count, "value")} outside {out.lower}-{out.upper}: {out.samples.slice(0, 6).map((s) => `${String(s.value)} (row ${s.row})`).join(" · ")}
          {out.analyzed_rows === 200_000 && " Based on the first 200,000 rows, not the whole column."}
        </p>
      )}
    </div>
  );
}

export function HealthView({ dataset, datasetId, actionHost, onOpen }: { dataset: string; datasetId: string | null; actionHost: HTMLElement | null; onOpen: (path: string, state?: unknown) => void }) {
  const h = useDataHealth(dataset, datasetId);
  const level = useExperienceLevel();
  const label = useColumnDisplayName(dataset);
  const [patternOpen, setPatternOpen] = useState(false);
  // The pattern is read the first time the card opens, and kept while the dataset stays.
  const [patternWanted, setPatternWanted] = useState(false);
  const [issuesOnly, setIssuesOnly] = useState(false);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [keys, setKeys] = useState(false);
  const [thresholdText, setThresholdText] = useState(String(h.threshold));

  const byDataset = { query: { dataset_name: dataset, ...(datasetId ? { dataset_id: datasetId } : {}) } };
  // Without the history the card says none is recorded yet.
  const historyRead = useApiQuery("/data-health/history", { params: byDataset });
  const history = historyRead.error ? null : historyRead.data;
  // A new health check records a score: the history is read again.
  const { reload: reloadHistory } = historyRead;
  const historySeen = useRef(h.historyVersion);
  useEffect(() => {
    if (historySeen.current === h.historyVersion) return;
    historySeen.current = h.historyVersion;
    reloadHistory();
  }, [h.historyVersion, reloadHistory]);

  const patternRead = useApiQuery("/data-health/missingness", { params: byDataset, enabled: patternWanted });
  const pattern = patternRead.data ?? null;
  const patternError = patternRead.error ? describeError(patternRead.error, "Could not check the missing-data pattern.") : null;

  useEffect(() => {
    setPatternOpen(false);
    setPatternWanted(false);
  }, [dataset]);

  const togglePattern = () => {
    const next = !patternOpen;
    setPatternOpen(next);
    if (next) setPatternWanted(true);
  };

  const report = h.data;
  const cols = report ? visibleColumns(report.columns) : null;
  const generated = report ? report.columns.length - (cols?.visible.length ?? 0) : 0;
  const shownCols = (cols?.visible ?? []).filter((c) => !issuesOnly || c.missing_pct > 0 || c.constant || Number(c.outliers ?? 0) > 0 || Number(c.empty_strings ?? 0) > 0);
  const found = findings(report?.issues);

  const actions = (
    <div className="cp-health-actions">
      {level === "advanced" && (
        <>
          <label>
            Empty ≥{" "}
            <input
              type="number"
              min={10}
              max={99}
              value={thresholdText}
              onChange={(e) => setThresholdText(e.target.value)}
              onBlur={() => {
                const v = thresholdValue(thresholdText);
                setThresholdText(String(v));
                h.setThreshold(v);
              }}
            />
            %
          </label>
          <InfoTip label="About the empty threshold">Columns emptier than this are flagged as a problem.</InfoTip>
          <label>
            Outliers{" "}
            <select value={h.outlierMethod} onChange={(e) => h.setOutlierMethod(e.target.value as "iqr" | "zscore")}>
              <option value="iqr">IQR</option>
              <option value="zscore">Z-score</option>
            </select>
          </label>
          <InfoTip label="About outlier detection">
            IQR flags values far outside the middle 50%; Z-score flags values many standard deviations from the average. IQR is the safer default.
          </InfoTip>
        </>
      )}
      {report && (
        <>
          <button type="button" className="btn ghost size-sm" onClick={() => setKeys(true)}>
            {" "}Record keys
          </button>
          <button
            type="button"
            className="btn ghost size-sm"
            onClick={() => void downloadHealthCsv(report.columns.map((c) => ({ column: c.name, kind: c.analysed_as, missing_pct: c.missing_pct, unique: c.unique, constant: c.constant, outliers: c.outliers })), dataset)}
          >
            {" "}CSV
          </button>
          <button type="button" className="btn ghost size-sm" title="Open the print dialog: choose 'Save as PDF' for an IRB/collaborator copy" onClick={() => window.print()}>
            {" "}Print / PDF
          </button>
        </>
      )}
      <button type="button" className="btn ghost size-sm" onClick={h.refresh}>
        <RefreshCw aria-hidden size={14} className={h.loading ? "spin" : ""} /> Refresh
      </button>
    </div>
  );

  const yours = history?.your_history ?? [];
  const theirs = history?.their_history ?? [];
  const watch = datasetId ? <WatchToggle kind="health_score" datasetId={datasetId} datasetName={dataset} /> : null;

  return (
    <div className="cp-health">
      {actionHost ? createPortal(actions, actionHost) : actions}
      {h.error && <Banner variant="danger">{h.error}</Banner>}
      {!report && h.loading && <SkeletonBars label="Analyzing your data…" />}
      {report && (
        <>
          <section className="card cp-summary">
            <Ring score={report.score} grade={report.grade} tone={ringTone(report.grade, found.length)} />
            <InfoTip label="About the health score">
              A 0 to 100 score for how clean this data is: missing cells, duplicate rows, and constant columns lower it. Outliers below don't affect it.
            </InfoTip>
            {h.scoreDelta ? <span className="cp-delta">{h.scoreDelta > 0 ? `▲ +${h.scoreDelta} since last check` : `▼ ${Math.abs(h.scoreDelta)} since last check`}</span> : null}
            {found.length > 0 && (
              <button type="button" className="btn secondary size-sm" onClick={() => onOpen("/janitor")}>
                {count(found.length, "finding")} in Clean
              </button>
            )}
            <div className="cp-tiles">
              <div className="cp-tile"><span>Rows</span><strong>{report.row_count.toLocaleString()}</strong></div>
              <div className="cp-tile"><span>{generated > 0 ? `Columns (+${generated} ORVEN)` : "Columns"}</span><strong>{cols?.visible.length ?? 0}</strong></div>
              <div className="cp-tile"><span>Missing cells</span><strong>{Number(report.missing_pct).toFixed(1)}%</strong></div>
              <div className="cp-tile"><span>Duplicate rows</span><strong>{report.duplicate_rows}</strong></div>
              <div className="cp-tile"><span>Constant cols</span><strong>{report.constant_columns.length}</strong></div>
            </div>
          </section>
          <section className="cp-history">
            {yours.length === 0 && theirs.length === 0 ? (
              <p className="muted">
                No recorded score history yet: future uploads, refreshes and cleanups done in Clean will show up here. {watch}
              </p>
            ) : (
              <>
                {yours.length > 0 && <HistoryLine title={theirs.length ? "Your history" : null} entries={yours} watch={watch} />}
                {theirs.length > 0 && <HistoryLine title="Their history" entries={theirs} />}
              </>
            )}
          </section>
          {report.sampled && (
            <p className="muted">
              Stats computed from a sample of {report.analyzed_rows.toLocaleString()} rows for speed. Mean, median and other summary stats are estimates from that sample. Duplicate and
              missing-value counts are a lower bound: rows outside the sample are not checked, so the real counts may be higher.
            </p>
          )}
          {report.suppression.suppressed_count ? <p className="muted">{report.suppression.message}{SUPPRESSION_TAIL}</p> : null}
          <section className="card cp-pattern">
            <button type="button" className="btn ghost" aria-expanded={patternOpen} aria-label="Toggle Missing-data pattern details" onClick={togglePattern}>
              {patternOpen ? <ChevronDown aria-hidden size={14} /> : <ChevronRight aria-hidden size={14} />} Missing-data pattern
            </button>
            <InfoTip label="About this section">
              Checks whether columns tend to be missing on the same rows. Using several together can drop more rows than any one column's count suggests.
            </InfoTip>
            {patternOpen && (
              <div>
                {patternError && <Banner variant="danger">{patternError}</Banner>}
                {!pattern && !patternError && <p className="muted">Checking columns…</p>}
                {pattern && missingPatternLines(pattern, label).map((l, i) => <p key={i}>{l}</p>)}
              </div>
            )}
          </section>
          <section className="cp-health-columns">
            <div className="cp-health-columns-head">
              <h2>Columns ({cols?.visible.length ?? 0})</h2>
              <label>
                <input type="checkbox" checked={issuesOnly} onChange={(e) => setIssuesOnly(e.target.checked)} /> Issues only
              </label>
            </div>
            <table className="cp-table">
              <thead>
                <tr>
                  <th>Column</th>
                  <th title="What kind of data this column holds">Type</th>
                  <th>Missing</th>
                  <th title="How many different values appear in this column">Unique</th>
                  <th title="Data quality issues found in this column">Flags</th>
                </tr>
              </thead>
              <tbody>
                {shownCols.map((c) => {
                  const isOpen = open.has(c.name);
                  const excluded = c.missing_codes_excluded.cells;
                  const tone = c.missing_pct > 50 ? "danger" : c.missing_pct > 0 ? "warning" : "success";
                  const flags = [
                    c.constant ? "constant" : null,
                    Number(c.outliers ?? 0) > 0 ? `${c.outliers} outliers` : null,
                    Number(c.empty_strings ?? 0) > 0 ? `${c.empty_strings} empty` : null,
                    Number(c.negatives ?? 0) > 0 ? `${c.negatives} neg` : null,
                  ].filter(Boolean);
                  const toggle = () =>
                    setOpen((s) => {
                      const n = new Set(s);
                      if (n.has(c.name)) n.delete(c.name);
                      else n.add(c.name);
                      return n;
                    });
                  return (
                    <Fragment key={c.name}>
                      <MenuRow
                        label={label(c.name)}
                        copies={[
                          ["label", label(c.name)],
                          ["kind", c.analysed_as],
                          ["missing", `${Number(c.missing_pct).toFixed(1)}%`],
                          ["unique", String(c.unique)],
                        ]}
                        items={[
                          { id: "details", label: isOpen ? "Hide details" : "Show details", onSelect: toggle },
                          { id: "factors", label: "Analyze drivers in Factors", onSelect: () => onOpen("/factors", { target: c.name }) },
                        ]}
                      >
                        <td>
                          <button type="button" className="icon-button" aria-label={isOpen ? "Hide details" : "Show details"} onClick={toggle}>
                            {isOpen ? <ChevronDown aria-hidden size={14} /> : <ChevronRight aria-hidden size={14} />}
                          </button>
                          <span title={c.name}>{label(c.name)}</span>
                        </td>
                        <td>
                          <span className="chip">{c.analysed_as}</span>
                        </td>
                        <td>
                          <span className={`cp-missing-bar tone-${tone}`} style={{ width: `${Math.min(100, Math.max(2, c.missing_pct))}%` }} />
                          {Number(c.missing_pct).toFixed(1)}%
                          {excluded > 0 && <span title={c.missing_codes_notice ?? ""}> + {count(excluded, "possible missing-value code")} not counted</span>}
                        </td>
                        <td>{c.unique}</td>
                        <td>{flags.join(", ")}</td>
                      </MenuRow>
                      {isOpen && (
                        <tr>
                          <td colSpan={5}>
                            <ColumnDetails dataset={dataset} column={c} />
                            <button type="button" className="btn ghost size-sm" onClick={() => onOpen("/factors", { target: c.name })}>
                              Analyze drivers in Factors →
                            </button>
                          </td>
                        </tr>
                      )}
                    </Fragment>
                  );
                })}
              </tbody>
            </table>
          </section>
        </>
      )}
      {keys && report && <RecordKeysDialog dataset={dataset} datasetId={datasetId} columns={(cols?.visible ?? []).map((c) => c.name)} label={label} onClose={() => setKeys(false)} />}
    </div>
  );
}
