import { useState } from "react";
import { api, errorText } from "../../../shared/api";
import { datasetBody } from "../activeDataset";
import { counted, parseRowNumbers } from "../janitorRules";
import { ColumnChecks, ColumnSelect } from "./ColumnChecks";
import { ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";

const NOT_CLEAN = " This can't always be undone cleanly: Undo last may not fully restore it.";

function Question({ text, onConfirm, onCancel, confirmDisabled = false }: { text: string; onConfirm: () => void; onCancel: () => void; confirmDisabled?: boolean }) {
  return (
    <div className="janitor-question" role="alertdialog" aria-label="Confirm">
      <p>{text}</p>
      <button type="button" className="btn danger" disabled={confirmDisabled} onClick={onConfirm}>
        Confirm
      </button>{" "}
      <button type="button" className="btn secondary" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

export function DropColumnsTool({ ctx }: { ctx: ToolContext }) {
  const f = ctx.forms.drop;
  const [asking, setAsking] = useState(false);
  return (
    <ToolCard
      id="janitor-drop-card"
      title="Remove Columns"
      description="Permanently delete columns you don't need"
      help="Use this to drop columns that aren't useful for your analysis, for example an internal ID or an empty leftover column."
      destructive
      busy={ctx.busy.has("drop")}
      disabledReason={f.cols.length === 0 ? "Pick at least 1 column to remove." : null}
      onApply={() => setAsking(true)}
    >
      <ColumnChecks
        name="Columns to remove"
        columns={ctx.columns}
        selected={f.cols}
        onChange={(next) => {
          setAsking(false);
          ctx.setForm("drop", { cols: next });
        }}
        label={ctx.label}
      />
      <p className="janitor-muted">{counted(f.cols.length, "column")} selected</p>
      {asking && (
        <Question
          text={`Remove ${counted(f.cols.length, "column")}: ${f.cols.map(ctx.label).join(", ")}?${NOT_CLEAN}`}
          onCancel={() => setAsking(false)}
          onConfirm={() => {
            setAsking(false);
            void ctx.run("drop", async () => {
              if (await ctx.apply("/janitor/drop-columns", { column_names: f.cols })) ctx.resetForm("drop");
            });
          }}
        />
      )}
    </ToolCard>
  );
}

export function DropRowsTool({ ctx }: { ctx: ToolContext }) {
  const f = ctx.forms.dropR;
  const [asking, setAsking] = useState<null | { kind: "rows" } | { kind: "empty"; count: number | null | "unknown" }>(null);
  const rows = parseRowNumbers(f.rows);
  const reason = f.byNull ? (f.nullCol ? null : "Select a column.") : rows.length === 0 ? "Enter row numbers to remove." : null;
  const ask = () => {
    if (!f.byNull) {
      setAsking({ kind: "rows" });
      return;
    }
    setAsking({ kind: "empty", count: null });
    api.post("/janitor/remove-rows-where/preview", { body: datasetBody(ctx.ds, { column: f.nullCol, operator: "is_empty", value: "" }) })
      .then((r) => setAsking((a) => (a?.kind === "empty" ? { kind: "empty", count: r.matched } : a)))
      .catch(() => setAsking((a) => (a?.kind === "empty" ? { kind: "empty", count: "unknown" } : a)));
  };
  const confirm = () => {
    const a = asking;
    setAsking(null);
    void ctx.run("dropR", async () => {
      const okd = a?.kind === "rows"
        ? await ctx.apply("/janitor/drop-rows", { row_indices: rows })
        : await ctx.apply("/janitor/remove-rows-where", { column: f.nullCol, operator: "is_empty", value: "" });
      if (okd) ctx.resetForm("dropR");
    });
  };
  let question = "";
  if (asking?.kind === "rows") question = `Remove ${counted(rows.length, "row")} (${f.rows})?${NOT_CLEAN}`;
  if (asking?.kind === "empty") {
    const n = asking.count;
    const what = n === null ? "matching rows" : n === "unknown" ? "every row" : counted(n, "row");
    question = `Remove ${what} where ${ctx.label(f.nullCol)} is empty (blank or spaces only)?${NOT_CLEAN}`;
  }
  return (
    <ToolCard
      id="janitor-dropR-card"
      title="Remove Rows"
      description="Delete specific rows, or rows with empty cells"
      help="Use this to remove specific records: by their row number, or every row where a chosen column is empty."
      destructive
      busy={ctx.busy.has("dropR")}
      disabledReason={reason}
      onApply={ask}
    >
      <input className="janitor-input" aria-label="Row numbers" placeholder='Row numbers e.g. "1,3,5-10"' value={f.rows} onChange={(e) => (setAsking(null), ctx.setForm("dropR", { rows: e.target.value }))} disabled={f.byNull} />
      <label className="janitor-check">
        <input type="checkbox" checked={f.byNull} onChange={(e) => (setAsking(null), ctx.setForm("dropR", { byNull: e.target.checked }))} /> Remove rows where a column is empty
      </label>
      {f.byNull && <ColumnSelect aria="Empty column" columns={ctx.columns} value={f.nullCol} onChange={(c) => (setAsking(null), ctx.setForm("dropR", { nullCol: c }))} label={ctx.label} placeholder="Select a column…" />}
      {asking && <Question text={question} confirmDisabled={asking.kind === "empty" && asking.count === null} onCancel={() => setAsking(null)} onConfirm={confirm} />}
    </ToolCard>
  );
}

const OPERATORS: Array<[string, string]> = [
  ["equals", "equals (exact match)"],
  ["not_equals", "does not equal"],
  ["contains", "contains (any case)"],
  ["less_than", "is less than"],
  ["greater_than", "is greater than"],
  ["is_one_of", "is one of (comma-separated)"],
  ["group_smaller_than", "group has fewer than N rows"],
  ["long_string", "survey: same answer N times in a row (straight-lining)"],
  ["mahalanobis", "survey: multivariate outlier (Mahalanobis distance)"],
];
const opLabel = (op: string) => OPERATORS.find(([v]) => v === op)?.[1] ?? op;

const REMOVE_WHERE_HELP =
  "Use this when you know a rule that identifies rows to remove, for example a state or national 'Total' row mixed in with county-level records. 'Survey: same answer N times in a row' removes respondents who gave the same answer to N or more consecutive items you tick (a blank answer breaks a run). 'Survey: multivariate outlier' removes respondents whose Mahalanobis distance across the items you tick is unusually large (chi-square p below the level you enter); rows with a blank item are never checked or removed. Both are off until you choose them, show their count first, and are recorded with their settings. A number column compares as a number; anything else compares as text. 'equals', 'does not equal' and 'is one of' are exact, case-sensitive matches; 'contains' ignores case. 'is one of' takes a comma-separated list. 'group has fewer than N rows' removes every row whose value in the column appears in fewer than N rows (for example, countries with under 100 respondents); empty cells are left alone. Rows where the column is empty never match, so this never removes a row just because data is missing.";

/** The list an "is one of" value sends: trimmed, non-empty parts. */
export function oneOfValues(text: string): string[] {
  return text.split(",").map((s) => s.trim()).filter((s) => s !== "");
}

/** Why Remove Rows by Condition cannot apply yet, or null. */
export function removeWhereReason(f: ToolContext["forms"]["dropWhere"]): string | null {
  if (f.op === "long_string" || f.op === "mahalanobis") {
    if (f.items.length < 2) return "Tick at least 2 item columns.";
    if (f.op === "long_string") {
      const n = Number(f.threshold);
      if (f.threshold.trim() === "" || !Number.isInteger(n) || n < 2) return "Enter the run length N (a whole number, 2 or more).";
    } else {
      const a = Number(f.alpha);
      if (f.alpha.trim() === "" || !(a > 0 && a < 1)) return "Enter a significance level between 0 and 1.";
    }
    return null;
  }
  if (!f.col) return "Select a column.";
  if ((f.op === "is_one_of" ? oneOfValues(f.value).length === 0 : f.value.trim() === "")) return "Enter a value to compare against.";
  return null;
}

export function RemoveWhereTool({ ctx }: { ctx: ToolContext }) {
  const f = ctx.forms.dropWhere;
  const [checking, setChecking] = useState(false);
  const [asking, setAsking] = useState(false);
  const survey = f.op === "long_string" || f.op === "mahalanobis";
  const reason = removeWhereReason(f);
  const change = (patch: Partial<typeof f>) => {
    setAsking(false);
    ctx.setForm("dropWhere", { ...patch, preview: null });
  };
  const path = survey ? "/janitor/remove-rows-quality" : "/janitor/remove-rows-where";
  const body = survey
    ? { rule: f.op, items: f.items, threshold: f.op === "long_string" ? Number(f.threshold) : null, alpha: f.op === "mahalanobis" ? Number(f.alpha) : null }
    : { column: f.col, operator: f.op, value: f.op === "is_one_of" ? oneOfValues(f.value) : f.value };
  const onApply = async () => {
    if (!f.preview) {
      setChecking(true);
      try {
        const p = survey
          ? await api.post("/janitor/remove-rows-quality/preview", { body: datasetBody(ctx.ds, body) })
          : await api.post("/janitor/remove-rows-where/preview", { body: datasetBody(ctx.ds, body) });
        ctx.setForm("dropWhere", { preview: p });
      } catch (e) {
        ctx.toastError(`Error: ${errorText(e)}`);
      } finally {
        setChecking(false);
      }
      return;
    }
    setAsking(true);
  };
  const p = f.preview;
  const m = p ? counted(p.matched, "row") : "";
  let question = "";
  if (p) {
    if (f.op === "group_smaller_than") question = `Remove ${m} in groups of ${ctx.label(f.col)} with fewer than ${f.value} rows?`;
    else if (f.op === "long_string") question = `Remove ${m} with ${f.threshold} or more identical answers in a row across the ${counted(f.items.length, "item")}?`;
    else if (f.op === "mahalanobis") question = `Remove ${m} whose Mahalanobis distance has chi-square p below ${f.alpha} across the ${counted(f.items.length, "item")}?`;
    else question = `Remove ${m} where ${ctx.label(f.col)} ${opLabel(f.op)} ${f.op === "is_one_of" ? oneOfValues(f.value).join(", ") : f.value}?`;
    question += " Undo last puts these rows back in their original positions.";
  }
  return (
    <ToolCard
      id="janitor-dropWhere-card"
      title="Remove Rows by Condition"
      description="Delete every row that matches a rule, for example a total row"
      help={REMOVE_WHERE_HELP}
      destructive
      busy={ctx.busy.has("dropWhere") || checking}
      applyLabel={checking ? "Checking…" : "Apply"}
      disabledReason={reason}
      onApply={() => void onApply()}
    >
      <select aria-label="Rule" value={f.op} onChange={(e) => change({ op: e.target.value })}>
        {OPERATORS.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
      {!survey && (
        <>
          <ColumnSelect aria="Condition column" columns={ctx.columns} value={f.col} onChange={(c) => change({ col: c })} label={ctx.label} placeholder="Select a column…" />
          <input
            className="janitor-input"
            aria-label="Value to compare against"
            placeholder={f.op === "is_one_of" ? "Values, comma-separated (for example Total, Subtotal)" : f.op === "group_smaller_than" ? "Smallest group size to keep (for example 100)" : "Value to compare against"}
            value={f.value}
            onChange={(e) => change({ value: e.target.value })}
          />
        </>
      )}
      {survey && (
        <>
          <ColumnChecks name="Item columns" numbered columns={ctx.columns} selected={f.items} onChange={(next) => change({ items: next })} label={ctx.label} />
          {f.op === "long_string" ? (
            <>
              <label className="janitor-field">
                Run length N (rows with N or more identical answers in a row are removed){" "}
                <input className="janitor-input" inputMode="numeric" value={f.threshold} onChange={(e) => change({ threshold: e.target.value })} />
              </label>
              <p className="janitor-muted">There is no standard value, so none is filled in. Choose one you can justify and report it. A blank answer breaks a run. Items are read in the order ticked.</p>
            </>
          ) : (
            <>
              <label className="janitor-field">
                Significance level (alpha) <input className="janitor-input" value={f.alpha} onChange={(e) => change({ alpha: e.target.value })} />
              </label>
              <p className="janitor-muted">Default .001, a convention, not a requirement. Uses the mean and covariance of rows with every item filled in. Rows with a blank item are not checked and are never removed.</p>
            </>
          )}
        </>
      )}
      {p && (
        <div className="janitor-preview" data-testid="remove-where-preview">
          <p>
            Will remove {p.matched} of {counted(p.total, "row")}, leaving {p.remaining}.
          </p>
          {f.op === "mahalanobis" && typeof p.n_unchecked === "number" && (
            <p className="janitor-muted">
              {counted(p.n_unchecked, "row")} with a blank item will not be checked; statistics use {String(p.n_complete)} complete rows.
            </p>
          )}
          {f.op === "long_string" && typeof p.n_with_missing_items === "number" && p.n_with_missing_items > 0 && (
            <p className="janitor-muted">{counted(p.n_with_missing_items, "row")} {p.n_with_missing_items === 1 ? "has" : "have"} a blank item (it breaks a run).</p>
          )}
          {Array.isArray(p.missing_code_caveats) && (p.missing_code_caveats as string[]).map((t) => <p key={t} className="janitor-note">{t}</p>)}
        </div>
      )}
      {asking && p && (
        <Question
          text={question}
          onCancel={() => setAsking(false)}
          onConfirm={() => {
            setAsking(false);
            void ctx.run("dropWhere", async () => {
              if (await ctx.apply(path, body)) ctx.resetForm("dropWhere");
            });
          }}
        />
      )}
    </ToolCard>
  );
}
