import { useState } from "react";
import {
  type ChatMessage,
  cellText,
  displaySql,
  ESCALATION_SUFFIX,
  groupComparisonText,
  isActionAnswer,
  methodLabel,
  moreRowsText,
  provenanceSentence,
  trustLabel,
  trustSentence,
} from "./answerRules";

const SHOWN_ROWS = 100;

function ResultTable({ table }: { table: NonNullable<ChatMessage["tableData"]> }) {
  const rows = table.rows.slice(0, SHOWN_ROWS);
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
  const more = moreRowsText(table, rows.length, false);
  return (
    <div className="chat-result-table" style={{ maxHeight: 256, overflow: "auto" }}>
      <table>
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              {columns.map((c, j) => (
                <td key={c} style={{ textAlign: numeric[j] ? "right" : "left" }} title={String(r[j] ?? "")}>
                  {r[j] === null && table.n_label ? "suppressed" : cellText(r[j])}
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

function TrustPill({ message }: { message: ChatMessage }) {
  const [open, setOpen] = useState(false);
  const label = trustLabel(message);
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
  const facts = message.answerFacts as
    | { method_line?: string; rows_used?: number; rows_in_table?: number; filtered?: boolean; nulls_ignored?: number; caveats?: { text: string; severity?: string }[] }
    | null
    | undefined;
  const lines: { text: string; hard?: boolean }[] = [];
  if (facts) {
    if (facts.method_line && facts.method_line.trim()) lines.push({ text: facts.method_line });
    else if (typeof facts.rows_used === "number" && typeof facts.rows_in_table === "number" && (facts.filtered || (facts.nulls_ignored ?? 0) > 0 || facts.rows_used < facts.rows_in_table)) {
      const blanks = (facts.nulls_ignored ?? 0) > 0 ? `, ignoring ${facts.nulls_ignored} blank(s)` : "";
      lines.push({ text: `Based on ${facts.rows_used.toLocaleString("en-US")} of ${facts.rows_in_table.toLocaleString("en-US")} rows${blanks}.` });
    }
    for (const c of facts.caveats ?? []) if (c.text && c.text.trim()) lines.push({ text: c.text, hard: c.severity === "hard" });
  }
  const s = message.suppression;
  if (s?.applied && s.suppressed_count)
    lines.push({
      text: (s.message || `${s.suppressed_count} group(s) suppressed.`) + " Primary suppression only: a suppressed value can be derived from the other groups shown and the total.",
    });
  if (message.scope?.description) {
    const { n, total_n } = message.scope;
    lines.push({ text: `Filtered to ${message.scope.description}` + (typeof n === "number" && typeof total_n === "number" ? ` (${n} of ${total_n} rows).` : ".") });
  }
  if (!lines.length) return null;
  return (
    <div className="chat-facts">
      {lines.map((l, i) => (
        <p key={i} style={l.hard ? { color: "#b45309" } : undefined}>
          {l.text}
        </p>
      ))}
    </div>
  );
}

interface Props {
  message: ChatMessage;
  showSql: boolean;
  onRetry?: (question: string) => void;
  onAsk?: (question: string) => void;
  onStartEngine?: () => void;
}

/** One message of the conversation. */
export function MessageView({ message, showSql, onRetry, onAsk, onStartEngine }: Props) {
  const [copied, setCopied] = useState(false);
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
        <span className="bubble">{message.content}</span>
      </div>
    );
  if (message.isError)
    return (
      <div className="chat-error" role="alert">
        <p>{message.content}</p>
        {message.question && onRetry && (
          <button type="button" onClick={() => onRetry(message.question as string)}>
            Retry
          </button>
        )}
        {message.ollamaDown && onStartEngine && (
          <button type="button" onClick={onStartEngine}>
            Start Ollama
          </button>
        )}
      </div>
    );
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
    <div className="chat-assistant chat-message-enter">
      {message.verified !== null && message.verified !== undefined && (
        <div className="chat-trust-row" style={{ display: "flex", gap: 8 }}>
          {!action && <TrustPill message={message} />}
          {method && (
            <span className="method-chip" title="How this answer was produced">
              {method}
            </span>
          )}
        </div>
      )}
      <p className="chat-answer-text">
        {text}
        {message.isStreaming && <span className="caret">│</span>}
      </p>
      {message.auditPending && <p className="muted">Checking this answer against the rows it used.</p>}
      {!action && <FactsBlock message={message} />}
      {hasSql && table && !message.isStreaming && (message.routedTo !== "group_comparison" || groupTableShown) && <ResultTable table={table} />}
      {message.action === "clarify" && (message.clarifyOptions?.length ?? 0) > 0 && onAsk && (
        <div className="chat-clarify-options">
          {message.clarifyOptions!.map((o) => (
            <button key={o.label} type="button" onClick={() => onAsk(o.label)}>
              {o.label}
            </button>
          ))}
        </div>
      )}
      {message.interruptNote && <p className="muted">{message.interruptNote === "stopped" ? "Response stopped." : "Response interrupted: connection lost."}</p>}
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
      {!message.isStreaming && text.trim() && !message.isColumnEdit && (
        <button
          type="button"
          title="Copy answer as Markdown"
          onClick={() => {
            const parts = [message.content];
            if (message.sqlUsed && showSql) parts.push("```sql\n" + displaySql(message.sqlUsed) + "\n```");
            const label = trustLabel(message);
            if (label) parts.push(`${label}: ${trustSentence(message)}`);
            navigator.clipboard?.writeText(parts.join("\n\n")).then(
              () => {
                setCopied(true);
                setTimeout(() => setCopied(false), 1500);
              },
              () => undefined,
            );
          }}
        >
          {copied ? "Copied" : "Copy"}
        </button>
      )}
    </div>
  );
}
