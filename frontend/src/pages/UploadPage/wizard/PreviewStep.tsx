import { useState } from "react";
import { formatBytes } from "../../../shared/format/numbers";
import {
  DELIMITERS,
  delimiterLabel,
  ENCODINGS,
  encodingLabel,
  QUESTION_ROW_KEY,
  WIDE_ENCODINGS,
  type HistoryMode,
  type WizardConfig,
} from "./config";
import { conflictLine, type HeaderConflict } from "./headers";
import { groupTypeWarnings, isLargeFile, previewColumns, typeSummary, type PreviewReply } from "./preview";
import { PreviewTable } from "./PreviewTable";

const SHOWN_CONFLICTS = 4;
const HISTORY_MODES: Array<[HistoryMode, string]> = [
  ["edit_in_place", "Edit in place: cleaning updates the working copy; undo any step from its history."],
  ["keep_as_imported", "Keep every version: cleaning never discards a prior snapshot, so any past state stays reachable."],
];

function HeaderRowsChoice({
  value,
  detected,
  onChange,
}: {
  value: number;
  detected: number | undefined;
  onChange: (n: number) => void;
}) {
  const [more, setMore] = useState(value > 4);
  return (
    <fieldset className="header-rows">
      <legend>How many header rows does your file have?</legend>
      {[1, 2, 3, 4].map((n) => (
        <button key={n} type="button" className={`btn ${value === n && !more ? "primary" : "secondary"} size-sm`} aria-pressed={value === n && !more} onClick={() => { setMore(false); onChange(n); }}>
          {n}
          {detected === n ? " (detected)" : ""}
        </button>
      ))}
      <button type="button" className={`btn ${more ? "primary" : "secondary"} size-sm`} onClick={() => setMore(true)}>
        More
      </button>
      {more && (
        <label>
          <input
            type="number"
            min={1}
            max={20}
            value={value}
            aria-label="Header rows"
            onChange={(e) => {
              const n = Math.max(1, Math.min(20, Math.round(Number(e.target.value) || 1)));
              onChange(n);
            }}
          />
          {detected === value && <span className="muted"> detected</span>}
        </label>
      )}
    </fieldset>
  );
}

