import { Pencil } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { api } from "../../shared/api";
import { ResultsAddButtons } from "../../shared/results/ResultsAddButtons";
import { saveExport } from "../../shared/shell/saveExport";
import { AdvisorPlan } from "./AdvisorPlan";
import { adviceOf } from "./advisorPlan";
import { CitationCard } from "./CitationCard";
import { DistributionChart } from "./DistributionChart";
import { GroupChart } from "./GroupChart";
import { groupSource } from "./groupSource";
import { GroupSourceRows } from "./GroupSourceRows";
import { ErrorCard } from "./ErrorCard";
import { FollowUps } from "./FollowUps";
import { AuditSuggestions } from "./AuditSuggestions";
import { StatisticsLinks } from "./StatisticsLinks";
import { SuggestedActionCard } from "./SuggestedActionCard";
import { TestRecommendation, testRecommendationOf } from "./TestRecommendation";
import { suggestedAction } from "./suggestedAction";
import {
  type ChatMessage,
  columnHeader,
  shownCell,
  copyText,
  factLines,
  keptTable,
  scopeLine,
  tableAnswerCsv,
  tableAnswerCsvName,
  displaySql,
  draftParagraph,
  ESCALATION_SUFFIX,
  groupComparisonText,
  isActionAnswer,
  methodLabel,
  moreRowsText,
  provenanceSentence,
  rowLinks,
  rowsDialogCountLine,
  trustLabel,
  trustSentence,
} from "./answerRules";

const SHOWN_ROWS = 100;
// Answers the backend computes without one SELECT (a ranking, survival curves) still
// carry their table of figures, as does a result the user attached and chat restated.
const COMPUTED_TABLE_ROUTES = new Set(["factor_ranking", "survival_km", "attached_result"]);

function ResultTable({ table, limit = SHOWN_ROWS, tableMode = false }: { table: NonNullable<ChatMessage["tableData"]>; limit?: number; tableMode?: boolean }) {
  const rows = table.rows.slice(0, limit);
  const columns = table.columns.filter((c) => c !== "answer_headline" && c !== "n_label");
  const numeric = columns.map((_, i) => {
    let numbers = 0;
    let others = 0;
    for (const r of rows) {
      const v = r[i];
      if (v === null || v === undefined || v === "") continue;
      if (typeof v === "number") numbers++;
      else others++;
    }
    return numbers > others;
  });
  const more = moreRowsText(table, rows.length, tableMode);
  return (
    <div className="chat-result-table" style={{ maxHeight: 256, overflow: "auto" }}>
      <table>
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c}>{columnHeader(table, c)}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              {columns.map((c, j) => (
                <td key={c} style={{ textAlign: numeric[j] ? "right" : "left" }} title={shownCell(table, c, r[j], false)}>
                  {r[j] === null && table.n_label ? "suppressed" : shownCell(table, c, r[j])}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {more && <p className="muted">{more}</p>}
    </div>
  );
}

function TrustPill({ message, tableMode = false }: { message: ChatMessage; tableMode?: boolean }) {
  const [open, setOpen] = useState(false);
  const label = trustLabel(message, tableMode);
  if (!label) return null;
  return (
    <span style={{ position: "relative" }}>
      <button type="button" className={`trust-pill trust-${label.replace(/\s/g, "-").toLowerCase()}`} onClick={() => setOpen(!open)}>
        {label}
      </button>
      {open && (
        <div role="dialog" className="trust-popover" style={{ position: "absolute", zIndex: 10, background: "var(--surface, #fff)", border: "1px solid #ccc", padding: 8, width: 360 }}>
          <p>{trustSentence(message)}</p>
          {message.sqlUsed && (
            <>
              <p>SQL used:</p>
              <pre>{displaySql(message.sqlUsed)}</pre>
            </>
          )}
        </div>
      )}
    </span>
  );
}

function FactsBlock({ message }: { message: ChatMessage }) {
  const lines = factLines(message);
  const scope = scopeLine(message);
  if (!lines.length && !scope) return null;
  return (
    <div className="chat-facts">
      {lines.map((l, i) => (
        <p key={i} style={l.hard ? { color: "#b45309" } : undefined}>
          {l.text}
        </p>
      ))}
      {scope && <p>{scope}</p>}
    </div>
  );
}

/** A button that copies a text and reads "Copied" for 1.5 s; clipboard failures are ignored. */
function CopyButton({ title, label, text }: { title: string; label: string; text: () => string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      title={title}
      onClick={() => {
        navigator.clipboard?.writeText(text()).then(
          () => {
            setCopied(true);
            setTimeout(() => setCopied(false), 1500);
          },
          () => undefined,
        );
      }}
    >
      {copied ? "Copied" : label}
    </button>
  );
}

/** The answer's rows as a CSV file, stamped with the application's version. */
async function exportTableAnswer(message: ChatMessage): Promise<void> {
  let version: string | null = null;
  try {
    version = (await api.get("/health"))?.version ?? null;
  } catch {
    /* the file then reads "unknown" for the version */
  }
  await saveExport(new Blob([tableAnswerCsv(message, version)], { type: "text/csv" }), tableAnswerCsvName(message));
}

/** A table answer: the text, the trust pill, the scope line, the rows and their export. */
function TableAnswerView({ message }: { message: ChatMessage }) {
  const table = message.tableData;
  const scope = scopeLine(message);
  const kept = keptTable({ ...message, confidence: message.confidence ?? (message.verified === true ? "high" : null) });
  return (
    <div className="chat-assistant chat-table-answer">
      <p className="chat-answer-text">{message.content}</p>
      {message.verified !== null && message.verified !== undefined && <TrustPill message={message} tableMode />}
      {scope && <p className="chat-facts">{scope}</p>}
      {table && <ResultTable table={table} tableMode />}
      {table && (
        <button type="button" onClick={() => void exportTableAnswer(message)}>
          Export as CSV
        </button>
      )}
      {kept && message.answeredDataset && (
        <ResultsAddButtons table={kept} datasetName={message.answeredDataset} datasetId={message.answeredDatasetId} label="Add this answer to the Results document" />
      )}
    </div>
  );
}

interface Props {
  message: ChatMessage;
  showSql: boolean;
  onRetry?: (question: string) => void;
  onStartEngine?: () => Promise<boolean>;
  onPin?: (m: ChatMessage) => void;
  /** Sends a new question: `shown` in the conversation, `wire` (when given) to the backend. */
  onSend?: (shown: string, wire?: string) => void;
  /** The dataset the page shows now. */
  pageDataset?: string | null;
  pageDatasetId?: string | null;
  /** Audit suggestions dismissed on this page, by dataset and column. */
  auditDismissed?: Set<string>;
  onAuditDismiss?: (key: string) => void;
  /** True for the last message while no question runs: its action controls are enabled. */
  live?: boolean;
  /** Answers a suggested clarification with the option picked. */
  onClarifyPick?: (m: ChatMessage, option: string) => void;
}

/** One message of the conversation. */
export function MessageView({ message, showSql, onRetry, onStartEngine, onPin, onSend, pageDataset, pageDatasetId, auditDismissed, onAuditDismiss, live = false, onClarifyPick }: Props) {
  const [rowsOpen, setRowsOpen] = useState(false);
  const navigate = useNavigate();
  if (message.role === "system_context")
    return (
      <div className="chat-system-note" style={{ textAlign: "center" }}>
        <hr />
        {message.content}
        <hr />
      </div>
    );
  if (message.role === "user")
    return (
      <div className="chat-user" style={{ textAlign: "right" }}>
        <span className="bubble">
          {message.content}
          {message.isStreaming && <span className="caret">│</span>}
        </span>
      </div>
    );
  if (message.isError) return <ErrorCard message={message} onRetry={onRetry} onStartEngine={onStartEngine} />;
  if (message.isColumnEdit)
    return (
      <div className="chat-assistant chat-column-edit">
        <Pencil size={14} aria-hidden /> <span className="chat-answer-text">{message.content}</span> <span className="tag">Column updated</span>
      </div>
    );
  if (message.isTableMode && !message.isStreaming) return <TableAnswerView message={message} />;
  const action = isActionAnswer(message);
  const table = message.tableData;
  const isGroup = message.routedTo === "group_comparison" && !message.isStreaming && !!table && table.rows.length >= 3;
  let text = message.content;
  if (isGroup && table) {
    if (typeof table.answer_headline === "string" && (table.n_label?.length ?? 0) >= table.rows.length) text = table.answer_headline;
    else text = groupComparisonText(message.content, table.rows) ?? message.content;
  }
  const groupTableShown = isGroup && text !== message.content;
  const hasSql = !!message.sqlUsed;
  const method = methodLabel(message.routedTo, message.tps);
  return (
    <div className={`chat-assistant${localStorage.getItem("orven-animations") === "off" ? "" : " chat-message-enter"}`}>
      {message.verified !== null && message.verified !== undefined && (
        <div className="chat-trust-row" style={{ display: "flex", gap: 8 }}>
          {!action && <TrustPill message={message} />}
          {method && (
            <span className="method-chip" title="How this answer was produced">
              {method}
            </span>
          )}
          {!action && rowLinks(message, message.answeredDataset) === "rows" && (
            <>
              <button type="button" className="link" title="Open only the rows this answer returned, in a grid" onClick={() => setRowsOpen(true)}>
                Open these rows →
              </button>
              <button
                type="button"
                className="link"
                title={`Open all of "${message.answeredDataset}" in Preview (every row, in file order). The rows this answer returned are in the table above.`}
                onClick={() => navigate("/preview")}
              >
                Open the full file →
              </button>
            </>
          )}
          {!action && rowLinks(message, message.answeredDataset) === "check" && (
            <button type="button" className="link" title={`Open "${message.answeredDataset}" in Preview: see every row and column this answer draws from`} onClick={() => navigate("/preview")}>
              Check the rows →
            </button>
          )}
        </div>
      )}
      <p className="chat-answer-text">
        {text}
        {message.isStreaming && <span className="caret">│</span>}
      </p>
      {message.auditPending && <p className="muted">Checking this answer against the rows it used.</p>}
      {!action && <FactsBlock message={message} />}
      {(hasSql || COMPUTED_TABLE_ROUTES.has(message.routedTo ?? "")) && table && !message.isStreaming && (message.routedTo !== "group_comparison" || groupTableShown) && (
        <ResultTable table={table} />
      )}
      {(() => {
        const id = message.answeredDatasetId;
        const source = !message.isStreaming && table && id ? groupSource(message, id) : null;
        return source && table && id ? (
          <GroupSourceRows datasetId={id} source={source} rows={table.rows} comparison={message.routedTo === "group_comparison"} />
        ) : null;
      })()}
      {(() => {
        const suggested = message.isStreaming ? null : suggestedAction(message.action);
        // A clarification whose readings come with their own questions offers them under
        // "Ways to ask again"; its bare readings are not offered a second time.
        if (suggested?.type === "clarify" && message.clarifyOptions?.length) return null;
        return suggested && onClarifyPick ? (
          <SuggestedActionCard action={suggested} enabled={live} dataset={message.answeredDataset} onClarify={(o) => onClarifyPick(message, o)} />
        ) : null;
      })()}
      {(() => {
        const recommendation = message.isStreaming ? null : testRecommendationOf(message.testRecommendation);
        return recommendation ? <TestRecommendation data={recommendation} dataset={message.answeredDataset} enabled={live} /> : null;
      })()}
      {auditDismissed && onAuditDismiss && <AuditSuggestions message={message} dismissed={auditDismissed} onDismiss={onAuditDismiss} />}
      <StatisticsLinks message={message} pageDatasetId={pageDatasetId ?? null} />
      {onSend && <FollowUps message={message} pageDataset={pageDataset ?? null} onSend={onSend} />}
      {rowsOpen && table && (
        <div role="dialog" aria-label="Rows this answer returned" className="chat-rows-dialog">
          <h3>Rows this answer returned</h3>
          <p className="muted">{rowsDialogCountLine(table, Math.min(table.rows.length, 5000))}</p>
          <ResultTable table={table} limit={5000} />
          <button type="button" onClick={() => setRowsOpen(false)}>
            Close
          </button>
        </div>
      )}
      {message.interruptNote && <p className="muted">{message.interruptNote === "stopped" ? "Response stopped." : "Response interrupted: connection lost."}</p>}
      {showSql && !message.isStreaming && text.trim() && !action && !hasSql && (message.citations?.length ?? 0) === 0 && (
        <details className="chat-provenance">
          <summary>How this answer was produced</summary>
          <p>{provenanceSentence(message)}</p>
        </details>
      )}
      {hasSql && showSql && !message.isStreaming && (
        <details className="chat-provenance">
          <summary>How this answer was produced</summary>
          <p>
            {provenanceSentence(message)}
            {message.escalated ? ESCALATION_SUFFIX : ""}
          </p>
          <pre>{displaySql(message.sqlUsed as string)}</pre>
        </details>
      )}
      {message.routedTo === "group_comparison" && table && !message.isStreaming && localStorage.getItem("orven-auto-charts") !== "off" && <GroupChart message={message} />}
      {message.vizColumn && !message.isStreaming && message.answeredDataset && localStorage.getItem("orven-auto-charts") !== "off" && (
        <DistributionChart dataset={message.answeredDataset} datasetId={message.answeredDatasetId} column={message.vizColumn} />
      )}
      {(() => {
        const names = [...new Set((message.citations ?? []).map((c) => c.dataset_name).filter((d): d is string => typeof d === "string"))];
        return names.length >= 2 ? <p className="muted">Answered from {names.join(", ")}</p> : null;
      })()}
      {!hasSql && showSql && (message.citations?.length ?? 0) > 0 && !message.isStreaming && (
        <div className="chat-sources">
          <h4>Sources used</h4>
          {message.citations!.map((c, i) => (
            <CitationCard key={i} citation={c} n={i + 1} showTrace />
          ))}
          <p className="muted">{provenanceSentence(message)}</p>
        </div>
      )}
      {!message.isStreaming && text.trim() && !message.isColumnEdit && keptTable(message) && message.answeredDataset && (
        <ResultsAddButtons table={keptTable(message)} datasetName={message.answeredDataset} datasetId={message.answeredDatasetId} label="Add this answer to the Results document" />
      )}
      {(() => {
        const advice = adviceOf(message.advice);
        if (message.isStreaming || !advice || !(advice.steps?.length ?? 0)) return null;
        const primary = advice.dataset_name || message.answeredDataset || pageDataset || null;
        const onPage = !!primary && primary === pageDataset;
        const id = onPage ? (pageDatasetId ?? (advice.dataset_id || null)) : null;
        return <AdvisorPlan advice={advice} datasetName={primary} datasetId={id} enabled={live} />;
      })()}
      {!message.isStreaming && text.trim() && !message.isColumnEdit && message.role === "assistant" && !message.isError && !message.is_clarifying_question && onPin && (
        <button type="button" title="Pin this answer" onClick={() => onPin(message)}>
          Pin
        </button>
      )}
      {!message.isStreaming && text.trim() && !message.isColumnEdit && (
        <CopyButton title="Copy answer as Markdown" label="Copy" text={() => copyText(message, showSql)} />
      )}
      {!message.isStreaming && text.trim() && !message.isColumnEdit && draftParagraph(message) && (
        <CopyButton title="Copy a Methods/Results paragraph for this answer" label="Draft paragraph" text={() => draftParagraph(message)} />
      )}
    </div>
  );
}