export function PreviewStep({
  file,
  config,
  preview,
  loading,
  error,
  conflicts,
  names,
  choosingSheets,
  onConfig,
  onHeaderRows,
  onOrientation,
  onSkip,
}: {
  file: File;
  config: WizardConfig;
  preview: PreviewReply | null;
  loading: boolean;
  error: string | null;
  conflicts: HeaderConflict[];
  names: string[];
  choosingSheets: boolean;
  onConfig: (c: WizardConfig) => void;
  onHeaderRows: (n: number) => void;
  onOrientation: (o: WizardConfig["orientation"]) => void;
  onSkip: () => void;
}) {
  const p = preview;
  const cols = previewColumns(p);
  const oneHeader = config.headerRows === 1;
  const ownColumns = p?.header_rows_applicable === false;
  const rowsText = p?.row_count != null ? `${p.row_count_exact === false ? "at least " : ""}${p.row_count.toLocaleString()} rows` : "";
  const proposal = p?.question_row_proposal;
  const questionConfirmed = config.type_overrides?.[QUESTION_ROW_KEY] === true;
  const setQuestionRow = (on: boolean) => {
    const next = { ...(config.type_overrides ?? {}) };
    if (on) next[QUESTION_ROW_KEY] = true;
    else delete next[QUESTION_ROW_KEY];
    const out: WizardConfig = { ...config, type_overrides: next };
    if (Object.keys(next).length === 0) delete out.type_overrides;
    onConfig(out);
  };
  const enc = p?.encoding_detected ?? null;
  const warnings = groupTypeWarnings(p?.type_override_warnings ?? []);

  if (error && !p) {
    return (
      <div className="preview-step">
        {oneHeader && (
          <>
            <h3>Check your file</h3>
            <p>ORVEN could not read this file, so there is no preview. The reason is shown below.</p>
          </>
        )}
        {!oneHeader && <HeaderRowsChoice value={config.headerRows} detected={undefined} onChange={onHeaderRows} />}
        <p className="wizard-error" role="alert">{error}</p>
      </div>
    );
  }

  return (
    <div className={`preview-step${loading && p ? " stale" : ""}`}>
      {ownColumns ? (
        <>
          <h3>Check your columns</h3>
          <p>This file stores its own column names, so there is no header row to set.</p>
        </>
      ) : (
        <HeaderRowsChoice value={config.headerRows} detected={p?.detected_header_rows} onChange={onHeaderRows} />
      )}
      <div className="read-options">
        {oneHeader && enc && (
          <label>
            Text encoding
            <select value={config.encoding ?? ""} onChange={(e) => onConfig({ ...config, encoding: e.target.value || undefined })}>
              {ENCODINGS.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
            </select>
            <span className="muted">re-reads the file if characters look wrong</span>
          </label>
        )}
        {p?.delimiter_editable && p.detected_delimiter && (
          <label>
            Column delimiter
            <select value={config.separator ?? ""} onChange={(e) => onConfig({ ...config, separator: e.target.value || undefined })}>
              <option value="">Auto-detect ({delimiterLabel(p.detected_delimiter)})</option>
              {DELIMITERS.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
            </select>
            <span className="muted">re-splits the columns if this looks wrong</span>
          </label>
        )}
      </div>

      {conflicts.length > 0 && (
        <div className="wizard-blocker" role="alert">
          <p>Column names must be unique before proceeding. Rename these headers in your file:</p>
          <ul>{conflicts.slice(0, SHOWN_CONFLICTS).map((c) => <li key={c.name}>{conflictLine(c)}</li>)}</ul>
          {conflicts.length > SHOWN_CONFLICTS && <p>+ {conflicts.length - SHOWN_CONFLICTS} more conflict(s)</p>}
        </div>
      )}

      {p?.fixed_width_suspected && (
        <div className="wizard-notice">
          <strong>This file looks fixed-width.</strong>
          <p>ORVEN found no comma, tab, semicolon or pipe separating the columns, and every row is close to the same length. That usually means the columns are separated by position, not a character. ORVEN cannot read a fixed-width file yet, so it will import as one text column. Check the source for a delimited version.</p>
        </div>
      )}
      {!choosingSheets && (p?.skipped_sheets?.length ?? 0) > 0 && (
        <div className="wizard-notice">
          <strong>This workbook has multiple sheets.</strong>
          <p>
            ORVEN is reading the “{p!.imported_sheet}” sheet. The other {p!.skipped_sheets!.length} sheet(s) ({p!.skipped_sheets!.join(", ")}){" "}
            {p!.skipped_sheets!.length === 1 ? "is" : "are"} not included in this dataset.
          </p>
        </div>
      )}
      {p?.sentence_headers_detected && oneHeader && <p className="wizard-notice">Long question headers were shortened; the full text is kept as each column's description.</p>}
      {config.headerRows >= 2 && (
        <p className="wizard-notice">
          The first {config.headerRows} rows combine into each column name (categories above, field last, e.g. Academic_GPA), with merged or blank cells filling across.
        </p>
      )}
      {warnings.map((g) => (
        <div key={g.heading} className="wizard-notice">
          <strong>{g.heading}</strong>
          <ul>{g.messages.map((m, i) => <li key={i}>{m}</li>)}</ul>
        </div>
      ))}

      {oneHeader && proposal && (
        <div className="wizard-notice question-row">
          {questionConfirmed ? (
            <>
              <strong>Row 2 will be used as column descriptions.</strong>
              <p>It is kept as each column's description and not loaded as a respondent.</p>
            </>
          ) : (
            <>
              <strong>Row 2 looks like question text. Use it as column descriptions?</strong>
              <ul>{(proposal.examples ?? []).map((e) => <li key={e.name}>{e.name}: {e.text}</li>)}</ul>
              <p>If you say yes, it is kept as each column's description and not loaded as a respondent. Until then it stays in your data.</p>
            </>
          )}
          <button type="button" className="btn secondary size-sm" onClick={() => setQuestionRow(true)}>Use as descriptions</button>
          <button type="button" className="btn ghost size-sm" onClick={() => setQuestionRow(false)}>Keep as data</button>
        </div>
      )}

      <div className="size-line">
        <span>
          {loading && !p ? "Parsing data..." : `${rowsText} · ${p?.col_count ?? cols.length} columns · ${formatBytes(file.size)}`}
          {loading && p ? " · updating..." : ""}
        </span>
        <span className="orientation">
          Each row is a:
          <label><input type="radio" name="orientation" checked={config.orientation === "row-major"} onChange={() => onOrientation("row-major")} /> record</label>
          <label><input type="radio" name="orientation" checked={config.orientation === "col-major"} onChange={() => onOrientation("col-major")} /> variable</label>
        </span>
        {p && (
          <span className="muted">
            {config.headerRows} header row(s){enc ? ` · ${enc === "latin1" ? "Latin-1" : enc === "utf8" || enc === "utf-8" ? "UTF-8" : encodingLabel(enc)}` : ""}
          </span>
        )}
        {p && <span className="muted">{typeSummary(cols)}</span>}
      </div>
      {p && isLargeFile(file.size, p.row_count ?? undefined) && <p className="muted">Large file: preparing it for search may take a few minutes.</p>}
      {enc === "latin1" && <p className="muted">Read as Latin-1 (non-UTF-8). If accented letters, Chinese, Japanese, Korean or Arabic text look wrong, pick another Text encoding below.</p>}
      {enc && WIDE_ENCODINGS.includes(enc) && <p className="muted">Read as {encodingLabel(enc)} (not UTF-8). If the text looks wrong, pick another Text encoding below.</p>}
      {p?.row_count_exact === false && <p className="muted">Could not get an exact row count for this file; the number above is a minimum, not the total.</p>}

      {loading && !p && <p className="muted">Loading preview...</p>}
      {p && <PreviewTable preview={p} names={names} config={config} fileName={file.name} onConfig={onConfig} />}
      {error && p && <p className="wizard-error" role="alert">{error}</p>}

      <details className="more-options">
        <summary>More options</summary>
        <fieldset>
          <legend>If you clean this data later</legend>
          <p className="muted">The as-imported version is always kept and can never be pruned away. This only changes the working copy you analyse.</p>
          {HISTORY_MODES.map(([mode, text]) => (
            <label key={mode}>
              <input type="radio" name="history-mode" checked={config.historyMode === mode} onChange={() => onConfig({ ...config, historyMode: mode })} /> {text}
            </label>
          ))}
        </fieldset>
        <button type="button" className="btn ghost" onClick={onSkip}>Skip setup and use defaults →</button>
      </details>
    </div>
  );
}
